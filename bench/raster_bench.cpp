// Fill rates of the nine filler kinds on a 320 x 240 Canvas: megapixels per
// second on two screen-filling perspective triangles, and triangles per second
// for small CopyTexture triangles of several shapes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/canvas.h"
#include "engine/timeline.h"
#include "render/raster.h"

namespace {

constexpr int kW = 320, kH = 240, kTex = 256;

struct Bench {
  std::vector<uint32_t> texels;
  VEC_Material material{};
  ScreenVertex corners[4]{};
  VEC_Face faces[2]{};

  Bench() {
    TheCanvas.width = kW;
    TheCanvas.height = kH;
    TheCanvas.frameBytes = kW * kH * 4;
    TheCanvas.pitch = kW * 4;
    TheCanvas.frameBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, kW * kH * 4));
    TheCanvas.depthBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, kW * kH * 4));
    TheCanvas.doubleBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, kW * kH * 4));
    std::memset(TheCanvas.frameBuffer, 0, kW * kH * 4);
    std::memset(TheCanvas.depthBuffer, 0, kW * kH * 4);
    std::memset(TheCanvas.doubleBuffer, 0, kW * kH * 4);
    TheCanvas.depthScale = kDepthScale;
    TheCanvas.xMin = 0;
    TheCanvas.xMax = kW - 1;
    TheCanvas.yMin = 0;
    TheCanvas.yMax = kH - 1;
    RND_InstallFillers();
    RND_SetupFillers();

    std::mt19937 random(7);
    texels.resize(kTex * kTex);
    for (uint32_t& t : texels) t = random() & 0x00FFFFFF;
    material.colour[0] = 0.8f;
    material.colour[1] = 0.6f;
    material.colour[2] = 0.4f;
    material.diffuse = 1.0f;
    material.transparency = 0.4f;
    material.textureWidth = kTex;
    material.textureHeight = kTex;
    material.texels = texels.data();

    // A screen-filling quad tilted away from the viewer: invZ from 1 at the
    // bottom to 0.25 at the top.
    const float sx[4] = {-0.5f, kW - 0.5f, kW - 0.5f, -0.5f};
    const float sy[4] = {-0.5f, -0.5f, kH - 0.5f, kH - 0.5f};
    const float w[4] = {0.25f, 0.25f, 1.0f, 1.0f};
    for (int k = 0; k < 4; k++) {
      corners[k].sx = sx[k];
      corners[k].sy = sy[k];
      corners[k].invZ = w[k];
    }
    const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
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
  }

  // One pass of every kind first, so that the first benchmark does not pay
  // for touching the buffers and the texture.
  void warmUp() {
    for (int round = 0; round < 50; round++)
      for (int kind = 1; kind <= 9; kind++)
        for (VEC_Face& f : faces) {
          nextFrame();
          CurrentFace = reinterpret_cast<FaceItem*>(&f);
          CommandTable[kFillerRowBase + kind]();
        }
  }

  // A new frame epoch, so that every depth test passes again.
  static void nextFrame() {
    TheCanvas.depthBias += 0x01000000u;
    if (TheCanvas.depthBias == 0) std::memset(TheCanvas.depthBuffer, 0, kW * kH * 4);
  }
};

Bench& bench() {
  static Bench b;
  static bool warm = false;
  if (!warm) {
    warm = true;
    b.warmUp();
  }
  return b;
}

void BM_FillRate(benchmark::State& state) {
  Bench& b = bench();
  const int kind = int(state.range(0));
  const Routine entry = CommandTable[kFillerRowBase + kind];
  for (auto _ : state) {
    Bench::nextFrame();
    for (VEC_Face& f : b.faces) {
      CurrentFace = reinterpret_cast<FaceItem*>(&f);
      entry();
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(state.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillRate)->ArgName("kind")->DenseRange(1, 9)->Unit(benchmark::kMicrosecond);

// Small textured triangles spread over the screen, drawn through the
// CopyTexture entry: legs of w by h pixels, from one pixel to tall narrow
// slivers (the sides of a column) and wide flat ones. The time per triangle
// splits into what each triangle, each row and each pixel costs.
void BM_SmallTriangles(benchmark::State& state) {
  Bench& b = bench();
  const int w = int(state.range(0)), h = int(state.range(1));
  constexpr int kCount = 1024;
  static ScreenVertex vertices[kCount][3];
  static VEC_Face faces[kCount];
  std::mt19937 random(11);
  for (int i = 0; i < kCount; i++) {
    const float x = float(random() % (kW - w - 2)) + 0.3f, y = float(random() % (kH - h - 2)) + 0.6f;
    const float dx[3] = {0, float(w), 0}, dy[3] = {0, 0, float(h)};
    for (int c = 0; c < 3; c++) {
      vertices[i][c].sx = x + dx[c];
      vertices[i][c].sy = y + dy[c];
      vertices[i][c].invZ = 0.5f + 0.1f * c;
      faces[i].corners[c] = &vertices[i][c];
      faces[i].uv[2 * c] = 10.0f + 30.0f * dx[c] / float(w);
      faces[i].uv[2 * c + 1] = 20.0f + 25.0f * dy[c] / float(h);
    }
    faces[i].material = &b.material;
  }
  const Routine entry = CommandTable[kFillerRowBase + 1];
  for (auto _ : state) {
    Bench::nextFrame();
    for (VEC_Face& f : faces) {
      CurrentFace = reinterpret_cast<FaceItem*>(&f);
      entry();
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mtriangles/s"] =
      benchmark::Counter(double(state.iterations()) * kCount / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallTriangles)
    ->ArgNames({"w", "h"})
    ->Args({8, 8})
    ->Args({1, 1})
    ->Args({4, 4})
    ->Args({2, 64})
    ->Args({8, 64})
    ->Args({64, 2})
    ->Args({32, 32})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
