// The effects' random numbers: a linear congruential generator whose results
// are 0 to 32767. The glow seeds it with TimeBase, so that the same moment
// always gives the same number; the starfield scatters its stars with it.
//
//   FX_Random random;
//   random.seed(TimeBase);
//   int32_t r = random.next();   // 0 ... 32767
#pragma once

#include <cstdint>

struct FX_Random {
  uint32_t state = 0;
  void seed(int32_t value) { state = static_cast<uint32_t>(value); }
  // The state wraps modulo 2^32; the result is its bits 16 to 30.
  int32_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
  }
};
