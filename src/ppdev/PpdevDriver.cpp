/*
 * Runs a parallel port through ppdev: opening claims the device, attaches the interrupt service
 * and may start a thread that waits for interrupts and has the service answer them. That thread
 * and the callers share the descriptor, the port and the service's table under lock_. Texts found
 * while the lock is held are said after it is released. PutOpen comes first, then AttachPort,
 * which sets the base address that register calls need. Closing ends the thread before it gives up
 * the descriptor the thread polls.
 */
#include "ppdev/PpdevDriver.h"

#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

namespace uv {
namespace {

std::string ErrorText(int negativeErrno) {
  // Either sign is accepted, so -EBUSY and EBUSY give the same text.
  return std::generic_category().message(negativeErrno < 0 ? -negativeErrno : negativeErrno);
}

// The words that help with an open that failed.
std::string OpenHint(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return " (is the parport_pc module loaded?)";
    case EACCES:
    case EPERM:
      return " (the user needs read and write access: see the udev rule)";
    default:
      return "";
  }
}

// The kernel's IRQ for the device's port: /proc/sys/dev/parport/NAME/irq
// holds it, -1 for none. Nothing when it cannot be read.
std::optional<int> KernelIrq(PpdevCalls& calls, const std::string& device) {
  const size_t slash = device.find_last_of('/');
  // "/dev/parport0" gives "parport0"; a device without a slash is used as it is.
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  const std::optional<std::string> text = calls.ReadText("/proc/sys/dev/parport/" + name + "/irq");
  if (!text) return std::nullopt;
  int irq = 0;
  if (std::sscanf(text->c_str(), "%d", &irq) != 1) return std::nullopt;
  return irq;
}

double Seconds(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

// port_ is built on calls_ and service_ on port_, so the class must declare them in that order.
PpdevDriver::PpdevDriver(PpdevCalls& calls, Options options, Sink say)
    : calls_(calls),
      options_(std::move(options)),
      sink_(std::move(say)),
      port_(calls_),
      service_(port_) {}

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// end the program.
PpdevDriver::~PpdevDriver() { Close(); }

void PpdevDriver::Say(const std::string& text) {
  // An empty text means nothing to report, so callers pass their texts on without testing them.
  if (text.empty()) return;
  {
    const std::lock_guard<std::mutex> guard(sayLock_);
    // A text is said once in the driver's lifetime, even after the port is closed and opened
    // again.
    if (!said_.insert(text).second) return;
  }
  // The sink runs outside sayLock_, so it may lead back into Say. It can be called from the
  // service thread as well as from a caller's.
  if (sink_) sink_(text);
}

std::string PpdevDriver::Hex(int value) const {
  char text[16];
  // The mask undoes the sign extension of a 16-bit address: -16384 prints as 0xc000, not
  // 0xffffc000.
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value) & 0xFFFFu);
  return text;
}

// ---------------------------------------------------------------- open

// Opens and claims the port, exclusively when the kernel lets it; the
// descriptor in fd. A refused exclusive claim leaves the descriptor marked
// exclusive, so the plain claim is made on a fresh one.
bool PpdevDriver::Claim(int& fd) {
  const std::string& device = options_.device;
  auto open = [this, &device](int& into) {
    into = calls_.Open(device);
    if (into >= 0) return true;
    Say("cannot open " + device + ": " + ErrorText(into) + OpenHint(-into));
    return false;
  };
  if (!open(fd)) return false;
  // PPEXCL only marks the descriptor; the refusal usually shows at PPCLAIM. A failure of either
  // leads to the shared attempt below.
  int result = calls_.Ioctl(fd, PPEXCL);
  if (result == 0) result = calls_.Ioctl(fd, PPCLAIM);
  if (result == 0) return true;
  const int exclusive = result;
  calls_.Close(fd);
  // When this open fails, fd holds the negative errno, and PutOpen drops it on the false result.
  if (!open(fd)) return false;
  result = calls_.Ioctl(fd, PPCLAIM);
  if (result == 0) {
    Say(device +
        " is shared with another driver (exclusive access refused: " + ErrorText(exclusive) + ")");
    return true;
  }
  Say("cannot claim " + device + ": " + ErrorText(result) +
      (result == -EBUSY ? " (another program holds the port; lp?)" : ""));
  calls_.Close(fd);
  fd = -1;
  return false;
}

int16_t PpdevDriver::GetOpen() {
  const std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0 ? 1 : 0;
}

void PpdevDriver::PutOpen(int16_t value) {
  if (value == 0) {
    Close();
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Opening a port that is already open changes nothing.
    if (fd_ >= 0) return;
  }
  int fd = -1;
  // A claim can wait for another driver, so it is made without holding lock_.
  if (!Claim(fd)) return;
  std::string failure;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    fd_ = fd;
    attached_ = false;
    // No byte written can equal -1, so a newly opened port needs a 0 and then a 16 on the control
    // register before interrupts are served.
    lastControl_ = -1;
    handedOver_ = false;
    port_.Use(fd);
    service_.Attach(kRingLength);
    failure = PortFailure();
  }
  Say(failure);
  if (options_.serviceThread) {
    // Close leaves stop_ true, so without this the thread of a reopened port would end at once.
    stop_ = false;
    thread_ = std::thread([this, fd] { ServiceLoop(fd); });
  }
}

void PpdevDriver::Close() {
  // The join comes before lock_ is taken, because the thread needs that lock in ServeOnce and
  // would otherwise never finish. A thread cannot join itself, so a sink running on the service
  // thread must not close the driver.
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  const std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  // The port lets go of the descriptor first, since the system may give the same number to the
  // next file opened.
  port_.Use(-1);
  calls_.Ioctl(fd_, PPRELEASE);
  calls_.Close(fd_);
  fd_ = -1;
  attached_ = false;
}

int16_t PpdevDriver::AttachPort(int16_t& address, int16_t& irq) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) return 0;
    base_ = address;
    attached_ = true;
    refusedSaid_ = false;
  }
  // The IRQ given only shapes the messages: the kernel's own is the one in force. With 5 from the
  // kernel and 7 given, the text names both and the attach still succeeds. An unreadable entry is
  // passed over in silence.
  const std::optional<int> kernel = KernelIrq(calls_, options_.device);
  if (kernel && *kernel < 0) {
    Say("the kernel gives " + options_.device +
        " no IRQ, so no interrupt will come (load parport_pc with irq=" + std::to_string(irq) +
        ")");
  } else if (kernel && *kernel != irq) {
    Say(options_.device + " interrupts on IRQ " + std::to_string(*kernel) +
        ", the kernel's; PortIRQ " + std::to_string(irq) + " is not used");
  }
  return 1;
}

int16_t PpdevDriver::GetRingLength(int32_t& ringLength) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return 0;
  ringLength = service_.RingLength();
  return 1;
}

// The kernel's parallel-port driver has no bus retries to set.
void PpdevDriver::SetBusRetries(int32_t, int32_t, int32_t) {}

// ---------------------------------------------------------------- shared block

int32_t PpdevDriver::SharedAddress() {
  const std::lock_guard<std::mutex> guard(lock_);
  // The token is no real address; it only has to come back unchanged in PeekShared and PokeShared.
  return fd_ >= 0 && service_.RingLength() > 0 ? kSharedToken : 0;
}

int64_t PpdevDriver::WordIndex(int32_t address, int32_t byteOffset) const {
  // The caller holds lock_. Byte offsets map to 32-bit words, so 52 to 55 all mean word 13. With a
  // ring length of 2 there are 26 words, and offset 104 is the first refused.
  if (fd_ < 0 || address != kSharedToken || byteOffset < 0) return -1;
  const int64_t index = byteOffset / 4;
  return index < int64_t{13} * service_.RingLength() ? index : -1;
}

int32_t PpdevDriver::PeekShared(int32_t address, int32_t byteOffset) {
  const std::lock_guard<std::mutex> guard(lock_);
  const int64_t index = WordIndex(address, byteOffset);
  // A refused address or offset reads as 0, and PokeShared drops the write.
  return index < 0 ? 0 : service_.Shared()[index];
}

void PpdevDriver::PokeShared(int32_t address, int32_t byteOffset, int32_t value) {
  const std::lock_guard<std::mutex> guard(lock_);
  const int64_t index = WordIndex(address, byteOffset);
  if (index >= 0) service_.Shared()[index] = value;
}

int32_t PpdevDriver::WriteTable(const int32_t* table, int32_t first, int32_t last) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0 || table == nullptr) return 0;
  // first and last count from 1 and are both included. With a ring length of 10, a request for 0
  // to 200 becomes 1 to 130 and returns 130.
  first = std::max(first, 1);
  last = std::min(last, 13 * service_.RingLength());
  if (last < first) return 0;
  std::copy(table + (first - 1), table + last, service_.Shared() + (first - 1));
  // The service learns of the range under the same lock as the copy, so it cannot serve an
  // interrupt between the two.
  service_.TableWritten(first, last);
  return last - first + 1;
}

int32_t PpdevDriver::ReadTable(int32_t* table) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0 || table == nullptr) return 0;
  const int32_t words = 13 * service_.RingLength();
  // The caller's table must have room for 13 words per ring entry; no size is passed to check it.
  std::copy(service_.Shared(), service_.Shared() + words, table);
  return words;
}

void PpdevDriver::ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount,
                               int32_t& intOverlap, int32_t& ringPointer) {
  const std::lock_guard<std::mutex> guard(lock_);
  // One copy taken under the lock keeps the five values from the same moment.
  const ServiceCounters c = service_.Counters();
  hwCounter = c.hwCounter;
  intEnable = c.intEnable;
  intCount = c.intCount;
  intOverlap = c.intOverlap;
  ringPointer = c.ringPointer;
}

// ---------------------------------------------------------------- port

// The register offset of an I/O address, or -1 (and, the first time since
// the port was attached, what to say of it in refusal).
int PpdevDriver::RegisterOf(int16_t ioAddress, std::string& refusal) {
  // The caller holds lock_. With a base of 0x378, address 0x37A gives 2 and 0x37B is refused.
  const int offset = ioAddress - base_;
  if (attached_ && offset >= 0 && offset <= 2) return offset;
  // AttachPort resets this flag, so one refusal is worded per attach however many addresses are
  // wrong.
  if (!refusedSaid_) {
    refusedSaid_ = true;
    refusal =
        "I/O address " + Hex(ioAddress) + " is not a register of " + options_.device +
        (attached_ ? " (" + Hex(base_) + " to " + Hex(base_ + 2) + ")" : " (no port attached)") +
        ": reads give 0xFF, writes go nowhere";
  }
  return -1;
}

std::string PpdevDriver::PortFailure() const {
  if (port_.FirstFailure().empty()) return "";
  return "cannot reach the registers of " + options_.device + ": " + port_.FirstFailure();
}

int16_t PpdevDriver::ReadPort(int16_t& ioAddress) {
  std::string refusal, failure;
  int16_t value = 0;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // A closed port reads 0, while an open one gives 0xFF for an address that is not its own.
    if (fd_ < 0) return 0;
    const int offset = RegisterOf(ioAddress, refusal);
    value = offset < 0 ? int16_t{0xFF} : int16_t{port_.Read(offset)};
    failure = PortFailure();
  }
  Say(refusal);
  Say(failure);
  return value;
}

void PpdevDriver::WritePort(int16_t& ioAddress, int16_t value) {
  std::string refusal, failure;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) return;
    const int offset = RegisterOf(ioAddress, refusal);
    if (offset >= 0) {
      const auto byte = static_cast<uint8_t>(value & 0xFF);
      if (offset == PortAccess::kControl) {
        // Only a 16 directly after a 0 on the control register hands the interrupts over. Writing
        // 0, 16 sets the flag; one more 16, or any other byte, clears it. Writes to the other two
        // registers do not break the sequence.
        handedOver_ = byte == 16 && lastControl_ == 0;
        lastControl_ = byte;
      }
      port_.Write(offset, byte);
    }
    failure = PortFailure();
  }
  Say(refusal);
  Say(failure);
}

// ---------------------------------------------------------------- service

int32_t PpdevDriver::ServeOnce(int fd, int timeoutMs) {
  // The wait is made without lock_, so register and table calls go on meanwhile.
  const int ready = calls_.Poll(fd, timeoutMs);
  if (ready < 0) {
    Say("waiting for the interrupt of " + options_.device + " failed: " + ErrorText(ready));
    return -1;
  }
  if (ready == 0) return 0;
  int raised = 0;
  // The request gives the number of interrupts since the last count and sets it back to 0, so
  // raised can be above 1. It is 0 when ServicePending and the thread both woke and the other one
  // took them.
  const int cleared = calls_.Ioctl(fd, PPCLRIRQ, &raised);
  if (cleared < 0) {
    Say("cannot count the interrupts of " + options_.device + ": " + ErrorText(cleared));
    return -1;
  }
  if (raised <= 0) return 0;
  std::string failure;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Interrupts that come before the handover are counted and dropped, so they are not served
    // late once it happens.
    if (handedOver_) service_.Serve(raised);
    failure = PortFailure();
  }
  Say(failure);
  return raised;
}

int32_t PpdevDriver::ServicePending() {
  int fd = -1;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    fd = fd_;
  }
  if (fd < 0) return 0;
  // A failure was already said in ServeOnce and counts here as no interrupts.
  return std::max(ServeOnce(fd, 0), 0);
}

void PpdevDriver::ServiceLoop(int fd) {
  // This has to run on the service thread itself, because it raises the thread that calls it.
  const int raised = calls_.RaiseToRealtime();
  realtime_ = raised == 0;
  if (raised != 0) {
    Say("the interrupt service runs without real-time priority: " + ErrorText(raised) +
        " (see LimitRTPRIO / rtprio in limits.conf)");
  }
  {
    const std::lock_guard<std::mutex> guard(cpuLock_);
    // The clock's id lets other threads read this thread's processor time while it runs.
    cpuClockValid_ = pthread_getcpuclockid(pthread_self(), &cpuClock_) == 0;
  }
  // stop_ is looked at between passes, so Close may wait for about one poll timeout.
  while (!stop_) {
    // A poll that fails at once would spin: it waits its time out instead.
    if (ServeOnce(fd, options_.pollTimeoutMs) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.pollTimeoutMs));
    }
  }
  const std::lock_guard<std::mutex> guard(cpuLock_);
  // The clock is gone once the thread ends, so its last reading is added to the total here. After
  // a first run of 2 s, a second one at 0.5 s makes ServiceCpuSeconds give 2.5.
  if (cpuClockValid_) cpuDone_ += Seconds(cpuClock_);
  cpuClockValid_ = false;
  realtime_ = false;
}

double PpdevDriver::ServiceCpuSeconds() {
  const std::lock_guard<std::mutex> guard(cpuLock_);
  return cpuDone_ + (cpuClockValid_ ? Seconds(cpuClock_) : 0.0);
}

}  // namespace uv
