// Fuzz target for the TGA decoder: the input is a TGA file. Every pixel of a
// decoded picture is read, so the sanitizers see a block shorter than it
// claims.

#include <cstdint>
#include <cstdlib>

#include "assets/tga.h"
#include "engine/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (MessageBuffer == nullptr && !InitMessages()) return 0;
  MessageBuffer[0] = 0;
  int32_t width = 0, height = 0, depth = 0;
  unsigned char* pixels = TGA_Decode(data, size, "FUZZ.TGA", &width, &height, &depth);
  if (pixels == nullptr) return 0;
  size_t bytes = size_t(width) * size_t(height) * size_t((depth + 1) / 8);
  volatile unsigned sum = 0;
  for (size_t i = 0; i < bytes; i++) sum = sum + pixels[i];
  std::free(pixels);
  return 0;
}
