// The largest picture the JPEG and TGA decoders take.
//
//   if (uint64_t(width) * height > kPictureMaxPixels) ... "Picture size not supported"
#pragma once

#include <cstdint>

// 4096 x 4096 pixels: a header that claims more is refused before any block
// is allocated, so that a small hostile file cannot exhaust memory.
constexpr uint64_t kPictureMaxPixels = 16777216;
