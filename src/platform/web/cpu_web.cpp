// The browser's processor: WebAssembly's 128-bit vectors stand in for SSE2,
// nothing wider exists.

#include "platform/cpu.h"

bool CPU_Has(CpuFeature) { return false; }
