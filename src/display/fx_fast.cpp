// The frame effects' passes in their fastest form for this processor:
// AVX-512 for the table passes where it has byte permutes, SSE2 for the
// saturating ones, the plain passes otherwise (the blur's word arithmetic
// the compiler widens by itself). Each gives exactly the plain result.

#include <cstdlib>
#include <cstring>

#include "display/fx_avx512.h"
#include "display/fx_detail.h"
#include "display/fx_sse2.h"
#include "platform/cpu.h"

bool fx_avx512::usable() {
  static const bool usable = [] {
    const char* forced = std::getenv("VVZ_ISA");
    if (forced != nullptr && std::strcmp(forced, "avx512") != 0) return false;
    return CPU_Has(CpuFeature::Avx512Vbmi);
  }();
  return usable;
}

namespace fx_detail {

void applyTables(uint32_t* frame, std::size_t count, const ChannelTables& t) {
  if (fx_avx512::usable()) return fx_avx512::applyTables(frame, count, t);
  applyTablesPlain(frame, count, t);
}

void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift) {
  if (fx_avx512::usable()) return fx_avx512::applyFog(frame, depth, count, t, shift);
  applyFogPlain(frame, depth, count, t, shift);
}

void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const Fog16Tables& t, int32_t shift) {
  if (fx_avx512::usable()) return fx_avx512::applyFog16(frame, depth, count, t, shift);
  applyFog16Plain(frame, depth, count, t, shift);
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
