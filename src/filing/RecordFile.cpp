#include "filing/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "run/RunRecord.h"

namespace uv {
namespace {

// A file new to the directory needs the directory's entry on disk too, or a
// power cut could lose the whole file. Best effort: the record itself is
// already safe in the file.
void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int32_t AppendRecord(const std::string& path, std::span<const float> values,
                     std::string& errorText) {
  errorText.clear();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    errorText = std::strerror(errno);
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    errorText = std::strerror(errno);
    ::close(fd);
    return 0;
  }
  const off_t start = st.st_size;
  const std::vector<unsigned char> bytes = LittleEndianBytes(values);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, start + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      errorText = std::strerror(errno);
      break;
    }
    if (n == 0) {
      errorText = "Write Length Incorrect";
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (errorText.empty() && ::fsync(fd) != 0) errorText = std::strerror(errno);
  if (!errorText.empty()) {
    // Take back whatever part of the record reached the file.
    if (::ftruncate(fd, start) == 0) ::fsync(fd);
    ::close(fd);
    return 0;
  }
  ::close(fd);  // the record is on disk already
  if (start == 0) SyncDirectoryOf(path);
  return static_cast<int32_t>(start + static_cast<off_t>(done));
}

}  // namespace uv
