// The driver component over a Linux parallel port (ppdev): the program's
// calls as driver/Zelkor.h has them, the port's registers through PpdevPort,
// and the interrupt service (driver/InterruptService.h) run at the port's
// interrupt, either in a thread of its own that waits in poll() (the real
// driver; SCHED_FIFO when it may) or, for virtual time, from
// ServicePending() called when the interrupt line is raised. One lock
// serialises the service with every call that touches the shared block or
// the port, so the program always gets consistent copies.
//
// PutOpen(1) opens the device read-write and claims the port (exclusively
// when it may: PPEXCL then PPCLAIM, else PPCLAIM alone on a fresh open); the
// shared block of 13 x kRingLength words is fresh and the counters start
// again; the service thread starts. PutOpen(0) stops and joins the thread,
// releases the port and closes the device. AttachPort records the port's base
// address (the IRQ is the kernel's: the one it gives the port is said when it
// differs or is none). ReadPort/WritePort reach the registers at base,
// base + 1 and base + 2 and refuse every other address (0xFF read, nothing
// written). The kernel keeps the port's interrupt enabled while it is
// claimed; the driver serves interrupts only while the program has handed
// the port over, as a PC's port raises them only then: from a control write
// of 16 after one of 0 until the program's next control write. Whatever
// fails is said once, in words a station's keeper can act on, on the
// diagnostic sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver/InterruptService.h"
#include "driver/Zelkor.h"
#include "ppdev/PpdevCalls.h"
#include "ppdev/PpdevPort.h"

namespace uv {

class PpdevDriver : public Zelkor {
 public:
  static constexpr int32_t kRingLength = 1000;  // as the simulated box's
  // The address SharedAddress gives, a token the peeks and pokes name.
  static constexpr int32_t kSharedToken = 0x00D50000;

  struct Options {
    std::string device = "/dev/parport0";
    // false: no thread; the caller serves the interrupts with ServicePending.
    bool serviceThread = true;
    // How long the thread waits in one poll(): the longest a close waits for
    // it to end.
    int pollTimeoutMs = 50;
  };
  using Sink = std::function<void(const std::string&)>;

  PpdevDriver(PpdevCalls& calls, Options options, Sink say);
  ~PpdevDriver() override;
  PpdevDriver(const PpdevDriver&) = delete;
  PpdevDriver& operator=(const PpdevDriver&) = delete;

  // --- Zelkor ---
  int16_t GetOpen() override;
  void PutOpen(int16_t value) override;
  int16_t AttachPort(int16_t& address, int16_t& irq) override;
  int16_t GetRingLength(int32_t& ringLength) override;
  void SetBusRetries(int32_t a, int32_t b, int32_t c) override;
  int32_t SharedAddress() override;
  int32_t PeekShared(int32_t address, int32_t byteOffset) override;
  void PokeShared(int32_t address, int32_t byteOffset, int32_t value) override;
  int16_t ReadPort(int16_t& ioAddress) override;
  void WritePort(int16_t& ioAddress, int16_t value) override;
  int32_t WriteTable(const int32_t* table, int32_t first, int32_t last) override;
  int32_t ReadTable(int32_t* table) override;
  void ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount, int32_t& intOverlap,
                    int32_t& ringPointer) override;

  // One poll() that does not wait, PPCLRIRQ for the interrupts raised since
  // the last, and the service for them under the lock (while the port is
  // handed over): what the thread does at each wake-up. Returns how many
  // were raised (0 when none, or closed).
  int32_t ServicePending();

  // Whether the service thread runs at real-time priority (false without a
  // thread, or before it has asked).
  bool ServiceRealtime() const { return realtime_.load(); }
  // The CPU time the service threads have used since the driver was made.
  double ServiceCpuSeconds();

 private:
  int32_t ServeOnce(int fd, int timeoutMs);
  void ServiceLoop(int fd);
  bool Claim(int& fd);
  void Close();
  // Says the text on the sink unless it was said before ("" is nothing).
  void Say(const std::string& text);
  // Under the lock: the offset of an I/O address's register, or -1 (and
  // what to say of it the first time).
  int RegisterOf(int16_t ioAddress, std::string& refusal);
  // Under the lock: what to say of the port's first failed request, or "".
  std::string PortFailure() const;
  // The word index of a peek or poke, or -1 when it is outside the block.
  int64_t WordIndex(int32_t address, int32_t byteOffset) const;
  std::string Hex(int value) const;

  PpdevCalls& calls_;
  Options options_;
  Sink sink_;

  std::mutex lock_;  // the service, the port, fd_ and the addresses
  PpdevPort port_;
  InterruptService service_;
  int fd_ = -1;
  bool attached_ = false;
  int base_ = 0;
  bool refusedSaid_ = false;
  // The program's last control write, and whether it handed the port to
  // the service (16 after 0): only then are interrupts served.
  int lastControl_ = -1;
  bool handedOver_ = false;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> realtime_{false};

  std::mutex cpuLock_;
  bool cpuClockValid_ = false;
  clockid_t cpuClock_{};
  double cpuDone_ = 0;

  std::mutex sayLock_;
  std::set<std::string> said_;
};

}  // namespace uv
