/*
 * Makes the driver's system calls and folds errno into the result as a negative number. A signal
 * is treated by kind of call: open and ioctl are repeated, close is not, and an interrupted poll
 * counts as time run out. The object keeps no state between calls.
 */
#include "ppdev/PpdevCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace uv {
namespace {

// A call that failed gives -errno; one that a signal interrupted is made
// again (a claim may wait for another driver to let the port go).
template <typename Call>
int Retried(Call call) {
  for (;;) {
    const int result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace

int SystemPpdev::Open(const std::string& path) {
  return Retried([&path] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
}

int SystemPpdev::Close(int fd) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  return ::close(fd) == 0 ? 0 : -errno;
}

int SystemPpdev::Ioctl(int fd, unsigned long request) {
  return Retried([fd, request] { return ::ioctl(fd, request); });
}

int SystemPpdev::Ioctl(int fd, unsigned long request, int* argument) {
  return Retried([fd, request, argument] { return ::ioctl(fd, request, argument); });
}

int SystemPpdev::Ioctl(int fd, unsigned long request, unsigned char* argument) {
  return Retried([fd, request, argument] { return ::ioctl(fd, request, argument); });
}

int SystemPpdev::Poll(int fd, int timeoutMs) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  const int result = ::poll(&p, 1, timeoutMs);
  // The wait is not resumed after a signal, so a 0 can come before timeoutMs has passed.
  if (result < 0) return errno == EINTR ? 0 : -errno;
  if (result == 0) return 0;
  // The error bits are tested before POLLIN, so a port that shows both reports the error.
  if ((p.revents & POLLNVAL) != 0) return -EBADF;
  if ((p.revents & (POLLERR | POLLHUP)) != 0) return -EIO;
  return (p.revents & POLLIN) != 0 ? 1 : 0;
}

std::optional<std::string> SystemPpdev::ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Copying to the end needs no file size, which files under /proc give as 0. An empty file yields
  // an empty text, not nullopt.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

int SystemPpdev::RaiseToRealtime() {
  const int low = sched_get_priority_min(SCHED_FIFO);
  const int high = sched_get_priority_max(SCHED_FIFO);
  if (low < 0 || high < 0) return -errno;
  sched_param param{};
  // Linux gives 1 to 99 here, so the middle is 1 + 98 / 2 = 50.
  param.sched_priority = low + (high - low) / 2;
  const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  // The pthread call returns its error and does not set errno; 0 stays 0.
  return -error;
}

}  // namespace uv
