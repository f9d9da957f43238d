// SSE2 forms of the frame effects' saturating passes (x86-64 always has
// them). Each gives exactly the result of its plain pass in fx_detail.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fx_sse2 {
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]);
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count);
void spread(uint32_t* glow, int32_t width, int32_t height);
}  // namespace fx_sse2
