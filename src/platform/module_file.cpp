// The music player's file object: a module read whole from disk, so that its
// real length is known. Shared by the native and the browser players.

#include <cstdio>
#include <new>

#include "platform/input_file.h"
#include "platform/music.h"

// Files larger than kInputMaxBytes are not modules we play; a FIFO or a
// device is not read at all.
int sbinfile::open(const char* name, int) {
  close();
  uint64_t size = 0;
  InputFault fault = InputFault::None;
  std::FILE* f = INP_OpenRegular(name, kInputMaxBytes, &size, &fault);
  if (f == nullptr) {
    failure = INP_Describe(fault);
    return 0;
  }
  int ok = 0;
  try {
    bytes.resize(std::size_t(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    failure = ok ? "" : "cannot be read";
  } catch (const std::bad_alloc&) {
    failure = "not enough memory to read it";
  }
  std::fclose(f);
  if (!ok) {
    bytes.clear();
    return 0;
  }
  opened = true;
  return 1;
}

void sbinfile::close() {
  bytes.clear();
  bytes.shrink_to_fit();
  opened = false;
}
