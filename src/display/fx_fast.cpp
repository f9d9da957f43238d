// The frame effects' passes in their fastest form for the building machine.
// Each gives exactly the result of its plain pass.

#include "display/fx_detail.h"

namespace fx_detail {

void applyTables(uint32_t* frame, std::size_t count, const ChannelTables& t) { applyTablesPlain(frame, count, t); }
void applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const FogTables& t, int32_t shift) {
  applyFogPlain(frame, depth, count, t, shift);
}
void blur(uint32_t* frame, uint32_t* history, std::size_t count) { blurPlain(frame, history, count); }
void addColour(uint32_t* frame, std::size_t count, const uint8_t amounts[3]) { addColourPlain(frame, count, amounts); }
void spread(uint32_t* glow, int32_t width, int32_t height) { spreadPlain(glow, width, height); }
void addGlow(uint32_t* frame, const uint32_t* glow, std::size_t count) { addGlowPlain(frame, glow, count); }

}  // namespace fx_detail
