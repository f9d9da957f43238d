// Scene authoring: a scene written with the toolkit loads with SCN_Load and
// evaluates to what its keys say; timing, paths, refusals, the archive
// builder and the same bytes on every run.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "assets/pak_build.h"
#include "assets/txt.h"
#include "engine/messages.h"
#include "kit/archive.h"
#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"
#include "kit/scene.h"
#include "pictures/tga_writer.h"
#include "scene/animate.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

using namespace vvz::kit;

// Scenes are built through the kit, turned into bytes by scnFile, loaded by the engine and
// compared with the keys they were written from. Loaded keeps the file image beside the scene, so
// the bytes outlive it; its pointer stays null when loading fails, which is why tests assert on it
// first. describe is shared by the evaluation test and the byte hash test, so changing it affects
// the expected counts, the positions and the hash. Archives and pictures are engine-wide state,
// cleared by the fixture after each test.
struct Loaded {
  SCN_Scene* scene = nullptr;
  std::vector<uint8_t> image;
  explicit Loaded(const Scene& s) : image(s.scnFile()) { scene = SCN_Load(image.data(), image.size(), nullptr); }
  ~Loaded() {
    if (scene) SCN_Free(scene);
  }
};

// The position is the fourth column of the 3x4 matrix; pass a tolerance of 0 when the value must
// be exact.
void expectAt(const Matrix34& m, Vec3 p, double tolerance = 1e-4) {
  EXPECT_NEAR(m.m[0][3], p.x, tolerance);
  EXPECT_NEAR(m.m[1][3], p.y, tolerance);
  EXPECT_NEAR(m.m[2][3], p.z, tolerance);
}

// A scene with every kind of record the authoring API writes.
void describe(Scene& s) {
  auto& base = s.null().key(0, {1, 0, 0}).key(100, {1, 4, 0}, {}, kEase).key(200, {-3, 4, 2});
  // The pivot's height of 1 is taken from the key's height of 2, which leaves the child 1 above
  // its parent.
  s.null().parent(base).pivot({0, 1, 0}).key(0, {0, 2, 0}).key(200, {0, 2, 0}, {0, kPi, 0}).repeat();
  // The reference is used again as the spot's target, after more records have been added, so it
  // has to stay valid while the scene grows.
  auto& ball = s.null().key(0, {0, 0, 5}).flare("X:\\MAPS\\GLOW.TGA", 0.5);
  s.distant({1, 0.9, 0.8}, 0.8).key(0, {}, {0.5, 0.3, 0});
  s.point({1, 0.5, 0.2}, 1.5, 30).key(0, {2, 2, -3}).intensity(Envelope().key(0, 0).key(50, 1.5));
  s.spot({0.4, 0.6, 1}, 2, 40, 0.6, 0.2)
      .key(0, {0, 6, 0})
      .target(ball)
      .coneAngle(Envelope().key(0, 0.3).key(100, 0.7))
      .innerAngle(Envelope().key(0, 0.2).key(100, 0.5))
      .range(Envelope().key(0, 40));
  s.camera().keys(orbit({0, 0, 0}, 10, 3, 0, 1, 0, 200)).zoom(Envelope().key(0, 3.2).key(200, 4));
}

class KitScene : public vvz::EngineTest {
 protected:
  // Archive and picture state is global, so it is cleared before the base fixture shuts down and
  // cannot reach the next test.
  void TearDown() override {
    PAK_ResetArchives();
    TXT_FreeAll();
    EngineTest::TearDown();
  }
};

TEST_F(KitScene, LoadsAndEvaluatesToItsKeys) {
  vvz::pictures::TgaPicture glow;
  glow.width = glow.height = 8;
  glow.texels.assign(64, 0xFFE0C0);
  Archive pictures;
  pictures.add("X:\\MAPS\\GLOW.TGA", vvz::pictures::writeTga(glow));
  // Writing comes before loading because the scene names the flare's picture only by path, and
  // this archive holds it.
  ASSERT_NE(pictures.write(tempPath("maps.pak")), nullptr);
  Scene s(30);
  describe(s);
  Loaded l(s);
  ASSERT_NE(l.scene, nullptr) << messages();
  SCN_Scene& scene = *l.scene;
  ASSERT_EQ(scene.objectCount, 3);
  ASSERT_EQ(scene.lightCount, 3);
  // One envelope for the point light's intensity, three for the spot's cone, inner angle and
  // range, and one for the camera's zoom.
  ASSERT_EQ(scene.envelopeCount, 5);
  EXPECT_EQ(scene.framesPerSecond, 30.0f);
  EXPECT_EQ(scene.objects[1].parent, &scene.objects[0]);
  EXPECT_EQ(scene.lights[2].target, &scene.objects[2]);
  EXPECT_EQ(scene.objects[1].endBehaviour, kEndRepeat);
  EXPECT_EQ(scene.objects[0].endBehaviour, kEndHold);

  // Frame 350 lies past the last key at 200, so it checks that the base holds its final position.
  const struct {
    float frame;
    Vec3 base;
  } cases[] = {{0, {1, 0, 0}}, {100, {1, 4, 0}}, {200, {-3, 4, 2}}, {350, {-3, 4, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // Without the reset, a matrix cached for the previous case could be mistaken for this frame's
    // result.
    SCN_ResetCache(scene);
    SCN_AnimateFrame(scene, c.frame);
    expectAt(scene.objects[0].world, c.base);
    // The child: its track moves its pivot (0, 1, 0) to (0, 2, 0) of the parent.
    if (c.frame == 0 || c.frame == 100) expectAt(scene.objects[1].world, c.base + Vec3{0, 1, 0});
    expectAt(scene.objects[2].world, {0, 0, 5});
    expectAt(scene.lights[1].world, {2, 2, -3});
    // The camera on its orbit, at the point of the key for this frame.
    double a = kTwoPi * std::min(c.frame, 200.0f) / 200.0;
    // The angle is capped at frame 200 because the camera holds its last key. Frame 100 gives half
    // a turn, (0, 3, 10); frames 200 and 350 give the full turn, (0, 3, -10).
    Matrix34 camera = SCN_EvaluateCameraWorld(c.frame, *scene.camera);
    expectAt(camera, {10 * sinD(a), 3, -10 * cosD(a)});
  }
  SCN_ResetCache(scene);
  SCN_AnimateFrame(scene, 100);
  const SCN_LightSource& spot = *scene.lights[2].source;
  // The light source stores cosines, so the envelope angles at frame 100 are converted before
  // comparing.
  EXPECT_FLOAT_EQ(spot.coneCos, static_cast<float>(cosD(0.7)));
  EXPECT_FLOAT_EQ(spot.edgeCos, static_cast<float>(cosD(0.5)));
  EXPECT_FLOAT_EQ(scene.lights[1].source->intensity, 1.5f);
  EXPECT_EQ(scene.lights[2].source->type, 3);
  // The spot looks at the ball: its +z axis points from (0, 6, 0) to (0, 0, 5).
  Vec3 axis{scene.lights[2].world.m[0][2], scene.lights[2].world.m[1][2], scene.lights[2].world.m[2][2]};
  Vec3 want = normalize(Vec3{0, -6, 5});
  EXPECT_NEAR(dot(axis, want), 1.0, 1e-5);
  // The camera faces the orbit's centre.
  Matrix34 cw = SCN_EvaluateCameraWorld(100, *scene.camera);
  Vec3 forward{cw.m[0][2], cw.m[1][2], cw.m[2][2]};
  Vec3 toCentre = normalize(Vec3{0, 0, 0} - Vec3{cw.m[0][3], cw.m[1][3], cw.m[2][3]});
  EXPECT_NEAR(dot(forward, toCentre), 1.0, 1e-4);
}

TEST_F(KitScene, TimingInSecondsAndPatterns) {
  Scene s;
  EXPECT_EQ(s.framesPerSecond(), 256u);
  EXPECT_EQ(s.seconds(1), 256);
  EXPECT_EQ(s.patterns(1), 1707);  // 436992 / 65536 s x 256 is whole
  EXPECT_EQ(s.patterns(5), 5 * 1707);
  // Times count from the scene's first frame: 100 + 2 x 30 = 160.
  Scene late(30, 100);
  EXPECT_EQ(late.seconds(2), 160);
  // The player's own frame of the key: at TimeBase 436992 the scene command
  // lands on pattern 1's frame exactly.
  s.null().key(0, {}).key(s.patterns(1), {1, 2, 3});
  s.camera().key(0, {0, 0, -5});
  Loaded l(s);
  ASSERT_NE(l.scene, nullptr) << messages();
  // SCN_Animate takes no arguments, so the start time, the clock and the current entry must be set
  // before the call. TimeBase counts 65536ths of a second, giving frame 1707.
  l.scene->startTime = 0;
  TimeBase = 436992;
  CurrentEntry = &l.scene->head;
  SCN_Animate();
  EXPECT_EQ(l.scene->currentFrame, 1707.0f);
  expectAt(l.scene->objects[0].world, {1, 2, 3}, 0);
}

TEST_F(KitScene, PathsGoThroughTheirPoints) {
  std::vector<Vec3> points{{0, 0, 0}, {10, 0, 0}, {10, 0, 30}};
  // Frames are shared out by distance: the legs are 10 and 30 long, so the middle key falls at 400
  // x 10 / 40.
  auto keys = throughPoints(points, 0, 400);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].frame, 100);  // a quarter of the way
  EXPECT_EQ(keys[2].frame, 400);
  auto d = dolly({0, 0, -20}, {0, 0, -5}, 10, 90, lookAt({0, 0, -20}, {0, 0, 0}));
  EXPECT_EQ(d.front().tension, 1.0f);
  EXPECT_EQ(d.front().heading, 0.0f);
  Rotation up = lookAt({0, 0, 0}, {0, 5, 0});
  EXPECT_NEAR(up.pitch, -kPi / 2, 1e-12);
  Rotation left = lookAt({0, 0, 0}, {-1, 0, 0});
  EXPECT_NEAR(std::fabs(left.heading), kPi / 2, 1e-12);
  // The orbit's headings turn one way without jumps.
  auto o = orbit({0, 0, 0}, 5, 0, 0, 2, 0, 480, 8);
  for (size_t k = 1; k < o.size(); k++) EXPECT_NEAR(o[k - 1].heading - o[k].heading, kTwoPi / 8, 1e-5);
  EXPECT_NEAR(zoomForFieldOfView(2 * atanD(4.0 / 3.0 / 3.2)), 3.2, 1e-12);
}

TEST_F(KitScene, RefusesWhatTheLoaderWouldRefuse) {
  Scene loop;
  auto& a = loop.null().key(0, {});
  auto& b = loop.null().key(0, {}).parent(a);
  // b needs a's position as its parent, while a needs b's position to aim at it, so neither can be
  // evaluated first. The builder calls accept this; scnFile throws.
  a.target(b);
  loop.camera().key(0, {});
  EXPECT_THROW(loop.scnFile(), std::invalid_argument);
  Scene self;
  auto& c = self.null().key(0, {});
  c.target(c);
  self.camera().key(0, {});
  EXPECT_THROW(self.scnFile(), std::invalid_argument);
  Scene bare;
  bare.null();
  bare.camera().key(0, {});
  EXPECT_THROW(bare.scnFile(), std::invalid_argument);
}

TEST_F(KitScene, KeysStayInFrameOrder) {
  Scene s;
  // Keys may arrive in any order, and a second key on frame 50 replaces the first.
  auto& o = s.null().key(50, {5, 0, 0}).key(0, {0, 0, 0}).key(50, {6, 0, 0});
  ASSERT_EQ(o.track.size(), 2u);
  EXPECT_EQ(o.track[0].frame, 0);
  EXPECT_EQ(o.track[1].x, 6.0f);
  EXPECT_EQ(s.lastFrame(), 50);
}

TEST_F(KitScene, SameBytesEveryTime) {
  auto make = [] {
    Scene s(30);
    describe(s);
    return s.scnFile();
  };
  EXPECT_EQ(make(), make());
  uint64_t hash = 1469598103934665603u;  // FNV-1a of this machine's bytes, which every machine gives
  // The product wraps modulo 2^64 by the rules of unsigned arithmetic. Any change to describe or
  // to the written format needs a new expected value.
  for (uint8_t b : make()) hash = (hash ^ b) * 1099511628211u;
  EXPECT_EQ(hash, 9408023484918210055u);
}

TEST_F(KitScene, ArchiveHoldsTheSceneWithItsObjects) {
  Archive a;
  Mesh ball = geodesicSphere(1, 2);
  ball.drawer = kDrawFlat;
  ball.materials = {flatMaterial(1, 0.5, 0.2)};
  // Member names ignore case, so these dummy bytes are replaced and two members remain; the face
  // count below confirms that the real mesh was read.
  a.add("x:\\kit\\ball.vec", {1, 2, 3});
  a.add("X:\\KIT\\BALL.VEC", ball.vecFile());  // replaces the first
  Scene s;
  s.object("X:\\KIT\\BALL.VEC").key(0, {0, 0, 0});
  s.camera().key(0, {0, 0, -5});
  a.add("X:\\KIT\\S.SCN", s.scnFile());
  ASSERT_EQ(a.members().size(), 2u);
  std::string error;
  ASSERT_NE(a.write(tempPath("kit.pak"), "kit test", &error), nullptr) << error;
  SCN_Scene* loaded = SCN_LoadFile("x:\\kit\\s.scn");
  ASSERT_NE(loaded, nullptr) << messages();
  EXPECT_EQ(loaded->objects[0].object->faceCount, static_cast<int32_t>(ball.faces.size()));
  SCN_Free(loaded);
  EXPECT_FALSE(std::filesystem::exists(tempPath("kit.pak.members")));
}

}  // namespace
