// What every drawer form shares (drawer_walk.h reads it, drawer_state.cpp
// owns it): the active light list's terms, taken once per drawer call, each
// drawer's call counter and the meshes drawn in the current frame.
//
//   takeLights();                         // at a drawer call that lights
//   for (int i = 0; i < lightTermCount; i++) ... lightTerms[i] ...
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "scene/scn.h"
#include "scene/vec.h"

namespace rnd_detail {

// A light of the active list as a drawer reads it: its fields in double,
// converted once per call instead of once per face.
struct LightTerm {
  int32_t type;
  double vector[3];  // toward a distant light; a point light's or spot's position
  double axis[3];    // a spot's axis
  double colour[3];
  double intensity, range, perRange, coneCos, edgeCos;
  double edgeSpan;  // edgeCos - coneCos
};

// The active list's terms for the current drawer call; a count of -1 when
// the list holds more lights than the table (each face then reads the list).
constexpr int kMaxLightTerms = 16;
extern LightTerm lightTerms[kMaxLightTerms];
extern int lightTermCount;
void takeLights();
// The term of a light; false for the types that give no light.
bool termOf(const SCN_LightSource* light, LightTerm& t);

// Each drawer counts its own calls; a vertex stamped with the current count
// has been transformed in this call already.
extern uint32_t drawStamps[kCommandTableSize];

// Whether this is the mesh's first drawer call in the current frame.
bool firstCallThisFrame(const VEC_Object* mesh);

}  // namespace rnd_detail
