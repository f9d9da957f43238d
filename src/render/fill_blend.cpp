// The blended filler kinds, which read the screen and write no depth:
// TintBlend, BlendTexture and AddTexture. Called through CommandTable rows 34,
// 38 and 39.

#include "render/fill.h"

using namespace rnd_detail;

namespace {

// Moves each screen channel toward the lit material colour through its table.
struct TintOp {
  uint32_t* frame;
  uint32_t* depth;
  const uint8_t (*table)[256];
  void run(const PixelRun& r) {
    uint32_t* fb = frame + r.p;
    uint32_t* db = depth + r.p;
    uint32_t z = r.z;
    for (int32_t i = 0; i < r.count; i++) {
      if (z > db[i]) {
        const uint32_t s = fb[i];
        fb[i] = (s & 0xFF000000u) | packRGB(table[0][(s >> 16) & 255], table[1][(s >> 8) & 255], table[2][s & 255]);
      }
      z += r.dz;
    }
  }
};

// Screen and texel scaled by their factors in the blend scale form and
// summed. The two rounded factors can add up to one step above full scale
// (255 + 255 at t = 0.5 gives 256), so each channel saturates at 255 rather
// than carrying into the next. The vector loop computes the scale with the
// high half of 16-bit products.
struct BlendPixel {
  static constexpr bool kReadsScreen = true;
  int32_t screenScale;    // the same for all three channels
  int32_t texelScale[3];  // red, green, blue
#if RND_VECTOR_PIXELS
  __m128i screenFactor, texelFactor;  // per 16-bit lane: blue, green, red, byte 3 (0)
#endif
  uint32_t operator()(uint32_t s, uint32_t t) const {
    const uint32_t r =
        std::min<uint32_t>(255, scaleByte((s >> 16) & 255, screenScale) + scaleByte((t >> 16) & 255, texelScale[0]));
    const uint32_t g =
        std::min<uint32_t>(255, scaleByte((s >> 8) & 255, screenScale) + scaleByte((t >> 8) & 255, texelScale[1]));
    const uint32_t b = std::min<uint32_t>(255, scaleByte(s & 255, screenScale) + scaleByte(t & 255, texelScale[2]));
    return packRGB(r, g, b);
  }
#if RND_VECTOR_PIXELS
  // Low: only pixels 0 and 1 are wanted.
  template <bool Low = false>
  __m128i vec(__m128i s, __m128i t) const {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    auto scaled = [&](__m128i bytes16, __m128i factor) { return _mm_mulhi_epu16(_mm_add_epi16(bytes16, one), factor); };
    const __m128i lo = _mm_add_epi16(scaled(_mm_unpacklo_epi8(s, zero), screenFactor),
                                     scaled(_mm_unpacklo_epi8(t, zero), texelFactor));
    if constexpr (Low) return _mm_packus_epi16(lo, lo);
    const __m128i hi = _mm_add_epi16(scaled(_mm_unpackhi_epi8(s, zero), screenFactor),
                                     scaled(_mm_unpackhi_epi8(t, zero), texelFactor));
    return _mm_packus_epi16(lo, hi);  // saturates each channel at 255
  }
#endif
#if RND_WIDE_PIXELS
  __m256i vec8(__m256i s, __m256i t) const {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    const __m256i sf = _mm256_broadcastsi128_si256(screenFactor), tf = _mm256_broadcastsi128_si256(texelFactor);
    auto scaled = [&](__m256i bytes16, __m256i factor) {
      return _mm256_mulhi_epu16(_mm256_add_epi16(bytes16, one), factor);
    };
    const __m256i lo =
        _mm256_add_epi16(scaled(_mm256_unpacklo_epi8(s, zero), sf), scaled(_mm256_unpacklo_epi8(t, zero), tf));
    const __m256i hi =
        _mm256_add_epi16(scaled(_mm256_unpackhi_epi8(s, zero), sf), scaled(_mm256_unpackhi_epi8(t, zero), tf));
    return _mm256_packus_epi16(lo, hi);
  }
#endif
};

// The texel in the light step form added to the screen with saturation;
// byte 3 stays.
struct AddPixel {
  static constexpr bool kReadsScreen = true;
  int32_t step[3];  // red, green, blue
#if RND_VECTOR_PIXELS
  __m128i steps;
#endif
  uint32_t operator()(uint32_t s, uint32_t t) const {
    const uint32_t r = std::min<uint32_t>(255, ((s >> 16) & 255) + stepLight((t >> 16) & 255, step[0]));
    const uint32_t g = std::min<uint32_t>(255, ((s >> 8) & 255) + stepLight((t >> 8) & 255, step[1]));
    const uint32_t b = std::min<uint32_t>(255, (s & 255) + stepLight(t & 255, step[2]));
    return (s & 0xFF000000u) | packRGB(r, g, b);
  }
#if RND_VECTOR_PIXELS
  // Low: only pixels 0 and 1 are wanted.
  template <bool Low = false>
  __m128i vec(__m128i s, __m128i t) const {
    return _mm_adds_epu8(s, stepLight4<Low>(t, steps));
  }
#endif
#if RND_WIDE_PIXELS
  __m256i vec8(__m256i s, __m256i t) const { return _mm256_adds_epu8(s, stepLight8(t, steps)); }
#endif
};

using BlendOp = TexturedOp<true, false, BlendPixel>;
using AddOp = TexturedOp<true, false, AddPixel>;

struct TintState {
  RasterTarget target;
  ClipWorkspace clip;
  uint8_t table[3][256];
} tintState;

struct BlendState {
  RasterTarget target;
  ClipWorkspace clip;
} blendState;

struct AddState {
  RasterTarget target;
  ClipWorkspace clip;
} addState;

inline const VEC_Face* currentFace() { return reinterpret_cast<const VEC_Face*>(CurrentFace); }

}  // namespace

namespace rnd_detail {

void setupTintBlend() { RND_TakeTarget(&tintState.target); }
void setupBlendTexture() { RND_TakeTarget(&blendState.target); }
void setupAddTexture() { RND_TakeTarget(&addState.target); }

}  // namespace rnd_detail

void RND_TintBlend() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(tintState.target) || face->material == nullptr) return;
  const VEC_Material* m = face->material;
  const double t = transparencyOf(m);
  for (int c = 0; c < 3; c++) {
    const double v = std::min(litValue(m, face->shade[c]), 1.0);
    // The target colour stays a float: the table rounds only its result.
    const float k = static_cast<float>(v * colourOf(m, c) * 255.0);
    for (int i = 0; i < 256; i++)
      tintState.table[c][i] = uint8_t(std::clamp(roundNearest((double(i) - k) * t + k), 0, 255));
  }
  TintOp op{tintState.target.frame, tintState.target.depth, tintState.table};
  const uint32_t bias = TheCanvas.depthBias;
  drawFace(face, tintState.clip, [&](ScreenVertex* const* corners, const float* uv) {
    RND_Raster<Mapping::Flat>(tintState.target, corners, uv, bias, op);
  });
}

void RND_BlendTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(blendState.target) || !hasTexture(face->material)) return;
  const VEC_Material* m = face->material;
  const double t = transparencyOf(m);
  const int32_t a = roundNearest(t * 65535.0);
  int32_t b[3];
  for (int c = 0; c < 3; c++) {
    const double k = std::min(litValue(m, face->shade[c]), 1.0);
    b[c] = roundNearest(k * (1.0 - t) * 65535.0);
  }
  // Scaled from c + 1: with t = 1 the screen scale is the identity.
  BlendPixel pixel;
  pixel.screenScale = a;
  for (int c = 0; c < 3; c++) pixel.texelScale[c] = b[c];
#if RND_VECTOR_PIXELS
  pixel.screenFactor = channelSteps(a, a, a);
  pixel.texelFactor = channelSteps(b[0], b[1], b[2]);
#endif
  BlendOp op{blendState.target.frame, blendState.target.depth, m->texels, m->textureWidth, m->textureHeight, pixel,
             pixelsOf(blendState.target)};
  const uint32_t bias = TheCanvas.depthBias;
  drawFace(face, blendState.clip, [&](ScreenVertex* const* corners, const float* uv) {
    RND_Raster<Mapping::Perspective>(blendState.target, corners, uv, bias, op);
  });
}

void RND_AddTexture() {
  const VEC_Face* face = currentFace();
  if (face == nullptr || RND_TargetMissing(addState.target) || !hasTexture(face->material)) return;
  const VEC_Material* m = face->material;
  const double f = 1.0 - transparencyOf(m);
  int32_t steps[3];
  for (int c = 0; c < 3; c++) {
    // The drawers store the lit value itself in shade.
    double a = double(face->shade[c]) * 256.0;
    if (!(a > 0.0)) a = 0.0;
    if (a >= 256.0) a = 256.0;
    steps[c] = roundNearest(a * f);
  }
  AddPixel pixel;
  for (int c = 0; c < 3; c++) pixel.step[c] = steps[c];
#if RND_VECTOR_PIXELS
  pixel.steps = channelSteps(steps[0], steps[1], steps[2]);
#endif
  AddOp op{addState.target.frame, addState.target.depth, m->texels, m->textureWidth, m->textureHeight, pixel,
             pixelsOf(addState.target)};
  const uint32_t bias = TheCanvas.depthBias;
  drawFace(face, addState.clip, [&](ScreenVertex* const* corners, const float* uv) {
    RND_Raster<Mapping::Perspective>(addState.target, corners, uv, bias, op);
  });
}
