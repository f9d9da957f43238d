// The twelve object drawers: one routine with variations, told apart by a
// small table of what each row does. Run by the timeline engine for every
// mesh after the scene command has written its object-to-camera matrix.

#include "render/drawers.h"

#include <cmath>

#include "display/canvas.h"
#include "render/facequeue.h"
#include "render/raster.h"
#include "runtime/base/numbers.h"
#include "runtime/base/timeline.h"
#include "scene/scn.h"
#include "scene/vec.h"

int32_t glassPriority = 240;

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

constexpr Drawer kDrawer3 = {1, 250, Key::PlainW1, 0, false, Shade::None, false};
constexpr Drawer kDrawer5 = {2, 250, Key::PlainW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawer10 = {3, 250, Key::PlainW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawer12 = {4, 240, Key::InvertedW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawer13 = {5, 250, Key::PlainW1, 1, false, Shade::None, false};
constexpr Drawer kDrawer14 = {6, 250, Key::PlainW1, 1, true, Shade::Sum, false};
constexpr Drawer kDrawer20 = {0, 0, Key::PlainW, 2, true, Shade::Sum, false};
constexpr Drawer kDrawer21 = {7, -1, Key::InvertedW1, 0, true, Shade::Sum, true};
constexpr Drawer kDrawer22 = {8, 240, Key::InvertedW1, 0, true, Shade::Sum, false};
constexpr Drawer kDrawer23 = {8, 240, Key::InvertedW1, 1, true, Shade::Sum, false};
constexpr Drawer kDrawer24 = {9, 240, Key::InvertedW1, 0, true, Shade::Lit, false};
constexpr Drawer kDrawer25 = {9, 240, Key::InvertedW, 1, true, Shade::Lit, false};

// Each drawer counts its own calls; a vertex stamped with the current count
// has been transformed in this call already.
uint32_t drawStamps[kCommandTableSize];

inline void transform(ScreenVertex* v, const float* m, int32_t stamp, bool env) {
  if (v->stamp == stamp) return;
  double ox = v->ox, oy = v->oy, oz = v->oz;
  v->cx = static_cast<float>((ox * m[0] + (oy * m[1] + oz * m[2])) + m[3]);
  v->cy = static_cast<float>((ox * m[4] + (oy * m[5] + oz * m[6])) + m[7]);
  v->cz = static_cast<float>((ox * m[8] + (oy * m[9] + oz * m[10])) + m[11]);
  if (v->cz < kNearZ) {
    // invZ, sx and sy keep their old values: nothing reads them for a
    // corner behind the near plane.
    v->behind = 1;
    v->outcode = 0;
  } else {
    v->behind = 0;
    // The clipper projects the corners it makes with the same routine.
    RND_ProjectVertex(v);
    v->outcode = RND_Outcode(v->sx, v->sy);
  }
  if (env) {
    double nx = v->nx, ny = v->ny, nz = v->nz;
    v->envX = static_cast<float>(nx * m[0] + (ny * m[1] + nz * m[2]));
    v->envY = static_cast<float>(nx * m[4] + (ny * m[5] + nz * m[6]));
  }
  v->stamp = stamp;
}

inline double squaredDistance(const ScreenVertex* v, const float p[3]) {
  double dx = static_cast<double>(p[0]) - v->cx, dy = static_cast<double>(p[1]) - v->cy,
         dz = static_cast<double>(p[2]) - v->cz;
  return dx * dx + dy * dy + dz * dz;
}

// The corner nearest to p: the nearer of corners 2 and 1 (1 on a tie), then
// the nearer of that and corner 0 (0 on a tie).
inline const ScreenVertex* nearestCorner(const VEC_Face* face, const float p[3]) {
  const ScreenVertex* best = face->corners[1];
  double bestDistance = squaredDistance(best, p);
  double d2 = squaredDistance(face->corners[2], p);
  if (d2 < bestDistance) {
    best = face->corners[2];
    bestDistance = d2;
  }
  if (squaredDistance(face->corners[0], p) <= bestDistance) best = face->corners[0];
  return best;
}

// Adds the light of every source in the active light list to sum.
__attribute__((always_inline)) inline void gatherLight(const VEC_Face* face, const double n[3], double sum[3]) {
  for (uintptr_t* word = ActiveLightList; *word != kTimelineEnd; word++) {
    if (*word == 0) continue;
    const auto* light = reinterpret_cast<const SCN_LightSource*>(*word);
    double f;
    switch (light->type) {
      case 1: {
        double d = n[0] * light->lightVector[0] + n[1] * light->lightVector[1] + n[2] * light->lightVector[2];
        if (!(d > 0)) continue;
        f = d * light->intensity;
        break;
      }
      case 2: {
        const float* p = light->lightVector;
        const ScreenVertex* c = nearestCorner(face, p);
        double l[3] = {static_cast<double>(p[0]) - c->cx, static_cast<double>(p[1]) - c->cy,
                       static_cast<double>(p[2]) - c->cz};
        double d = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
        if (d <= 0) continue;
        double dist = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        if (dist > light->range) continue;
        f = (d / dist) * (light->intensity - dist * light->intensityPerRange);
        break;
      }
      case 3: {
        const Matrix34& m = light->toCamera;
        float p[3] = {m.m[0][3], m.m[1][3], m.m[2][3]};
        const ScreenVertex* c = nearestCorner(face, p);
        double l[3] = {c->cx - static_cast<double>(p[0]), c->cy - static_cast<double>(p[1]),
                       c->cz - static_cast<double>(p[2])};
        double d = -(l[0] * n[0] + l[1] * n[1] + l[2] * n[2]);
        if (d <= 0) continue;
        double dist = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        if (dist > light->range) continue;
        double cosA = (l[0] * m.m[0][2] + l[1] * m.m[1][2] + l[2] * m.m[2][2]) / dist;
        if (cosA <= light->coneCos) continue;
        f = (d / dist) * (light->intensity - dist * light->intensityPerRange);
        if (cosA < light->edgeCos)
          f = f * (cosA - light->coneCos) / (static_cast<double>(light->edgeCos) - light->coneCos);
        break;
      }
      default:
        continue;
    }
    sum[0] += light->colour[0] * f;
    sum[1] += light->colour[1] * f;
    sum[2] += light->colour[2] * f;
  }
}

// Environment coordinates from the corners' camera-space normals, limited to
// the last column and row: a normal straight along an axis would otherwise
// fetch one texel past the edge.
inline void environmentMap(VEC_Face* face) {
  const VEC_Material* material = face->material;
  double width = material->textureWidth, height = material->textureHeight;
  double uMax = width > 0 ? width - 1 : 0, vMax = height > 0 ? height - 1 : 0;
  for (int k = 0; k < 3; k++) {
    const ScreenVertex* v = face->corners[k];
    double u = (v->envX * 0.5 + 0.5) * width;
    double w = (v->envY * 0.5 + 0.5) * height;
    face->uv[2 * k] = static_cast<float>(u < 0 ? 0 : (u > uMax ? uMax : u));
    face->uv[2 * k + 1] = static_cast<float>(w < 0 ? 0 : (w > vMax ? vMax : w));
  }
}

template <const Drawer& D, int Row>
void drawMesh() {
  auto* mesh = reinterpret_cast<VEC_Object*>(CurrentEntry);
  if constexpr (D.glass) GlassFlag = 1;
  int32_t stamp = static_cast<int32_t>(++drawStamps[Row]);
  const float* m = &mesh->toCamera.m[0][0];
  constexpr bool transformEnv = D.env != 0;

  VEC_Face* faces = mesh->faces;
  for (int32_t i = 0; i < mesh->faceCount; i++) {
    VEC_Face* face = &faces[i];
    // A face can join the queue once per frame; a second call for the same
    // mesh would relink it and loop the draw pass.
    if (face->queuedEpoch == FQ_Epoch) continue;
    ScreenVertex* c0 = face->corners[0];
    transform(c0, m, stamp, transformEnv);

    // Back-face test on corner 0, before the other corners cost anything.
    double fx = face->normal[0], fy = face->normal[1], fz = face->normal[2];
    double n[3] = {fx * m[0] + (fy * m[1] + fz * m[2]), fx * m[4] + (fy * m[5] + fz * m[6]),
                   fx * m[8] + (fy * m[9] + fz * m[10])};
    n[0] = static_cast<float>(n[0]);
    n[1] = static_cast<float>(n[1]);
    n[2] = static_cast<float>(n[2]);
    double d = n[0] * c0->cx + (n[1] * c0->cy + n[2] * c0->cz);
    if (d >= 0) continue;

    int32_t behindCount = c0->behind;
    int32_t edges = c0->outcode;
    float w = 0;
    if (!c0->behind) w = c0->invZ;
    ScreenVertex* c1 = face->corners[1];
    transform(c1, m, stamp, transformEnv);
    behindCount += c1->behind;
    edges &= c1->outcode;
    if (!c1->behind) w = c1->invZ;
    ScreenVertex* c2 = face->corners[2];
    transform(c2, m, stamp, transformEnv);
    behindCount += c2->behind;
    if (behindCount == 3) continue;
    edges &= c2->outcode;
    if (edges != 0) continue;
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
      double sum[3] = {0, 0, 0};
      gatherLight(face, n, sum);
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
    FQ_Append(reinterpret_cast<FaceItem*>(face));
  }
}

}  // namespace

void RND_InstallDrawers() {
  CommandTable[3] = drawMesh<kDrawer3, 3>;
  CommandTable[5] = drawMesh<kDrawer5, 5>;
  CommandTable[10] = drawMesh<kDrawer10, 10>;
  CommandTable[12] = drawMesh<kDrawer12, 12>;
  CommandTable[13] = drawMesh<kDrawer13, 13>;
  CommandTable[14] = drawMesh<kDrawer14, 14>;
  CommandTable[20] = drawMesh<kDrawer20, 20>;
  CommandTable[21] = drawMesh<kDrawer21, 21>;
  CommandTable[22] = drawMesh<kDrawer22, 22>;
  CommandTable[23] = drawMesh<kDrawer23, 23>;
  CommandTable[24] = drawMesh<kDrawer24, 24>;
  CommandTable[25] = drawMesh<kDrawer25, 25>;
}
