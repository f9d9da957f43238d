// Regular input files only, each up to its limit.

#include "describe/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vvz::describe {

namespace {

// The shift rounds down, so only limits of whole mebibytes are shown exactly: 64 << 20 gives "64
// MB".
std::string megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// What is wrong with a file of this status, or "".
std::string refusal(const struct stat& st, uint64_t limit) {
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // Reached only for regular files, where the size means something. A file of exactly the limit
  // passes.
  if (uint64_t(st.st_size) > limit) return "larger than " + megabytes(limit) + ", the limit for this input";
  return "";
}

}  // namespace

bool checkInputFile(const std::string& path, uint64_t limit, std::string* error) {
  struct stat st {};
  // stat() follows symbolic links, so a link is judged by what it points to.
  if (::stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  std::string why = refusal(st, limit);
  // On success the caller's error string is left as it was.
  if (!why.empty()) *error = path + ": " + why;
  return why.empty();
}

bool readInputFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, std::string* error) {
  if (!checkInputFile(path, limit, error)) return false;
  // Opened without blocking, and checked again, in case the name now names
  // something else.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  // fstat() describes the file that is actually open, whatever the name has come to mean since the
  // first check.
  std::string why = ::fstat(fd, &st) != 0 ? std::string(std::strerror(errno)) : refusal(st, limit);
  if (!why.empty()) {
    ::close(fd);
    *error = path + ": " + why;
    return false;
  }
  // Failures above leave the caller's bytes untouched; a failure while reading leaves the part
  // read so far.
  bytes->clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": cannot be read (" + std::strerror(errno) + ")";
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Counted again because a file can grow after fstat(). The test comes before the insert, so
    // the vector does not pass the limit.
    if (bytes->size() + std::size_t(n) > limit) {
      ::close(fd);
      *error = path + ": larger than " + megabytes(limit) + ", the limit for this input";
      return false;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

}  // namespace vvz::describe
