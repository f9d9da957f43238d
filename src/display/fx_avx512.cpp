// The fades' and the fog's table passes with AVX-512, sixteen pixels at a
// time; compiled with AVX-512 flags of its own and called only where the
// processor has them. A 256-entry table sits in four registers and is read with byte
// permutes; the fog reads the row of its amount that way where a block has
// one amount, and gathers its entries where the amounts differ.

#include "display/fx_avx512.h"

// GCC's own AVX-512 shift and gather wrappers start from a deliberately
// undefined register and are reported as "maybe uninitialized" once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

// Bytes 0, 1 and 2 of every pixel: blue, green, red.
constexpr __mmask64 kBlueBytes = 0x1111111111111111ull;
constexpr __mmask64 kGreenBytes = kBlueBytes << 1;
constexpr __mmask64 kRedBytes = kBlueBytes << 2;

struct Table {
  __m512i q0, q1, q2, q3;  // entries 0-63, 64-127, 128-191, 192-255
  explicit Table(const uint8_t* t)
      : q0(_mm512_loadu_si512(t)),
        q1(_mm512_loadu_si512(t + 64)),
        q2(_mm512_loadu_si512(t + 128)),
        q3(_mm512_loadu_si512(t + 192)) {}
  // Every byte of v looked up; the top bit of each byte picks the upper half.
  __m512i lookup(__m512i v, __mmask64 upper) const {
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(q0, v, q1), _mm512_permutex2var_epi8(q2, v, q3));
  }
};

// Sixteen pixels (or fewer at the end, by mask) through the three tables.
inline __m512i applyToBlock(__m512i v, const Table& blue, const Table& green, const Table& red) {
  const __mmask64 upper = _mm512_movepi8_mask(v);
  v = _mm512_mask_blend_epi8(kBlueBytes, v, blue.lookup(v, upper));
  v = _mm512_mask_blend_epi8(kGreenBytes, v, green.lookup(v, upper));
  return _mm512_mask_blend_epi8(kRedBytes, v, red.lookup(v, upper));
}

}  // namespace

void fx_avx512::applyTables(uint32_t* frame, std::size_t count, const fx_detail::ChannelTables& t) {
  const Table blue(t.blue), green(t.green), red(t.red);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(frame + i);
    _mm512_storeu_si512(frame + i, applyToBlock(v, blue, green, red));
  }
  if (i < count) {
    const __mmask16 tail = static_cast<__mmask16>((1u << (count - i)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi32(tail, frame + i);
    _mm512_mask_storeu_epi32(frame + i, tail, applyToBlock(v, blue, green, red));
  }
}

namespace {

// Fog amount 0 beyond the limit, else 31 - (d >> shift).
inline __m512i fogAmounts(__m512i d, __m512i limit, __m128i shift) {
  const __m512i a = _mm512_sub_epi32(_mm512_set1_epi32(31), _mm512_srl_epi32(d, shift));
  return _mm512_maskz_mov_epi32(_mm512_cmple_epu32_mask(d, limit), a);
}

// Sixteen pixels of one fog amount: the amount's row of each table is an
// ordinary 256-entry table. Depths change slowly over a frame, so most
// blocks take this way.
inline __m512i fogBlockOneAmount(__m512i v, const fx_detail::FogTables& t, uint32_t a) {
  return applyToBlock(v, Table(t.blue[a]), Table(t.green[a]), Table(t.red[a]));
}

// Sixteen pixels of mixed amounts. The gathers read four bytes at each
// entry; the low one is the entry.
inline __m512i fogBlockGathered(__m512i v, __m512i a, const uint8_t* tables) {
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512i row = _mm512_slli_epi32(a, 8);
  const __m512i b = _mm512_add_epi32(row, _mm512_and_si512(v, byte));
  const __m512i g = _mm512_add_epi32(_mm512_add_epi32(row, _mm512_set1_epi32(32 * 256)),
                                     _mm512_and_si512(_mm512_srli_epi32(v, 8), byte));
  const __m512i r = _mm512_add_epi32(_mm512_add_epi32(row, _mm512_set1_epi32(64 * 256)),
                                     _mm512_and_si512(_mm512_srli_epi32(v, 16), byte));
  const __m512i fb = _mm512_and_si512(_mm512_i32gather_epi32(b, tables, 1), byte);
  const __m512i fg = _mm512_slli_epi32(_mm512_and_si512(_mm512_i32gather_epi32(g, tables, 1), byte), 8);
  const __m512i fr = _mm512_slli_epi32(_mm512_and_si512(_mm512_i32gather_epi32(r, tables, 1), byte), 16);
  const __m512i top = _mm512_and_si512(v, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
  // top | fr | fg | fb, in two three-way ORs.
  return _mm512_ternarylogic_epi32(_mm512_ternarylogic_epi32(top, fr, fg, 0xFE), fb, fb, 0xFC);
}

inline __m512i fogBlock(__m512i v, __m512i d, const fx_detail::FogTables& t, __m512i limit, __m128i shift) {
  const __m512i a = fogAmounts(d, limit, shift);
  const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(a)));
  if (_mm512_cmpneq_epi32_mask(a, _mm512_set1_epi32(static_cast<int>(first))) == 0) {
    return fogBlockOneAmount(v, t, first);
  }
  return fogBlockGathered(v, a, t.blue[0]);
}

}  // namespace

void fx_avx512::applyFog(uint32_t* frame, const uint32_t* depth, std::size_t count, const fx_detail::FogTables& t,
                         int32_t shift) {
  static_assert(offsetof(fx_detail::FogTables, green) == 32 * 256 && offsetof(fx_detail::FogTables, red) == 64 * 256);
  const __m512i limit = _mm512_set1_epi32(static_cast<int>(31u << shift));
  const __m128i count64 = _mm_cvtsi32_si128(shift);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(frame + i);
    const __m512i d = _mm512_loadu_si512(depth + i);
    _mm512_storeu_si512(frame + i, fogBlock(v, d, t, limit, count64));
  }
  if (i < count) {
    const __mmask16 tail = static_cast<__mmask16>((1u << (count - i)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi32(tail, frame + i);
    // The lanes past the end take the first lane's depth, so that a tail of
    // one amount stays one amount.
    const __m512i d = _mm512_mask_loadu_epi32(_mm512_set1_epi32(static_cast<int>(depth[i])), tail, depth + i);
    _mm512_mask_storeu_epi32(frame + i, tail, fogBlock(v, d, t, limit, count64));
  }
}

namespace {

// Thirty-two 5-6-5 pixels of one fog amount, each channel looked up in the
// amount's row by a word permute.
inline __m512i fog16OneAmount(__m512i p, const fx_detail::Fog16Tables& t, uint32_t a) {
  const __m512i red = _mm512_permutexvar_epi16(_mm512_srli_epi16(p, 11), _mm512_load_si512(t.red[a]));
  const __m512i green = _mm512_permutex2var_epi16(_mm512_load_si512(t.green[a]),
                                                  _mm512_and_si512(_mm512_srli_epi16(p, 5), _mm512_set1_epi16(63)),
                                                  _mm512_load_si512(t.green[a] + 32));
  const __m512i blue =
      _mm512_permutexvar_epi16(_mm512_and_si512(p, _mm512_set1_epi16(31)), _mm512_load_si512(t.blue[a]));
  return _mm512_ternarylogic_epi32(red, green, blue, 0xFE);
}

}  // namespace

void fx_avx512::applyFog16(unsigned char* frame, const uint32_t* depth, std::size_t count,
                           const fx_detail::Fog16Tables& t, int32_t shift) {
  const __m512i limit = _mm512_set1_epi32(static_cast<int>(31u << shift));
  const __m128i count64 = _mm_cvtsi32_si128(shift);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i a0 = fogAmounts(_mm512_loadu_si512(depth + i), limit, count64);
    const __m512i a1 = fogAmounts(_mm512_loadu_si512(depth + i + 16), limit, count64);
    const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(a0)));
    const __m512i firstAll = _mm512_set1_epi32(static_cast<int>(first));
    if ((_mm512_cmpneq_epi32_mask(a0, firstAll) | _mm512_cmpneq_epi32_mask(a1, firstAll)) == 0) {
      _mm512_storeu_si512(frame + i * 2, fog16OneAmount(_mm512_loadu_si512(frame + i * 2), t, first));
    } else {
      fx_detail::applyFog16Plain(frame + i * 2, depth + i, 32, t, shift);
    }
  }
  fx_detail::applyFog16Plain(frame + i * 2, depth + i, count - i, t, shift);
}
