// Lens flare records: creation, picture set-up and release for the scene
// loader; FLR_Project is the slot routine that queues a flare every frame.

#include "scene/flare.h"

#include <cstdlib>

#include "assets/txt.h"
#include "engine/messages.h"

FLR_Data* FLR_Create() {
  auto* flare = static_cast<FLR_Data*>(std::calloc(1, sizeof(FLR_Data)));
  if (flare == nullptr) return nullptr;
  flare->kind = 10;
  flare->priority = 240;
  flare->size = 1.0f;
  flare->colour[0] = flare->colour[1] = flare->colour[2] = 1.0f;
  flare->intensity = 1.0f;
  flare->baseIntensity = 1.0f;
  return flare;
}

int FLR_Setup(FLR_Data* flare, const char* pictureName) {
  TXT_Data* picture = TXT_LoadTexture(pictureName, 0);
  if (picture == nullptr) {
    AppendMessages(1, "FLR_Setup: Error loading texture for map.\n");
    AppendMessages(3, "  ( ", pictureName, " )  \n");
    return 0;
  }
  flare->texels = picture->pixels;
  flare->textureWidthM1 = static_cast<float>(picture->width - 1);
  flare->textureHeightM1 = static_cast<float>(picture->height - 1);
  return 1;
}

void FLR_Free(FLR_Data* flare) {
  if (flare == nullptr) return;
  if (flare->texels != nullptr) TXT_FreeTexture(flare->texels);
  std::free(flare);
}

// Projection and queuing of the flare come with the renderer's face queue;
// until then a flare is attached but never queued.
void FLR_Project() {}
