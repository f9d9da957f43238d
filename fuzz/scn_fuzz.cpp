// Fuzz target of the scene loader: any bytes as a .scn image, loaded once as
// a scene and, when that works, again as its clone. The checksum is made
// right first (unless the uninterpreted header byte 264 is 0xFF). The seeds
// name only "NullObject", so no object file is opened.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/chunk_file.h"
#include "engine/messages.h"
#include "scene/scn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitMessages();
  std::vector<unsigned char> image(data, data + size);
  if (image.size() >= 276 && image[264] != 0xFF) vvz::content::fixChecksum(image);
  std::vector<unsigned char> copy = image;  // the load clears the checksum field
  SCN_Scene* scene = SCN_Load(image.data(), image.size(), nullptr);
  if (scene != nullptr) SCN_Free(SCN_Load(copy.data(), copy.size(), scene));
  SCN_Free(scene);
  return 0;
}
