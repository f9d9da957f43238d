// The frame effects' passes in their fastest form for the building machine:
// AVX-512 for the table passes where it has byte permutes, SSE2 for the
// saturating ones, the plain passes otherwise (the blur's word arithmetic
// the compiler widens by itself). Each gives exactly the plain result.

#include "display/fx_avx512.h"
#include "display/fx_detail.h"
#include "display/fx_sse2.h"

namespace fx_detail {

void applyTables(uint32_t* frame, std::size_t count, const ChannelTables& t) {
#if defined(FX_HAVE_AVX512)
  fx_avx512::applyTables(frame, count, t);
#else
  applyTablesPlain(frame, count, t);
#endif
}

void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift) {
#if defined(FX_HAVE_AVX512)
  fx_avx512::applyFog(frame, depth, count, t, shift);
#else
  applyFogPlain(frame, depth, count, t, shift);
#endif
}

void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t, int32_t shift) {
#if defined(FX_HAVE_AVX512)
  fx_avx512::applyFog16(frame, depth, count, t, shift);
#else
  applyFog16Plain(frame, depth, count, t, shift);
#endif
}

void blur(uint32_t* frame, uint32_t* history, std::size_t count) { blurPlain(frame, history, count); }

#if defined(__SSE2__)
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) {
  fx_sse2::addColour(frame, count, amounts);
}
void spread(uint32_t* glow, int32_t width, int32_t height) { fx_sse2::spread(glow, width, height); }
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count) { fx_sse2::addGlow(frame, glow, count); }
#else
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) { addColourPlain(frame, count, amounts); }
void spread(uint32_t* glow, int32_t width, int32_t height) { spreadPlain(glow, width, height); }
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count) { addGlowPlain(frame, glow, count); }
#endif

}  // namespace fx_detail
