// The browser's processor: WebAssembly's 128-bit vectors stand in for SSE2,
// nothing wider exists.

#include "platform/cpu.h"

uint32_t CPU_ProcessorFeatures() { return CPU_FeatureBit(CpuFeature::Sse2); }
