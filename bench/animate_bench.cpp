// SCN_Animate on a scene built in code: 200 objects (half parented, a tenth
// with targets) and 8 lights. Reports the time of one animated frame.

#include <benchmark/benchmark.h>

#include <random>

#include "engine/timeline.h"
#include "scene/animate.h"
#include "scene/scene_build.h"

namespace {

std::vector<SCN_MotionKey> track(std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-50, 50), angle(-3, 3), tcb(-0.5f, 0.5f);
  std::vector<SCN_MotionKey> keys;
  for (int frame = 0; frame <= 600; frame += 60) {
    SCN_MotionKey k = vvz::mkey(frame, pos(rng), pos(rng), pos(rng), angle(rng), angle(rng), angle(rng));
    k.tension = tcb(rng);
    k.continuity = tcb(rng);
    k.bias = tcb(rng);
    keys.push_back(k);
  }
  return keys;
}

void BM_Animate(benchmark::State& state) {
  const int objects = 200, lights = 8;
  vvz::SceneBuild b(objects, lights, 2);
  std::mt19937 rng(42);
  for (int i = 0; i < objects; i++) {
    SCN_Object& o = b.objects[size_t(i)];
    b.keys(o, track(rng));
    o.endBehaviour = kEndRepeat;
    // Parents and targets lie earlier in the array, as in an authored scene.
    if (i % 2 == 1) o.parent = &b.objects[size_t(rng() % unsigned(i))];
    if (i % 10 == 5) o.target = &b.objects[size_t(rng() % unsigned(i))];
  }
  for (int i = 0; i < lights; i++) {
    b.keys(b.lights[size_t(i)], track(rng));
    b.lights[size_t(i)].endBehaviour = kEndRepeat;
    if (i % 2 == 0) b.lights[size_t(i)].target = &b.objects[size_t(i * 20)];
  }
  b.keys(b.camera, track(rng));
  b.camera.endBehaviour = kEndRepeat;
  b.camera.target = &b.objects[0];
  b.envelope(0, &b.sources[0].intensity, kEndRepeat,
             {SCN_EnvelopeKey{0, 0, 0, 0, 0, 1}, SCN_EnvelopeKey{100, 0, 0, 0, 0, 2}});
  b.envelope(1, &b.camera.zoom, kEndHold, {SCN_EnvelopeKey{0, 0, 0, 0, 0, 3.2f}});

  CurrentEntry = &b.scene.head;
  int32_t time = 0;
  for (auto _ : state) {
    time += 65536 / 70;  // a 70 Hz display: every frame a new scene frame
    TimeBase = time;
    SCN_Animate();
    for (SCN_LightSource& s : b.sources) {
      SlotRecord = &s;
      SCN_LightCallback();
    }
    benchmark::DoNotOptimize(b.meshes[objects - 1].toCamera);
  }
}
BENCHMARK(BM_Animate)->Unit(benchmark::kMicrosecond);

}  // namespace
