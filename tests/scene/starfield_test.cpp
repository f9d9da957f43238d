// The starfield over a small Canvas: the scatter over the whole box, the
// wrap on both sides and from far away, the projection with its depth test,
// the stars that light nothing, and the box that follows a moving camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/canvas.h"
#include "scene/scene_build.h"
#include "scene/starfield.h"
#include "support/support.h"

namespace {

using vvz::mkey;

class StarFieldTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    STR_InstallCommands();
    frame.assign(320 * 240, 0);
    depth.assign(320 * 240, 0);
    TheCanvas.width = 320, TheCanvas.height = 240;
    TheCanvas.frameBuffer = frame.data();
    TheCanvas.depthBuffer = depth.data();
    TheCanvas.depthBias = 0;
    TheCanvas.centreX = 160, TheCanvas.centreY = 120;
    TheCanvas.scaleX = 384, TheCanvas.scaleY = -384;
    TheCanvas.xMin = 0, TheCanvas.xMax = 319, TheCanvas.yMin = 0, TheCanvas.yMax = 239;
    // A camera at the origin looking along +z, 30 frames per second.
    build.keys(build.camera, {mkey(0)});
  }
  void TearDown() override {
    TheCanvas.frameBuffer = nullptr;
    TheCanvas.depthBuffer = nullptr;
    EngineTest::TearDown();
  }
  int lit() const { return int(std::count(frame.begin(), frame.end(), 0xFFFFFFFFu)); }
  // One star at p in a field with the given box and velocity.
  void oneStar(STR_StarField& field, float x, float y, float z, float low = -100, float high = 100) {
    field.SetBox(low, low, low, high, high, high);
    ASSERT_EQ(field.Init(1, &build.scene), 1);
    field.stars[0] = x, field.stars[1] = y, field.stars[2] = z;
  }
  vvz::SceneBuild build{0};
  std::vector<uint32_t> frame, depth;
};

TEST_F(StarFieldTest, ConstructorAndScatterOverTheWholeBox) {
  STR_StarField field;
  EXPECT_EQ(field.head.command, 28);
  for (const EffectSlot& slot : field.head.slots) {
    EXPECT_EQ(slot.routine, nullptr);
    EXPECT_EQ(slot.argument, 0);
  }
  EXPECT_EQ(field.count, 0);
  EXPECT_EQ(field.boxMin[0], -10.0f);
  EXPECT_EQ(field.boxMax[2], 10.0f);
  EXPECT_EQ(field.velocity[1], 0.0f);
  EXPECT_EQ(field.stars, nullptr);

  // A box of 2 ... 6: every star inside it, both halves filled.
  field.SetBox(2, 2, 2, 6, 6, 6);
  TimeBase = 77;
  ASSERT_EQ(field.Init(2000, &build.scene), 1);
  EXPECT_EQ(field.count, 2000);
  EXPECT_EQ(field.scene, &build.scene);
  int low = 0, high = 0;
  for (int i = 0; i < 2000 * 3; i++) {
    ASSERT_GE(field.stars[i], 2.0f);
    ASSERT_LE(field.stars[i], 6.0f);
    (field.stars[i] < 4 ? low : high)++;
  }
  EXPECT_GT(low, 2500);
  EXPECT_GT(high, 2500);
  // The same seed scatters the same way.
  STR_StarField again;
  again.SetBox(2, 2, 2, 6, 6, 6);
  ASSERT_EQ(again.Init(2000, &build.scene), 1);
  EXPECT_TRUE(std::equal(field.stars, field.stars + 6000, again.stars));
}

struct WrapCase {
  float start, velocity, expected;
};

TEST_F(StarFieldTest, StarsWrapBackIntoTheBoxInOneRun) {
  const WrapCase cases[] = {
      {9.5f, 1.0f, -9.5f},                             // out on the maximum side, in on the minimum side
      {-9.5f, -1.0f, 9.5f},                            // and the other way
      {10.0f, 0.0f, -10.0f},                           // the maximum itself is outside
      {-10.0f, 0.0f, -10.0f},                          // the minimum is inside
      {3.0f, 0.5f, 3.5f},      {1000.0f, 0.0f, 0.0f},  // far outside: whole box lengths in one run
      {-1005.0f, 0.0f, -5.0f},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.start);
    STR_StarField field;
    oneStar(field, c.start, 0, 0, -10, 10);
    field.SetSpeed(c.velocity, 0, 0);
    STR_DrawAtFrame(field, 0);
    EXPECT_EQ(field.stars[0], c.expected);
    EXPECT_GE(field.stars[0], -10.0f);
    EXPECT_LT(field.stars[0], 10.0f);
  }
}

TEST_F(StarFieldTest, StillStarsLightTheSamePixelsEveryFrame) {
  STR_StarField field;
  TimeBase = 5;
  ASSERT_EQ(field.Init(3000, &build.scene), 1);
  STR_DrawAtFrame(field, 0);
  const std::vector<uint32_t> first = frame;
  EXPECT_GT(lit(), 20);
  std::fill(frame.begin(), frame.end(), 0);
  STR_DrawAtFrame(field, 1);
  EXPECT_EQ(frame, first);
}

TEST_F(StarFieldTest, ProjectionDepthTestAndStarsThatLightNothing) {
  // Straight ahead at z = 5: the centre pixel, depth 1/5 x (2^24 - 1).
  const uint32_t starDepth = 3355443;
  const size_t centre = 120 * 320 + 160;
  const struct {
    uint32_t stored;
    bool drawn;
  } depths[] = {{0, true}, {starDepth, true}, {starDepth + 1, false}, {0xFFFFFFFF, false}};
  for (const auto& d : depths) {
    SCOPED_TRACE(d.stored);
    std::fill(frame.begin(), frame.end(), 0);
    depth[centre] = d.stored;
    STR_StarField field;
    oneStar(field, 0, 0, 5);
    STR_DrawAtFrame(field, 0);
    EXPECT_EQ(frame[centre], d.drawn ? 0xFFFFFFFFu : 0u);
    EXPECT_EQ(lit(), d.drawn ? 1 : 0);
    EXPECT_EQ(depth[centre], d.stored);  // the depth buffer is not written
  }
  depth[centre] = 0;
  // Up and to the right: y up is the screen's upward direction.
  {
    STR_StarField field;
    oneStar(field, 1, 1, 8);
    STR_DrawAtFrame(field, 0);
    EXPECT_EQ(frame[size_t(120 - 48) * 320 + 160 + 48], 0xFFFFFFFFu);
  }
  // Behind the near plane, outside the clip bounds left, right, above, below.
  const float hidden[][3] = {{0, 0, 0.5f}, {0, 0, -5}, {-10, 0, 5}, {10, 0, 5}, {0, 10, 5}, {0, -10, 5}};
  for (const auto& p : hidden) {
    std::fill(frame.begin(), frame.end(), 0);
    STR_StarField field;
    oneStar(field, p[0], p[1], p[2]);
    STR_DrawAtFrame(field, 0);
    EXPECT_EQ(lit(), 0) << p[0] << " " << p[1] << " " << p[2];
  }
}

// At four times the rows a star is a 4 x 4 square about its pixel; each
// pixel has its own depth test, and the clip rectangle cuts the square.
TEST_F(StarFieldTest, StarsGrowWithTheFrameHeight) {
  const int32_t w = 1280, h = 960;
  frame.assign(size_t(w) * h, 0);
  depth.assign(size_t(w) * h, 0);
  TheCanvas.width = w, TheCanvas.height = h;
  TheCanvas.frameBuffer = frame.data();
  TheCanvas.depthBuffer = depth.data();
  TheCanvas.centreX = 640, TheCanvas.centreY = 480;
  TheCanvas.xMin = 0, TheCanvas.xMax = w - 1, TheCanvas.yMin = 0, TheCanvas.yMax = h - 1;
  // A nearer surface over the square's top left pixel.
  depth[size_t(479) * w + 639] = 0xFFFFFFFFu;
  {
    STR_StarField field;
    oneStar(field, 0, 0, 5);
    STR_DrawAtFrame(field, 0);
  }
  EXPECT_EQ(lit(), 15);
  for (int32_t y = 479; y <= 482; y++)
    for (int32_t x = 639; x <= 642; x++)
      EXPECT_EQ(frame[size_t(y) * w + x], (x == 639 && y == 479) ? 0u : 0xFFFFFFFFu) << x << "," << y;
  // The clip rectangle ends at the star's own column: two columns remain.
  std::fill(frame.begin(), frame.end(), 0);
  TheCanvas.xMax = 640;
  STR_StarField field;
  oneStar(field, 0, 0, 5);
  STR_DrawAtFrame(field, 0);
  EXPECT_EQ(lit(), 7);
}

TEST_F(StarFieldTest, TheBoxFollowsTheCameraAtTheSceneTime) {
  // The camera moves from z = 0 to z = 30 over one second (frames 0 to 30).
  build.keys(build.camera, {mkey(0, 0, 0, 0, 0, 0, 0, 1), mkey(30, 0, 0, 30, 0, 0, 0, 1)});
  build.scene.startTime = 1000;
  STR_StarField field;
  oneStar(field, 0, 0, 15, -10, 10);
  CurrentEntry = &field.head;
  TimeBase = 1000 + 65536;  // frame 30: the box spans z = 20 ... 40
  CommandTable[kStarFieldRow]();
  EXPECT_EQ(field.stars[2], 35.0f);
  EXPECT_EQ(frame[120 * 320 + 160], 0xFFFFFFFFu);  // 5 ahead of the camera
  EXPECT_EQ(lit(), 1);
}

}  // namespace
