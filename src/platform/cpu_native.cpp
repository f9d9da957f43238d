// The processor's extensions through the compiler's CPUID helpers.

#include "platform/cpu.h"

namespace {

// Folds the compiler's CPU checks into one CpuFeature mask, where the AVX2 bit stands for four
// extensions together.
bool hasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

}  // namespace

uint32_t CPU_ProcessorFeatures() {
  // Fills the data the checks below read, which matters if this runs before static constructors.
  __builtin_cpu_init();
  uint32_t mask = 0;
  if (__builtin_cpu_supports("sse2")) mask |= CPU_FeatureBit(CpuFeature::Sse2);
  if (hasAvx2()) mask |= CPU_FeatureBit(CpuFeature::Avx2);
  // Requiring hasAvx2() means this bit never appears without the Avx2 one.
  if (hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    mask |= CPU_FeatureBit(CpuFeature::Avx512);
  // Tested apart from VL and DQ, so this bit can be set while Avx512 is clear.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
    mask |= CPU_FeatureBit(CpuFeature::Avx512Vbmi);
  return mask;
}
