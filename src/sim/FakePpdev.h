// A Linux ppdev device as the parallel-port driver sees it through its
// system-call seam, for tests and the simulator: device paths it knows, open
// with a settable failure (ENOENT for a path it does not know, EACCES),
// claims with exclusive access as the kernel grants it (refused while another
// driver is registered on the port; EBUSY for every claim while another
// program holds it), the register ioctls routed to the hardware behind it
// (the simulated box at the port level, or plain registers kept here) with
// PPDATADIR folded into control bit 5 for it, and the port's interrupt: a
// count that the hardware's interrupt line raises while the port is claimed
// and PPCLRIRQ takes and clears, poll() ready while it is not 0.
//
// Unlike the kernel, which keeps control bit 4 (the interrupt enable) on by
// itself while the port is claimed, it hands bits 0-4 of PPWCONTROL to the
// hardware as written: the box raises its line only while bit 4 is set.
//
// The simulated box takes the port accesses made inside its interrupt line
// as the service's, at the conversion's time, so the service runs there in
// both modes. Virtual time: the box's line calls
// InterruptRaised() and then the driver's ServicePending(). Real time:
// RunInRealTime starts a ticker thread that moves the hardware on (the box's
// ServeTo on the steady clock) under the fake's lock; when the line is
// raised there it holds it, the lock let go, until the driver's service
// thread has taken the interrupt (PPCLRIRQ) and come back to poll() - the
// service done - or until the next conversion, when the interrupt is left
// pending for the next to find (an overlap). Every other call takes the
// same lock, so the hardware is only ever reached from one thread at a time;
// poll() waits on a condition variable for its timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/PortAccess.h"
#include "ppdev/PpdevCalls.h"

namespace uv {

class FakePpdev : public PpdevCalls {
 public:
  struct Device {
    int openError = 0;         // an open fails with this errno (EACCES) when not 0
    int claimError = 0;        // every claim fails with it (EBUSY) when not 0
    bool otherDriver = false;  // another driver is registered: no exclusive access
    // /proc/sys/dev/parport/NAME/irq; nothing: it cannot be read.
    std::optional<std::string> irqText = std::string("7\n");
  };
  // One register request as the hardware got it.
  struct Access {
    std::string request;  // "PPWDATA", "PPDATADIR", ...
    int value = 0;        // the byte or int written or read
    bool operator==(const Access&) const = default;
  };

  FakePpdev() = default;
  ~FakePpdev() override;
  FakePpdev(const FakePpdev&) = delete;
  FakePpdev& operator=(const FakePpdev&) = delete;

  // A device the fake knows, with its failures (added again: changed).
  void AddDevice(const std::string& path, const Device& device);
  void AddDevice(const std::string& path) { AddDevice(path, Device()); }
  // RaiseToRealtime fails with this errno (EPERM) when not 0; else it
  // succeeds without changing anything, or, with system priorities on,
  // really asks for SCHED_FIFO (for runs in real time).
  void RefuseRealtime(int error) { refuseRealtime_ = error; }
  void UseSystemPriorities(bool on) { systemPriorities_ = on; }

  // The register ioctls on this device go to the hardware from now on
  // (offsets as PortAccess, control bit 5 the data direction).
  void Connect(const std::string& path, PortAccess& hardware);

  // The hardware's interrupt line: one more interrupt pending on the
  // connected device (else the first added), if it is claimed (an unclaimed port has nobody to
  // tell). Callable from within the hardware's move in RunInRealTime.
  void InterruptRaised();

  // A ticker thread calls advance (which moves the hardware to the present,
  // raising its line for each interrupt due) every tick, under the fake's
  // lock; a line it raises is held for the service at most window() seconds
  // (the conversion period) until it is taken. The ticker asks for
  // SCHED_FIFO above the service's middle priority when it may, as hardware
  // is not held up by the machine's load. Ends with StopRealTime or the fake.
  void RunInRealTime(std::function<void()> advance, std::chrono::microseconds tick,
                     std::function<double()> window);
  void StopRealTime();
  bool TickerRealtime() const;

  // --- inspection ---
  int OpenFiles() const;
  bool Claimed(const std::string& path) const;
  bool ClaimedExclusively(const std::string& path) const;
  int Pending() const;
  // Keeps every register request from now on (off at first).
  void KeepAccesses(bool on);
  std::vector<Access> TakeAccesses();
  // Plain registers, for a device without hardware connected: what the
  // status register and the data lines (as inputs) read.
  void SetStatus(uint8_t status);
  void SetInputLines(uint8_t lines);
  // Seconds from each interrupt's raising to the service's first register
  // request after the PPCLRIRQ that took it (the oldest of those it took),
  // on the steady clock, while kept.
  void KeepLatencies(bool on);
  std::vector<double> TakeLatencies();
  // And in real time, seconds from that first request to the service
  // thread's next poll(): how long each service took.
  std::vector<double> TakeServiceTimes();

  // --- PpdevCalls ---
  int Open(const std::string& path) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request) override;
  int Ioctl(int fd, unsigned long request, int* argument) override;
  int Ioctl(int fd, unsigned long request, unsigned char* argument) override;
  int Poll(int fd, int timeoutMs) override;
  std::optional<std::string> ReadText(const std::string& path) override;
  int RaiseToRealtime() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Port {
    Device device;
    PortAccess* hardware = nullptr;
    int claimant = -1;  // the descriptor that has it claimed
    bool exclusive = false;
    int pending = 0;
    std::deque<Clock::time_point> raisedAt;
    std::optional<Clock::time_point> awaitingService;
    std::optional<Clock::time_point> serviceStart;
    uint8_t data = 0, status = 0, inputLines = 0xFF;
    uint8_t control = 0;  // bits 0-4 as last written
    bool input = false;
  };
  struct File {
    std::string path;
    bool exclusive = false;
  };
  enum class Line { Idle, Raised, Taken };
  // The port a claimed descriptor reaches, or null (and the errno).
  Port* ClaimedPort(int fd, int& error);
  void Raise();
  // On the ticker thread, inside its move of the hardware: waits, the lock
  // let go, for the service to take the interrupt and be done with it.
  void HoldLine(std::unique_lock<std::mutex>& guard);
  File* FileOf(int fd);
  void Record(const char* request, int value);
  void ToHardware(Port& port);
  void Serviced(Port& port);

  mutable std::mutex lock_;
  std::condition_variable raised_;
  std::map<std::string, Port> ports_;
  std::map<int, File> files_;
  int nextFd_ = 100;
  std::atomic<int> refuseRealtime_{0};
  std::atomic<bool> systemPriorities_{false};
  std::string connected_;
  bool keepAccesses_ = false, keepLatencies_ = false;
  std::vector<Access> accesses_;
  std::vector<double> latencies_, serviceTimes_;

  std::function<void()> advance_;
  std::function<double()> window_;
  std::thread ticker_;
  std::unique_lock<std::mutex>* tickerGuard_ = nullptr;
  bool tickerStop_ = false;
  bool tickerRealtime_ = false;
  std::condition_variable tickerWake_;
  Line line_ = Line::Idle;
  int lineFd_ = -1;  // the descriptor that took the held interrupt
  std::condition_variable lineMoved_;
};

}  // namespace uv
