// The triangle rasterizer: covered pixels, depth values, span ends and the
// 16.16 walk on small hand-built triangles with exactly representable edges.

#include <cmath>
#include <string>
#include <vector>

#include "engine/commands.h"
#include "render/raster_fixture.h"

namespace {

class TriangleTest : public vvz::RasterTest {
 protected:
  // A texture whose texel names its own position: row << 8 | column.
  std::vector<uint32_t> positions(int w, int h) {
    std::vector<uint32_t> t(size_t(w) * h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) t[size_t(y) * w + x] = uint32_t(y) << 8 | uint32_t(x);
    return t;
  }
};

struct Pt {
  double x, y;
};

// Pixel centres inside the closed triangle, taken row by row: a row from
// the top corner's y (inclusive) to the bottom corner's y (exclusive), and in
// a row every centre between the two edges, both ends inclusive.
std::vector<std::pair<int, int>> expectedCover(const Pt p[3], int w, int h) {
  std::vector<std::pair<int, int>> out;
  const double top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
  for (int y = 0; y < h; y++) {
    if (!(y >= top && y < bottom)) continue;
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 3; k++) {
      const Pt a = p[k], b = p[(k + 1) % 3];
      if (a.y == b.y) {
        if (a.y == y) lo = std::min({lo, a.x, b.x}), hi = std::max({hi, a.x, b.x});
        continue;
      }
      if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
      const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    for (int x = std::max(0, int(std::ceil(lo))); x <= std::min(w - 1, int(std::floor(hi))); x++) out.push_back({x, y});
  }
  return out;
}

struct CoverCase {
  std::string name;
  Pt p[3];
};

class CoverCases : public TriangleTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoverCases, CoversExactlyThePixelCentresInside) {
  useCanvas(32, 24);
  TheCanvas.depthBias = 0x05000000;
  RND_SetupFillers();
  const CoverCase& c = GetParam();
  std::vector<uint32_t> none;
  VEC_Material* m = material(1, 1, none);
  VEC_Face& f = face(vertex(float(c.p[0].x), float(c.p[0].y), 0.5f), vertex(float(c.p[1].x), float(c.p[1].y), 0.5f),
                     vertex(float(c.p[2].x), float(c.p[2].y), 0.5f), m);
  draw(kFaceFlat, f);  // white

  std::vector<uint32_t> want(frame.size(), 0);
  for (auto [x, y] : expectedCover(c.p, 32, 24)) want[size_t(y) * 32 + x] = 0xFFFFFF;
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 32; x++) {
      ASSERT_EQ(pixel(x, y), want[size_t(y) * 32 + x]) << "pixel " << x << ", " << y;
      // Constant invZ: every depth value is ceil(0.5 * (2^24 - 1)) + bias.
      ASSERT_EQ(depthAt(x, y), want[size_t(y) * 32 + x] ? 8388608u + 0x05000000u : 0u) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, CoverCases,
                         ::testing::Values(CoverCase{"FlatTopOnCentres", {{4, 2}, {20, 2}, {12, 10}}},
                                           CoverCase{"FlatBottomOnCentres", {{12, 3}, {4, 11}, {20, 11}}},
                                           CoverCase{"HalfPixelCorners", {{2.5, 1.5}, {25.5, 9.5}, {9.5, 17.5}}},
                                           CoverCase{"PastEveryEdge", {{-10, -10}, {80, -6}, {-6, 50}}},
                                           CoverCase{"LeftOfTheScreen", {{-10, -5}, {-2, -5}, {-6, 30}}},
                                           CoverCase{"BelowTheScreen", {{3, 24}, {20, 30}, {8, 40}}},
                                           CoverCase{"BetweenCentres", {{5.2, 1}, {5.8, 1}, {5.5, 6}}},
                                           CoverCase{"NoArea", {{2, 2}, {10, 6}, {18, 10}}}),
                         [](const ::testing::TestParamInfo<CoverCase>& info) { return info.param.name; });

// A right triangle whose rows hold spans of 33 down to 2 pixels: depth and
// u change across each row, invZ from 1 at the left to 0.5 at the far corner.
class WalkTest : public TriangleTest {
 protected:
  void drawWalk() {
    useCanvas(40, 36);
    TheCanvas.depthBias = 0x07000000;
    RND_SetupFillers();
    texels.resize(64);
    for (uint32_t i = 0; i < 64; i++) texels[i] = i;
    VEC_Material* m = material(64, 1, texels);
    VEC_Face& f = face(vertex(0, 0, 1.0f), vertex(32, 0, 0.5f), vertex(0, 32, 1.0f), m);
    setUV(f, 0, 0, 31, 0, 0, 0);
    draw(kFaceCopyTexture, f);
  }
  std::vector<uint32_t> texels;
};

TEST_F(WalkTest, DepthStartsWithTheCeilingAndStepsByTheRoundedGradient) {
  drawWalk();
  for (int y = 0; y < 36; y++)
    for (int x = 0; x < 40; x++) {
      const bool inside = y < 32 && x <= 32 - y;
      // invZ = 1 - x / 64: the start value is exact, the step rounds
      // -262143.98 to -262144.
      const uint32_t want = inside ? 16777215u - 262144u * uint32_t(x) + 0x07000000u : 0u;
      ASSERT_EQ(depthAt(x, y), want) << x << ", " << y;
    }
}

// Column of pixel i of a run from 16.16 start U with step dU.
int32_t column(int32_t U, int32_t dU, int i) {
  return int32_t(uint32_t(U) + 32768u + uint32_t(i) * uint32_t(dU)) >> 16;
}

TEST_F(WalkTest, SeventeenPixelsAreOneLinearRun) {
  drawWalk();
  // Row 16: the span 0 ... 16, both ends exact.
  const float uR = (15.5f - 0.484375f * 16) / (0.5f + 16 / 64.0f);
  const int32_t dU = int32_t(std::ceil(double(uR) * 65536.0 / 16));
  for (int i = 0; i <= 16; i++) EXPECT_EQ(pixel(i, 16), uint32_t(column(0, dU, i))) << i;
  EXPECT_EQ(pixel(17, 16), 0u);
}

TEST_F(WalkTest, EighteenPixelsAreABlockAndATailOfTwo) {
  drawWalk();
  // Row 15: a block of 16 pixels toward the exact u at x = 16, then the tail
  // from there to the exact right end at x = 17.
  const float u16 = 7.75f / 0.75f;
  const int32_t dBlock = int32_t(std::ceil(double(u16) * 4096.0));
  for (int i = 0; i < 16; i++) EXPECT_EQ(pixel(i, 15), uint32_t(column(0, dBlock, i))) << i;
  const float uR = (15.5f - 0.484375f * 15) / (0.5f + 15 / 64.0f);
  const int32_t U = int32_t(std::ceil(double(u16) * 65536.0));
  const int32_t dTail = int32_t(std::ceil((double(uR) - u16) * 65536.0));
  EXPECT_EQ(pixel(16, 15), uint32_t(column(U, dTail, 0)));
  EXPECT_EQ(pixel(17, 15), uint32_t(column(U, dTail, 1)));
  EXPECT_EQ(pixel(18, 15), 0u);
}

TEST_F(TriangleTest, OnePixelSpanTakesTheExactLeftEnd) {
  useCanvas(16, 12);
  std::vector<uint32_t> tex = positions(32, 32);
  VEC_Material* m = material(32, 32, tex);
  // Only the centre (5, 5) is inside; u = 2x + 0.4 and v = 2y - 0.4 there are
  // 10.4 and 9.6, both nearest to texel 10.
  VEC_Face& f = face(vertex(5, 4.5f), vertex(4.5f, 5.5f), vertex(5.5f, 5.5f), m);
  setUV(f, 10.4f, 8.6f, 9.4f, 10.6f, 11.4f, 10.6f);
  draw(kFaceCopyTexture, f);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 16; x++) EXPECT_EQ(pixel(x, y), (x == 5 && y == 5) ? 10u << 8 | 10u : 0u) << x << ", " << y;
}

TEST_F(TriangleTest, ClippedSpansStartAtTheFirstPixelOnScreen) {
  // Past every edge of the screen; u and v follow x and y at an offset of
  // 10.25, so every pixel (x, y) shows texel (x + 10, y + 10) only when the
  // interpolants start at the clipped pixel.
  useCanvas(32, 24);
  std::vector<uint32_t> tex = positions(96, 96);
  VEC_Material* m = material(96, 96, tex);
  for (int kind : {1, 5}) {
    SCOPED_TRACE(kind);
    std::fill(depth.begin(), depth.end(), 0);
    std::fill(frame.begin(), frame.end(), 0);
    VEC_Face& f = face(vertex(-10, -10, 0.25f), vertex(80, -6, 0.25f), vertex(-6, 50, 0.25f), m);
    setUV(f, 0.25f, 0.25f, 90.25f, 4.25f, 4.25f, 60.25f);
    draw(kind, f);
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 32; x++) ASSERT_EQ(pixel(x, y), uint32_t(y + 10) << 8 | uint32_t(x + 10)) << x << ", " << y;
  }
}

TEST_F(TriangleTest, AffineMappingIgnoresPerspective) {
  // Strongly varying invZ: the affine kind still maps u, v linearly on screen,
  // the perspective kind does not.
  useCanvas(32, 24);
  std::vector<uint32_t> tex = positions(64, 64);
  VEC_Material* m = material(64, 64, tex);
  VEC_Face& f = face(vertex(0, 0, 1.0f), vertex(32, 0, 0.125f), vertex(0, 32, 0.5f), m);
  setUV(f, 0.25f, 0.25f, 32.25f, 0.25f, 0.25f, 32.25f);
  draw(kFaceAffineTexture, f);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x <= 31 - y; x++) ASSERT_EQ(pixel(x, y), uint32_t(y) << 8 | uint32_t(x)) << x << ", " << y;
  std::fill(depth.begin(), depth.end(), 0);
  draw(kFaceCopyTexture, f);
  EXPECT_NE(pixel(8, 8), uint32_t(8) << 8 | 8u);
}

TEST_F(TriangleTest, WalkThatWouldLeaveTheTextureIsHeldInside) {
  // Coordinates past the last texel (as an environment coordinate of exactly
  // the width would give) read the last column, never past it.
  useCanvas(16, 12);
  std::vector<uint32_t> tex = positions(4, 4);
  VEC_Material* m = material(4, 4, tex);
  VEC_Face& f = face(vertex(0, 0), vertex(15, 0), vertex(0, 11), m);
  setUV(f, 0, 0, 40, 0, 0, 40);
  draw(kFaceCopyTexture, f);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 16; x++) {
      const uint32_t p = pixel(x, y);
      if (depthAt(x, y) == 0) continue;
      EXPECT_LE(p & 255, 3u);
      EXPECT_LE(p >> 8, 3u);
    }
  EXPECT_EQ(pixel(14, 0), 3u);  // column 35 held at 3
}

}  // namespace
