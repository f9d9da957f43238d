// The flare sprite: the rectangle and its exclusive end, the texel walk, the
// tables and saturating add, the occlusion star, hostile sizes, and the
// vector pixel loop against the plain one.

#include <random>
#include <vector>

#include "render/facequeue.h"
#include "render/flare_draw.h"
#include "render/raster_fixture.h"

namespace {

using rnd_detail::FlareSprite;

class FlareDrawTest : public vvz::RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    flare = FLR_Data{};
    flare.kind = 10;
    flare.priority = 240;
    flare.colour[0] = flare.colour[1] = flare.colour[2] = 1.0f;
    flare.intensity = 1.0f;
    usePicture(2, 2, 0xFFFFFF);
  }

  void usePicture(int w, int h, uint32_t colour) {
    picture.assign(size_t(w) * h, colour);
    flare.texels = picture.data();
    flare.textureWidthM1 = float(w - 1);
    flare.textureHeightM1 = float(h - 1);
  }
  void place(float left, float top, float right, float bottom) {
    flare.left = left;
    flare.top = top;
    flare.right = right;
    flare.bottom = bottom;
  }
  void drawFlare() {
    CurrentFace = reinterpret_cast<FaceItem*>(&flare);
    CommandTable[kFillerRowBase + 10]();
  }
  // The pixels that differ from `background`, as (x, y) pairs.
  std::vector<std::pair<int, int>> changed(uint32_t background = 0) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < TheCanvas.height; y++)
      for (int x = 0; x < TheCanvas.width; x++)
        if (pixel(x, y) != background) out.emplace_back(x, y);
    return out;
  }
  static std::vector<std::pair<int, int>> block(int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> out;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) out.emplace_back(x, y);
    return out;
  }

  FLR_Data flare{};
  std::vector<uint32_t> picture;
};

TEST_F(FlareDrawTest, TheRectangleEndsBeforeItsRightAndBottomEdgesOrAtTheClipBounds) {
  struct Case {
    float left, top, right, bottom;
    int x0, x1, y0, y1;
  };
  const Case cases[] = {
      {2.5f, 1.0f, 6.0f, 3.0f, 3, 6, 1, 3},          // ends on pixel centres: columns 3..5, rows 1..2
      {2.0f, 1.2f, 6.5f, 3.9f, 2, 6, 2, 3},          // first column on its centre is drawn
      {-7.0f, -3.0f, 40.0f, 30.0f, 0, 32, 0, 24},    // past every edge: up to xMax and yMax inclusive
      {25.0f, 20.0f, 31.5f, 23.2f, 25, 32, 20, 24},  // right and bottom beyond the last centres
      {10.2f, 5.0f, 10.9f, 9.0f, 0, 0, 0, 0},        // less than a pixel wide: nothing
      {10.0f, 5.0f, 10.0f, 9.0f, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    std::fill(frame.begin(), frame.end(), 0u);
    place(c.left, c.top, c.right, c.bottom);
    drawFlare();
    EXPECT_EQ(changed(), block(c.x0, c.x1, c.y0, c.y1));
  }
  // A clip rectangle narrower than the Canvas ends the flare at its bounds.
  std::fill(frame.begin(), frame.end(), 0u);
  TheCanvas.xMin = 4;
  TheCanvas.xMax = 9;
  TheCanvas.yMin = 2;
  TheCanvas.yMax = 5;
  place(-7.0f, -3.0f, 40.0f, 30.0f);
  drawFlare();
  EXPECT_EQ(changed(), block(4, 10, 2, 6));
}

TEST_F(FlareDrawTest, TheTexelWalkStartsHalfATexelInAndStepsByCeilings) {
  // Four texels over eight pixels: du = 3/8, U = 0.5 texel, dU = 24576.
  const uint32_t texels[4] = {0x000001, 0x000002, 0x000003, 0x000004};
  picture.assign(texels, texels + 4);
  flare.texels = picture.data();
  flare.textureWidthM1 = 3;
  flare.textureHeightM1 = 0;
  // A one-row picture spans rows only where the rectangle has height; a
  // height of 1 row with textureHeightM1 0 gives dv = 0.
  place(0.0f, 0.0f, 8.0f, 1.0f);
  drawFlare();
  // (32768 + k * 24576) >> 16 for k = 0 ... 7; the bytes come out of the
  // tables unchanged at step 256.
  const uint32_t expected[8] = {1, 1, 2, 2, 3, 3, 3, 4};
  for (int k = 0; k < 8; k++) EXPECT_EQ(pixel(k, 0), expected[k]) << k;
  EXPECT_EQ(pixel(8, 0), 0u);
  EXPECT_EQ(pixel(0, 1), 0u);
}

TEST_F(FlareDrawTest, ChannelsAddThroughTheirTablesWithSaturation) {
  usePicture(2, 2, 0x804020);
  flare.colour[0] = 1.0f;
  flare.colour[1] = 0.5f;
  flare.colour[2] = 0.25f;
  place(0, 0, 31, 23);
  pixel(3, 3) = 0xAB101010u;
  pixel(4, 3) = 0x00F0F0FEu;
  drawFlare();
  // Steps 256, 128, 64: (63 + 128 * 256) >> 8 = 128, (63 + 64 * 128) >> 8 =
  // 32, (63 + 32 * 64) >> 8 = 8; byte 3 stays.
  EXPECT_EQ(pixel(3, 3), 0xAB903018u);
  EXPECT_EQ(pixel(4, 3), 0x00FFFFFFu);
  EXPECT_EQ(pixel(5, 3), 0x00802008u);
  // Twice the intensity doubles the steps; the table tops out at 255.
  std::fill(frame.begin(), frame.end(), 0u);
  flare.intensity = 2.0f;
  drawFlare();
  EXPECT_EQ(pixel(5, 3), 0x00FF4010u);  // (63 + 128 * 512) capped at 65535 >> 8; 64; 16
}

TEST_F(FlareDrawTest, ZeroAndNegativeIntensitiesAddNothing) {
  place(0, 0, 31, 23);
  for (float intensity : {0.0f, -0.5f}) {
    std::fill(frame.begin(), frame.end(), 0x00406080u);
    flare.intensity = intensity;
    drawFlare();
    EXPECT_TRUE(changed(0x00406080u).empty()) << intensity;
  }
}

TEST_F(FlareDrawTest, TheOcclusionStarDimsTheFlareByTheWeightOfItsVisiblePoints) {
  flare.flags = 1;
  flare.centreColumn = 16;
  flare.centreRow = 12;
  flare.depthValue = 1000;
  place(0, 0, 31, 23);
  struct Case {
    const char* what;
    int hideRadius;  // depth buffer nearer than the flare within this square
    bool equalDepth;
    uint32_t expected;
  };
  // White picture: the added byte is (63 + 255 * round(256 * units / 62)) >> 8.
  const Case cases[] = {
      {"all visible", -1, false, 0xFFFFFFu},
      {"equal depth counts as visible", -1, true, 0xFFFFFFu},
      // The five central points (2 each) and four diagonal ones: 48 of 62,
      // step round(198.19) = 198, byte (63 + 255 * 198) >> 8 = 197.
      {"centre hidden", 1, false, 0xC5C5C5u},
      {"everything hidden", 7, false, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(frame.begin(), frame.end(), 0u);
    std::fill(depth.begin(), depth.end(), c.equalDepth ? 1000u : 999u);
    for (int y = 12 - c.hideRadius; y <= 12 + c.hideRadius; y++)
      for (int x = 16 - c.hideRadius; x <= 16 + c.hideRadius; x++)
        if (c.hideRadius >= 0) depthAt(x, y) = 1001;
    drawFlare();
    EXPECT_EQ(pixel(2, 2), c.expected);
  }
  // Points outside the clip bounds do not count: with the centre on column
  // 0 the 35 points at dx >= 0 remain, 39 units; step round(161.03) = 161,
  // byte (63 + 255 * 161) >> 8 = 160.
  std::fill(frame.begin(), frame.end(), 0u);
  std::fill(depth.begin(), depth.end(), 0u);
  flare.centreColumn = 0;
  drawFlare();
  EXPECT_EQ(pixel(2, 2), 0xA0A0A0u);

  // Without the test the flare draws over everything at full intensity.
  std::fill(frame.begin(), frame.end(), 0u);
  std::fill(depth.begin(), depth.end(), 0xFFFFFFFFu);
  flare.flags = 0;
  drawFlare();
  EXPECT_EQ(pixel(2, 2), 0xFFFFFFu);
  // The depth buffer is only read.
  EXPECT_EQ(depthAt(2, 2), 0xFFFFFFFFu);
}

TEST_F(FlareDrawTest, HostileSizesNeverReadOutsideThePicture) {
  // Each case draws into the 32 x 24 Canvas from a picture that lives in its
  // own vector, so that a read past it is caught by the sanitizers; the
  // walk's last column and row are checked by hand here as well.
  struct Case {
    const char* what;
    int w, h;
    float left, top, right, bottom;
  };
  const Case cases[] = {
      {"one texel", 1, 1, 5.0f, 5.0f, 5.0f, 5.0f},
      {"one texel past the right edge", 1, 1, 31.0f, 5.0f, 31.0f, 5.0f},
      {"less than a pixel, clipped at xMax", 64, 64, 30.9f, 3.1f, 31.4f, 23.6f},
      {"huge rectangle", 3, 2, -1.0e9f, -3.0e8f, 1.0e9f, 2.0e9f},
      {"rounding at the far end", 2048, 2048, 0.001f, 0.001f, 31.0001f, 23.0001f},
      {"NaN edges", 4, 4, NAN, NAN, NAN, NAN},
      {"infinite edges", 4, 4, -INFINITY, -INFINITY, INFINITY, INFINITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> exact(size_t(c.w) * c.h, 0x010101);
    flare.texels = exact.data();
    flare.textureWidthM1 = float(c.w - 1);
    flare.textureHeightM1 = float(c.h - 1);
    place(c.left, c.top, c.right, c.bottom);
    drawFlare();
    FlareSprite s;
    if (rnd_detail::FLR_Prepare(flare, s)) {
      const uint64_t lastU = s.u + uint64_t(s.x1 - s.x0 - 1) * s.du;
      EXPECT_TRUE(s.clampColumns || (lastU >> 16) <= uint64_t(c.w - 1));
      EXPECT_GE(s.x0, 0);
      EXPECT_LE(s.x1, 32);
      EXPECT_GE(s.y0, 0);
      EXPECT_LE(s.y1, 24);
    }
  }
  // No picture at all draws nothing.
  std::fill(frame.begin(), frame.end(), 0u);
  flare.texels = nullptr;
  place(0, 0, 31, 23);
  drawFlare();
  EXPECT_TRUE(changed().empty());
}

TEST_F(FlareDrawTest, AFlareIsQueuedOnceAFrameHoweverOftenItsOwnerRuns) {
  VEC_Object mesh{};
  MTX_Identity(mesh.toCamera);
  mesh.toCamera.m[2][3] = 5;
  SlotArgument = reinterpret_cast<intptr_t>(&flare);
  SlotRecord = &mesh;
  FQ_Begin();
  FLR_Project();
  FLR_Project();  // a mesh placed twice in a Timeline
  EXPECT_EQ(FQ_AppendedCount, 1);
  FQ_Begin();
  FLR_Project();
  EXPECT_EQ(FQ_AppendedCount, 1);
  EXPECT_EQ(FQ_Appended[0], reinterpret_cast<FaceItem*>(&flare));
}

TEST_F(FlareDrawTest, TheVectorLoopGivesThePlainLoopsPixels) {
  useCanvas(97, 61);
  std::mt19937 random(5);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  int drawn = 0;
  for (int round = 0; round < 300; round++) {
    const int w = 1 + int(random() % 70), h = 1 + int(random() % 70);
    picture.resize(size_t(w) * h);
    for (uint32_t& t : picture) t = random();
    flare.texels = picture.data();
    flare.textureWidthM1 = float(w - 1);
    flare.textureHeightM1 = float(h - 1);
    for (float& c : flare.colour) c = uniform(-0.2f, 1.5f);
    flare.intensity = round % 10 == 0 ? uniform(0, 300) : uniform(0, 2.2f);
    const float x = uniform(-30, 120), y = uniform(-30, 90);
    place(x, y, x + uniform(0, 130), y + uniform(0, 100));
    FlareSprite s;
    if (!rnd_detail::FLR_Prepare(flare, s)) continue;
    std::vector<uint32_t> screen(frame.size());
    for (uint32_t& p : screen) p = random();
    std::vector<uint32_t> plain = screen, vector = screen;
    rnd_detail::FLR_FillPlain(s, plain.data(), 97);
    rnd_detail::FLR_FillVector(s, vector.data(), 97);
    ASSERT_EQ(plain, vector) << "round " << round;
    drawn++;
  }
  EXPECT_GT(drawn, 100);
}

}  // namespace
