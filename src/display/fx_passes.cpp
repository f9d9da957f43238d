// The per-pixel table pass of the fades, in plain C++.

#include "display/fx_detail.h"

void fx_detail::applyTablesPlain(uint32_t* frame, std::size_t count, const ChannelTables& t) {
  for (std::size_t i = 0; i < count; i++) {
    const uint32_t p = frame[i];
    frame[i] = (p & 0xFF000000u) | uint32_t{t.red[(p >> 16) & 255]} << 16 | uint32_t{t.green[(p >> 8) & 255]} << 8 |
               t.blue[p & 255];
  }
}
