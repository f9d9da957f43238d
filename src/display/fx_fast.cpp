// The frame effects' passes in the fastest form the feature mask allows:
// AVX-512 for the table passes where it has byte permutes, SSE2 for the
// saturating ones, the plain passes otherwise (the blur's word arithmetic
// the compiler widens by itself). Each gives exactly the plain result.

#include "display/fx_avx512.h"
#include "display/fx_detail.h"
#include "display/fx_sse2.h"
#include "engine/bands.h"
#include "platform/cpu.h"

bool fx_avx512::usable() { return CPU_Has(CpuFeature::Avx512Vbmi); }

namespace fx_detail {

namespace {

// Every pass works pixel by pixel, so the frame splits into pieces, one per
// thread of the pool, at multiples of 64 pixels (whole vector blocks).
constexpr std::size_t kPieceGrain = 64;
template <class F>
void inPieces(std::size_t count, F&& f) {
  BND_Split(count, kPieceGrain, [&](std::size_t from, std::size_t to) { f(from, to - from); });
}

void applyTablesFast(uint32_t* frame, std::size_t count, const ChannelTables& t) {
  if (fx_avx512::usable()) return fx_avx512::applyTables(frame, count, t);
  applyTablesPlain(frame, count, t);
}

void applyFogFast(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift) {
  if (fx_avx512::usable()) return fx_avx512::applyFog(frame, depth, count, t, shift);
  applyFogPlain(frame, depth, count, t, shift);
}

void applyFog16Fast(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t,
                    int32_t shift) {
  if (fx_avx512::usable()) return fx_avx512::applyFog16(frame, depth, count, t, shift);
  applyFog16Plain(frame, depth, count, t, shift);
}

#if defined(__SSE2__)
void addColourFast(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  if (CPU_Has(CpuFeature::Sse2)) return fx_sse2::addColour(frame, count, amounts);
  addColourPlain(frame, count, amounts);
}
void addGlowFast(uint32_t* frame, const uint32_t* glow, std::size_t count) {
  if (CPU_Has(CpuFeature::Sse2)) return fx_sse2::addGlow(frame, glow, count);
  addGlowPlain(frame, glow, count);
}
#else
void addColourFast(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  addColourPlain(frame, count, amounts);
}
void addGlowFast(uint32_t* frame, const uint32_t* glow, std::size_t count) { addGlowPlain(frame, glow, count); }
#endif

}  // namespace

void applyTables(uint32_t* frame, std::size_t count, const ChannelTables& t) {
  inPieces(count, [&](std::size_t at, std::size_t n) { applyTablesFast(frame + at, n, t); });
}
void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift) {
  inPieces(count, [&](std::size_t at, std::size_t n) { applyFogFast(frame + at, depth + at, n, t, shift); });
}
void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t, int32_t shift) {
  inPieces(count, [&](std::size_t at, std::size_t n) { applyFog16Fast(frame + 2 * at, depth + at, n, t, shift); });
}
void blur(uint32_t* frame, uint32_t* history, std::size_t count) {
  inPieces(count, [&](std::size_t at, std::size_t n) { blurPlain(frame + at, history + at, n); });
}
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  inPieces(count, [&](std::size_t at, std::size_t n) { addColourFast(frame + at, n, amounts); });
}
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count) {
  inPieces(count, [&](std::size_t at, std::size_t n) { addGlowFast(frame + at, glow + at, n); });
}

// The glow's spread runs through the buffer in one order, each pixel reading
// what the ones before it left: it stays on one thread.
#if defined(__SSE2__)
void spread(uint32_t* glow, int32_t width, int32_t height) {
  if (CPU_Has(CpuFeature::Sse2)) return fx_sse2::spread(glow, width, height);
  spreadPlain(glow, width, height);
}
#else
void spread(uint32_t* glow, int32_t width, int32_t height) { spreadPlain(glow, width, height); }
#endif

}  // namespace fx_detail
