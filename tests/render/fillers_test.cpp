// The nine filler kinds: their tables and pixels on the worked cases, their
// depth tests on equal depth values, Glass's displacement, and the faces
// they skip.

#include <string>
#include <vector>

#include "engine/commands.h"
#include "render/raster_fixture.h"

namespace {

constexpr uint32_t kFaceDepth = 8388608;  // ceil(0.5 * (2^24 - 1)): every face here has invZ 0.5

class FillerTest : public vvz::RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    useCanvas(8, 8);
    texel.assign(1, 0);
  }
  // Screen and depth before the face.
  void screen(uint32_t colour, uint32_t z = 0) {
    std::fill(frame.begin(), frame.end(), colour);
    std::fill(depth.begin(), depth.end(), z);
  }
  // A face over the whole 8 x 8 screen with a one-texel texture.
  VEC_Face& cover(float shade = 1.0f, float transparency = 0.0f) {
    VEC_Material* m = material(1, 1, texel);
    m->transparency = transparency;
    VEC_Face& f = face(vertex(-1, -1, 0.5f), vertex(30, -1, 0.5f), vertex(-1, 30, 0.5f), m, shade);
    return f;
  }
  // Draws kind over a screen of one colour and returns the pixel at (3, 3).
  uint32_t drawOn(int kind, VEC_Face& f, uint32_t colour, uint32_t z = 0) {
    screen(colour, z);
    draw(kind, f);
    return pixel(3, 3);
  }
  std::vector<uint32_t> texel;
};

struct LitCase {
  const char* name;
  float light;
  uint32_t texel;
  uint32_t want;  // over a screen of 0x11000000
};

class LitTextureCases : public FillerTest, public ::testing::WithParamInterface<LitCase> {};

TEST_P(LitTextureCases, TablesAndShortcuts) {
  const LitCase& c = GetParam();
  texel[0] = c.texel;
  VEC_Face& f = cover(c.light);
  EXPECT_EQ(drawOn(3, f, 0x11000000), c.want);
  EXPECT_EQ(depthAt(3, 3), kFaceDepth);  // every path writes depth
}

INSTANTIATE_TEST_SUITE_P(Lights, LitTextureCases,
                         ::testing::Values(
                             // a = 254.745, step 255: the tables map 255 to 254; byte 3 stays the screen's.
                             LitCase{"AlmostFull", 0.999f, 0xABFFFFFF, 0x11FEFEFE},
                             // Full light copies the whole texel.
                             LitCase{"Full", 1.0f, 0xABFFFFFF, 0xABFFFFFF},
                             LitCase{"AboveFull", 3.0f, 0xAB123456, 0xAB123456},
                             // a = 0.4845, step 0: black through the flat filler, byte 3 cleared.
                             LitCase{"StepZero", 0.0019f, 0xABFFFFFF, 0x00000000},
                             // a = 0.51, step 1: 0 ... 192 give 0, 193 ... 255 give 1.
                             LitCase{"StepOne", 0.002f, 0xABC0C1FF, 0x11000101}),
                         [](const ::testing::TestParamInfo<LitCase>& info) { return info.param.name; });

TEST_F(FillerTest, AffineLitTextureHasNoFullLightShortcut) {
  texel[0] = 0xABFFFF80;
  VEC_Face& f = cover(1.0f);  // step 256: the identity table
  EXPECT_EQ(drawOn(6, f, 0x11000000), 0x11FFFF80u);
  VEC_Face& dark = cover(0.001f);  // a = 0.256, step 0: black
  EXPECT_EQ(drawOn(6, dark, 0x11000000), 0u);
  EXPECT_EQ(depthAt(3, 3), kFaceDepth);
  VEC_Face& half = cover(0.5f);  // step 128: 0x80 -> (63 + 128 * 128) >> 8 = 64
  EXPECT_EQ(drawOn(6, half, 0x11000000), 0x117F7F40u);
}

TEST_F(FillerTest, FlatColourFromLightAndMaterial) {
  VEC_Face& f = cover(2.0f);  // light capped at 1
  f.material->colour[0] = 1.0f;
  f.material->colour[1] = 0.5f;   // 127.5 rounds to even: 128
  f.material->colour[2] = 0.25f;  // 63.75: 64
  EXPECT_EQ(drawOn(2, f, 0x11000000), 0x00FF8040u);
  EXPECT_EQ(depthAt(3, 3), kFaceDepth);
}

TEST_F(FillerTest, TintBlendMovesTheScreenTowardTheLitColour) {
  VEC_Face& opaque = cover(1.0f, 0.0f);
  opaque.material->colour[0] = 0.2f;
  opaque.material->colour[1] = 0.4f;
  opaque.material->colour[2] = 0.6f;
  EXPECT_EQ(drawOn(4, opaque, 0x11FFFFFF), 0x11336699u);  // t = 0 paints the lit colour
  EXPECT_EQ(depthAt(3, 3), 0u);                           // and writes no depth
  VEC_Face& clear = cover(1.0f, 1.0f);
  EXPECT_EQ(drawOn(4, clear, 0x11ABCDEF), 0x11ABCDEFu);  // t = 1 leaves the screen
  VEC_Face& half = cover(1.0f, 0.5f);
  half.material->colour[1] = half.material->colour[2] = 0.0f;
  // Red: (200 - 255) * 0.5 + 255 = 227.5, to even 228; green and blue halve: 50.
  EXPECT_EQ(drawOn(4, half, 0x00C86464), 0x00E43232u);
}

TEST_F(FillerTest, BlendTextureMixesByTransparency) {
  texel[0] = 0xFFC8C8C8;  // 200 in every channel
  VEC_Face& f = cover(1.0f, 0.5f);
  EXPECT_EQ(drawOn(8, f, 0xEE646464), 0x00969696u);  // 50 + 100 = 150, byte 3 cleared
  EXPECT_EQ(depthAt(3, 3), 0u);
  // White on white at t = 0.5: 128 + 128 saturates at 255 instead of carrying.
  texel[0] = 0x00FFFFFF;
  EXPECT_EQ(drawOn(8, f, 0x00FFFFFF), 0x00FFFFFFu);
  VEC_Face& clear = cover(1.0f, 1.0f);  // t = 1: the screen as it was
  EXPECT_EQ(drawOn(8, clear, 0x00123456), 0x00123456u);
}

TEST_F(FillerTest, AddTextureSaturates) {
  texel[0] = 0x000A0A0A;
  VEC_Face& f = cover(1.0f);
  EXPECT_EQ(drawOn(9, f, 0x77FA6400), 0x77FF6E0Au);  // 250 + 10 = 255, not 4; byte 3 stays
  EXPECT_EQ(depthAt(3, 3), 0u);
  texel[0] = 0x00C8C8C8;
  VEC_Face& half = cover(0.5f);  // step 128: (63 + 200 * 128) >> 8 = 100
  EXPECT_EQ(drawOn(9, half, 0), 0x00646464u);
  VEC_Face& faded = cover(1.0f, 0.75f);  // step 256 * 0.25 = 64: (63 + 200 * 64) >> 8 = 50
  EXPECT_EQ(drawOn(9, faded, 0), 0x00323232u);
}

// Negative light sums count as no light in every lit kind: the tables would
// otherwise wrap and turn black bright.
TEST_F(FillerTest, NegativeLightIsNoLight) {
  texel[0] = 0x00C8C8C8;
  for (int kind : {2, 3, 4, 6, 8, 9}) {
    SCOPED_TRACE(kind);
    VEC_Face& none = cover(0.0f, 0.25f);
    const uint32_t dark = drawOn(kind, none, 0x00102030);
    VEC_Face& negative = cover(-2.0f, 0.25f);
    EXPECT_EQ(drawOn(kind, negative, 0x00102030), dark);
    if (kind == 9) continue;  // AddTexture's shade is the lit value itself
    VEC_Face& badAmbient = cover(1.0f, 0.25f);
    badAmbient.material->ambient = -5.0f;
    EXPECT_EQ(drawOn(kind, badAmbient, 0x00102030), dark);
  }
  // Colours and transparency outside 0 ... 1 are held at their limits.
  VEC_Face& f = cover(1.0f, 7.0f);
  f.material->colour[0] = -1.0f;
  f.material->colour[1] = 2.0f;
  EXPECT_EQ(drawOn(2, f, 0), 0x0000FFFFu);
  EXPECT_EQ(drawOn(4, f, 0x00102030), 0x00102030u);  // t held at 1
}

TEST_F(FillerTest, DepthEqualityPerKind) {
  struct Kind {
    int kind;
    bool drawsOnEqual;
  };
  const Kind kinds[] = {
      {kFaceCopyTexture, false}, {kFaceFlat, false},         {kFaceLitTexture, false},
      {kFaceTintBlend, false},   {kFaceAffineTexture, true}, {kFaceAffineLitTexture, false},
      {kFaceGlass, false},       {kFaceBlendTexture, true},  {kFaceAddTexture, true},
  };
  texel[0] = 0x00802020;  // also a bump texel of no displacement: bytes 0 and 1 are 32
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    VEC_Face& f = cover(0.5f, 0.5f);
    f.material->colour[0] = 0.0f;
    GlassFlag = 0;
    std::fill(copy.begin(), copy.end(), 0x00445566);  // what Glass shows
    EXPECT_EQ(drawOn(k.kind, f, 0x00102030, kFaceDepth) != 0x00102030u, k.drawsOnEqual);
    EXPECT_NE(drawOn(k.kind, f, 0x00102030, kFaceDepth - 1), 0x00102030u);
    EXPECT_EQ(drawOn(k.kind, f, 0x00102030, kFaceDepth + 1), 0x00102030u);
  }
}

TEST_F(FillerTest, GlassFallsBackToThePixelBehindNextToANearerObject) {
  useCanvas(16, 8);
  // The frame before the glass: far pixels on the left with a colour per
  // column, a nearer object on the right.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) {
      pixel(x, y) = 0x77000000u | uint32_t(x * 16) << 16 | uint32_t(y);
      depthAt(x, y) = x < 8 ? 100u : 16777215u;
    }
  // Bump texel: 4 pixels to the right, none vertically.
  std::vector<uint16_t> bump(1, uint16_t((32 + 4) << 8 | 32));
  std::vector<uint32_t> none;
  VEC_Material* m = material(1, 1, none);
  m->texels = reinterpret_cast<uint32_t*>(bump.data());
  VEC_Face& f = face(vertex(0, 0, 0.5f), vertex(7, 0, 0.5f), vertex(0, 7, 0.5f), m);
  GlassFlag = 1;
  const std::vector<uint32_t> before = frame;
  draw(kFaceGlass, f);
  EXPECT_EQ(GlassFlag, 0);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x <= 7 - y; x++) {
      // Sources on the nearer object are replaced by the pixel itself.
      const int source = x + 4 < 8 ? x + 4 : x;
      EXPECT_EQ(pixel(x, y), before[size_t(y) * 16 + source]) << x << ", " << y;
      EXPECT_EQ(depthAt(x, y), 100u);
    }
  EXPECT_EQ(pixel(12, 0), before[12]);

  // The frame copy is taken once: a second face samples the same copy even
  // after the frame changed.
  std::fill(frame.begin(), frame.end(), 0x77000000u);
  draw(kFaceGlass, f);
  EXPECT_EQ(pixel(0, 0), before[4]);
}

TEST_F(FillerTest, GlassDisplacementIsMaskedAndHeldOnScreen) {
  useCanvas(16, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) pixel(x, y) = uint32_t(y) << 8 | uint32_t(x);
  // Byte 0 0xFF reads as 63 (31 rows down), byte 1 0x40 as 0 (32 columns
  // left): every source is held at the bottom-left pixel.
  std::vector<uint16_t> bump(1, uint16_t(0x40FF));
  std::vector<uint32_t> none;
  VEC_Material* m = material(1, 1, none);
  m->texels = reinterpret_cast<uint32_t*>(bump.data());
  VEC_Face& f = face(vertex(-1, -1, 0.5f), vertex(40, -1, 0.5f), vertex(-1, 40, 0.5f), m);
  GlassFlag = 1;
  draw(kFaceGlass, f);
  for (uint32_t p : frame) EXPECT_EQ(p, 7u << 8 | 0u);
}

TEST_F(FillerTest, FacesWithoutTexelsOrFrameCopyAreSkipped) {
  texel.clear();  // the material has no texels
  for (int kind : {1, 3, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(kind);
    VEC_Face& f = cover(0.5f);
    EXPECT_EQ(drawOn(kind, f, 0x00102030), 0x00102030u);
    EXPECT_EQ(depthAt(3, 3), 0u);
  }
  // Glass without a frame copy (no glass material was loaded).
  texel.assign(1, 0x2020);
  TheCanvas.doubleBuffer = nullptr;
  RND_SetupFillers();
  GlassFlag = 1;
  VEC_Face& f = cover();
  EXPECT_EQ(drawOn(7, f, 0x00102030), 0x00102030u);
}

}  // namespace
