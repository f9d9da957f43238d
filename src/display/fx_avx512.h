// AVX-512 forms of the fades' and the fog's table passes, for processors with
// AVX-512 and byte permutes (VBMI). Each gives exactly the result of its
// plain pass in fx_detail.h.
#pragma once

#include "display/fx_detail.h"

namespace fx_avx512 {
// Whether the feature mask allows them (the processor has them and the
// environment asks for no narrower path).
bool usable();
void applyTables(uint32_t* frame, std::size_t count, const fx_detail::ChannelTables& t);
void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const fx_detail::FogTables& t, int32_t shift);
void applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count, const fx_detail::Fog16Tables& t,
                int32_t shift);
}  // namespace fx_avx512
