// Installs the filler entries into the filler rows fillerRow(1..9), registers
// their set-ups with the Canvas, chooses the instruction-set path, and
// installs the flare sprite into kCmdFlareSprite. Called by main and by tools that
// draw.

#include "render/fill.h"
#include "render/flare_draw.h"

namespace {

constexpr Routine kEntries[kFaceKindCount + 1] = {
    nullptr,           RND_CopyTexture,      RND_Flat,  RND_LitTexture,   RND_TintBlend,
    RND_AffineTexture, RND_AffineLitTexture, RND_Glass, RND_BlendTexture, RND_AddTexture};

template <int Kind>
void setupKind() {
  RND_SetupFiller(Kind);
}
constexpr FillerSetup kSetups[kFaceKindCount + 1] = {nullptr,      setupKind<1>, setupKind<2>, setupKind<3>,
                                                     setupKind<4>, setupKind<5>, setupKind<6>, setupKind<7>,
                                                     setupKind<8>, setupKind<9>};

}  // namespace

void RND_InstallFillers() {
  RND_ChoosePath();
  for (int kind = 1; kind <= kFaceKindCount; kind++) {
    CommandTable[fillerRow(kind)] = kEntries[kind];
    CNV_RegisterFillerSetup(kind, kSetups[kind]);
  }
  RND_InstallFlares();
}
