// Writer of true-colour TGA pictures, for tests, fuzz seeds and content.

#include "pictures/tga_writer.h"

#include <cstring>

namespace vvz::pictures {

// Encodes 0x00RRGGBB texels as a true-colour TGA file: header, ID bytes, colour map filler, then
// pixels in storage order, plain or as run-length packets. Every pixel passes through putPixel,
// which writes three bytes at depth 24 and otherwise the 5-5-5 word built here: 0xFF8000 gives red
// 31, green 16, blue 0, so 0x7E00.
uint16_t tgaWord(uint32_t texel, bool attributeBit) {
  uint32_t r = (texel >> 19) & 0x1F;
  uint32_t g = (texel >> 11) & 0x1F;
  uint32_t b = (texel >> 3) & 0x1F;
  return uint16_t((r << 10) | (g << 5) | b | (attributeBit ? 0x8000 : 0));
}

namespace {

void putPixel(std::vector<uint8_t>& out, const TgaPicture& p, uint32_t texel) {
  if (p.depth == 24) {
    // The low byte of a texel is blue, so the file order is blue, green, red.
    out.push_back(uint8_t(texel));
    out.push_back(uint8_t(texel >> 8));
    out.push_back(uint8_t(texel >> 16));
  } else {
    uint16_t w = tgaWord(texel, p.attributeBit);
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
  }
}

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

}  // namespace

std::vector<uint8_t> writeTga(const TgaPicture& p) {
  std::vector<uint8_t> out;
  out.push_back(uint8_t(p.idLength));
  out.push_back(p.colourMapLength > 0 ? 1 : 0);
  out.push_back(p.runLength ? 10 : 2);
  put16(out, 0);
  put16(out, p.colourMapLength);
  out.push_back(uint8_t(p.colourMapEntryBits));
  put16(out, 0);
  put16(out, 0);
  put16(out, p.width);
  put16(out, p.height);
  out.push_back(uint8_t(p.depth));
  out.push_back(p.topDown ? 0x20 : 0x00);
  for (int i = 0; i < p.idLength; i++) out.push_back(uint8_t('A' + i % 26));
  // Entry bits round up to whole bytes: 15 and 16 give 2, 24 gives 3.
  size_t mapBytes = size_t(p.colourMapLength) * ((p.colourMapEntryBits + 1) / 8);
  for (size_t i = 0; i < mapBytes; i++) out.push_back(uint8_t(0x5A));

  // Rows in storage order.
  std::vector<uint32_t> stored;
  stored.reserve(p.texels.size());
  for (int r = 0; r < p.height; r++) {
    int row = p.topDown ? r : p.height - 1 - r;
    for (int c = 0; c < p.width; c++) stored.push_back(p.texels[size_t(row) * p.width + c]);
  }
  if (!p.runLength) {
    for (uint32_t t : stored) putPixel(out, p, t);
    return out;
  }
  // Runs of equal pixels become repeat packets, everything else raw packets;
  // packets may cross row ends, as the format allows.
  size_t i = 0;
  while (i < stored.size()) {
    // A packet holds at most 128 pixels because its count is stored minus one in seven bits; a run
    // of 5 gets header 0x84.
    size_t run = 1;
    while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) run++;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      putPixel(out, p, stored[i]);
      i += run;
      continue;
    }
    // A raw packet stops before the next equal pair so that the pair can start a run. For A B C C
    // it takes A and B (header 0x01), then C C becomes a repeat packet.
    size_t raw = 1;
    while (i + raw < stored.size() && raw < 128 &&
           !(i + raw + 1 < stored.size() && stored[i + raw] == stored[i + raw + 1])) {
      raw++;
    }
    out.push_back(uint8_t(raw - 1));
    for (size_t k = 0; k < raw; k++) putPixel(out, p, stored[i + k]);
    i += raw;
  }
  return out;
}

}  // namespace vvz::pictures
