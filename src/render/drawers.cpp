// The twelve object drawers: one routine with variations, told apart by a
// small table of what each row does. Run by the timeline engine for every
// mesh after the scene command has written its object-to-camera matrix.

#include "render/drawers.h"

#include <cmath>

#include <immintrin.h>

#include "display/canvas.h"
#include "render/facequeue.h"
#include "render/raster.h"
#include "engine/numbers.h"
#include "engine/timeline.h"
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
  double m[12];  // the matrix by rows, in double
  __m128d scale, centre;
  __m128 bounds;  // xMin, xMax, yMin, yMax
};

inline DrawFrame frameOf(const float* m) {
  DrawFrame f = {_mm256_set_pd(0, m[8], m[4], m[0]),
                 _mm256_set_pd(0, m[9], m[5], m[1]),
                 _mm256_set_pd(0, m[10], m[6], m[2]),
                 _mm256_set_pd(0, m[11], m[7], m[3]),
                 {},
                 _mm_setr_pd(TheCanvas.scaleX, TheCanvas.scaleY),
                 _mm_setr_pd(TheCanvas.centreX, TheCanvas.centreY),
                 _mm_setr_ps(TheCanvas.xMin, TheCanvas.xMax, TheCanvas.yMin, TheCanvas.yMax)};
  for (int k = 0; k < 12; k++) f.m[k] = m[k];
  return f;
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
    // One comparison per edge bit: (sx, xMax, sy, yMax) < (xMin, sx, yMin, sy).
    __m128 twice = _mm_unpacklo_ps(screen, screen);
    v->outcode = _mm_movemask_ps(_mm_cmplt_ps(_mm_blend_ps(twice, f.bounds, 0b1010), _mm_blend_ps(f.bounds, twice, 0b1010)));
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
  __m128 normal = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(face->normal))),
                                _mm_load_ss(&face->normal[2]));
  __m256d r = _mm256_cvtps_pd(_mm256_cvtpd_ps(rotate(_mm256_cvtps_pd(normal), f)));
  _mm256_storeu_pd(n, r);
  __m256d p = _mm256_mul_pd(r, loadThree(&c0->cx));
  __m128d xy = _mm256_castpd256_pd128(p), zw = _mm256_extractf128_pd(p, 1);
  return _mm_cvtsd_f64(_mm_add_sd(xy, _mm_add_sd(_mm_unpackhi_pd(xy, xy), zw)));
}

// Every vertex of the array, four at a time with one vertex per lane: the
// same operations as transform(), lane by lane.
inline void transformAll(ScreenVertex* v, int32_t count, const DrawFrame& f, int32_t stamp, bool env) {
  const double* m = f.m;
  const __m256d scaleX = _mm256_set1_pd(f.scale[0]), scaleY = _mm256_set1_pd(f.scale[1]);
  const __m256d centreX = _mm256_set1_pd(f.centre[0]), centreY = _mm256_set1_pd(f.centre[1]);
  const __m128 xMin = _mm_set1_ps(f.bounds[0]), xMax = _mm_set1_ps(f.bounds[1]);
  const __m128 yMin = _mm_set1_ps(f.bounds[2]), yMax = _mm_set1_ps(f.bounds[3]);
  auto row = [&](__m256d a, __m256d b, __m256d c, int r) {
    return _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(m[4 * r])),
                         _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(m[4 * r + 1])),
                                       _mm256_mul_pd(c, _mm256_set1_pd(m[4 * r + 2]))));
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ScreenVertex* q = v + i;
    // A vertex stamped already keeps its values: those four take the plain way.
    if (q[0].stamp == stamp || q[1].stamp == stamp || q[2].stamp == stamp || q[3].stamp == stamp) {
      for (int k = 0; k < 4; k++) transform(&q[k], f, stamp, env);
      continue;
    }
    __m128 ox = _mm_loadu_ps(&q[0].ox), oy = _mm_loadu_ps(&q[1].ox), oz = _mm_loadu_ps(&q[2].ox),
           ow = _mm_loadu_ps(&q[3].ox);
    _MM_TRANSPOSE4_PS(ox, oy, oz, ow);
    __m256d a = _mm256_cvtps_pd(ox), b = _mm256_cvtps_pd(oy), c = _mm256_cvtps_pd(oz);
    __m128 cx = _mm256_cvtpd_ps(_mm256_add_pd(row(a, b, c, 0), _mm256_set1_pd(m[3])));
    __m128 cy = _mm256_cvtpd_ps(_mm256_add_pd(row(a, b, c, 1), _mm256_set1_pd(m[7])));
    __m128 cz = _mm256_cvtpd_ps(_mm256_add_pd(row(a, b, c, 2), _mm256_set1_pd(m[11])));
    int behind = _mm_movemask_ps(_mm_cmplt_ps(cz, _mm_set1_ps(kNearZ)));
    __m128 invZ = _mm_div_ps(_mm_set1_ps(1.0f), cz);
    __m256d w = _mm256_cvtps_pd(invZ);
    __m128 sx = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(cx), scaleX), w), centreX));
    __m128 sy = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(w, _mm256_cvtps_pd(cy)), scaleY), centreY));
    __m128i code = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(sx, xMin)), _mm_set1_epi32(1)),
                     _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(sx, xMax)), _mm_set1_epi32(2))),
        _mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(sy, yMin)), _mm_set1_epi32(4)),
                     _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(sy, yMax)), _mm_set1_epi32(8))));
    alignas(16) float ax[4], ay[4], az[4];
    alignas(16) int32_t codes[4];
    _mm_store_ps(ax, cx);
    _mm_store_ps(ay, cy);
    _mm_store_ps(az, cz);
    _mm_store_si128(reinterpret_cast<__m128i*>(codes), code);
    // invZ, sx, sy, cx and cy, cz of each vertex lie side by side.
    __m128 p0 = invZ, p1 = sx, p2 = sy, p3 = cx;
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    const __m128 front[4] = {p0, p1, p2, p3};
    const __m128 yz01 = _mm_unpacklo_ps(cy, cz), yz23 = _mm_unpackhi_ps(cy, cz);
    const __m128 yz[4] = {yz01, _mm_movehl_ps(yz01, yz01), yz23, _mm_movehl_ps(yz23, yz23)};
    for (int k = 0; k < 4; k++) {
      ScreenVertex* u = &q[k];
      if (behind >> k & 1) {
        // invZ, sx and sy keep their old values.
        u->cx = ax[k];
        u->cy = ay[k];
        u->cz = az[k];
        u->behind = 1;
        u->outcode = 0;
      } else {
        _mm_storeu_ps(&u->invZ, front[k]);
        _mm_storel_pi(reinterpret_cast<__m64*>(&u->cy), yz[k]);
        u->behind = 0;
        u->outcode = codes[k];
      }
      u->stamp = stamp;
    }
    if (env) {
      __m128 nx = _mm_loadu_ps(&q[0].nx), ny = _mm_loadu_ps(&q[1].nx), nz = _mm_loadu_ps(&q[2].nx),
             nw = _mm_loadu_ps(&q[3].nx);
      _MM_TRANSPOSE4_PS(nx, ny, nz, nw);
      __m256d na = _mm256_cvtps_pd(nx), nb = _mm256_cvtps_pd(ny), nc = _mm256_cvtps_pd(nz);
      __m128 ex = _mm256_cvtpd_ps(row(na, nb, nc, 0)), ey = _mm256_cvtpd_ps(row(na, nb, nc, 1));
      __m128 e01 = _mm_unpacklo_ps(ex, ey), e23 = _mm_unpackhi_ps(ex, ey);
      _mm_storel_pi(reinterpret_cast<__m64*>(&q[0].envX), e01);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&q[1].envX), e01);
      _mm_storel_pi(reinterpret_cast<__m64*>(&q[2].envX), e23);
      _mm_storeh_pi(reinterpret_cast<__m64*>(&q[3].envX), e23);
    }
  }
  for (; i < count; i++) transform(&v[i], f, stamp, env);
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

inline void transformAll(ScreenVertex* v, int32_t count, const DrawFrame& f, int32_t stamp, bool env) {
  for (int32_t i = 0; i < count; i++) transform(&v[i], f, stamp, env);
}

#endif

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

// The term of a light; false for the types that give no light.
inline bool termOf(const SCN_LightSource* light, LightTerm& t) {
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

// The active list's terms for the current drawer call; a count of -1 when
// the list holds more lights than the table (each face then reads the list).
constexpr int kMaxLightTerms = 16;
LightTerm lightTerms[kMaxLightTerms];
int lightTermCount = 0;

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
#if defined(__AVX2__)
    _mm256_store_pd(c.p[k], _mm256_cvtps_pd(_mm_loadu_ps(&v->cx)));
#else
    c.p[k][0] = v->cx;
    c.p[k][1] = v->cy;
    c.p[k][2] = v->cz;
#endif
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
// fetch one texel past the edge. Both coordinates of a corner at once: u in
// the low lane, v in the high one.
inline void environmentMap(VEC_Face* face) {
  const VEC_Material* material = face->material;
  double width = material->textureWidth, height = material->textureHeight;
  double uMax = width > 0 ? width - 1 : 0, vMax = height > 0 ? height - 1 : 0;
  const __m128d size = _mm_setr_pd(width, height), limit = _mm_setr_pd(uMax, vMax), half = _mm_set1_pd(0.5);
  for (int k = 0; k < 3; k++) {
    const ScreenVertex* v = face->corners[k];
    __m128d e = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v->envX))));
    __m128d u = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(e, half), half), size);
    // u < 0 ? 0 : (u > limit ? limit : u), NaN passing through.
    __m128d over = _mm_cmpgt_pd(u, limit), under = _mm_cmplt_pd(u, _mm_setzero_pd());
    __m128d r = _mm_andnot_pd(under, _mm_or_pd(_mm_and_pd(over, limit), _mm_andnot_pd(over, u)));
    _mm_storel_pi(reinterpret_cast<__m64*>(&face->uv[2 * k]), _mm_cvtpd_ps(r));
  }
}

// The meshes drawn in the current frame (face list begin count drawnEpoch);
// past the list's capacity every mesh counts as drawn before.
constexpr int kMaxDrawnMeshes = 64;
const VEC_Object* drawnMeshes[kMaxDrawnMeshes];
int drawnMeshCount = 0;
uint32_t drawnEpoch = 0;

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

#if defined(__AVX2__)
// Four faces' light at once, one face per lane: the same operations as
// addLight() lane by lane. A lane that a light skips adds +0, which leaves
// its sum as it is (a sum that starts at +0 never becomes -0).
struct LightBatch {
  VEC_Face* faces[4];
  alignas(32) double n[3][4];
  int count = 0;
};

inline void gatherLightFour(const LightBatch& b, double sum[3][4]) {
  __m256d s[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
  if (lightTermCount != 0) {
    // Corner k of the four faces by coordinate; lanes past the batch repeat
    // its first face (the caller fills their normals likewise).
    __m256d cx[3], cy[3], cz[3];
    for (int k = 0; k < 3; k++) {
      __m128 r[4];
      for (int f = 0; f < 4; f++) r[f] = _mm_loadu_ps(&b.faces[f < b.count ? f : 0]->corners[k]->cx);
      _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
      cx[k] = _mm256_cvtps_pd(r[0]);
      cy[k] = _mm256_cvtps_pd(r[1]);
      cz[k] = _mm256_cvtps_pd(r[2]);
    }
    const __m256d n0 = _mm256_load_pd(b.n[0]), n1 = _mm256_load_pd(b.n[1]), n2 = _mm256_load_pd(b.n[2]);
    const __m256d zero = _mm256_setzero_pd();
    for (int i = 0; i < lightTermCount; i++) {
      const LightTerm& t = lightTerms[i];
      const __m256d v0 = _mm256_set1_pd(t.vector[0]), v1 = _mm256_set1_pd(t.vector[1]), v2 = _mm256_set1_pd(t.vector[2]);
      __m256d f, lit;
      if (t.type == 1) {
        __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(n0, v0), _mm256_mul_pd(n1, v1)), _mm256_mul_pd(n2, v2));
        lit = _mm256_cmp_pd(d, zero, _CMP_GT_OQ);
        f = _mm256_mul_pd(d, _mm256_set1_pd(t.intensity));
      } else {
        // The nearest corner: 2 over 1 when nearer, 0 over that when as near.
        __m256d dist2[3];
        for (int k = 0; k < 3; k++) {
          __m256d dx = _mm256_sub_pd(v0, cx[k]), dy = _mm256_sub_pd(v1, cy[k]), dz = _mm256_sub_pd(v2, cz[k]);
          dist2[k] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
        }
        __m256d take2 = _mm256_cmp_pd(dist2[2], dist2[1], _CMP_LT_OQ);
        __m256d squared = _mm256_blendv_pd(dist2[1], dist2[2], take2);
        __m256d px = _mm256_blendv_pd(cx[1], cx[2], take2), py = _mm256_blendv_pd(cy[1], cy[2], take2),
                pz = _mm256_blendv_pd(cz[1], cz[2], take2);
        __m256d take0 = _mm256_cmp_pd(dist2[0], squared, _CMP_LE_OQ);
        squared = _mm256_blendv_pd(squared, dist2[0], take0);
        px = _mm256_blendv_pd(px, cx[0], take0);
        py = _mm256_blendv_pd(py, cy[0], take0);
        pz = _mm256_blendv_pd(pz, cz[0], take0);
        __m256d dist = _mm256_sqrt_pd(squared);
        __m256d k = _mm256_sub_pd(_mm256_set1_pd(t.intensity), _mm256_mul_pd(dist, _mm256_set1_pd(t.perRange)));
        __m256d inRange = _mm256_cmp_pd(dist, _mm256_set1_pd(t.range), _CMP_NGT_UQ);
        if (t.type == 2) {
          __m256d l0 = _mm256_sub_pd(v0, px), l1 = _mm256_sub_pd(v1, py), l2 = _mm256_sub_pd(v2, pz);
          __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(l0, n0), _mm256_mul_pd(l1, n1)), _mm256_mul_pd(l2, n2));
          lit = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_NLE_UQ), inRange);
          f = _mm256_mul_pd(_mm256_div_pd(d, dist), k);
        } else {
          __m256d l0 = _mm256_sub_pd(px, v0), l1 = _mm256_sub_pd(py, v1), l2 = _mm256_sub_pd(pz, v2);
          __m256d d = _mm256_xor_pd(
              _mm256_set1_pd(-0.0),
              _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(l0, n0), _mm256_mul_pd(l1, n1)), _mm256_mul_pd(l2, n2)));
          __m256d cosA = _mm256_div_pd(
              _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(l0, _mm256_set1_pd(t.axis[0])), _mm256_mul_pd(l1, _mm256_set1_pd(t.axis[1]))),
                            _mm256_mul_pd(l2, _mm256_set1_pd(t.axis[2]))),
              dist);
          const __m256d cone = _mm256_set1_pd(t.coneCos);
          lit = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_NLE_UQ), inRange),
                              _mm256_cmp_pd(cosA, cone, _CMP_NLE_UQ));
          f = _mm256_mul_pd(_mm256_div_pd(d, dist), k);
          __m256d edge = _mm256_div_pd(_mm256_mul_pd(f, _mm256_sub_pd(cosA, cone)), _mm256_set1_pd(t.edgeSpan));
          f = _mm256_blendv_pd(f, edge, _mm256_cmp_pd(cosA, _mm256_set1_pd(t.edgeCos), _CMP_LT_OQ));
        }
      }
      for (int c = 0; c < 3; c++) {
        s[c] = _mm256_add_pd(s[c], _mm256_and_pd(lit, _mm256_mul_pd(_mm256_set1_pd(t.colour[c]), f)));
      }
    }
  }
  for (int c = 0; c < 3; c++) _mm256_store_pd(sum[c], s[c]);
}
#endif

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
  FQ_Append(reinterpret_cast<FaceItem*>(face));
}

#if defined(__AVX2__)
// Lights the faces of a batch together and queues them in their order.
template <const Drawer& D>
void finishBatch(LightBatch& b) {
  alignas(32) double sums[3][4];
  if (lightTermCount >= 0) {
    for (int f = b.count; f < 4; f++) {
      for (int r = 0; r < 3; r++) b.n[r][f] = b.n[r][0];
    }
    gatherLightFour(b, sums);
  } else {
    for (int f = 0; f < b.count; f++) {
      double sum[3] = {0, 0, 0};
      const double n[3] = {b.n[0][f], b.n[1][f], b.n[2][f]};
      gatherLight(b.faces[f], n, sum);
      for (int c = 0; c < 3; c++) sums[c][f] = sum[c];
    }
  }
  for (int f = 0; f < b.count; f++) {
    const double sum[3] = {sums[0][f], sums[1][f], sums[2][f]};
    finishFace<D>(b.faces[f], sum);
  }
  b.count = 0;
}
#endif

// The rest of a face that faces the camera: the other corners, the screen
// edges and the key, then its light, environment and queuing (lit faces of
// the wide path wait in batch for three more). n: its turned normal.
template <const Drawer& D, bool OnDemand, typename Batch>
__attribute__((always_inline)) inline void queueFace(VEC_Face* face, ScreenVertex* c0, const double n[3],
                                                     const DrawFrame& frame, int32_t stamp,
                                                     [[maybe_unused]] Batch& batch) {
  constexpr bool transformEnv = D.env != 0;
  int32_t behindCount = c0->behind;
  int32_t edges = c0->outcode;
  float w = 0;
  if (!c0->behind) w = c0->invZ;
  ScreenVertex* c1 = face->corners[1];
  if constexpr (OnDemand) transform(c1, frame, stamp, transformEnv);
  behindCount += c1->behind;
  edges &= c1->outcode;
  if (!c1->behind) w = c1->invZ;
  ScreenVertex* c2 = face->corners[2];
  if constexpr (OnDemand) transform(c2, frame, stamp, transformEnv);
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

#if defined(__AVX2__)
  if constexpr (D.lights) {
    int k = batch.count++;
    batch.faces[k] = face;
    for (int r = 0; r < 3; r++) batch.n[r][k] = n[r];
    if (batch.count == 4) finishBatch<D>(batch);
    return;
  }
#endif
  double sum[3] = {0, 0, 0};
  if constexpr (D.lights) gatherLight(face, n, sum);
  finishFace<D>(face, sum);
}

#if defined(__AVX2__)
// The back-face test of four faces at once, one face per lane, with corner
// 0 transformed: the same operations as facing(). Returns the faces facing
// the camera as bits; n gets their turned normals by row.
inline int facingFour(const VEC_Face* f, const double* m, double n[3][4]) {
  __m128 x = _mm_loadu_ps(f[0].normal), y = _mm_loadu_ps(f[1].normal), z = _mm_loadu_ps(f[2].normal),
         w = _mm_loadu_ps(f[3].normal);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  __m128 cx = _mm_loadu_ps(&f[0].corners[0]->cx), cy = _mm_loadu_ps(&f[1].corners[0]->cx),
         cz = _mm_loadu_ps(&f[2].corners[0]->cx), cw = _mm_loadu_ps(&f[3].corners[0]->cx);
  _MM_TRANSPOSE4_PS(cx, cy, cz, cw);
  __m256d a = _mm256_cvtps_pd(x), b = _mm256_cvtps_pd(y), c = _mm256_cvtps_pd(z);
  __m256d r[3];
  for (int k = 0; k < 3; k++) {
    __m256d t = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(m[4 * k])),
                              _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(m[4 * k + 1])),
                                            _mm256_mul_pd(c, _mm256_set1_pd(m[4 * k + 2]))));
    r[k] = _mm256_cvtps_pd(_mm256_cvtpd_ps(t));
    _mm256_store_pd(n[k], r[k]);
  }
  __m256d d = _mm256_add_pd(_mm256_mul_pd(r[0], _mm256_cvtps_pd(cx)),
                            _mm256_add_pd(_mm256_mul_pd(r[1], _mm256_cvtps_pd(cy)), _mm256_mul_pd(r[2], _mm256_cvtps_pd(cz))));
  // Facing the camera: not d >= 0.
  return _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NGE_UQ));
}
#endif

// Culls, keys, lights and queues the faces of the mesh. OnDemand: corners
// are transformed as faces reach them, else all are done already.
template <const Drawer& D, bool OnDemand>
void queueFaces(VEC_Object* mesh, const DrawFrame& frame, int32_t stamp) {
  VEC_Face* faces = mesh->faces;
  int32_t i = 0;
#if defined(__AVX2__)
  LightBatch batch;
#else
  int batch = 0;
#endif
#if defined(__AVX2__)
  if constexpr (!OnDemand) {
    const double* m = frame.m;
    for (; i + 4 <= mesh->faceCount; i += 4) {
      alignas(32) double n[3][4];
      for (unsigned front = facingFour(&faces[i], m, n); front != 0; front &= front - 1) {
        int k = __builtin_ctz(front);
        VEC_Face* face = &faces[i + k];
        if (face->queuedEpoch == FQ_Epoch) continue;
        const double normal[3] = {n[0][k], n[1][k], n[2][k]};
        queueFace<D, false>(face, face->corners[0], normal, frame, stamp, batch);
      }
    }
  }
#endif
  for (; i < mesh->faceCount; i++) {
    VEC_Face* face = &faces[i];
    // A face can join the queue once per frame; a second call for the same
    // mesh would relink it and loop the draw pass.
    if (face->queuedEpoch == FQ_Epoch) continue;
    ScreenVertex* c0 = face->corners[0];
    if constexpr (OnDemand) transform(c0, frame, stamp, D.env != 0);

    // Back-face test on corner 0, before the other corners cost anything.
    alignas(32) double n[4];
    if (facing(face, c0, frame, n) >= 0) continue;
    queueFace<D, OnDemand>(face, c0, n, frame, stamp, batch);
  }
#if defined(__AVX2__)
  if (batch.count > 0) finishBatch<D>(batch);
#endif
}

template <const Drawer& D, int Row>
void drawMesh() {
  auto* mesh = reinterpret_cast<VEC_Object*>(CurrentEntry);
  if constexpr (D.glass) GlassFlag = 1;
  if constexpr (D.lights) takeLights();
  int32_t stamp = static_cast<int32_t>(++drawStamps[Row]);
  const DrawFrame frame = frameOf(&mesh->toCamera.m[0][0]);
  constexpr bool transformEnv = D.env != 0;

  // At the mesh's first call in a frame every vertex goes first, in one walk
  // along the array: the face walk then finds its corners done. A later call
  // leaves the corners of the faces queued before as they are, so it
  // transforms on demand.
  if (firstCallThisFrame(mesh)) {
    transformAll(mesh->vertices, mesh->vertexCount, frame, stamp, transformEnv);
    queueFaces<D, false>(mesh, frame, stamp);
  } else {
    queueFaces<D, true>(mesh, frame, stamp);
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
