/*
 * Carries out file operations on plain paths with POSIX calls and reports failures as a
 * FileResult. No descriptor stays open between calls, so the functions share no state. Writes go
 * through WriteAll, then fsync where forced, then close, then a sync of the directory; the first
 * failure among the write, fsync and close is the one reported, while a failed directory sync goes
 * unreported.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace uv::posix {
namespace {

// Takes errno as the failing call left it, before another call can change it. A full disk or quota
// sets noRoom; ENOTDIR counts as missing like ENOENT, since a path that runs through a plain file
// cannot exist.
FileResult FromErrno(int error) {
  if (error == ENOSPC || error == EDQUOT) return FileResult::NoRoom(std::strerror(error));
  return FileResult::Failed(std::strerror(error), error == ENOENT || error == ENOTDIR);
}

// "logs/a.txt" gives "logs", "/a.txt" gives "/" and a bare "a.txt" gives ".", so the result can
// always be opened as a directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file new to its directory, or renamed into it, needs the directory's
// entry on disk too, or a power cut could lose it. Best effort: the data
// itself is safe in the file already.
void SyncDirectoryOf(const std::string& path) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes all of bytes at offset; written counts what reached the file.
FileResult WriteAll(int fd, std::string_view bytes, off_t offset, int64_t& written) {
  written = 0;
  // pwrite may take fewer bytes than asked: if 4 of 10 land, the next round writes the other 6 at
  // offset + 4. On failure written keeps the part that landed, which a caller needs to undo it.
  while (static_cast<size_t>(written) < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + written, bytes.size() - static_cast<size_t>(written),
                 offset + static_cast<off_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    // Without this a write that makes no progress would loop for ever.
    if (n == 0) return FileResult::Failed("Write Length Incorrect");
    written += n;
  }
  return FileResult::Ok();
}

}  // namespace

FileResult ReadFileRange(const std::string& path, int64_t offset, int64_t most,
                         std::string& bytes) {
  bytes.clear();
  if (offset < 0 || most < 0) return FileResult::Failed(std::strerror(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  char buffer[65536];
  while (static_cast<int64_t>(bytes.size()) < most) {
    // For most = 100000 the rounds ask for 65536 and then 34464 bytes, so the result never exceeds
    // most.
    const auto want = static_cast<size_t>(
        std::min<int64_t>(most - static_cast<int64_t>(bytes.size()), sizeof buffer));
    const ssize_t n =
        ::pread(fd, buffer, want, static_cast<off_t>(offset) + static_cast<off_t>(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;  // a directory opens and fails only when read
      ::close(fd);
      bytes.clear();
      return FromErrno(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileResult::Ok();
}

FileResult ReadFile(const std::string& path, std::string& bytes) {
  return ReadFileRange(path, 0, std::numeric_limits<int64_t>::max(), bytes);
}

FileResult FileLength(const std::string& path, int64_t& length) {
  length = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FromErrno(errno);
  // stat succeeds on a directory, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return FromErrno(EISDIR);
  length = static_cast<int64_t>(st.st_size);
  return FileResult::Ok();
}

// Directories count as existing, and any failure of stat gives false, not just a missing name.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

FileResult AppendFile(const std::string& path, std::string_view bytes, int64_t& lengthBefore,
                      int64_t& written) {
  lengthBefore = 0;
  written = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return FromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return FromErrno(error);
  }
  lengthBefore = static_cast<int64_t>(st.st_size);
  FileResult result = WriteAll(fd, bytes, st.st_size, written);
  if (result.ok() && ::fsync(fd) != 0) result = FromErrno(errno);
  if (::close(fd) != 0 && result.ok()) result = FromErrno(errno);
  // A length of 0 covers a file just created, whose name may not be on disk yet; a file that had
  // content skips this cost.
  if (result.ok() && lengthBefore == 0) SyncDirectoryOf(path);
  return result;
}

// The old content goes at the open (O_TRUNC), so a later failure leaves the file empty or partial.
FileResult WriteFile(const std::string& path, std::string_view bytes, bool forced) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return FromErrno(errno);
  int64_t written = 0;
  FileResult result = WriteAll(fd, bytes, 0, written);
  if (forced && result.ok() && ::fsync(fd) != 0) result = FromErrno(errno);
  if (::close(fd) != 0 && result.ok()) result = FromErrno(errno);
  if (forced && result.ok()) SyncDirectoryOf(path);
  return result;
}

FileResult TruncateFile(const std::string& path, int64_t length) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  FileResult result;
  // A failed ftruncate skips the fsync, so errno still belongs to the call that failed. Without
  // O_CREAT above, a missing file is an error.
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fsync(fd) != 0)
    result = FromErrno(errno);
  ::close(fd);
  return result;
}

FileResult RenameFile(const std::string& from, const std::string& to, bool forced) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  if (forced) SyncDirectoryOf(to);
  return FileResult::Ok();
}

// The directory is synced so that a power cut does not bring the name back.
FileResult RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FromErrno(errno);
  SyncDirectoryOf(path);
  return FileResult::Ok();
}

}  // namespace uv::posix
