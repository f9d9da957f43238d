// Writer of JPEG files from code through libjpeg's compressor: RGB,
// greyscale or CMYK samples, baseline or progressive.
//
//   vvz::pictures::JpegPicture p;
//   p.width = 16; p.height = 16; p.components = 3;
//   p.samples.assign(16 * 16 * 3, 0);   // R, G, B per pixel, top row first
//   std::vector<uint8_t> file = vvz::pictures::writeJpeg(p);
//
// The tests use it for pictures no other writer makes on our machines (CMYK)
// and the fuzz seeds start from it.
#pragma once

#include <cstdint>
#include <vector>

namespace vvz::pictures {

struct JpegPicture {
  int width = 0;
  int height = 0;
  int components = 3;            // 1 greyscale, 3 RGB, 4 CMYK
  std::vector<uint8_t> samples;  // components bytes per pixel, top row first
  int quality = 90;
  bool progressive = false;
  bool fullChroma = true;  // 1x1 sampling instead of the library's 2x2
};

std::vector<uint8_t> writeJpeg(const JpegPicture& picture);

}  // namespace vvz::pictures
