// PNG output of the toolbox: 0x00RRGGBB words (texels, Canvas pixels) as an
// 8-bit RGB PNG, top row first.
//
//   std::string error;
//   if (!vvzWritePng("frame.png", pixels, 320, 240, &error)) vvzFail(error);
#pragma once

#include <cstdint>
#include <string>

bool vvzWritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, std::string* error);
