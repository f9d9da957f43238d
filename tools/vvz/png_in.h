// PNG input of the toolbox: any PNG libpng reads, as 0x00RRGGBB words (the
// Canvas's pixel format), top row first. Transparent parts are laid over
// black.
//
//   std::vector<uint32_t> pixels; int32_t w, h; std::string error;
//   if (!vvzReadPng("frame.png", pixels, w, h, &error)) vvzFail(error);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pictures with a longer side are refused.
constexpr uint32_t kPngMaxSide = 16384;

bool vvzReadPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                std::string* error);
