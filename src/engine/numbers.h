// Named float-to-integer conversions. Every conversion in the renderer says
// its rounding; values outside the int32 range saturate instead of being
// undefined, and NaN becomes 0.
//
//   int32_t x = ceilToInt(edge.x);      // first pixel whose centre is inside
//   uint32_t z = ceilToUint(w * scale); // depth values wrap as unsigned
#pragma once

#include <cmath>
#include <cstdint>

// Always inlined: the renderer's instruction-set files compile these with
// their own target flags, and no out-of-line copy made in one of them may
// serve the others.
#define VVZ_INLINE [[gnu::always_inline]] inline

namespace vvz_detail {
VVZ_INLINE int32_t saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
VVZ_INLINE int64_t saturate64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// To nearest, ties to even, for |v| below 2^51: adding and taking away
// 1.5 * 2^52 leaves no fraction bits, so the sum rounds in the working mode
// (round to nearest). Exact like nearbyint, without its call and its save of
// the floating-point environment, which the fillers' table loops cannot pay.
VVZ_INLINE double roundHalfEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}
}  // namespace vvz_detail

// To nearest, ties to even (the working mode of the renderer).
VVZ_INLINE int32_t roundNearest(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) return static_cast<int32_t>(vvz_detail::roundHalfEven(v));
  return vvz_detail::saturate(std::nearbyint(v));
}
// Toward zero.
VVZ_INLINE int32_t truncate(double v) { return vvz_detail::saturate(std::trunc(v)); }
// Up, toward +infinity. Inside the int32 range a truncation and one
// correction give the same result as std::ceil in far fewer instructions
// (the rasterizer converts several values per row); outside it, and for
// NaN, the saturating path.
VVZ_INLINE int32_t ceilToInt(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) [[likely]] {
    const int32_t t = static_cast<int32_t>(v);
    return t + (static_cast<double>(t) < v ? 1 : 0);
  }
  return vvz_detail::saturate(std::ceil(v));
}
// Down, toward -infinity.
VVZ_INLINE int32_t floorToInt(double v) {
  if (v > -2147483647.0 && v < 2147483648.0) [[likely]] {
    const int32_t t = static_cast<int32_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
  }
  return vvz_detail::saturate(std::floor(v));
}

// The same roundings into 32-bit unsigned arithmetic that wraps (depth
// values, 16.16 walks): the value is taken modulo 2^32 as the FPU's 64-bit
// integer store followed by keeping the low word would give.
VVZ_INLINE uint32_t roundNearestU32(double v) {
  if (v > -2251799813685248.0 && v < 2251799813685248.0) {
    return static_cast<uint32_t>(static_cast<int64_t>(vvz_detail::roundHalfEven(v)));
  }
  return static_cast<uint32_t>(vvz_detail::saturate64(std::nearbyint(v)));
}
VVZ_INLINE uint32_t truncateU32(double v) { return static_cast<uint32_t>(vvz_detail::saturate64(std::trunc(v))); }
VVZ_INLINE uint32_t ceilToU32(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) [[likely]]
    return static_cast<uint32_t>(ceilToInt(v));
  return static_cast<uint32_t>(vvz_detail::saturate64(std::ceil(v)));
}
VVZ_INLINE uint32_t floorToU32(double v) { return static_cast<uint32_t>(vvz_detail::saturate64(std::floor(v))); }

// Sine, cosine and their inverses of single-precision angles and values,
// worked in double and rounded once to single, as the FPU's extended
// results were when stored. The single-precision library functions differ in
// their last bit between maths libraries (glibc and the browser's) for about
// one argument in fifty, which moves pixels; the double ones agree, so the
// rounded results are the same everywhere the engine runs.
inline float sinSingle(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float cosSingle(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float atanSingle(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
inline float acosSingle(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
