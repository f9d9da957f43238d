// The object drawers' AVX2 form: the matrix by columns with one lane per
// row, every vertex of a mesh transformed four at a time, the back-face test
// and the light of four faces at once, one face per lane; the same operations
// in the same order as the plain form (drawers.cpp), lane by lane. Compiled
// with AVX2; the AVX2 and AVX-512 paths draw with it.

#include <immintrin.h>

#include "render/drawer_walk.h"

namespace {

using namespace rnd_detail;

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
    v->outcode =
        _mm_movemask_ps(_mm_cmplt_ps(_mm_blend_ps(twice, f.bounds, 0b1010), _mm_blend_ps(f.bounds, twice, 0b1010)));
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
    return _mm256_add_pd(
        _mm256_mul_pd(a, _mm256_set1_pd(m[4 * r])),
        _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(m[4 * r + 1])), _mm256_mul_pd(c, _mm256_set1_pd(m[4 * r + 2]))));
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
    __m128i code =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(sx, xMin)), _mm_set1_epi32(1)),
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
      const __m256d v0 = _mm256_set1_pd(t.vector[0]), v1 = _mm256_set1_pd(t.vector[1]),
                    v2 = _mm256_set1_pd(t.vector[2]);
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
          __m256d cosA = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(l0, _mm256_set1_pd(t.axis[0])),
                                                                   _mm256_mul_pd(l1, _mm256_set1_pd(t.axis[1]))),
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
    __m256d t = _mm256_add_pd(
        _mm256_mul_pd(a, _mm256_set1_pd(m[4 * k])),
        _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(m[4 * k + 1])), _mm256_mul_pd(c, _mm256_set1_pd(m[4 * k + 2]))));
    r[k] = _mm256_cvtps_pd(_mm256_cvtpd_ps(t));
    _mm256_store_pd(n[k], r[k]);
  }
  __m256d d =
      _mm256_add_pd(_mm256_mul_pd(r[0], _mm256_cvtps_pd(cx)),
                    _mm256_add_pd(_mm256_mul_pd(r[1], _mm256_cvtps_pd(cy)), _mm256_mul_pd(r[2], _mm256_cvtps_pd(cz))));
  // Facing the camera: not d >= 0.
  return _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NGE_UQ));
}

struct Avx2Form {
  using Frame = DrawFrame;
  static Frame frameOf(const float* m) { return ::frameOf(m); }
  static void transform(ScreenVertex* v, const Frame& f, int32_t stamp, bool env) { ::transform(v, f, stamp, env); }
  static void transformAll(ScreenVertex* v, int32_t count, const Frame& f, int32_t stamp, bool env) {
    ::transformAll(v, count, f, stamp, env);
  }
  static double facing(const VEC_Face* face, const ScreenVertex* c0, const Frame& f, double n[4]) {
    return ::facing(face, c0, f, n);
  }

  // Lit faces wait in the batch for three more.
  using Batch = LightBatch;
  template <const Drawer& D>
  static bool batch(Batch& b, VEC_Face* face, const double n[3]) {
    const int k = b.count++;
    b.faces[k] = face;
    for (int r = 0; r < 3; r++) b.n[r][k] = n[r];
    if (b.count == 4) finishBatch<D>(b);
    return true;
  }
  template <const Drawer& D>
  static void flush(Batch& b) {
    if (b.count > 0) finishBatch<D>(b);
  }

  // The faces four at a time while four remain; returns how many it took.
  template <const Drawer& D>
  static int32_t frontFaces(VEC_Object* mesh, const Frame& frame, int32_t stamp, Batch& b) {
    VEC_Face* faces = mesh->faces;
    int32_t i = 0;
    for (; i + 4 <= mesh->faceCount; i += 4) {
      alignas(32) double n[3][4];
      for (unsigned front = facingFour(&faces[i], frame.m, n); front != 0; front &= front - 1) {
        const int k = __builtin_ctz(front);
        VEC_Face* face = &faces[i + k];
        if (face->queuedEpoch == FQ_Epoch) continue;
        const double normal[3] = {n[0][k], n[1][k], n[2][k]};
        queueFace<Avx2Form, D, false>(face, face->corners[0], normal, frame, stamp, b);
      }
    }
    return i;
  }
};

}  // namespace

extern const DrawerTable kAvx2Drawers = drawerTable<Avx2Form>();
