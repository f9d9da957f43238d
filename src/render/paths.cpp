// The choice of the instruction-set path: what the processor has (asked of
// the platform layer) and what VVZ_ISA asks for. Called by the fillers'
// installation; the tests switch paths with RND_UsePath.

#include "render/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/cpu.h"

const RasterPath* RND_ActivePath = &kPlainPath;

namespace {

bool chosen = false;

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

bool RND_PathAvailable(RND_PathId path) {
  switch (path) {
    case RND_PathId::Avx2: return CPU_Has(CpuFeature::Avx2);
    case RND_PathId::Avx512: return CPU_Has(CpuFeature::Avx512);
    default: return true;  // every x86-64 processor has SSE2 (the browser its 128-bit vectors)
  }
}

bool RND_UsePath(RND_PathId path) {
  if (!RND_PathAvailable(path)) return false;
  RND_ActivePath = tableOf(path);
  chosen = true;
  return true;
}

void RND_ChoosePath() {
  if (!chosen) RND_ChoosePathFrom(std::getenv("VVZ_ISA"));
}

void RND_ChoosePathFrom(const char* forced) {
  if (forced == nullptr || *forced == 0) {
    for (RND_PathId path : {RND_PathId::Avx512, RND_PathId::Avx2, RND_PathId::Sse2}) {
      if (RND_UsePath(path)) return;
    }
    return;
  }
  for (RND_PathId path : kAllPaths) {
    if (std::strcmp(forced, RND_PathName(path)) != 0) continue;
    if (RND_UsePath(path)) return;
    std::fprintf(stderr, "VVZ_ISA: this processor cannot run the %s path\n", forced);
    std::exit(1);
  }
  std::fprintf(stderr, "VVZ_ISA: unknown path \"%s\" (plain, sse2, avx2 or avx512)\n", forced);
  std::exit(1);
}
