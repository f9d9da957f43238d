// A whole frame at 320 x 240 with the headless display: face list begin, the
// scene command, lights, drawers, sort, draw and flip, on a generated scene of
// about 5,000 textured faces of mixed kinds (twelve tori of the ten textured
// drawer kinds, turning in front of the camera, lit by a distant and a point
// light).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "display/canvas_setup.h"
#include "render/scene_fixture.h"
#include "runtime/base/messages.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

SCN_Scene* buildScene(const std::string& folder) {
  vvz::fixture::Content content;
  vvz::content::ScnPlan plan = vvz::fixture::mixedScene(content);
  content.add("X:\\BENCH\\FRAME.SCN", vvz::content::writeScn(plan));
  if (content.writeArchive(folder, folder + "/frame.pak") == nullptr) return nullptr;
  return SCN_LoadFile("X:\\BENCH\\FRAME.SCN");
}

void BM_WholeFrame(benchmark::State& state) {
  InitMessages();
  std::string folder = (std::filesystem::temp_directory_path() / "vvz-frame-bench").string();
  std::filesystem::create_directories(folder);
  SCN_Scene* scene = buildScene(folder);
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
  for (auto _ : state) {
    SCN_RunFrameAtTime(frame, time);
    time += 65536 / 60;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = 0;
  for (int32_t i = 0; i < scene->objectCount; i++) state.counters["faces"] += scene->objects[i].object->faceCount;
  CNV_Release();
  SCN_Free(scene);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
