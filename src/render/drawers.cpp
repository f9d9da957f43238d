// The twelve object drawers: one routine with variations, told apart by a
// small table of what each row does. Run by the timeline engine for every
// mesh after the scene command has written its object-to-camera matrix.

#include "render/drawers.h"

#include <cmath>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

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

#if defined(__AVX2__)

// What one drawer call needs of the matrix and the Canvas. The matrix is
// kept by columns with one lane per row (the fourth lane 0): a product with
// a point then gives one row per lane, each lane the same operations in the
// same order as the row written out.
struct DrawFrame {
  __m256d x, y, z, t;
  __m128d scale, centre;
  __m128 low, high;  // xMin, yMin and xMax, yMax
};

inline DrawFrame frameOf(const float* m) {
  return {_mm256_set_pd(0, m[8], m[4], m[0]),
          _mm256_set_pd(0, m[9], m[5], m[1]),
          _mm256_set_pd(0, m[10], m[6], m[2]),
          _mm256_set_pd(0, m[11], m[7], m[3]),
          _mm_setr_pd(TheCanvas.scaleX, TheCanvas.scaleY),
          _mm_setr_pd(TheCanvas.centreX, TheCanvas.centreY),
          _mm_setr_ps(TheCanvas.xMin, TheCanvas.yMin, 0, 0),
          _mm_setr_ps(TheCanvas.xMax, TheCanvas.yMax, 0, 0)};
}

// a * x + (b * y + c * z) per lane, from a, b, c in the low lanes of v.
inline __m256d rotate(__m256d v, const DrawFrame& f) {
  __m256d a = _mm256_permute4x64_pd(v, 0x00), b = _mm256_permute4x64_pd(v, 0x55), c = _mm256_permute4x64_pd(v, 0xAA);
  return _mm256_add_pd(_mm256_mul_pd(a, f.x), _mm256_add_pd(_mm256_mul_pd(b, f.y), _mm256_mul_pd(c, f.z)));
}

// Three floats followed by one more in the same record, as doubles.
inline __m256d loadThree(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

inline void transform(ScreenVertex* v, const DrawFrame& f, int32_t stamp, bool env) {
  if (v->stamp == stamp) return;
  // ox, oy, oz and invZ: the fourth lane meets the matrix's zeros.
  __m128 c = _mm256_cvtpd_ps(_mm256_add_pd(rotate(loadThree(&v->ox), f), f.t));
  __m128 z = _mm_movehl_ps(c, c);
  _mm_storel_pi(reinterpret_cast<__m64*>(&v->cx), c);
  _mm_store_ss(&v->cz, z);
  float cz = _mm_cvtss_f32(z);
  if (cz < kNearZ) {
    // invZ, sx and sy keep their old values: nothing reads them for a
    // corner behind the near plane.
    v->behind = 1;
    v->outcode = 0;
  } else {
    v->behind = 0;
    // The clipper's projection, both coordinates at once:
    // sx = (cx * scaleX) * invZ + centreX, sy = (invZ * cy) * scaleY + centreY.
    float invZ = 1.0f / cz;
    __m128d w = _mm_set1_pd(invZ);
    __m128d s = _mm_mul_pd(_mm_cvtps_pd(c), _mm_unpacklo_pd(f.scale, w));
    s = _mm_add_pd(_mm_mul_pd(s, _mm_unpackhi_pd(w, f.scale)), f.centre);
    __m128 screen = _mm_cvtpd_ps(s);
    v->invZ = invZ;
    _mm_storel_pi(reinterpret_cast<__m64*>(&v->sx), screen);
    int below = _mm_movemask_ps(_mm_cmplt_ps(screen, f.low)), above = _mm_movemask_ps(_mm_cmpgt_ps(screen, f.high));
    v->outcode = (below & 1) | (above & 1) << 1 | (below & 2) << 1 | (above & 2) << 2;
  }
  if (env) {
    __m128 e = _mm256_cvtpd_ps(rotate(loadThree(&v->nx), f));
    _mm_storel_pi(reinterpret_cast<__m64*>(&v->envX), e);
  }
  v->stamp = stamp;
}

// The face normal turned into camera space and rounded to floats, into n;
// returns its product with corner 0's camera position (>= 0: facing away).
inline double facing(const VEC_Face* face, const ScreenVertex* c0, const DrawFrame& f, double n[4]) {
  __m128 normal = _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(face->normal))),
                                _mm_load_ss(&face->normal[2]));
  __m256d r = _mm256_cvtps_pd(_mm256_cvtpd_ps(rotate(_mm256_cvtps_pd(normal), f)));
  _mm256_storeu_pd(n, r);
  __m256d p = _mm256_mul_pd(r, loadThree(&c0->cx));
  __m128d xy = _mm256_castpd256_pd128(p), zw = _mm256_extractf128_pd(p, 1);
  return _mm_cvtsd_f64(_mm_add_sd(xy, _mm_add_sd(_mm_unpackhi_pd(xy, xy), zw)));
}

#else

struct DrawFrame {
  const float* m;
};

inline DrawFrame frameOf(const float* m) { return {m}; }

inline void transform(ScreenVertex* v, const DrawFrame& f, int32_t stamp, bool env) {
  if (v->stamp == stamp) return;
  const float* m = f.m;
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

// The face normal turned into camera space and rounded to floats, into n;
// returns its product with corner 0's camera position (>= 0: facing away).
inline double facing(const VEC_Face* face, const ScreenVertex* c0, const DrawFrame& f, double n[4]) {
  const float* m = f.m;
  double fx = face->normal[0], fy = face->normal[1], fz = face->normal[2];
  n[0] = static_cast<float>(fx * m[0] + (fy * m[1] + fz * m[2]));
  n[1] = static_cast<float>(fx * m[4] + (fy * m[5] + fz * m[6]));
  n[2] = static_cast<float>(fx * m[8] + (fy * m[9] + fz * m[10]));
  return n[0] * c0->cx + (n[1] * c0->cy + n[2] * c0->cz);
}

#endif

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
  const DrawFrame frame = frameOf(&mesh->toCamera.m[0][0]);
  constexpr bool transformEnv = D.env != 0;

  VEC_Face* faces = mesh->faces;
  for (int32_t i = 0; i < mesh->faceCount; i++) {
    VEC_Face* face = &faces[i];
    // A face can join the queue once per frame; a second call for the same
    // mesh would relink it and loop the draw pass.
    if (face->queuedEpoch == FQ_Epoch) continue;
    ScreenVertex* c0 = face->corners[0];
    transform(c0, frame, stamp, transformEnv);

    // Back-face test on corner 0, before the other corners cost anything.
    alignas(32) double n[4];
    if (facing(face, c0, frame, n) >= 0) continue;

    int32_t behindCount = c0->behind;
    int32_t edges = c0->outcode;
    float w = 0;
    if (!c0->behind) w = c0->invZ;
    ScreenVertex* c1 = face->corners[1];
    transform(c1, frame, stamp, transformEnv);
    behindCount += c1->behind;
    edges &= c1->outcode;
    if (!c1->behind) w = c1->invZ;
    ScreenVertex* c2 = face->corners[2];
    transform(c2, frame, stamp, transformEnv);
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
