// What every drawer form shares, in one place: the light terms of the active
// list, the call counters and the meshes drawn in the current frame.

#include "render/drawer_state.h"

#include "engine/timeline.h"
#include "render/facequeue.h"

namespace rnd_detail {

LightTerm lightTerms[kMaxLightTerms];
int lightTermCount = 0;
uint32_t drawStamps[kCommandTableSize];

bool termOf(const SCN_LightSource* light, LightTerm& t) {
  t.type = light->type;
  if (t.type < 1 || t.type > 3) return false;
  const Matrix34& m = light->toCamera;
  for (int k = 0; k < 3; k++) {
    t.vector[k] = t.type == 3 ? m.m[k][3] : light->lightVector[k];
    t.axis[k] = m.m[k][2];
    t.colour[k] = light->colour[k];
  }
  t.intensity = light->intensity;
  t.range = light->range;
  t.perRange = light->intensityPerRange;
  t.coneCos = light->coneCos;
  t.edgeCos = light->edgeCos;
  t.edgeSpan = t.edgeCos - t.coneCos;
  return true;
}

void takeLights() {
  int count = 0;
  for (uintptr_t* word = ActiveLightList; *word != kTimelineEnd; word++) {
    if (*word == 0) continue;
    LightTerm t;
    if (!termOf(reinterpret_cast<const SCN_LightSource*>(*word), t)) continue;
    if (count == kMaxLightTerms) {
      lightTermCount = -1;
      return;
    }
    lightTerms[count++] = t;
  }
  lightTermCount = count;
}

namespace {

// The meshes drawn in the current frame (face list begin count drawnEpoch);
// past the list's capacity every mesh counts as drawn before.
constexpr int kMaxDrawnMeshes = 64;
const VEC_Object* drawnMeshes[kMaxDrawnMeshes];
int drawnMeshCount = 0;
uint32_t drawnEpoch = 0;

}  // namespace

bool firstCallThisFrame(const VEC_Object* mesh) {
  if (drawnEpoch != FQ_Epoch) {
    drawnEpoch = FQ_Epoch;
    drawnMeshCount = 0;
  }
  for (int i = 0; i < drawnMeshCount; i++) {
    if (drawnMeshes[i] == mesh) return false;
  }
  if (drawnMeshCount == kMaxDrawnMeshes) return false;
  drawnMeshes[drawnMeshCount++] = mesh;
  return true;
}

}  // namespace rnd_detail
