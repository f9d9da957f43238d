// Input files, opened without waiting and checked to be regular files of a
// bounded length. Used by the archive, the module file and the loaders.

#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* INP_OpenRegular(const char* name, uint64_t maxBytes, uint64_t* length, InputFault* fault) {
  InputFault ignored;
  if (fault == nullptr) fault = &ignored;
  *fault = InputFault::None;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *fault = errno == ENOENT || errno == ENOTDIR ? InputFault::Missing : InputFault::CannotOpen;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *fault = InputFault::NotRegular;
    errno = EINVAL;
    return nullptr;
  }
  if (info.st_size < 0 || uint64_t(info.st_size) > maxBytes) {
    close(fd);
    *fault = InputFault::TooLarge;
    errno = EFBIG;
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    *fault = InputFault::CannotOpen;
    return nullptr;
  }
  if (length != nullptr) *length = uint64_t(info.st_size);
  return file;
}

const char* INP_Describe(InputFault fault) {
  switch (fault) {
    case InputFault::None: return "readable";
    case InputFault::Missing: return "no such file";
    case InputFault::CannotOpen: return "cannot be opened";
    case InputFault::NotRegular: return "not a regular file";
    case InputFault::TooLarge: return "too large";
  }
  return "cannot be read";
}
