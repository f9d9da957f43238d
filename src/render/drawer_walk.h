// The object drawers' walk over a mesh, shared by the plain form
// (drawers.cpp) and the AVX2 form (drawers_avx2.cpp): the rows of the drawer
// table, the lights, the key, the environment mapping and the queuing of each
// face. A form supplies the vertex transform and the back-face test, and may
// light and test four faces at once:
//
//   struct Form {
//     struct Frame; static Frame frameOf(const float* m);
//     static void transform(ScreenVertex*, const Frame&, int32_t stamp, bool env);
//     static void transformAll(ScreenVertex*, int32_t count, const Frame&, int32_t stamp, bool env);
//     static double facing(const VEC_Face*, const ScreenVertex* c0, const Frame&, double n[4]);
//     struct Batch; template <const Drawer& D> static bool batch(Batch&, VEC_Face*, const double n[3]);
//     template <const Drawer& D> static void flush(Batch&);
//     template <const Drawer& D> static int32_t frontFaces(VEC_Object*, const Frame&, int32_t stamp, Batch&);
//   };
//   extern const DrawerTable kMyDrawers = drawerTable<Form>();
#pragma once

#include <cmath>
#include <cstdint>

#include "display/canvas.h"
#include "engine/commands.h"
#include "engine/numbers.h"
#include "engine/timeline.h"
#include "render/drawer_state.h"
#include "render/drawers.h"
#include "render/facequeue.h"
#include "render/paths.h"
#include "render/raster.h"
#include "scene/scn.h"
#include "scene/vec.h"

namespace rnd_detail {

namespace {

// How a drawer turns w (the invZ of the last corner in front) into its key.
// Opaque drawers use plain keys, so near faces draw first; blended ones use
// inverted keys, so far faces draw first. Keys from w + 1 carry 1 (plain) or
// 254 (inverted) in their top byte, keys from w carry 0 or 255, which orders
// the drawers among themselves within one priority.
enum class Key { PlainW1, InvertedW1, InvertedW, PlainW };
enum class Shade { None, Sum, Lit };

struct Drawer {
  int32_t kind;      // face kind, or 0: the face's own (mixed materials)
  int32_t priority;  // or 0: the face's own; -1: glassPriority
  Key key;
  int env;  // 1: always; 2: only for faces whose material kind is 2
  bool lights;
  Shade shade;
  bool glass;
};

constexpr Drawer kDrawCopyTexture = {kFaceCopyTexture, 250, Key::PlainW1, 0, false, Shade::None, false};
constexpr Drawer kDrawFlat = {kFaceFlat, 250, Key::PlainW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawLitTexture = {kFaceLitTexture, 250, Key::PlainW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawTintBlend = {kFaceTintBlend, 240, Key::InvertedW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawAffineTexture = {kFaceAffineTexture, 250, Key::PlainW1, 1, false, Shade::None, false};
constexpr Drawer kDrawAffineLitTexture = {kFaceAffineLitTexture, 250, Key::PlainW1, 1, true, Shade::Sum, false};
constexpr Drawer kDrawMixed = {0, 0, Key::PlainW, 2, true, Shade::Sum, false};
constexpr Drawer kDrawGlass = {kFaceGlass, -1, Key::InvertedW1, 0, true, Shade::Sum, true};
constexpr Drawer kDrawBlendTexture = {kFaceBlendTexture, 240, Key::InvertedW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawBlendTextureEnv = {kFaceBlendTexture, 240, Key::InvertedW1, 1, true, Shade::Sum, false};
constexpr Drawer kDrawAddTexture = {kFaceAddTexture, 240, Key::InvertedW1, 0, true, Shade::Lit, false};
constexpr Drawer kDrawAddTextureEnv = {kFaceAddTexture, 240, Key::InvertedW, 1, true, Shade::Lit, false};

// The face's corners in camera space, in double (a fourth lane unused).
struct Corners {
  alignas(32) double p[3][4];
};

inline double squaredDistance(const double c[3], const double p[3]) {
  double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
  return dx * dx + dy * dy + dz * dz;
}

// The corner nearest to p: the nearer of corners 2 and 1 (1 on a tie), then
// the nearer of that and corner 0 (0 on a tie). distance: its squared
// distance.
inline int nearestCorner(const Corners& c, const double p[3], double& distance) {
  int best = 1;
  distance = squaredDistance(c.p[1], p);
  double d2 = squaredDistance(c.p[2], p);
  if (d2 < distance) {
    best = 2;
    distance = d2;
  }
  double d0 = squaredDistance(c.p[0], p);
  if (d0 <= distance) {
    best = 0;
    distance = d0;
  }
  return best;
}

// Adds the light of one term to sum. The distance to the nearest corner is
// the square root of its squared distance: the same sums of the same
// squares (the sign of a difference does not change its square).
__attribute__((always_inline)) inline void addLight(const LightTerm& t, const Corners& c, const double n[3],
                                                    double sum[3]) {
  double f;
  switch (t.type) {
    case 1: {
      double d = n[0] * t.vector[0] + n[1] * t.vector[1] + n[2] * t.vector[2];
      if (!(d > 0)) return;
      f = d * t.intensity;
      break;
    }
    case 2: {
      double squared;
      const double* p = c.p[nearestCorner(c, t.vector, squared)];
      double l[3] = {t.vector[0] - p[0], t.vector[1] - p[1], t.vector[2] - p[2]};
      double d = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
      if (d <= 0) return;
      double dist = std::sqrt(squared);
      if (dist > t.range) return;
      f = (d / dist) * (t.intensity - dist * t.perRange);
      break;
    }
    default: {
      double squared;
      const double* p = c.p[nearestCorner(c, t.vector, squared)];
      double l[3] = {p[0] - t.vector[0], p[1] - t.vector[1], p[2] - t.vector[2]};
      double d = -(l[0] * n[0] + l[1] * n[1] + l[2] * n[2]);
      if (d <= 0) return;
      double dist = std::sqrt(squared);
      if (dist > t.range) return;
      double cosA = (l[0] * t.axis[0] + l[1] * t.axis[1] + l[2] * t.axis[2]) / dist;
      if (cosA <= t.coneCos) return;
      f = (d / dist) * (t.intensity - dist * t.perRange);
      if (cosA < t.edgeCos) f = f * (cosA - t.coneCos) / t.edgeSpan;
      break;
    }
  }
  sum[0] += t.colour[0] * f;
  sum[1] += t.colour[1] * f;
  sum[2] += t.colour[2] * f;
}

// Adds the light of every source in the active light list to sum.
__attribute__((always_inline)) inline void gatherLight(const VEC_Face* face, const double n[3], double sum[3]) {
  if (lightTermCount == 0) return;
  Corners c;
  for (int k = 0; k < 3; k++) {
    const ScreenVertex* v = face->corners[k];
    c.p[k][0] = v->cx;
    c.p[k][1] = v->cy;
    c.p[k][2] = v->cz;
  }
  if (lightTermCount > 0) [[likely]] {
    for (int i = 0; i < lightTermCount; i++) addLight(lightTerms[i], c, n, sum);
    return;
  }
  for (uintptr_t* word = ActiveLightList; *word != kTimelineEnd; word++) {
    LightTerm t;
    if (*word != 0 && termOf(reinterpret_cast<const SCN_LightSource*>(*word), t)) addLight(t, c, n, sum);
  }
}

// Environment coordinates from the corners' camera-space normals, limited to
// the last column and row: a normal straight along an axis would otherwise
// fetch one texel past the edge. A NaN passes through.
inline void environmentMap(VEC_Face* face) {
  const VEC_Material* material = face->material;
  const double size[2] = {double(material->textureWidth), double(material->textureHeight)};
  const double limit[2] = {size[0] > 0 ? size[0] - 1 : 0, size[1] > 0 ? size[1] - 1 : 0};
  for (int k = 0; k < 3; k++) {
    const float e[2] = {face->corners[k]->envX, face->corners[k]->envY};
    for (int a = 0; a < 2; a++) {
      const double u = (double(e[a]) * 0.5 + 0.5) * size[a];
      face->uv[2 * k + a] = static_cast<float>(u < 0.0 ? 0.0 : (u > limit[a] ? limit[a] : u));
    }
  }
}

// Light, environment and queuing of a face whose key is made; sum: its
// light.
template <const Drawer& D>
__attribute__((always_inline)) inline void finishFace(VEC_Face* face, const double sum[3]) {
  if constexpr (D.lights) {
    if constexpr (D.shade == Shade::Lit) {
      const VEC_Material* material = face->material;
      for (int c = 0; c < 3; c++) {
        face->shade[c] = static_cast<float>(sum[c] * material->diffuse + material->ambient);
      }
    } else {
      for (int c = 0; c < 3; c++) face->shade[c] = static_cast<float>(sum[c]);
    }
  }

  if constexpr (D.env == 1) {
    environmentMap(face);
  } else if constexpr (D.env == 2) {
    if (face->material->kind == 2) environmentMap(face);
  }

  if constexpr (D.kind != 0) face->kind = D.kind;
  if constexpr (D.priority == -1) {
    face->priority = glassPriority;
  } else if constexpr (D.priority != 0) {
    face->priority = D.priority;
  }
  face->queuedEpoch = FQ_Epoch;
  FQ_Append(VEC_FaceItem(face));
}

// The rest of a face that faces the camera: the other corners, the screen
// edges and the key, then its light, environment and queuing (a form that
// lights four faces at once keeps lit faces in its batch until it is full).
// n: its turned normal.
template <class Form, const Drawer& D, bool OnDemand>
__attribute__((always_inline)) inline void queueFace(VEC_Face* face, ScreenVertex* c0, const double n[3],
                                                     const typename Form::Frame& frame, int32_t stamp,
                                                     typename Form::Batch& batch) {
  constexpr bool transformEnv = D.env != 0;
  int32_t behindCount = c0->behind;
  int32_t edges = c0->outcode;
  float w = 0;
  if (!c0->behind) w = c0->invZ;
  ScreenVertex* c1 = face->corners[1];
  if constexpr (OnDemand) Form::transform(c1, frame, stamp, transformEnv);
  behindCount += c1->behind;
  edges &= c1->outcode;
  if (!c1->behind) w = c1->invZ;
  ScreenVertex* c2 = face->corners[2];
  if constexpr (OnDemand) Form::transform(c2, frame, stamp, transformEnv);
  behindCount += c2->behind;
  if (behindCount == 3) return;
  edges &= c2->outcode;
  if (edges != 0) return;
  if (!c2->behind) w = c2->invZ;
  face->behindCount = behindCount;

  uint32_t key;
  if constexpr (D.key == Key::PlainW1) {
    key = roundNearestU32((static_cast<double>(w) + 1.0) * 16777215.0);
  } else if constexpr (D.key == Key::InvertedW1) {
    key = 4294967295u - roundNearestU32((static_cast<double>(w) + 1.0) * 16777215.0);
  } else if constexpr (D.key == Key::InvertedW) {
    key = 4294967295u - roundNearestU32(static_cast<double>(w) * 16777215.0);
  } else {
    key = roundNearestU32(static_cast<double>(w) * 16777215.0);
  }
  face->depthKey = key;

  if constexpr (D.lights) {
    if (Form::template batch<D>(batch, face, n)) return;
  }
  double sum[3] = {0, 0, 0};
  if constexpr (D.lights) gatherLight(face, n, sum);
  finishFace<D>(face, sum);
}

// Culls, keys, lights and queues the faces of the mesh. OnDemand: corners
// are transformed as faces reach them, else all are done already (and the
// form may test four faces at once).
template <class Form, const Drawer& D, bool OnDemand>
void queueFaces(VEC_Object* mesh, const typename Form::Frame& frame, int32_t stamp) {
  VEC_Face* faces = mesh->faces;
  typename Form::Batch batch;
  int32_t i = 0;
  if constexpr (!OnDemand) i = Form::template frontFaces<D>(mesh, frame, stamp, batch);
  for (; i < mesh->faceCount; i++) {
    VEC_Face* face = &faces[i];
    // A face can join the queue once per frame; a second call for the same
    // mesh would relink it and loop the draw pass.
    if (face->queuedEpoch == FQ_Epoch) continue;
    ScreenVertex* c0 = face->corners[0];
    if constexpr (OnDemand) Form::transform(c0, frame, stamp, D.env != 0);

    // Back-face test on corner 0, before the other corners cost anything.
    alignas(32) double n[4];
    if (Form::facing(face, c0, frame, n) >= 0) continue;
    queueFace<Form, D, OnDemand>(face, c0, n, frame, stamp, batch);
  }
  Form::template flush<D>(batch);
}

template <class Form, const Drawer& D, int Row>
void drawMesh() {
  auto* mesh = EntryRecord<VEC_Object>(CurrentEntry);
  if constexpr (D.glass) GlassFlag = 1;
  if constexpr (D.lights) takeLights();
  int32_t stamp = static_cast<int32_t>(++drawStamps[Row]);
  const typename Form::Frame frame = Form::frameOf(&mesh->toCamera.m[0][0]);
  constexpr bool transformEnv = D.env != 0;

  // At the mesh's first call in a frame every vertex goes first, in one walk
  // along the array: the face walk then finds its corners done. A later call
  // leaves the corners of the faces queued before as they are, so it
  // transforms on demand.
  if (firstCallThisFrame(mesh)) {
    Form::transformAll(mesh->vertices, mesh->vertexCount, frame, stamp, transformEnv);
    queueFaces<Form, D, false>(mesh, frame, stamp);
  } else {
    queueFaces<Form, D, true>(mesh, frame, stamp);
  }
}

// The twelve drawer rows of a form.
template <class Form>
constexpr DrawerTable drawerTable() {
  DrawerTable t{};
  t.row[kCmdDrawCopyTexture] = drawMesh<Form, kDrawCopyTexture, kCmdDrawCopyTexture>;
  t.row[kCmdDrawFlat] = drawMesh<Form, kDrawFlat, kCmdDrawFlat>;
  t.row[kCmdDrawLitTexture] = drawMesh<Form, kDrawLitTexture, kCmdDrawLitTexture>;
  t.row[kCmdDrawTintBlend] = drawMesh<Form, kDrawTintBlend, kCmdDrawTintBlend>;
  t.row[kCmdDrawAffineTexture] = drawMesh<Form, kDrawAffineTexture, kCmdDrawAffineTexture>;
  t.row[kCmdDrawAffineLitTexture] = drawMesh<Form, kDrawAffineLitTexture, kCmdDrawAffineLitTexture>;
  t.row[kCmdDrawMixed] = drawMesh<Form, kDrawMixed, kCmdDrawMixed>;
  t.row[kCmdDrawGlass] = drawMesh<Form, kDrawGlass, kCmdDrawGlass>;
  t.row[kCmdDrawBlendTexture] = drawMesh<Form, kDrawBlendTexture, kCmdDrawBlendTexture>;
  t.row[kCmdDrawBlendTextureEnv] = drawMesh<Form, kDrawBlendTextureEnv, kCmdDrawBlendTextureEnv>;
  t.row[kCmdDrawAddTexture] = drawMesh<Form, kDrawAddTexture, kCmdDrawAddTexture>;
  t.row[kCmdDrawAddTextureEnv] = drawMesh<Form, kDrawAddTextureEnv, kCmdDrawAddTextureEnv>;
  return t;
}

}  // namespace
}  // namespace rnd_detail
