// The content toolkit's share of building the production: meshes of about
// 60,000 faces in all written as object files, the demonstration scene, and
// an archive of it written to disk.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "assets/pak_build.h"
#include "engine/messages.h"
#include "kit/demo_scene.h"
#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"

namespace {

using namespace vvz::kit;

// A production's worth of shapes: a tunnel, terrain, knots, spheres, letters.
size_t productionMeshes() {
  size_t bytes = 0, faces = 0;
  // Makes the whole object file in memory, keeps only its size and drops it, so no disk access is
  // timed.
  auto write = [&](const Mesh& m) {
    bytes += m.vecFile().size();
    faces += m.faces.size();
  };
  SplinePath path({{0, 0, 0}, {0, 4, 40}, {30, 0, 70}, {60, -5, 40}, {40, 0, 0}}, true);
  // The function's value swings between 3.2 and 4.8 along the path.
  write(tube(
      path, 400, 16, [](double f) { return 4 + sinD(f * 12) * 0.8; }, true, 1, 20));
  write(terrain(
      200, 200, 64, 64, [](double x, double z) { return sinD(x * 0.05) * cosD(z * 0.07) * 8; }, 8, 8));
  for (int k = 0; k < 3; k++) write(torusKnot(2 + k, 3, 1.6, 0.5, 0.2, 240, 12));
  for (int k = 0; k < 4; k++) write(geodesicSphere(1, 3));
  for (int k = 0; k < 4; k++) write(uvSphere(1, 32, 16));
  for (int k = 0; k < 6; k++) write(torus(2, 0.5, 36, 14));
  Outline o;
  // Nine rings stand in for letters, all in one outline of 18 contours. They are 2 wide and 2.5
  // apart, so neighbours never touch.
  for (int letter = 0; letter < 9; letter++) {
    std::vector<Point2> outer, inner;
    for (int k = 0; k < 48; k++) {
      double a = kTwoPi * k / 48;
      outer.push_back({letter * 2.5 + cosD(a), sinD(a) * 1.3});
      // The negated angle runs the inner contour the opposite way round, which sets the hole apart
      // from the outer edge: at k = 12 the outer point is at height 1.3, the inner one at -0.6.
      inner.push_back({letter * 2.5 + 0.5 * cosD(-a), 0.6 * sinD(-a)});
    }
    o.contours.push_back(outer);
    o.contours.push_back(inner);
  }
  write(extrude(o, 0.4));
  for (int k = 0; k < 40; k++) write(crystal(6, 0.5, 1.5, 0.6, uint32_t(k)));
  for (int k = 0; k < 20; k++) write(box(1, 1, 1, 4));
  // Uses the byte total, so that the compiler cannot drop the work behind it.
  benchmark::DoNotOptimize(bytes);
  return faces;
}

void BM_ProductionMeshes(benchmark::State& state) {
  size_t faces = 0;
  // Assigned, not summed: the counter shows the faces of one pass.
  for (auto _ : state) faces = productionMeshes();
  state.counters["faces"] = double(faces);
}
BENCHMARK(BM_ProductionMeshes)->Unit(benchmark::kMillisecond);

void BM_DemoScene(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh archive for each iteration, so that no build starts with the content of the last.
    Archive a;
    benchmark::DoNotOptimize(buildDemoScene(a));
  }
}
BENCHMARK(BM_DemoScene)->Unit(benchmark::kMillisecond);

void BM_DemoArchiveWrite(benchmark::State& state) {
  InitMessages();
  Archive a;
  // Built once, outside the loop, to leave the scene's cost out of the time.
  buildDemoScene(a);
  const std::string path = (std::filesystem::temp_directory_path() / "vvz-kit-bench.pak").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.write(path));
    // The reset is inside the loop and counts towards the time.
    PAK_ResetArchives();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_DemoArchiveWrite)->Unit(benchmark::kMillisecond);

}  // namespace
