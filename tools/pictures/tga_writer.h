// Writer of true-colour TGA pictures from code: 15, 16 or 24 bits, plain or
// run-length, stored top-down or bottom-up.
//
//   vvz::pictures::TgaPicture p;
//   p.width = 2; p.height = 2;
//   p.texels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // 0x00RRGGBB, top row first
//   p.depth = 16; p.runLength = true; p.topDown = false;
//   std::vector<uint8_t> file = vvz::pictures::writeTga(p);
//
// 15/16-bit pictures keep the top five bits of each channel (bit 15 from
// attributeBit).
#pragma once

#include <cstdint>
#include <vector>

namespace vvz::pictures {

struct TgaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> texels;  // 0x00RRGGBB, top row first
  int depth = 24;                // 15, 16 or 24
  bool runLength = false;        // image type 10 instead of 2
  bool topDown = false;          // descriptor bit 5
  bool attributeBit = false;     // bit 15 of every 16-bit pixel
  int idLength = 0;              // bytes of image ID after the header
  int colourMapLength = 0;       // entries of a (skipped) colour map
  int colourMapEntryBits = 24;
};

std::vector<uint8_t> writeTga(const TgaPicture& picture);

// The 16-bit word a texel becomes (5-5-5, bit 15 as given).
uint16_t tgaWord(uint32_t texel, bool attributeBit = false);

}  // namespace vvz::pictures
