// Fuzz target of the object loader: any bytes as a .vec image. The checksum
// is made right first (unless the uninterpreted header byte 264 is 0xFF), so
// that mutations reach the chunks and records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/chunk_file.h"
#include "engine/messages.h"
#include "scene/vec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Emptied every run, so that reports never fill the buffer.
  InitMessages();
  // The loader writes into its image (the checksum field).
  std::vector<unsigned char> image(data, data + size);
  if (image.size() >= 276 && image[264] != 0xFF) vvz::content::fixChecksum(image);
  VEC_Free(VEC_Load(image.data(), image.size()));
  return 0;
}
