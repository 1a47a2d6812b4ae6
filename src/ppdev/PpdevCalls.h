// The system calls the parallel-port driver makes on a Linux ppdev device,
// behind one seam so that tests and the simulator can put a fake port behind
// it: the device file's open and close, its ioctls (with no argument, or an
// int or an unsigned char by pointer, as each request takes), poll() for the
// port's interrupt, a small text file of the kernel's (the port's IRQ under
// /proc/sys/dev/parport) and real-time priority for the calling thread.
// Every call gives what the system call gives, except that a failure is the
// negative errno instead of -1. SystemPpdev is the real one; it may be used
// from several threads at once.
#pragma once

#include <optional>
#include <string>

namespace uv {

class PpdevCalls {
 public:
  virtual ~PpdevCalls() = default;

  // Opens the device read-write; the file descriptor or -errno.
  virtual int Open(const std::string& path) = 0;
  virtual int Close(int fd) = 0;
  // An ioctl request of <linux/ppdev.h>: 0 or -errno.
  virtual int Ioctl(int fd, unsigned long request) = 0;
  virtual int Ioctl(int fd, unsigned long request, int* argument) = 0;
  virtual int Ioctl(int fd, unsigned long request, unsigned char* argument) = 0;
  // Waits up to timeoutMs (0: not at all) until the port has an interrupt
  // pending: 1 when it has, 0 when the time ran out, -errno.
  virtual int Poll(int fd, int timeoutMs) = 0;
  // The whole of a small text file, or nothing when it cannot be read.
  virtual std::optional<std::string> ReadText(const std::string& path) = 0;
  // Puts the calling thread in SCHED_FIFO at the middle of its priorities:
  // 0 or -errno.
  virtual int RaiseToRealtime() = 0;
};

class SystemPpdev : public PpdevCalls {
 public:
  int Open(const std::string& path) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request) override;
  int Ioctl(int fd, unsigned long request, int* argument) override;
  int Ioctl(int fd, unsigned long request, unsigned char* argument) override;
  int Poll(int fd, int timeoutMs) override;
  std::optional<std::string> ReadText(const std::string& path) override;
  int RaiseToRealtime() override;
};

}  // namespace uv
