// The fillers set up by the Canvas itself over the headless display: they
// take its buffers and bounds, follow the depth epoch, and keep to the
// 320 x 200 fallback frame.

#include <algorithm>
#include <vector>

#include "display/canvas_setup.h"
#include "engine/commands.h"
#include "render/raster.h"
#include "support/support.h"

namespace {

TimelineEntryWithParams<1> flipEntry = {{kCmdFlip, {kSlotListEnd}}, {0}};

class FillerSetupTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CNV_Release();
    GlassFlag = 0;
    configure(false);
    CNV_InstallCommands();
    RND_InstallFillers();
  }
  void TearDown() override {
    CNV_Release();
    GlassFlag = 0;
    DSP_Configure(DisplayOptions{});
    CurrentFace = nullptr;
    EngineTest::TearDown();
  }
  static void configure(bool refuse32) {
    DisplayOptions options;
    options.kind = DisplayKind::Headless;
    options.refuse32 = refuse32;
    DSP_Configure(options);
  }
  // A face of the kind over the whole screen and beyond (Flat: white).
  void drawCover(int kind = kFaceFlat, float invZ = 0.5f) {
    for (ScreenVertex& v : corners) v = ScreenVertex{};
    corners[0].sx = -10, corners[0].sy = -10;
    corners[1].sx = 700, corners[1].sy = -10;
    corners[2].sx = -10, corners[2].sy = 700;
    for (ScreenVertex& v : corners) v.invZ = invZ, v.cz = 1.0f / invZ;
    material = VEC_Material{};
    material.colour[0] = material.colour[1] = material.colour[2] = 1.0f;
    material.diffuse = 1.0f;
    material.textureWidth = material.textureHeight = 1;
    material.texels = &texel;
    face = VEC_Face{};
    for (int k = 0; k < 3; k++) face.corners[k] = &corners[k], face.shade[k] = 1.0f;
    face.material = &material;
    face.kind = kind;
    CurrentFace = reinterpret_cast<FaceItem*>(&face);
    CommandTable[fillerRow(kind)]();
  }
  static void flip(int32_t aging) {
    flipEntry.params[0] = aging;
    CurrentEntry = &flipEntry.head;
    CNV_Flip();
  }
  int countPixels(uint32_t colour) const {
    int n = 0;
    for (int32_t i = 0; i < TheCanvas.width * TheCanvas.height; i++) n += TheCanvas.frameBuffer[i] == colour;
    return n;
  }
  ScreenVertex corners[3];
  VEC_Material material;
  VEC_Face face;
  uint32_t texel = 0x00ABCDEF;
};

TEST_F(FillerSetupTest, FillersDrawIntoTheCanvasBuffers) {
  ASSERT_EQ(CNV_Setup(), 1);
  drawCover();
  EXPECT_EQ(countPixels(0x00FFFFFF), 320 * 240);
  EXPECT_EQ(TheCanvas.depthBuffer[0], 8388608u);
  EXPECT_EQ(TheCanvas.depthBuffer[320 * 240 - 1], 8388608u);
}

TEST_F(FillerSetupTest, DepthEpochLetsTheNextFrameDrawAgain) {
  ASSERT_EQ(CNV_Setup(), 1);
  drawCover();
  flip(1);  // depth kept, epoch up
  drawCover();
  EXPECT_EQ(countPixels(0x00FFFFFF), 320 * 240);
  EXPECT_EQ(TheCanvas.depthBuffer[100], 0x01000000u + 8388608u);
  drawCover(1);  // the same depth again in the same frame: CopyTexture's test is strict
  EXPECT_EQ(countPixels(0x00ABCDEF), 0);
}

TEST_F(FillerSetupTest, FallbackFrameKeepsToItsRows) {
  configure(true);
  ASSERT_EQ(CNV_Setup(), 1);
  ASSERT_EQ(TheCanvas.height, 200);
  drawCover();
  EXPECT_EQ(countPixels(0x00FFFFFF), 320 * 200);
}

TEST_F(FillerSetupTest, GlassUsesTheCanvasFrameCopy) {
  GlassFlag = 1;  // as the object loader raises it for a glass material
  ASSERT_EQ(CNV_Setup(), 1);
  ASSERT_NE(TheCanvas.doubleBuffer, nullptr);
  drawCover(2);
  texel = 0x2020;       // bump texel without displacement
  GlassFlag = 1;        // as the glass drawer raises it
  drawCover(7, 0.75f);  // takes the copy of the white frame
  EXPECT_EQ(GlassFlag, 0);
  std::fill(TheCanvas.frameBuffer, TheCanvas.frameBuffer + 320 * 240, 0u);
  drawCover(7, 0.75f);  // no new copy: the white frame comes back
  EXPECT_EQ(countPixels(0x00FFFFFF), 320 * 240);
}

}  // namespace
