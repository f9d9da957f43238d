// The browser build leaves out the files of the instruction sets wider than
// its 128-bit vectors. Their tables still exist, as copies of the SSE2 one,
// so that the path table can name every path; the platform's processor check
// never lets them be chosen. The frame effects' AVX-512 passes are the plain
// ones for the same reason.

#include "display/fx_avx512.h"
#include "render/paths.h"

extern const RasterPath kAvx2Path = kSse2Path;
extern const RasterPath kAvx512Path = kSse2Path;
extern const DrawerTable kAvx2Drawers = kPlainDrawers;

void fx_avx512::applyTables(uint32_t* frame, std::size_t count, const fx_detail::ChannelTables& t) {
  fx_detail::applyTablesPlain(frame, count, t);
}

void fx_avx512::applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const fx_detail::FogTables& t,
                         int32_t shift) {
  fx_detail::applyFogPlain(frame, depth, count, t, shift);
}

void fx_avx512::applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count,
                           const fx_detail::Fog16Tables& t, int32_t shift) {
  fx_detail::applyFog16Plain(frame, depth, count, t, shift);
}
