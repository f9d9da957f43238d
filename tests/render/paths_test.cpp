// Every vector path against the plain path: many random faces of every kind,
// drawn both ways, must leave identical colour and depth buffers. Each path
// the processor has is checked; the others are skipped.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "display/fx_avx512.h"
#include "engine/commands.h"
#include "platform/cpu.h"
#include "render/paths.h"
#include "render/raster_fixture.h"

namespace {

class PathsTest : public vvz::RasterTest, public ::testing::WithParamInterface<RND_PathId> {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    saved = CPU_Features();
    if (!RND_PathAvailable(GetParam())) GTEST_SKIP() << "this processor has no " << RND_PathName(GetParam());
  }
  void TearDown() override {
    CPU_SetFeatures(saved);
    RND_ChoosePath();
    RasterTest::TearDown();
  }
  // Draws the face with the plain path (pass 0) and the tested one (pass 1).
  void usePass(int pass) { ASSERT_TRUE(RND_UsePath(pass == 0 ? RND_PathId::Plain : GetParam())); }
  uint32_t saved = 0;
};

TEST_P(PathsTest, VectorCodeGivesThePlainPixels) {
  useCanvas(96, 64);
  std::mt19937 random(5);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  std::vector<uint32_t> texels(64 * 48);
  for (uint32_t& t : texels) t = random();
  // A background to blend over, with depths the faces sometimes pass.
  std::vector<uint32_t> background(frame.size()), backDepth(frame.size());
  for (size_t i = 0; i < background.size(); i++) {
    background[i] = random();
    backDepth[i] = random() % 16777216u;
  }

  int drawn = 0;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const int kind = kFaceCopyTexture + round % kFaceKindCount;
    VEC_Material* m = material(64, 48, texels);
    m->transparency = uniform(0, 1);
    m->ambient = uniform(-0.2f, 0.3f);
    m->colour[0] = uniform(0, 1);
    ScreenVertex* v[3];
    float uv[6];
    const bool big = round % 3 == 0;
    for (int k = 0; k < 3; k++) {
      const float reach = big ? 140.0f : 30.0f;
      const float x0 = uniform(-20, 110), y0 = uniform(-20, 80);
      v[k] = vertex(x0 + uniform(-reach, reach) * (k > 0), y0 + uniform(-reach, reach) * (k > 0), uniform(0.05f, 1));
      uv[2 * k] = uniform(0, 63);
      uv[2 * k + 1] = uniform(0, 47);
    }
    // Some faces reach behind the near plane and are clipped.
    if (round % 7 == 0) {
      v[1]->cx = uniform(-3, 3);
      v[1]->cy = uniform(-3, 3);
      v[1]->cz = -1.0f;
      v[1]->behind = 1;
      for (int k : {0, 2}) {
        v[k]->cz = 1.0f / v[k]->invZ;
        v[k]->cx = (v[k]->sx - TheCanvas.centreX) / (TheCanvas.scaleX * v[k]->invZ);
        v[k]->cy = (v[k]->sy - TheCanvas.centreY) / (TheCanvas.scaleY * v[k]->invZ);
      }
    }
    VEC_Face& f = face(v[0], v[1], v[2], m, uniform(-0.1f, 1.3f));
    setUV(f, uv[0], uv[1], uv[2], uv[3], uv[4], uv[5]);

    std::vector<uint32_t> outFrame[2], outDepth[2];
    for (int pass = 0; pass < 2; pass++) {
      usePass(pass);
      frame = background;
      depth = backDepth;
      copy = background;
      GlassFlag = 0;
      draw(kind, f);
      outFrame[pass] = frame;
      outDepth[pass] = depth;
    }
    if (outFrame[0] != background || outDepth[0] != backDepth) drawn++;
    ASSERT_EQ(outFrame[0], outFrame[1]) << "kind " << kind;
    ASSERT_EQ(outDepth[0], outDepth[1]) << "kind " << kind;
  }
  EXPECT_GT(drawn, 200);
}

// Glass reads two bytes per bump texel; the vector paths fetch them four at
// a time. A screen-filling face over the whole bump map reaches the last
// texel, whose two bytes end the picture's block (and the sanitizer's); on a
// frame over 1024 pixels wide the long rows take the two-pass loop.
TEST_P(PathsTest, GlassReachesTheLastBumpTexel) {
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{1100, 40}}) {
    SCOPED_TRACE(w);
    useCanvas(w, h);
    std::mt19937 random(3);
    std::vector<uint32_t> bumps(16 * 16 / 2);  // 16 x 16 texels of two bytes
    for (uint32_t& t : bumps) t = random();
    std::vector<uint32_t> background(frame.size()), backDepth(frame.size());
    for (uint32_t& p : background) p = random();
    // Some source points lie in front of the glass.
    for (uint32_t& d : backDepth) d = random() % 3 == 0 ? 0xF0000000u : 0;
    VEC_Material* m = material(16, 16, bumps);
    const float right = float(w) - 0.5f, bottom = float(h) - 0.5f;
    ScreenVertex* a = vertex(-0.5f, -0.5f, 0.5f);
    ScreenVertex* b = vertex(right, -0.5f, 0.25f);
    ScreenVertex* c = vertex(right, bottom, 0.75f);
    ScreenVertex* d = vertex(-0.5f, bottom, 0.5f);
    VEC_Face& upper = face(a, b, c, m);
    setUV(upper, 0, 0, 15.99f, 0, 15.99f, 15.99f);
    VEC_Face& lower = face(a, c, d, m);
    setUV(lower, 0, 0, 15.99f, 15.99f, 0, 15.99f);
    std::vector<uint32_t> out[2];
    for (int pass = 0; pass < 2; pass++) {
      usePass(pass);
      frame = background;
      depth = backDepth;
      copy = background;
      GlassFlag = 0;
      draw(kFaceGlass, upper);
      draw(kFaceGlass, lower);
      out[pass] = frame;
    }
    EXPECT_NE(out[0], background);
    EXPECT_EQ(out[0], out[1]);
  }
}

// Corners no drawer should produce (NaN, infinite or huge positions, invZ of
// 0 or below) draw the same way on both paths and never outside the buffers.
TEST_P(PathsTest, HostileCornersAgreeAndStayInside) {
  useCanvas(40, 30);
  std::vector<uint32_t> texels(16 * 16, 0x00123456);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f, 0.0f, 20.0f, 39.5f};
  const float oddW[] = {nan, 0.0f, -1.0f, 1e-30f, 1e30f, 0.5f};
  std::mt19937 random(9);
  for (int round = 0; round < 400; round++) {
    SCOPED_TRACE(round);
    VEC_Material* m = material(16, 16, texels);
    ScreenVertex* v[3];
    for (int k = 0; k < 3; k++) {
      const bool wild = random() % 3 == 0;
      v[k] = vertex(wild ? odd[random() % 10] : float(random() % 50) - 5.0f,
                    wild ? odd[random() % 10] : float(random() % 40) - 5.0f,
                    random() % 4 == 0 ? oddW[random() % 6] : 0.5f);
    }
    VEC_Face& f = face(v[0], v[1], v[2], m);
    setUV(f, 0, 0, 15, 0, 0, 15);
    const int kind = kFaceCopyTexture + round % kFaceKindCount;
    std::vector<uint32_t> outFrame[2], outDepth[2];
    for (int pass = 0; pass < 2; pass++) {
      usePass(pass);
      std::fill(frame.begin(), frame.end(), 0);
      std::fill(depth.begin(), depth.end(), 0);
      draw(kind, f);
      outFrame[pass] = frame;
      outDepth[pass] = depth;
    }
    ASSERT_EQ(outFrame[0], outFrame[1]) << "kind " << kind;
    ASSERT_EQ(outDepth[0], outDepth[1]) << "kind " << kind;
  }
}

// Buffers whose rows 0 ... rows - 1 end where an unmapped page begins: a
// read or write of the next row's first pixel faults.
class RowsBeforeAHole {
 public:
  RowsBeforeAHole(int32_t width, int32_t rows) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(width) * size_t(rows) * 4;
    mapped_ = (bytes + page - 1) / page * page;
    void* base = mmap(nullptr, mapped_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(base);
    if (mprotect(base_ + mapped_, page, PROT_NONE) != 0) return;
    pixels_ = reinterpret_cast<uint32_t*>(base_ + mapped_ - bytes);
  }
  ~RowsBeforeAHole() {
    if (base_ != nullptr) munmap(base_, mapped_ + size_t(sysconf(_SC_PAGESIZE)));
  }
  RowsBeforeAHole(const RowsBeforeAHole&) = delete;
  RowsBeforeAHole& operator=(const RowsBeforeAHole&) = delete;
  uint32_t* pixels() const { return pixels_; }

 private:
  unsigned char* base_ = nullptr;
  size_t mapped_ = 0;
  uint32_t* pixels_ = nullptr;
};

// A thread drawing its band touches no pixel of the next row, which belongs
// to another thread's band: faces of every kind that fill whole rows, at
// widths of every remainder by 16 (short rows, rows in 16-pixel blocks with
// tails of every length), with the rows after the band unmapped. A vector
// group that loaded or stored lanes past a row's end would fault here. Glass
// is left out: it reads the frame copy and depth at other rows by design,
// after every band has drawn.
TEST_P(PathsTest, ABandTouchesNoPixelPastItsLastRow) {
  constexpr int32_t kHeight = 16, kTop = 3, kEnd = 9;
  std::vector<uint32_t> texels(64 * 48);
  std::mt19937 random(11);
  for (uint32_t& t : texels) t = random();
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 50; w++) widths.push_back(w);
  widths.push_back(1001);
  for (int32_t w : widths) {
    SCOPED_TRACE(w);
    RowsBeforeAHole frameRows(w, kEnd), depthRows(w, kEnd);
    ASSERT_NE(frameRows.pixels(), nullptr);
    ASSERT_NE(depthRows.pixels(), nullptr);
    useCanvas(w, kHeight);
    TheCanvas.frameBuffer = frameRows.pixels();
    TheCanvas.depthBuffer = depthRows.pixels();
    RND_SetupFillers();
    RND_Band = BandRows{kTop, kEnd};
    VEC_Material* m = material(64, 48, texels);
    m->transparency = 0.5f;
    const float right = float(w) - 0.5f, bottom = float(kHeight) - 0.5f;
    // Depths that rise from face to face, so that each passes the last.
    for (int kind = kFaceCopyTexture; kind <= kFaceKindCount; kind++) {
      if (kind == kFaceGlass) continue;
      const float near = 0.1f + 0.05f * float(kind);
      ScreenVertex* a = vertex(-0.5f, -0.5f, near);
      ScreenVertex* b = vertex(right, -0.5f, near * 1.5f);
      ScreenVertex* c = vertex(right, bottom, near * 2.0f);
      ScreenVertex* d = vertex(-0.5f, bottom, near * 1.25f);
      VEC_Face& upper = face(a, b, c, m, 0.8f);
      setUV(upper, 0, 0, 63, 0, 63, 47);
      VEC_Face& lower = face(a, c, d, m, 0.8f);
      setUV(lower, 0, 0, 63, 47, 0, 47);
      for (int pass = 0; pass < 2; pass++) {
        usePass(pass);
        draw(kind, upper);
        draw(kind, lower);
      }
    }
    // The band's rows were drawn.
    EXPECT_NE(TheCanvas.frameBuffer[size_t(kTop) * size_t(w)], 0u);
    EXPECT_NE(TheCanvas.depthBuffer[size_t(kEnd) * size_t(w) - 1], 0u);
    RND_Band = BandRows{};
    useCanvas(32, 24);
  }
}

// The feature mask chooses every path: the renderer's widest path within it
// and the frame effects' passes, whatever mask a test sets.
TEST(PathChoiceTest, TheFeatureMaskChoosesEveryPath) {
  const uint32_t saved = CPU_Features();
  const bool vbmi = (CPU_ProcessorFeatures() & CPU_FeatureBit(CpuFeature::Avx512Vbmi)) != 0;
  CPU_SetFeatures(CPU_ProcessorFeatures());
  RND_ChoosePath();
  const RND_PathId widest = RND_PathAvailable(RND_PathId::Avx512) ? RND_PathId::Avx512
                            : RND_PathAvailable(RND_PathId::Avx2) ? RND_PathId::Avx2
                                                                  : RND_PathId::Sse2;
  EXPECT_STREQ(RND_ActivePath->name, RND_PathName(widest));
  EXPECT_EQ(fx_avx512::usable(), vbmi);
  for (RND_PathId path : kAllPaths) {
    SCOPED_TRACE(RND_PathName(path));
    if (!RND_PathAvailable(path)) {
      EXPECT_FALSE(RND_UsePath(path));
      continue;
    }
    CPU_SetFeatures(RND_PathFeatures(path));
    RND_ChoosePath();
    EXPECT_STREQ(RND_ActivePath->name, RND_PathName(path));
    EXPECT_EQ(fx_avx512::usable(), vbmi && path == RND_PathId::Avx512);
    // An installation keeps the mask's choice.
    RND_InstallFillers();
    EXPECT_STREQ(RND_ActivePath->name, RND_PathName(path));
  }
  // A mask wider than the processor is narrowed to what it has.
  CPU_SetFeatures(~0u);
  EXPECT_EQ(CPU_Features(), CPU_ProcessorFeatures());
  CPU_SetFeatures(saved);
  RND_ChoosePath();
}

INSTANTIATE_TEST_SUITE_P(Paths, PathsTest, ::testing::Values(RND_PathId::Sse2, RND_PathId::Avx2, RND_PathId::Avx512),
                         [](const ::testing::TestParamInfo<RND_PathId>& info) { return RND_PathName(info.param); });

}  // namespace
