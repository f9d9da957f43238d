// Named float-to-integer conversions. Every conversion in the renderer says
// its rounding; values outside the int32 range saturate instead of being
// undefined, and NaN becomes 0.
//
//   int32_t x = ceilToInt(edge.x);      // first pixel whose centre is inside
//   uint32_t z = ceilToUint(w * scale); // depth values wrap as unsigned
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vvz_detail {
inline int32_t saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int64_t saturate64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// To nearest, ties to even, for |v| below 2^51: adding and taking away
// 1.5 * 2^52 leaves no fraction bits, so the sum rounds in the working mode
// (round to nearest). Exact like nearbyint, without its call and its save of
// the floating-point environment, which the fillers' table loops cannot pay.
inline double roundHalfEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}
}  // namespace vvz_detail

// To nearest, ties to even (the working mode of the renderer).
inline int32_t roundNearest(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) return static_cast<int32_t>(vvz_detail::roundHalfEven(v));
  return vvz_detail::saturate(std::nearbyint(v));
}
// Toward zero.
inline int32_t truncate(double v) { return vvz_detail::saturate(std::trunc(v)); }
// Up, toward +infinity. Inside the int32 range a truncation and one
// correction give the same result as std::ceil in far fewer instructions
// (the rasterizer converts several values per row); outside it, and for
// NaN, the saturating path.
inline int32_t ceilToInt(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) [[likely]] {
    const int32_t t = static_cast<int32_t>(v);
    return t + (static_cast<double>(t) < v ? 1 : 0);
  }
  return vvz_detail::saturate(std::ceil(v));
}
// Down, toward -infinity.
inline int32_t floorToInt(double v) {
  if (v > -2147483647.0 && v < 2147483648.0) [[likely]] {
    const int32_t t = static_cast<int32_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
  }
  return vvz_detail::saturate(std::floor(v));
}

// The same roundings into 32-bit unsigned arithmetic that wraps (depth
// values, 16.16 walks): the value is taken modulo 2^32 as the FPU's 64-bit
// integer store followed by keeping the low word would give.
inline uint32_t roundNearestU32(double v) {
  if (v > -2251799813685248.0 && v < 2251799813685248.0) {
    return static_cast<uint32_t>(static_cast<int64_t>(vvz_detail::roundHalfEven(v)));
  }
  return static_cast<uint32_t>(vvz_detail::saturate64(std::nearbyint(v)));
}
inline uint32_t truncateU32(double v) { return static_cast<uint32_t>(vvz_detail::saturate64(std::trunc(v))); }
inline uint32_t ceilToU32(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) [[likely]]
    return static_cast<uint32_t>(ceilToInt(v));
  return static_cast<uint32_t>(vvz_detail::saturate64(std::ceil(v)));
}
inline uint32_t floorToU32(double v) { return static_cast<uint32_t>(vvz_detail::saturate64(std::floor(v))); }

#if defined(__SSE2__)
// ceilToInt of both lanes of v at once, into lanes 0 and 1 (the rasterizer
// converts u and v, or two rows, as a pair); lanes outside the int32 range
// go through ceilToInt itself.
inline __m128i ceilToIntPair(__m128d v) {
  const __m128d inside =
      _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483647.0)));
  if (_mm_movemask_pd(inside) != 3) [[unlikely]]
    return _mm_setr_epi32(ceilToInt(_mm_cvtsd_f64(v)), ceilToInt(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v))), 0, 0);
#if defined(__SSE4_1__)
  // In range the rounded value converts exactly.
  return _mm_cvttpd_epi32(_mm_ceil_pd(v));
#else
  const __m128i t = _mm_cvttpd_epi32(v);
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(t), v)), _MM_SHUFFLE(3, 3, 2, 0));
  return _mm_sub_epi32(t, up);
#endif
}
// ceilToU32 of both lanes (depth values): outside the int32 range each lane
// wraps as ceilToU32 does.
inline __m128i ceilToU32Pair(__m128d v) {
  const __m128d inside =
      _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483647.0)));
  if (_mm_movemask_pd(inside) != 3) [[unlikely]]
    return _mm_setr_epi32(int32_t(ceilToU32(_mm_cvtsd_f64(v))),
                          int32_t(ceilToU32(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)))), 0, 0);
  return ceilToIntPair(v);
}
inline void ceilToInt2(__m128d v, int32_t& low, int32_t& high) {
  const __m128i t = ceilToIntPair(v);
  low = _mm_cvtsi128_si32(t);
  high = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 1));
}
// ceilToInt of four floats at once. A float's truncation converts back to
// float exactly, so the comparison needs no double.
inline __m128i ceilToInt4(__m128 v) {
  const __m128 inside =
      _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-2147483648.0f)), _mm_cmplt_ps(v, _mm_set1_ps(2147483648.0f)));
  if (_mm_movemask_ps(inside) != 15) [[unlikely]] {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return _mm_setr_epi32(ceilToInt(f[0]), ceilToInt(f[1]), ceilToInt(f[2]), ceilToInt(f[3]));
  }
#if defined(__SSE4_1__)
  return _mm_cvttps_epi32(_mm_ceil_ps(v));
#else
  const __m128i t = _mm_cvttps_epi32(v);
  return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), v)));
#endif
}
#endif

#if defined(__AVX__)
// The same for four doubles (four rows of the rasterizer side by side) and
// for eight floats.
inline __m128i ceilToIntQuad(__m256d v) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(-2147483648.0), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(2147483647.0), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inside) != 15) [[unlikely]] {
    alignas(32) double d[4];
    _mm256_store_pd(d, v);
    return _mm_setr_epi32(ceilToInt(d[0]), ceilToInt(d[1]), ceilToInt(d[2]), ceilToInt(d[3]));
  }
  return _mm256_cvttpd_epi32(_mm256_ceil_pd(v));
}
inline __m128i ceilToU32Quad(__m256d v) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(-2147483648.0), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(2147483647.0), _CMP_LT_OQ));
  if (_mm256_movemask_pd(inside) != 15) [[unlikely]] {
    alignas(32) double d[4];
    _mm256_store_pd(d, v);
    return _mm_setr_epi32(int32_t(ceilToU32(d[0])), int32_t(ceilToU32(d[1])), int32_t(ceilToU32(d[2])),
                          int32_t(ceilToU32(d[3])));
  }
  return _mm256_cvttpd_epi32(_mm256_ceil_pd(v));
}
inline __m256i ceilToInt8(__m256 v) {
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-2147483648.0f), _CMP_GT_OQ),
                                      _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 255) [[unlikely]] {
    alignas(32) float f[8];
    alignas(32) int32_t t[8];
    _mm256_store_ps(f, v);
    for (int k = 0; k < 8; k++) t[k] = ceilToInt(f[k]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
  }
  return _mm256_cvttps_epi32(_mm256_ceil_ps(v));
}
#endif
