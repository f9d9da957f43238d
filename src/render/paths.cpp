// The choice of the instruction-set path from the platform's feature mask.
// Called by the fillers' and drawers' installation; the tests switch paths
// with RND_UsePath or by setting the mask.

#include "render/paths.h"

#include "platform/cpu.h"

const RasterPath* RND_ActivePath = &kPlainPath;

namespace {

const RasterPath* tableOf(RND_PathId path) {
  switch (path) {
    case RND_PathId::Sse2: return &kSse2Path;
    case RND_PathId::Avx2: return &kAvx2Path;
    case RND_PathId::Avx512: return &kAvx512Path;
    default: return &kPlainPath;
  }
}

}  // namespace

const char* RND_PathName(RND_PathId path) { return tableOf(path)->name; }

uint32_t RND_PathFeatures(RND_PathId path) {
  const uint32_t sse2 = CPU_FeatureBit(CpuFeature::Sse2);
  const uint32_t avx2 = sse2 | CPU_FeatureBit(CpuFeature::Avx2);
  switch (path) {
    case RND_PathId::Sse2: return sse2;
    case RND_PathId::Avx2: return avx2;
    case RND_PathId::Avx512: return avx2 | CPU_FeatureBit(CpuFeature::Avx512) | CPU_FeatureBit(CpuFeature::Avx512Vbmi);
    default: return 0;
  }
}

bool RND_PathAvailable(RND_PathId path) {
  // The processor need not have VBMI for the AVX-512 path: only the frame
  // effects use it.
  uint32_t needs = RND_PathFeatures(path) & ~CPU_FeatureBit(CpuFeature::Avx512Vbmi);
  return (CPU_ProcessorFeatures() & needs) == needs;
}

RND_PathId RND_WidestPath(uint32_t features) {
  if ((features & CPU_FeatureBit(CpuFeature::Avx512)) != 0 && (features & CPU_FeatureBit(CpuFeature::Avx2)) != 0)
    return RND_PathId::Avx512;
  if ((features & CPU_FeatureBit(CpuFeature::Avx2)) != 0) return RND_PathId::Avx2;
  if ((features & CPU_FeatureBit(CpuFeature::Sse2)) != 0) return RND_PathId::Sse2;
  return RND_PathId::Plain;
}

bool RND_UsePath(RND_PathId path) {
  if (!RND_PathAvailable(path)) return false;
  CPU_SetFeatures(RND_PathFeatures(path));
  RND_ChoosePath();
  return true;
}

void RND_ChoosePath() { RND_ActivePath = tableOf(RND_WidestPath(CPU_Features())); }
