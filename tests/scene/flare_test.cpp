// The flare projection: where a flare lands, when it is not queued, the fades
// by angle and facing, and the slot routine's use of its owner's matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/canvas.h"
#include "engine/timeline.h"
#include "scene/flare.h"
#include "scene/mtx.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

class FlareProjectTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved = TheCanvas;
    savedQueue = FLR_QueueRoutine;
    // The projection of a 320 x 240 Canvas with the default zoom.
    TheCanvas.xMin = 0;
    TheCanvas.xMax = 319;
    TheCanvas.yMin = 0;
    TheCanvas.yMax = 239;
    TheCanvas.centreX = 160;
    TheCanvas.centreY = 120;
    TheCanvas.scaleX = 384;
    TheCanvas.scaleY = -384;
    TheCanvas.depthScale = kDepthScale;
    TheCanvas.depthBias = 0;
    flare = FLR_Data{};
    flare.kind = 10;
    flare.priority = 240;
    flare.size = 1.0f;
    flare.colour[0] = flare.colour[1] = flare.colour[2] = 1.0f;
    flare.baseIntensity = 1.0f;
    flare.textureWidthM1 = 8;
    flare.textureHeightM1 = 4;
  }
  void TearDown() override {
    TheCanvas = saved;
    FLR_QueueRoutine = savedQueue;
    EngineTest::TearDown();
  }

  // An owner at (x, y, z) in camera space, its axes those of the camera.
  static Matrix34 at(float x, float y, float z) {
    Matrix34 m;
    MTX_Identity(m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
  }

  FLR_Data flare{};
  Canvas saved{};
  void (*savedQueue)(FaceItem*) = nullptr;
};

TEST_F(FlareProjectTest, RectangleCentreAndDepthOfAnOwnerInView) {
  flare.size = 0.5f;
  TheCanvas.depthBias = 0x03000000u;
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(1, 0.5f, 4)));
  // iz = 0.25, half sizes 2 and 1 world units: 96 pixels per unit.
  EXPECT_EQ(flare.left, 64.0f);
  EXPECT_EQ(flare.right, 448.0f);  // past the right edge: still queued
  EXPECT_EQ(flare.top, -24.0f);
  EXPECT_EQ(flare.bottom, 168.0f);
  EXPECT_EQ(flare.centreColumn, 256);
  EXPECT_EQ(flare.centreRow, 72);
  // (1 + 0.25) * 16777215 is 20971518 in single precision, and inverted.
  EXPECT_EQ(flare.depthKey, 4294967295u - 20971518u);
  // 0.25 * 16777215 = 4194303.75, cut, plus the frame epoch.
  EXPECT_EQ(flare.depthValue, 0x03000000u + 4194303u);
  EXPECT_EQ(flare.intensity, 1.0f);
}

TEST_F(FlareProjectTest, NothingIsQueuedBehindTheNearPlane) {
  struct Case {
    float z;
    bool queued;
  };
  for (Case c : {Case{1.0f, true}, Case{0.999f, false}, Case{0.0f, false}, Case{-5.0f, false}, Case{NAN, false}}) {
    SCOPED_TRACE(c.z);
    flare.intensity = 0.25f;
    EXPECT_EQ(FLR_ProjectFlare(&flare, at(0, 0, c.z)), c.queued);
    // A flare that stops keeps its earlier values.
    if (!c.queued) {
      EXPECT_EQ(flare.intensity, 0.25f);
    }
  }
}

TEST_F(FlareProjectTest, ARectangleEndingOnAnEdgeIsQueuedOneBeyondItIsNot) {
  // 256 pixels per unit at depth 1 both ways, so that the edges fall exactly.
  TheCanvas.scaleX = 256;
  TheCanvas.centreX = 128;
  TheCanvas.scaleY = -256;
  flare.textureWidthM1 = 2;  // half width 1 unit
  flare.textureHeightM1 = 0;
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(-1.5f, 0, 1)));
  EXPECT_EQ(flare.right, TheCanvas.xMin);
  EXPECT_FALSE(FLR_ProjectFlare(&flare, at(-1.5f - 1.0f / 1048576, 0, 1)));  // right = -2^-12
  // The other edges the same way: left on xMax, bottom on yMin, top on yMax.
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(1.0f + 191.0f / 256, 0, 1)));
  EXPECT_EQ(flare.left, TheCanvas.xMax);
  EXPECT_FALSE(FLR_ProjectFlare(&flare, at(1.0f + 191.0f / 256 + 1.0f / 65536, 0, 1)));
  flare.textureWidthM1 = 0;
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, 120.0f / 256, 1)));
  EXPECT_EQ(flare.bottom, TheCanvas.yMin);
  EXPECT_FALSE(FLR_ProjectFlare(&flare, at(0, 120.0f / 256 + 1.0f / 65536, 1)));
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, -119.0f / 256, 1)));
  EXPECT_EQ(flare.top, TheCanvas.yMax);
  EXPECT_FALSE(FLR_ProjectFlare(&flare, at(0, -119.0f / 256 - 1.0f / 65536, 1)));
}

TEST_F(FlareProjectTest, APictureSpansItsWidthLessOneTimesSizeTimesScaleOverDepth) {
  struct Case {
    float widthM1, size, z;
  };
  for (Case c : {Case{64, 0.25f, 8}, Case{32, 1.5f, 3}, Case{7, 2.0f, 40}}) {
    flare.textureWidthM1 = c.widthM1;
    flare.size = c.size;
    ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, 0, c.z)));
    EXPECT_FLOAT_EQ(flare.right - flare.left, c.widthM1 * c.size * 384 / c.z);
  }
  // Nearer is larger.
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, 0, 10)));
  const float far = flare.right - flare.left;
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, 0, 5)));
  EXPECT_FLOAT_EQ(flare.right - flare.left, 2 * far);
}

TEST_F(FlareProjectTest, TheAngleFadeDoublesOnTheAxisAndEndsAtFortyFiveDegrees) {
  flare.flags = 2;
  struct Case {
    float x, z, intensity;
  };
  // At angle a off the axis: 2 * cos(2a)^5; beyond 45 degrees it would be
  // negative and counts as 0.
  const Case cases[] = {{0, 5, 2.0f}, {std::tan(0.5235988f) * 5, 5, 2.0f * 0.03125f}, {4.9f, 5, 0.0f}, {6, 5, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ASSERT_TRUE(FLR_ProjectFlare(&flare, at(c.x, 0, c.z)));
    EXPECT_NEAR(flare.intensity, c.intensity, 1e-5);
    EXPECT_GE(flare.intensity, 0.0f);
  }
}

TEST_F(FlareProjectTest, TheFacingFadeCountsOnlyOwnersThatFaceTheCamera) {
  flare.flags = 4;
  flare.baseIntensity = 0.8f;
  // The owner's +z axis points away from the camera: queued with intensity 0.
  ASSERT_TRUE(FLR_ProjectFlare(&flare, at(0, 0, 5)));
  EXPECT_EQ(flare.intensity, 0.0f);

  // Turned to face it: the cube of the cosine, 1 straight on.
  Matrix34 facing = at(0, 0, 5);
  MTX_Rotation(facing, 0, 3.14159274f, 0);
  ASSERT_TRUE(FLR_ProjectFlare(&flare, facing));
  EXPECT_NEAR(flare.intensity, 0.8f, 1e-6);

  // An axis a little longer than 1 makes the cosine pass 1; it is limited
  // there rather than becoming NaN.
  Matrix34 longAxis = at(0, 0, 5);
  longAxis.m[2][2] = -1.0000002f;
  ASSERT_TRUE(FLR_ProjectFlare(&flare, longAxis));
  EXPECT_EQ(flare.intensity, 0.8f);

  // At 60 degrees: 0.8 * 0.5^3.
  Matrix34 turned = at(0, 0, 5);
  MTX_Rotation(turned, 0, 3.14159274f - 1.0471976f, 0);
  ASSERT_TRUE(FLR_ProjectFlare(&flare, turned));
  EXPECT_NEAR(flare.intensity, 0.1f, 1e-6);
}

std::vector<FaceItem*> queued;
void recordQueued(FaceItem* item) { queued.push_back(item); }

TEST_F(FlareProjectTest, TheSlotRoutineReadsTheMatrixOfEitherOwnerKind) {
  FLR_QueueRoutine = recordQueued;
  queued.clear();
  SCN_LightSource light{};
  light.toCamera = at(0, 0, 4);
  VEC_Object mesh{};
  mesh.toCamera = at(0, 0, -4);  // behind the camera
  SlotArgument = reinterpret_cast<intptr_t>(&flare);
  SlotRecord = &light;
  FLR_Project();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], reinterpret_cast<FaceItem*>(&flare));
  EXPECT_EQ(flare.centreColumn, 160);
  SlotRecord = &mesh;
  FLR_Project();
  EXPECT_EQ(queued.size(), 1u);
  mesh.toCamera = at(0, 0, 8);
  FLR_Project();
  EXPECT_EQ(queued.size(), 2u);
}

}  // namespace
