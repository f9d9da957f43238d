// Scene evaluation: objects with parents, targets, look-ahead and pivots, the
// evaluation cache, the camera's inverse, lights, and the scene command.

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display/canvas.h"
#include "engine/timeline.h"
#include "scene/animate.h"
#include "scene/scene_build.h"
#include "support/support.h"

namespace {

using vvz::mkey;
using vvz::SceneBuild;

constexpr float kPi = 3.14159274f;

Matrix34 trs(float x, float y, float z, float p, float h, float b) {
  Matrix34 m;
  MTX_Identity(m);
  MTX_Rotation(m, p, h, b);
  m.m[0][3] = x;
  m.m[1][3] = y;
  m.m[2][3] = z;
  return m;
}

void expectNear(const Matrix34& a, const Matrix34& b, float tolerance, const char* what = "") {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

// Equal element by element (0 and -0 count as equal).
bool same(const Matrix34& a, const Matrix34& b) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++)
      if (!(a.m[r][c] == b.m[r][c])) return false;
  return true;
}
// Equal bit for bit.
bool identical(const Matrix34& a, const Matrix34& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Where a matrix takes a point.
void apply(const Matrix34& m, const float p[3], float out[3]) {
  for (int r = 0; r < 3; r++) out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
}

class AnimateTest : public vvz::EngineTest {};

TEST_F(AnimateTest, FreeObjectIsTranslationTimesRotation) {
  SceneBuild b(1);
  b.keys(b.objects[0], {mkey(0, 1, 2, 3, 0.1f, 0.2f, 0.3f), mkey(10, 11, -2, 7, 0.5f, -1.0f, 2.0f)});
  EXPECT_TRUE(same(SCN_EvaluateObject(0.0f, b.objects[0]), trs(1, 2, 3, 0.1f, 0.2f, 0.3f)));
  EXPECT_TRUE(same(SCN_EvaluateObject(10.0f, b.objects[0]), trs(11, -2, 7, 0.5f, -1.0f, 2.0f)));
}

TEST_F(AnimateTest, PivotIsTheTurningPoint) {
  SceneBuild b(1);
  b.keys(b.objects[0], {mkey(0, 5, 6, 7, 0.4f, 1.2f, -0.3f)});
  b.objects[0].pivot[0] = 1.5f;
  b.objects[0].pivot[1] = -2.0f;
  b.objects[0].pivot[2] = 0.25f;
  Matrix34 w = SCN_EvaluateObject(0.0f, b.objects[0]);
  float at[3];
  apply(w, b.objects[0].pivot, at);
  EXPECT_NEAR(at[0], 5, 1e-5);
  EXPECT_NEAR(at[1], 6, 1e-5);
  EXPECT_NEAR(at[2], 7, 1e-5);
}

TEST_F(AnimateTest, TargetTurnsPlusZTowardIt) {
  struct Case {
    float tx, ty, tz;
    float pitch, heading;
  };
  const Case cases[] = {
      {0, 0, 5, 0, 0},               // straight ahead
      {0, 5, 0, -kPi / 2, 0},        // straight above
      {-5, 0, 0, 0, kPi + kPi / 2},  // on -x
      {3, 0, 3, 0, std::atan(1.0f)},
  };
  for (const Case& c : cases) {
    SceneBuild b(2);
    b.keys(b.objects[0], {mkey(0, 0, 0, 0, 1.0f, 2.0f, 0.3f)});  // the track's pitch and heading are replaced
    b.keys(b.objects[1], {mkey(0, c.tx, c.ty, c.tz)});
    b.objects[0].target = &b.objects[1];
    b.objects[0].lookAhead = 7;  // with a target, the look-ahead is not used
    Matrix34 w = SCN_EvaluateObject(0.0f, b.objects[0]);
    expectNear(w, trs(0, 0, 0, c.pitch, c.heading, 0.3f), 1e-6f);
  }
}

TEST_F(AnimateTest, LookAheadFacesAlongThePath) {
  SceneBuild b(1);
  // Moving along +x: after the look-ahead the object is further along +x.
  b.keys(b.objects[0], {mkey(0, 0, 0, 0, 0, 0, 0.2f), mkey(100, 100, 0, 0, 0, 0, 0.2f, 1)});
  b.objects[0].lookAhead = 5;
  Matrix34 w = SCN_EvaluateObject(20.0f, b.objects[0]);
  expectNear(w, trs(20, 0, 0, 0, kPi / 2, 0.2f), 1e-5f);
  // A negative look-ahead looks back; before the first key it rests there.
  b.objects[0].lookAhead = -30;
  SCN_ResetCache(b.scene);
  w = SCN_EvaluateObject(20.0f, b.objects[0]);
  EXPECT_NEAR(w.m[0][2], -1.0f, 1e-6);
}

TEST_F(AnimateTest, ParentLinks) {
  SceneBuild b(3);
  b.keys(b.objects[0], {mkey(0, 10, 0, 0, 0, kPi / 2, 0)});
  b.keys(b.objects[1], {mkey(0, 0, 0, 4, 0.1f, 0.2f, 0.3f)});
  b.objects[1].parent = &b.objects[0];
  Matrix34 parent = trs(10, 0, 0, 0, kPi / 2, 0), expected;
  MTX_Multiply(parent, trs(0, 0, 4, 0.1f, 0.2f, 0.3f), expected);
  EXPECT_TRUE(same(SCN_EvaluateObject(0.0f, b.objects[1]), expected));

  // With a parent and a target the parent only moves the object: the aim
  // replaces the parent's rotation.
  b.keys(b.objects[2], {mkey(0, 10, 0, 8)});
  b.objects[1].target = &b.objects[2];
  SCN_ResetCache(b.scene);
  Matrix34 w = SCN_EvaluateObject(0.0f, b.objects[1]);
  // The child sits at parent * (0, 0, 4) = (14, 0, 0); the target at (10, 0, 8).
  float dx = 10 - expected.m[0][3], dz = 8 - expected.m[2][3];
  expectNear(w, trs(expected.m[0][3], expected.m[1][3], expected.m[2][3], 0, MTX_Angle(dx, dz), 0.3f), 1e-5f);
}

TEST_F(AnimateTest, HoldStopsAtTheLastKey) {
  SceneBuild b(1);
  b.keys(b.objects[0], {mkey(0, 0, 0, 0), mkey(10, 10, 20, 30)});
  b.objects[0].endBehaviour = kEndHold;
  for (float f : {10.0f, 11.0f, 500.5f})
    EXPECT_TRUE(same(SCN_EvaluateObject(f, b.objects[0]), trs(10, 20, 30, 0, 0, 0)));
}

TEST_F(AnimateTest, TwoChildrenShareOneParentEvaluation) {
  SceneBuild b(3);
  b.keys(b.objects[0], {mkey(0, 1, 0, 0)});
  b.keys(b.objects[1], {mkey(0, 0, 1, 0)});
  b.keys(b.objects[2], {mkey(0, 0, 0, 1)});
  b.objects[1].parent = b.objects[2].parent = &b.objects[0];
  Matrix34 first = SCN_EvaluateObject(3.0f, b.objects[1]);
  EXPECT_EQ(first.m[0][3], 1.0f);
  // Moving the parent now shows that the second child is served from the
  // parent's cache; a new frame evaluates it afresh.
  b.keys(b.objects[0], {mkey(0, 50, 0, 0)});
  EXPECT_EQ(SCN_EvaluateObject(3.0f, b.objects[2]).m[0][3], 1.0f);
  EXPECT_EQ(SCN_EvaluateObject(4.0f, b.objects[2]).m[0][3], 50.0f);
}

TEST_F(AnimateTest, EmptyCacheEntriesNeverAnswer) {
  // Frames may be negative or 0: an entry counts only once it holds a result,
  // whatever frame it shows.
  SceneBuild b(1);
  b.keys(b.objects[0], {mkey(-5, 2, 3, 4)});
  b.objects[0].cache[0].frame = -1.0f;
  b.objects[0].cache[1].frame = 0.0f;
  EXPECT_TRUE(same(SCN_EvaluateObject(-1.0f, b.objects[0]), trs(2, 3, 4, 0, 0, 0)));
  EXPECT_TRUE(same(SCN_EvaluateObject(0.0f, b.objects[0]), trs(2, 3, 4, 0, 0, 0)));
}

TEST_F(AnimateTest, CyclesAreCut) {
  // Self-links, a target loop, and a parent loop whose look-ahead asks for a
  // new frame at every turn: each evaluation ends with finite matrices.
  SceneBuild b(6);
  for (int i = 0; i < 6; i++) b.keys(b.objects[size_t(i)], {mkey(0, float(i), 1, 0), mkey(50, 3, float(i), 9)});
  b.objects[0].parent = &b.objects[0];
  b.objects[1].target = &b.objects[1];
  b.objects[2].target = &b.objects[3];
  b.objects[3].target = &b.objects[2];
  b.objects[4].parent = &b.objects[5];
  b.objects[5].parent = &b.objects[4];
  b.objects[4].lookAhead = b.objects[5].lookAhead = 1;
  for (float f : {1.0f, 2.5f}) {
    for (SCN_Object& o : b.objects) {
      Matrix34 w = SCN_EvaluateObject(f, o);
      for (auto& row : w.m)
        for (float v : row) EXPECT_TRUE(std::isfinite(v));
    }
  }
  // A cut link counts as the identity: the self-parented object is where its
  // own track puts it.
  SCN_ResetCache(b.scene);
  EXPECT_TRUE(same(SCN_EvaluateObject(0.0f, b.objects[0]), trs(0, 1, 0, 0, 0, 0)));
}

TEST_F(AnimateTest, LongChainsAreFollowed) {
  const int n = 600;
  SceneBuild b(n);
  for (int i = 0; i < n; i++) {
    b.keys(b.objects[size_t(i)], {mkey(0, 1, 0, 0)});
    if (i > 0) b.objects[size_t(i)].parent = &b.objects[size_t(i - 1)];
  }
  EXPECT_EQ(SCN_EvaluateObject(0.0f, b.objects[n - 1]).m[0][3], float(n));
}

TEST_F(AnimateTest, ObjectWithoutKeysSitsAtTheOrigin) {
  SceneBuild b(1);
  EXPECT_TRUE(same(SCN_EvaluateObject(3.0f, b.objects[0]), trs(0, 0, 0, 0, 0, 0)));
}

TEST_F(AnimateTest, TargetedCameraSeesItOnPlusZ) {
  SceneBuild b(1);
  b.keys(b.objects[0], {mkey(0, 3, -4, 12)});
  b.keys(b.camera, {mkey(0, -7, 5, -20, 0, 0, 0.6f)});
  b.camera.target = &b.objects[0];
  Matrix34 view = SCN_EvaluateCamera(0.0f, b.camera);
  const float p[3] = {3, -4, 12};
  float v[3];
  apply(view, p, v);
  EXPECT_NEAR(v[0], 0, 1e-5);
  EXPECT_NEAR(v[1], 0, 1e-5);
  EXPECT_NEAR(v[2], std::sqrt(100.0f + 81.0f + 32.0f * 32.0f), 1e-4);
}

TEST_F(AnimateTest, LightCallback) {
  SCN_LightSource s{};
  s.intensity = 2.0f;
  s.range = 8.0f;
  s.toCamera = trs(1, 2, 3, 0, 0, 0);
  s.type = 1;
  SlotRecord = &s;
  SCN_LightCallback();
  EXPECT_EQ(s.intensityPerRange, 0.25f);
  EXPECT_EQ(s.lightVector[0], -0.0f);
  EXPECT_EQ(s.lightVector[1], -0.0f);
  EXPECT_EQ(s.lightVector[2], -1.0f);
  s.type = 2;
  SCN_LightCallback();
  EXPECT_EQ(s.lightVector[0], 1.0f);
  EXPECT_EQ(s.lightVector[1], 2.0f);
  EXPECT_EQ(s.lightVector[2], 3.0f);
  s.type = 3;
  s.toCamera = trs(9, 9, 9, 0, 0, 0);
  SCN_LightCallback();
  EXPECT_EQ(s.lightVector[0], 1.0f);  // spots keep what they had
}

TEST_F(AnimateTest, SceneCommand) {
  SceneBuild b(2, 1, 1);
  b.scene.firstFrame = 10;
  b.scene.framesPerSecond = 30.0f;
  b.scene.startTime = 1000;
  b.keys(b.objects[0], {mkey(0, 0, 0, 0), mkey(100, 100, 0, 0, 0, 0, 0, 1)});
  b.keys(b.objects[1], {mkey(0, 0, 2, 0)});
  b.objects[1].parent = &b.objects[0];
  b.keys(b.camera, {mkey(0, 0, 0, -50)});
  b.camera.target = &b.objects[0];
  b.keys(b.lights[0], {mkey(0, 0, 10, 0)});
  b.sources[0].type = 2;
  b.envelope(0, &b.camera.zoom, kEndRunOn, {SCN_EnvelopeKey{0, 0, 0, 0, 0, 1.6f}});

  SCN_InstallCommands();
  TimeBase = 1000 + 2 * 65536 + 32768;  // 2.5 seconds in
  CurrentEntry = &b.scene.head;
  CommandTable[b.scene.head.command]();

  EXPECT_EQ(b.scene.currentFrame, 85.0f);
  EXPECT_EQ(b.objects[0].world.m[0][3], 85.0f);
  EXPECT_EQ(b.objects[1].world.m[1][3], 2.0f);
  // The zoom envelope acts in the same frame.
  EXPECT_EQ(b.camera.zoom, 1.6f);
  EXPECT_FLOAT_EQ(TheCanvas.scaleX, 192.0f);
  EXPECT_FLOAT_EQ(TheCanvas.scaleY, -192.0f);
  for (int i = 0; i < 2; i++) {
    Matrix34 toCamera;
    MTX_Multiply(b.camera.view, b.objects[size_t(i)].world, toCamera);
    EXPECT_TRUE(same(toCamera, b.meshes[size_t(i)].toCamera));
  }
  // The camera looks at object 0, which is straight ahead.
  EXPECT_NEAR(b.meshes[0].toCamera.m[0][3], 0, 1e-4);
  EXPECT_NEAR(b.meshes[0].toCamera.m[1][3], 0, 1e-4);
  Matrix34 lightToCamera;
  MTX_Multiply(b.camera.view, b.lights[0].world, lightToCamera);
  EXPECT_TRUE(same(lightToCamera, b.sources[0].toCamera));
  EXPECT_EQ(b.lights[0].world.m[1][3], 10.0f);

  // The default zoom on the 320 x 240 canvas gives the set-up's own scale.
  b.scene.envelopeCount = 0;
  b.camera.zoom = 3.2f;
  SCN_Animate();
  EXPECT_EQ(TheCanvas.scaleX, 384.0f);
  EXPECT_EQ(TheCanvas.scaleY, -384.0f);
}

TEST_F(AnimateTest, FrameFromTimeWrapsAndKeepsItsFraction) {
  SceneBuild b(0);
  b.scene.framesPerSecond = 25.0f;
  b.scene.firstFrame = -3;
  b.scene.startTime = INT32_MAX;
  TimeBase = INT32_MIN;  // one tick later, across the wrap
  CurrentEntry = &b.scene.head;
  SCN_Animate();
  EXPECT_EQ(b.scene.currentFrame, float(1.0 / 65536) * 25.0f - 3.0f);
  b.scene.startTime = 0;
  TimeBase = 65536 / 2;
  SCN_Animate();
  EXPECT_EQ(b.scene.currentFrame, 9.5f);
}

// Random tracks for the properties below.
std::vector<SCN_MotionKey> randomTrack(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(1, 5), step(1, 20), coin(0, 1);
  std::uniform_real_distribution<float> pos(-10, 10), angle(-3.2f, 3.2f), tcb(-1, 1);
  std::vector<SCN_MotionKey> keys;
  int frame = 0;
  for (int n = count(rng); n > 0; n--) {
    SCN_MotionKey k = mkey(frame, pos(rng), pos(rng), pos(rng), angle(rng), angle(rng), angle(rng), coin(rng));
    k.tension = tcb(rng);
    k.continuity = tcb(rng);
    k.bias = tcb(rng);
    keys.push_back(k);
    frame += step(rng);
  }
  return keys;
}

TEST_F(AnimateTest, ViewInvertsTheCameraWorld) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> frames(0, 70);
  std::uniform_int_distribution<int> end(0, 2), link(0, 3);
  for (int round = 0; round < 300; round++) {
    SceneBuild b(2);
    b.keys(b.objects[0], randomTrack(rng));
    b.keys(b.objects[1], randomTrack(rng));
    b.objects[1].parent = &b.objects[0];
    b.keys(b.camera, randomTrack(rng));
    b.camera.endBehaviour = end(rng);
    int kind = round % 4;  // free, parented, targeted, looking ahead
    if (kind == 1) b.camera.parent = &b.objects[link(rng) % 2];
    if (kind == 2) b.camera.target = &b.objects[link(rng) % 2];
    if (kind == 3) b.camera.lookAhead = 3;
    float f = frames(rng);
    Matrix34 world = SCN_EvaluateCameraWorld(f, b.camera);
    Matrix34 view = SCN_EvaluateCamera(f, b.camera), product, id;
    MTX_Multiply(view, world, product);
    MTX_Identity(id);
    expectNear(product, id, 1e-5f, "view * world");
  }
}

TEST_F(AnimateTest, CacheNeverChangesAResult) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> coin(0, 3), end(0, 2), ahead(-6, 6);
  std::uniform_real_distribution<float> frames(-5, 60), pivot(-2, 2);
  for (int round = 0; round < 20; round++) {
    const int n = 12;
    SceneBuild b(n);
    for (int i = 0; i < n; i++) {
      SCN_Object& o = b.objects[size_t(i)];
      b.keys(o, randomTrack(rng));
      o.endBehaviour = end(rng);
      for (float& p : o.pivot) p = pivot(rng);
      // Links only to earlier objects: no cycles.
      if (i > 0 && coin(rng) < 2) o.parent = &b.objects[size_t(rng() % unsigned(i))];
      if (i > 0 && coin(rng) == 0) o.target = &b.objects[size_t(rng() % unsigned(i))];
      if (coin(rng) == 0) o.lookAhead = ahead(rng);
    }
    // Frames that meet each other's look-ahead frames as well.
    std::vector<float> fs;
    for (int k = 0; k < 4; k++) {
      float f = std::floor(frames(rng)) + (k % 2 ? 0.5f : 0.0f);
      fs.push_back(f);
      fs.push_back(f + 3.0f);
      fs.push_back(f - 2.0f);
    }
    std::vector<std::vector<Matrix34>> fresh(size_t(n), std::vector<Matrix34>(fs.size()));
    for (int i = 0; i < n; i++) {
      for (size_t k = 0; k < fs.size(); k++) {
        SCN_ResetCache(b.scene);
        fresh[size_t(i)][k] = SCN_EvaluateObject(fs[k], b.objects[size_t(i)]);
      }
    }
    std::vector<std::pair<int, size_t>> order;
    for (int rep = 0; rep < 2; rep++)
      for (int i = 0; i < n; i++)
        for (size_t k = 0; k < fs.size(); k++) order.emplace_back(i, k);
    std::shuffle(order.begin(), order.end(), rng);
    SCN_ResetCache(b.scene);
    for (auto [i, k] : order) {
      EXPECT_TRUE(identical(SCN_EvaluateObject(fs[k], b.objects[size_t(i)]), fresh[size_t(i)][k]))
          << "round " << round << " object " << i << " frame " << fs[k];
    }
  }
}

}  // namespace
