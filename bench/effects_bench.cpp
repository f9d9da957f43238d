// The frame effects on one core at 320 x 240 and 1280 x 960: each run is the
// closing command as a Timeline calls it, tables built inside. Bytes are those
// of the frame (width x height x 4); per_pixel is the time per pixel.

#include <benchmark/benchmark.h>

#include <vector>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "engine/messages.h"

namespace {

struct Frame {
  std::vector<uint32_t> pixels, depth;
  Frame(int32_t width, int32_t height) : pixels(size_t(width) * size_t(height)), depth(pixels.size()) {
    // Depths as a frame has them: nothing drawn (0) at the top, then a
    // surface that comes nearer row by row, past the fog's limit at the
    // bottom; each row's depth changes along it.
    for (size_t i = 0; i < pixels.size(); i++) {
      const uint32_t x = uint32_t(i % size_t(width)), y = uint32_t(i / size_t(width));
      pixels[i] = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
      depth[i] = y < uint32_t(height) / 4 ? 0 : (y * 0x280000u / uint32_t(height)) + x * 64;
    }
    TheCanvas.width = width;
    TheCanvas.height = height;
    TheCanvas.frameBuffer = pixels.data();
    TheCanvas.depthBuffer = depth.data();
  }
  ~Frame() {
    TheCanvas.frameBuffer = nullptr;
    TheCanvas.depthBuffer = nullptr;
    TheCanvas.width = 320;
    TheCanvas.height = 240;
  }
};

void runEffect(benchmark::State& state, TimelineEntry* entry, bool advanceTime = false) {
  const int32_t width = int32_t(state.range(0)), height = width * 3 / 4;
  CurrentEntry = entry;
  TimeBase = 1000;
  for (auto _ : state) {
    CommandTable[entry->command]();
    if (advanceTime) TimeBase += 1092;
    benchmark::ClobberMemory();
  }
  const int64_t pixels = int64_t{width} * height;
  state.SetBytesProcessed(state.iterations() * pixels * 4);
  // Seconds per pixel, printed with its prefix: 0.5n is half a nanosecond.
  state.counters["per_pixel"] =
      benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define EFFECT_SIZES ->Arg(320)->Arg(1280)

void BM_Fade(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  FX_FadeData f;
  f.red = 0.2f, f.green = 0.5f, f.blue = 0.9f, f.startLevel = 0, f.endLevel = 1, f.enabled = 1, f.start = 0;
  f.duration = 65536;
  runEffect(state, &f.head);
}
BENCHMARK(BM_Fade) EFFECT_SIZES;

void BM_InverseFade(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  FX_InverseFadeData f;
  f.red = 1, f.green = 0.8f, f.blue = 0.6f, f.startLevel = 0, f.endLevel = 1, f.enabled = 1, f.start = 0;
  f.duration = 65536;
  runEffect(state, &f.head);
}
BENCHMARK(BM_InverseFade) EFFECT_SIZES;

void BM_Flash(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  FX_FlashData f;
  f.start = 0, f.duration = 65536, f.startLevel = 1, f.endLevel = 0, f.red = f.green = f.blue = 155;
  runEffect(state, &f.head);
}
BENCHMARK(BM_Flash) EFFECT_SIZES;

void BM_Blur(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  MBL_Data blur;
  if (!MBL_Init(&blur)) return state.SkipWithError("MBL_Init failed");
  runEffect(state, &blur.head);
}
BENCHMARK(BM_Blur) EFFECT_SIZES;

void BM_Fog(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  FX_FogData f(kFogRow);
  f.red = 0.3f, f.green = 0.4f, f.blue = 0.5f, f.shift = 16;
  runEffect(state, &f.head);
}
BENCHMARK(BM_Fog) EFFECT_SIZES;

void BM_Fog16(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  FX_FogData f(kFog16Row);
  f.red = 0.3f, f.green = 0.4f, f.blue = 0.5f, f.shift = 16;
  runEffect(state, &f.head);
}
BENCHMARK(BM_Fog16) EFFECT_SIZES;

void BM_Glow(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  BLN2_Data glow;
  if (!BLN2_Init(&glow)) return state.SkipWithError("BLN2_Init failed");
  runEffect(state, &glow.head, true);
}
BENCHMARK(BM_Glow) EFFECT_SIZES;

void BM_Overlay(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  FX_InstallCommands();
  std::vector<uint32_t> picture(frame.pixels.size());
  for (size_t i = 0; i < picture.size(); i++) picture[i] = (i / 7) % 3 == 0 ? 0 : 0x00406080u;
  FX_OverlayData o;
  o.w = TheCanvas.width, o.h = TheCanvas.height, o.picture = picture.data();
  runEffect(state, &o.head);
}
BENCHMARK(BM_Overlay) EFFECT_SIZES;

}  // namespace

namespace {

// The fog's pixel pass alone, its tables built beforehand, on depths whose
// amounts change from pixel to pixel (the slowest case).
void BM_FogPassMixedDepths(benchmark::State& state) {
  Frame frame(int32_t(state.range(0)), int32_t(state.range(0)) * 3 / 4);
  for (size_t i = 0; i < frame.depth.size(); i++) frame.depth[i] = uint32_t(i * 40503u) & 0x003FFFFFu;
  static fx_detail::FogTables tables{};
  for (auto _ : state) {
    fx_detail::applyFog(TheCanvas.frameBuffer, TheCanvas.depthBuffer, frame.pixels.size(), tables, 16);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(frame.pixels.size()) * 4);
}
BENCHMARK(BM_FogPassMixedDepths) EFFECT_SIZES;

}  // namespace
