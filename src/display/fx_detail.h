// Pieces shared by the frame effects' files: the level of a timed fade, the
// per-channel tables and the passes that apply them. The plain passes are
// the statement of each effect; the fast passes (fx_fast.cpp) give the same
// results, and the tests compare the two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fx_detail {

// One byte table per channel: a pixel's blue, green and red bytes are looked
// up in them; the fourth byte stays.
struct ChannelTables {
  alignas(64) uint8_t blue[256];
  alignas(64) uint8_t green[256];
  alignas(64) uint8_t red[256];
};

// The 32-bit fog's tables: entry [a][v] is channel value v under fog amount a.
// Fast passes read four bytes at an entry, so three more follow the last.
struct FogTables {
  alignas(64) uint8_t blue[32][256];
  alignas(64) uint8_t green[32][256];
  alignas(64) uint8_t red[32][256];
  uint8_t pad[4];
};

// The level of a fade at TimeBase: start level at start, end level from
// start + duration on, in between along a straight line. Before start it
// stays at the start level.
float fadeLevel(int32_t start, int32_t duration, float startLevel, float endLevel);

// The 5-6-5 fog's tables: entry [a][v] is channel value v under fog amount a,
// already shifted into its channel's place.
struct Fog16Tables {
  alignas(64) uint16_t red[32][32];
  alignas(64) uint16_t green[32][64];
  alignas(64) uint16_t blue[32][32];
};

// Fog amount 0 to 31 of a depth: none above the limit (near), full at 0.
inline uint32_t fogAmount(uint32_t depth, uint32_t limit, int32_t shift) {
  return depth > limit ? 0u : 31u - (depth >> shift);
}

void applyTablesPlain(uint32_t* frame, std::size_t count, const ChannelTables& t);
void applyFogPlain(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift);
// frame: count 16-bit 5-6-5 pixels, unaligned.
void applyFog16Plain(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t,
                     int32_t shift);
void blurPlain(uint32_t* frame, uint32_t* history, std::size_t count);
// Saturating add of amounts[0] to blue, [1] to green, [2] to red.
void addColourPlain(uint32_t* frame, std::size_t count, const uint8_t amounts[3]);
// The glow's spread over a width x height buffer, in place.
void spreadPlain(uint32_t* glow, int32_t width, int32_t height);
// Saturating add of the glow's blue, green and red bytes to the frame's.
void addGlowPlain(uint32_t* frame, const uint32_t* glow, std::size_t count);

// The same passes in their fastest form for the building machine.
void applyTables(uint32_t* frame, std::size_t count, const ChannelTables& t);
void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift);
void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t, int32_t shift);
void blur(uint32_t* frame, uint32_t* history, std::size_t count);
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]);
void spread(uint32_t* glow, int32_t width, int32_t height);
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count);

// Pixels of the Canvas frame, width x height (0 for a Canvas without size).
std::size_t framePixels();

}  // namespace fx_detail
