// The flare sprite against a textured face of the same screen area: a 64 x 64
// picture drawn at 128 x 128 pixels with its occlusion test, beside the added
// and the copied texture filling the same 128 x 128 square; and a whole frame
// of 200 light flares (projection, queue, sort and draw) at 320 x 240.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "display/canvas_setup.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "render/flare_draw.h"
#include "render/raster.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

constexpr int kW = 320, kH = 240, kTex = 64, kSide = 128;

// The constructor points the global TheCanvas at buffers of its own, so the square benchmarks draw
// there without CNV_Setup. The faces hold pointers to material and corners inside the same object,
// so a Bench must stay where it was built: use it by reference and do not copy it.
struct Bench {
  std::vector<uint32_t> texels;
  VEC_Material material{};
  ScreenVertex corners[4]{};
  VEC_Face faces[2]{};
  FLR_Data flare{};

  Bench() {
    TheCanvas.width = kW;
    TheCanvas.height = kH;
    TheCanvas.frameBytes = kW * kH * 4;
    TheCanvas.pitch = kW * 4;
    // std::aligned_alloc wants a size that is a multiple of the alignment: 320 x 240 x 4 = 307200
    // = 64 x 4800. A new kW or kH has to keep this.
    TheCanvas.frameBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, kW * kH * 4));
    TheCanvas.depthBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, kW * kH * 4));
    std::memset(TheCanvas.frameBuffer, 0, kW * kH * 4);
    std::memset(TheCanvas.depthBuffer, 0, kW * kH * 4);
    TheCanvas.depthScale = kDepthScale;
    TheCanvas.xMin = 0;
    TheCanvas.xMax = kW - 1;
    TheCanvas.yMin = 0;
    TheCanvas.yMax = kH - 1;
    RND_InstallFillers();
    RND_SetupFillers();

    // The fixed seed gives the same texels in each run, so timings stay comparable.
    std::mt19937 random(3);
    texels.resize(kTex * kTex);
    for (uint32_t& t : texels) t = random() & 0x00FFFFFF;
    material.colour[0] = material.colour[1] = material.colour[2] = 1.0f;
    material.diffuse = 1.0f;
    material.transparency = 0.4f;
    material.textureWidth = kTex;
    material.textureHeight = kTex;
    material.texels = texels.data();

    // The square of pixels 96 ... 223 by 56 ... 183, facing the viewer.
    const float x0 = 95.5f, y0 = 55.5f;
    // Pixel positions are whole numbers, so the edges at 95.5 and 95.5 + 128 = 223.5 fall between
    // them: no pixel lies on an edge, and exactly 128 columns are inside.
    const float sx[4] = {x0, x0 + kSide, x0 + kSide, x0};
    const float sy[4] = {y0, y0, y0 + kSide, y0 + kSide};
    for (int k = 0; k < 4; k++) {
      corners[k].sx = sx[k];
      corners[k].sy = sy[k];
      // All four corners have the same depth, so the texture runs evenly across the square.
      corners[k].invZ = 0.5f;
    }
    const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // Coordinates are in texels and end at the last one, 63, which the flare's textureWidthM1 and
    // textureHeightM1 match.
    const float uv[4][2] = {{0, 0}, {kTex - 1, 0}, {kTex - 1, kTex - 1}, {0, kTex - 1}};
    for (int f = 0; f < 2; f++) {
      faces[f].material = &material;
      for (int c = 0; c < 3; c++) {
        faces[f].corners[c] = &corners[tri[f][c]];
        faces[f].uv[2 * c] = uv[tri[f][c]][0];
        faces[f].uv[2 * c + 1] = uv[tri[f][c]][1];
        faces[f].shade[c] = 0.7f;
      }
    }

    flare.kind = 10;
    flare.priority = 240;
    flare.flags = 1;
    flare.colour[0] = 1.0f;
    flare.colour[1] = 0.8f;
    flare.colour[2] = 0.6f;
    flare.intensity = 0.7f;
    // The middle of the square: 96 + 64 = 160 and 56 + 64 = 120.
    flare.centreColumn = 160;
    flare.centreRow = 120;
    flare.depthValue = 1u << 23;
    flare.left = 96.0f;
    flare.top = 56.0f;
    flare.right = 96.0f + kSide;
    flare.bottom = 56.0f + kSide;
    flare.textureWidthM1 = kTex - 1;
    flare.textureHeightM1 = kTex - 1;
    flare.texels = texels.data();
  }

  // Moves the depths on instead of clearing the buffer for each frame. The bias grows by 2^24, so
  // after 256 steps the 32-bit sum wraps to 0; only then is the buffer cleared, as old depths
  // would otherwise mix with those of the new round.
  static void nextFrame() {
    TheCanvas.depthBias += 0x01000000u;
    if (TheCanvas.depthBias == 0) std::memset(TheCanvas.depthBuffer, 0, kW * kH * 4);
  }
};

// Built at the first call and shared by the square benchmarks. Call it before reading
// CommandTable, since the constructor installs the fillers.
Bench& bench() {
  static Bench b;
  return b;
}

void BM_FlareSprite(benchmark::State& state) {
  Bench& b = bench();
  // The entry takes no arguments and finds its flare through CurrentFace.
  CurrentFace = reinterpret_cast<FaceItem*>(&b.flare);
  const Routine entry = CommandTable[kFillerRowBase + 10];
  for (auto _ : state) {
    entry();
    benchmark::ClobberMemory();
  }
  // One iteration counts 128 x 128 / 1e6 = 0.016384 Mpixels, and kIsRate divides the sum by the
  // elapsed time: 10 microseconds an iteration would show as about 1638.
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlareSprite)->Unit(benchmark::kMicrosecond);

// The preparation and each pixel loop alone (0 plain, 1 vector).
void BM_FlareLoop(benchmark::State& state) {
  Bench& b = bench();
  rnd_detail::FlareSprite sprite;
  const bool vector = state.range(0) != 0;
  for (auto _ : state) {
    // The preparation is repeated inside the timed loop, so both variants include its cost. When
    // it returns false, no pixel loop runs.
    if (rnd_detail::FLR_Prepare(b.flare, sprite)) {
      if (vector) {
        rnd_detail::FLR_FillVector(sprite, TheCanvas.frameBuffer, kW);
      } else {
        rnd_detail::FLR_FillPlain(sprite, TheCanvas.frameBuffer, kW);
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlareLoop)->ArgName("vector")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same square as two faces of a textured kind (9 added, 1 copied).
void BM_TexturedSquare(benchmark::State& state) {
  Bench& b = bench();
  const Routine entry = CommandTable[kFillerRowBase + int(state.range(0))];
  for (auto _ : state) {
    // Both faces come back at the same depth in each iteration, so the bias must move first to set
    // them apart from what the last iteration left. The clear in one of 256 iterations is part of
    // the time.
    Bench::nextFrame();
    for (VEC_Face& f : b.faces) {
      CurrentFace = reinterpret_cast<FaceItem*>(&f);
      entry();
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TexturedSquare)->ArgName("kind")->Arg(9)->Arg(1)->Unit(benchmark::kMicrosecond);

// 200 point lights with flares scattered before the camera at depths 4 to
// 40, pictures of 64 x 64 texels with occlusion test: the frame's flares
// project, queue, sort and draw.
SCN_Scene* flareScene(const std::string& folder) {
  using namespace vvz::content;
  vvz::fixture::Content content;
  content.add("X:\\MAPS\\GLOW.TGA", vvz::fixture::checkerTga(kTex, kTex));
  ScnPlan plan;
  std::mt19937 random(9);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  for (int i = 0; i < 200; i++) {
    ScnLight light;
    light.type = 2;
    const float z = uniform(4, 40);
    // x and y grow with z, which keeps the lights within the same viewing angle at any depth: x
    // reaches 1.6 to either side at depth 4 and 16 at depth 40.
    light.keys = {motionKey(0, uniform(-0.4f, 0.4f) * z, uniform(-0.3f, 0.3f) * z, z)};
    plan.chunks.push_back(lghtChunk(light));
    ScnFlare flare;
    flare.flags = 1;
    flare.size = 0.01f;  // 0.63 units: 60 pixels wide at depth 4, 6 at 40
    flare.picture = "X:\\MAPS\\GLOW.TGA";
    plan.chunks.push_back(flareChunk(flare));
  }
  ScnCamera camera;
  camera.keys = {motionKey(0)};
  plan.chunks.push_back(camrChunk(camera));
  content.add("X:\\BENCH\\FLARES.SCN", writeScn(plan));
  // The archive must be on disk before the load, which finds the scene by its name in it. Either
  // step failing gives a null result.
  if (content.writeArchive(folder, folder + "/flares.pak") == nullptr) return nullptr;
  return SCN_LoadFile("X:\\BENCH\\FLARES.SCN");
}

void BM_FrameOf200Flares(benchmark::State& state) {
  InitMessages();
  std::string folder = (std::filesystem::temp_directory_path() / "vvz-flare-bench").string();
  std::filesystem::create_directories(folder);
  SCN_Scene* scene = flareScene(folder);
  if (scene == nullptr) {
    state.SkipWithError(MessageBuffer);
    return;
  }
  // The Canvas set-up releases the buffers it finds: the hand-built ones stay
  // aside until the frame is done.
  Canvas saved = TheCanvas;
  TheCanvas.frameBuffer = TheCanvas.depthBuffer = TheCanvas.doubleBuffer = nullptr;
  // Set here too, since this benchmark can be selected alone, with bench() never called.
  TheCanvas.width = kW;
  TheCanvas.height = kH;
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
  // Time 0 in every iteration: each light has a single key, so the work is the same from frame to
  // frame.
  for (auto _ : state) SCN_RunFrameAt(frame, 0);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // Release first, while TheCanvas still holds the buffers CNV_Setup made; restoring the saved
  // canvas before that would release the hand-built ones.
  CNV_Release();
  TheCanvas = saved;
  SCN_Free(scene);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FrameOf200Flares)->Unit(benchmark::kMicrosecond);

}  // namespace
