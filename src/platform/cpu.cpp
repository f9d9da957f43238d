// The processor's extensions through the compiler's CPUID helpers.

#include "platform/cpu.h"

namespace {

// Expects __builtin_cpu_init to have run, which CPU_Has sees to.
bool hasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

}  // namespace

bool CPU_Has(CpuFeature feature) {
  // Needed when a static initialiser asks before the runtime's own constructors have filled in the
  // feature data.
  __builtin_cpu_init();
  switch (feature) {
    case CpuFeature::Avx2: return hasAvx2();
    case CpuFeature::Avx512:
      return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    // Tests neither AVX2 nor VL and DQ, so a yes here doesn't imply Avx512.
    case CpuFeature::Avx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  // A value outside the enumerators counts as unsupported.
  return false;
}
