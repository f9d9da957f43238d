// A whole frame at 320 x 240 with the headless display: face list begin, the
// scene command, lights, drawers, sort, draw and flip, on a generated scene of
// about 5,000 textured faces of mixed kinds (twelve tori of the ten textured
// drawer kinds, turning in front of the camera, lit by a distant and a point
// light).

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "display/canvas_setup.h"
#include "engine/messages.h"
#include "mixed_scene.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

// Core cycles of this thread, where the kernel lets us count them: the clock
// of a shared machine drifts, and cycles per frame stay put when it does.
class CycleCounter {
 public:
  CycleCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~CycleCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  void start() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  uint64_t stop() {
    uint64_t count = 0;
    if (fd_ < 0) return 0;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
  }

 private:
  int fd_ = -1;
};

void BM_WholeFrame(benchmark::State& state) {
  InitMessages();
  SCN_Scene* scene = BENCH_LoadMixedScene("vvz-frame-bench");
  if (scene == nullptr) {
    state.SkipWithError(MessageBuffer);
    return;
  }
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  if (!CNV_Setup()) {
    state.SkipWithError(MessageBuffer);
    return;
  }
  SceneFrame frame;
  SCN_BuildFrame(frame, *scene, true);
  scene->startTime = 0;
  int32_t time = 0;
  CycleCounter cycles;
  cycles.start();
  for (auto _ : state) {
    SCN_RunFrameAtTime(frame, time);
    time += 65536 / 60;
  }
  const uint64_t counted = cycles.stop();
  if (cycles.available() && state.iterations() > 0)
    state.counters["cycles/frame"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = 0;
  for (int32_t i = 0; i < scene->objectCount; i++) state.counters["faces"] += scene->objects[i].object->faceCount;
  CNV_Release();
  SCN_Free(scene);
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
