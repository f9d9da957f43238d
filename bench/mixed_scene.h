// The scene the frame benchmarks draw: the test fixture's mixed scene of
// every face kind, written into an archive of its own and loaded from it.
//
//   SCN_Scene* scene = BENCH_LoadMixedScene("vvz-frame-bench");   // null: see MessageBuffer
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "render/scene_fixture.h"
#include "scene/scn.h"

// Writes the archive into a temporary folder named after `stem` and this
// process, loads the scene and removes the folder again.
inline SCN_Scene* BENCH_LoadMixedScene(const std::string& stem) {
  const std::string folder = (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  vvz::fixture::Content content;
  vvz::content::ScnPlan plan = vvz::fixture::mixedScene(content);
  content.add("X:\\BENCH\\FRAME.SCN", vvz::content::writeScn(plan));
  SCN_Scene* scene =
      content.writeArchive(folder, folder + "/frame.pak") ? SCN_LoadFile("X:\\BENCH\\FRAME.SCN") : nullptr;
  std::filesystem::remove_all(folder);
  return scene;
}
