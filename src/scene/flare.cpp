// Lens flare records: creation, picture set-up and release for the scene
// loader; FLR_Project is the slot routine that queues a flare every frame.

#include "scene/flare.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "assets/txt.h"
#include "display/canvas.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "engine/timeline.h"
#include "scene/scn.h"

// The flare's routines share the FLR_ prefix across two layers: the record,
// its set-up and its projection are here, the sprite that draws it
// (FLR_Draw) is the renderer's, which sets this hook so that the projection
// queues flares without the scene including the renderer.
void (*FLR_QueueRoutine)(FaceItem* item) = nullptr;

FLR_Data* FLR_Create() {
  auto* flare = static_cast<FLR_Data*>(std::calloc(1, sizeof(FLR_Data)));
  if (flare == nullptr) return nullptr;
  flare->kind = kFaceFlareSprite;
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

// Single precision throughout, as the flare's fields are stored.
bool FLR_ProjectFlare(FLR_Data* flare, const Matrix34& toCamera) {
  const Canvas& c = TheCanvas;
  const float x = toCamera.m[0][3], y = toCamera.m[1][3], z = toCamera.m[2][3];
  // Written so that a NaN depth stops here too.
  if (!(z >= kNearZ)) return false;
  const float iz = 1.0f / z;
  // Inverted, so that far flares sort first among the blended faces.
  flare->depthKey = 0xFFFFFFFFu - truncateU32((1.0f + iz) * c.depthScale);

  const float rx = flare->textureWidthM1 * 0.5f * flare->size;
  const float ry = flare->textureHeightM1 * 0.5f * flare->size;
  const float left = (x - rx) * c.scaleX * iz + c.centreX;
  const float right = (x + rx) * c.scaleX * iz + c.centreX;
  // scaleY is negative: the top edge comes from the upper side in space.
  const float top = (y + ry) * c.scaleY * iz + c.centreY;
  const float bottom = (y - ry) * c.scaleY * iz + c.centreY;
  if (right < c.xMin || left > c.xMax || bottom < c.yMin || top > c.yMax) return false;

  flare->left = left;
  flare->top = top;
  flare->right = right;
  flare->bottom = bottom;
  flare->centreColumn = truncate(x * c.scaleX * iz + c.centreX);
  flare->centreRow = truncate(y * c.scaleY * iz + c.centreY);
  flare->depthValue = truncateU32(iz * c.depthScale) + c.depthBias;

  float intensity = flare->baseIntensity;
  const float distance = std::sqrt(x * x + y * y + z * z);
  if (flare->flags & 2) {
    // Twice as bright on the view axis, gone at 45 degrees off it.
    const float cosine = z / distance;
    const float k = cosSingle(2.0f * acosSingle(cosine));
    intensity = intensity * 2.0f * (k * k * k * k * k);
  }
  if (flare->flags & 4) {
    const float d = toCamera.m[0][2] * x + toCamera.m[1][2] * y + toCamera.m[2][2] * z;
    if (d < 0.0f) {
      // The owner's axis is a unit vector only up to rounding, so the cosine
      // can pass 1, where acos gives NaN: it is limited to 1 and cubed.
      const float cosine = std::fmin(-d / distance, 1.0f);
      intensity = intensity * (cosine * cosine * cosine);
    } else {
      intensity = 0.0f;
    }
  }
  // Beyond 45 degrees off the axis the fade turns negative; the sprite's
  // tables are made for intensities of 0 and above, so it counts as 0.
  flare->intensity = intensity > 0.0f ? intensity : 0.0f;
  return true;
}

void FLR_Project() {
  auto* flare = ArgumentRecord<FLR_Data>(SlotArgument);
  // Meshes and light sources keep their to-camera matrix at the same place.
  static_assert(offsetof(SCN_LightSource, toCamera) == offsetof(VEC_Object, toCamera));
  const auto& toCamera =
      *reinterpret_cast<const Matrix34*>(static_cast<const char*>(SlotRecord) + offsetof(VEC_Object, toCamera));
  if (FLR_ProjectFlare(flare, toCamera) && FLR_QueueRoutine != nullptr) {
    FLR_QueueRoutine(FLR_FaceItem(flare));
  }
}
