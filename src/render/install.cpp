// Installs the filler entries into CommandTable rows 31 to 39 and registers
// their set-ups with the Canvas, and the flare sprite into row 40. Called by
// main and by tools that draw.

#include "render/fill.h"
#include "render/flare_draw.h"

void RND_InstallFillers() {
  for (int kind = 1; kind <= 9; kind++) {
    CommandTable[kFillerRowBase + kind] = rnd_detail::kEntries[kind];
    CNV_RegisterFillerSetup(kind, rnd_detail::kSetups[kind]);
  }
  RND_InstallFlares();
}
