// Output files of the toolbox written whole: a temporary file beside the
// target, synced and renamed over it; the signal cleanup knows the
// temporary while it exists.

#include "out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/scratch.h"
#include "platform/file_links.h"

namespace {


bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

std::string failure(const std::string& path, int error) { return "cannot write " + path + ": " + std::strerror(error); }

}  // namespace

std::string vvzLinkTarget(const std::string& path) { return FIL_LinkTarget(path); }

std::string vvzCannotCreate(const std::string& path) {
  // A pipe or a terminal behind the name (as /dev/stdout is) is written
  // straight into; links that the kernel resolves itself are left to it.
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  }
  std::string target = vvzLinkTarget(path);
  std::string folder = FIL_FolderOf(target);
  if (stat(folder.c_str(), &info) != 0) return "no folder " + folder;
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  // A file without a name made in the folder: permissions, a read-only
  // mount and a file system that takes no new files all show the same way,
  // and a run killed meanwhile leaves nothing. Where the file system has no
  // such files, a named one is made and removed at once.
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  int code = errno;
  if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) {
    std::string probe = target + ".tmp-XXXXXX";
    fd = mkstemp(probe.data());
    code = errno;
    if (fd >= 0) {
      vvz::kit::holdTemporary(probe);
      close(fd);
      unlink(probe.c_str());
      vvz::kit::releaseTemporary(probe);
      return "";
    }
  }
  return "cannot make a file in " + folder + " (" + std::strerror(code) + ")";
}

bool vvzWriteFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *error = "cannot write " + path + ": it is a folder";
    return false;
  }
  std::string target = vvzLinkTarget(path);
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      *error = failure(path, errno);
      return false;
    }
    bool written = writeAll(fd, bytes, size);
    int code = errno;
    if (close(fd) != 0 && written) written = false, code = errno;
    if (!written) *error = failure(path, code);
    return written;
  }
  std::string temporary = target + ".tmp-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = failure(path, errno);
    return false;
  }
  vvz::kit::holdTemporary(temporary);
  mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~mask));
  bool written = writeAll(fd, bytes, size) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && written) written = false, code = errno;
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) written = false, code = errno;
  if (!written) {
    unlink(temporary.c_str());
    *error = failure(path, code);
  }
  vvz::kit::releaseTemporary(temporary);
  return written;
}
