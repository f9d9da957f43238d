// The music player's file object: a module read whole from disk, so that its
// real length is known. Shared by the native and the browser players.

#include <cstdio>
#include <new>

#include "platform/music.h"

namespace {

// Files larger than this are not modules we play.
constexpr long kMaxModuleBytes = 256L << 20;

}  // namespace

int sbinfile::open(const char* name, int) {
  close();
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return 0;
  int ok = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 0 && size <= kMaxModuleBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      try {
        bytes.resize(std::size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
      } catch (const std::bad_alloc&) {
        ok = 0;
      }
    }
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
