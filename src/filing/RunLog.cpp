#include "filing/RunLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "supervisor/Program.h"

namespace uv {
namespace {

// Writes all of text to the file opened with flags, then forces it to disk:
// the station may lose mains power with little warning.
std::string WriteWhole(const std::string& path, int flags, const std::string& text) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  std::string error;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  return error;
}

}  // namespace

std::string AppendRunLog(Program& p, const InterfaceState&, const std::string& monthName,
                         const std::string& line, bool newDay) {
  std::string text;
  if (newDay) text += std::string(kRunLogHeader) + "\r\n";
  text += line + "\r\n";
  return WriteWhole(WorkFile(p, monthName + ".LOG"), O_CREAT | O_APPEND, text);
}

std::string WriteFatalLog(Program& p, const std::string& message) {
  return WriteWhole(WorkFile(p, "FATAL.LOG"), O_CREAT | O_TRUNC, message + "\r\n\r\n");
}

}  // namespace uv
