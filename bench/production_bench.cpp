// Frames of the production at 320 x 240 with the headless display, part by
// part: the built archive's twelve scenes, each drawn at 64 moments spread
// over its length on the schedule. Reports the mean frame time and, as
// worst_us, the slowest of the moments (its mean over its runs).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "platform/display.h"
#include "production/production.h"
#include "runtime/intro.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

constexpr double kPartPatterns[kPartCount] = {1, 1, 1, 1, 1, 2, 0.5, 5, 2, 1, 1, 1};

struct Production {
  std::vector<SCN_Scene*> scenes;
  bool ready = false;
};

// The archive beside the benchmark's folder: build/bench/.. /data/orb.kul.
Production& production() {
  static Production p;
  static bool tried = false;
  if (tried) return p;
  tried = true;
  InitMessages();
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::string archive = (self.parent_path().parent_path() / "data" / "orb.kul").string();
  if (PAK_Open(archive.c_str()) == nullptr) return p;
  for (const char* name : kPartSceneNames) {
    SCN_Scene* s = SCN_LoadFile(name);
    if (s == nullptr) return p;
    p.scenes.push_back(s);
  }
  TheCanvas.width = 320;
  TheCanvas.height = 240;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  p.ready = CNV_Setup() != 0;
  return p;
}

void BM_Part(benchmark::State& state) {
  Production& p = production();
  if (!p.ready) {
    state.SkipWithError("the production's archive did not load (make data)");
    return;
  }
  int part = static_cast<int>(state.range(0));
  SceneFrame frame;
  SCN_BuildFrame(frame, *p.scenes[part], false);
  p.scenes[part]->startTime = 0;
  double length = kPartPatterns[part] * vvz::production::kPatternSeconds;
  // Per moment the time summed over its runs: a frame made slow by another
  // process on the machine counts once among many.
  double sum[64] = {}, runs[64] = {};
  int i = 0;
  for (auto _ : state) {
    int k = i++ % 64;
    double t = (k + 0.5) / 64 * length;
    auto start = std::chrono::steady_clock::now();
    SCN_RunFrameAtTime(frame, roundNearest(t * 65536.0));
    sum[k] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    runs[k] += 1;
    benchmark::DoNotOptimize(TheCanvas.frameBuffer[0]);
  }
  double worst = 0;
  for (int k = 0; k < 64; k++) {
    if (runs[k] > 0) worst = std::max(worst, sum[k] / runs[k]);
  }
  state.counters["worst_us"] = worst;
  state.SetLabel(kPartSceneNames[part]);
}
BENCHMARK(BM_Part)->DenseRange(0, kPartCount - 1)->MinTime(0.3)->Unit(benchmark::kMicrosecond);

}  // namespace
