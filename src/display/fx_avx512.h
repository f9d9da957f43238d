// AVX-512 forms of the fades' and the fog's table passes, where the building
// machine has AVX-512 with byte permutes (VBMI). Each gives exactly the
// result of its plain pass in fx_detail.h.
#pragma once

#include "display/fx_detail.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
#define FX_HAVE_AVX512 1
namespace fx_avx512 {
void applyTables(uint32_t* frame, std::size_t count, const fx_detail::ChannelTables& t);
void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const fx_detail::FogTables& t,
              int32_t shift);
void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const fx_detail::Fog16Tables& t,
                int32_t shift);
}  // namespace fx_avx512
#endif
