// Fuzz target for the archive reader: the input becomes an archive file that
// is opened, and every member is read by entry and by name.
//
// The header's free text is never examined, so its first byte picks a mode:
// with 'Z' the bytes from mapOffset on are an unpacked file map, packed here,
// which lets the fuzzer reach the entry checks without forging zlib streams.

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"

namespace {

std::vector<unsigned char> withPackedMap(const uint8_t* data, size_t size) {
  std::vector<unsigned char> out(data, data + size);
  if (size < 276) return out;
  uint32_t mapOffset;
  std::memcpy(&mapOffset, data + 272, 4);
  if (mapOffset < 276 || mapOffset > size) return out;
  uLongf length = compressBound(size - mapOffset);
  std::vector<unsigned char> packed(length);
  if (compress(packed.data(), &length, data + mapOffset, size - mapOffset) != Z_OK) return out;
  out.resize(mapOffset);
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(length));
  uint32_t mapEnd = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 260, &mapEnd, 4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/pak_fuzz." + std::to_string(getpid()) + ".pak";
  if (MessageBuffer == nullptr) InitMessages();
  PAK_ResetArchives();

  std::vector<unsigned char> bytes =
      size > 0 && data[0] == 'Z' ? withPackedMap(data, size) : std::vector<unsigned char>(data, data + size);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (!bytes.empty()) std::fwrite(bytes.data(), bytes.size(), 1, file);
  std::fclose(file);

  if (PAK_Data* archive = PAK_Open(path.c_str())) {
    for (PAK_FileEntry* entry = archive->first; entry != nullptr; entry = entry->next) {
      MessageBuffer[0] = 0;
      unsigned char* member = PAK_ReadFile(archive, entry);
      if (member != nullptr) {
        // The whole of entry->size must be there to read.
        volatile unsigned char sink = 0;
        for (uint32_t i = 0; i < entry->size; i++) sink = sink + member[i];
        std::free(member);
      }
      uint32_t byNameSize = 0;
      unsigned char* byName = PAK_ReadFile(entry->name, &byNameSize);
      if (byName != nullptr && byNameSize != PAK_FileSize(entry->name)) std::abort();
      std::free(byName);
    }
  }
  MessageBuffer[0] = 0;
  PAK_ResetArchives();
  unlink(path.c_str());
  return 0;
}
