// Fuzz target for the JPEG decoder: the input is a JPEG file. Fatal library
// errors come back as failed loads through the fatal handler, and pictures
// are held to a million pixels so that a few bytes cannot ask for gigabytes.

#include <cstdint>
#include <cstdlib>

#include "assets/jpg.h"
#include "engine/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (MessageBuffer == nullptr && !InitMessages()) return 0;
  MessageBuffer[0] = 0;
  JPG_SetFatalHandler(JPG_ReturnOnFatal);
  JPG_SetPixelLimit(1u << 20);
  int32_t width = 0, height = 0, depth = 0;
  unsigned char* pixels = JPG_Decode(data, size, "FUZZ.JPG", &width, &height, &depth);
  if (pixels == nullptr) return 0;
  size_t bytes = size_t(width) * size_t(height) * 3;
  volatile unsigned sum = 0;
  for (size_t i = 0; i < bytes; i++) sum = sum + pixels[i];
  std::free(pixels);
  return 0;
}
