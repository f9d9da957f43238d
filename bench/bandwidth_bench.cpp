// The limit the large frames run into: this machine's store and copy
// bandwidth (bytes per second, one core and every core), and the share of it
// that the 3840 x 2160 frame of the whole-frame benchmark's scene reaches in
// its clear (colour and depth zeroed), its fill (the fillers) and its present
// (the headless display's copy of the frame), with one thread and with all.
//
//   build/bench/bandwidth_bench [--json]
//
// Store: memset of 512 MB blocks; copy: memcpy of 256 MB blocks, counted as
// the bytes copied (each read once and written once). The fill's bytes are
// 12 for every pixel the frame covers (depth read, depth and colour written),
// a lower bound of what it moves.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "platform/display.h"
#include "mixed_scene.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The best of five runs of work(part) on `threads` threads at once, each
// over its own share; bytes per second.
template <class Work>
double bestRate(int threads, double bytes, Work&& work) {
  double best = 0;
  for (int run = 0; run < 6; run++) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> others;
    for (int t = 1; t < threads; t++) others.emplace_back([&, t] { work(t); });
    work(0);
    for (std::thread& t : others) t.join();
    const double seconds = secondsSince(start);
    if (run > 0) best = std::max(best, bytes / seconds);  // the first run touches the pages
  }
  return best;
}

struct Limits {
  double store, copy;
};

Limits measureLimits(int threads) {
  constexpr size_t kStore = size_t(512) << 20, kCopy = size_t(256) << 20;
  std::vector<unsigned char> a(kStore), b(kCopy), c(kCopy);
  auto share = [&](size_t n, int t) { return std::pair{n / threads * size_t(t), n / threads * size_t(t + 1)}; };
  Limits l;
  l.store = bestRate(threads, double(kStore), [&](int t) {
    const auto [from, to] = share(kStore, t);
    std::memset(a.data() + from, t + 1, to - from);
  });
  l.copy = bestRate(threads, double(kCopy), [&](int t) {
    const auto [from, to] = share(kCopy, t);
    std::memcpy(c.data() + from, b.data() + from, to - from);
  });
  return l;
}

// The frame's three passes: seconds per frame and bytes per frame.
struct FramePasses {
  double clear = 0, fill = 0, present = 0;
  double clearBytes = 0, fillBytes = 0, presentBytes = 0;
  int32_t width = 1;  // the parts the pool used at the end
};

Routine drawRoutine, flipRoutine;
double fillSeconds = 0, flipSeconds = 0;
size_t coveredPixels = 0;
bool countCovered = false;
void timedDraw() {
  const auto t = std::chrono::steady_clock::now();
  drawRoutine();
  fillSeconds += secondsSince(t);
  if (countCovered) {
    const size_t pixels = size_t(TheCanvas.width) * size_t(TheCanvas.height);
    coveredPixels = size_t(
        std::count_if(TheCanvas.depthBuffer, TheCanvas.depthBuffer + pixels, [](uint32_t d) { return d != 0; }));
    countCovered = false;
  }
}
void timedFlip() {
  const auto t = std::chrono::steady_clock::now();
  flipRoutine();
  flipSeconds += secondsSince(t);
}

bool measureFrame(int32_t w, int32_t h, int threads, FramePasses& out) {
  InitMessages();
  SCN_Scene* scene = BENCH_LoadMixedScene("vvz-bandwidth-bench");
  if (scene == nullptr) return false;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  display.keepFrames = true;  // the present copies each frame
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  TheCanvas.width = w;
  TheCanvas.height = h;
  BND_SetThreads(threads);
  if (!CNV_Setup()) return false;
  SceneFrame frame;
  SCN_BuildFrame(frame, *scene, true);
  scene->startTime = 0;
  drawRoutine = CommandTable[kCmdFaceDraw];
  flipRoutine = CommandTable[kCmdFlip];
  CommandTable[kCmdFaceDraw] = timedDraw;
  CommandTable[kCmdFlip] = timedFlip;
  const size_t pixels = size_t(w) * size_t(h);
  int frames = 0;
  double clearSeconds = 0;
  for (const auto start = std::chrono::steady_clock::now(); frames < 10 || secondsSince(start) < 2.0; frames++) {
    if (frames == 1) fillSeconds = flipSeconds = 0;  // the first frame settles
    countCovered = frames == 0;
    SCN_RunFrameAtTime(frame, 65536 / 3);
    // The flip's clear again on its own, as the flip does it: both buffers
    // in pieces of rows on the pool.
    const auto t = std::chrono::steady_clock::now();
    auto* colour = reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer);
    auto* depth = reinterpret_cast<unsigned char*>(TheCanvas.depthBuffer);
    const size_t rowBytes = size_t(w) * 4;
    BND_Split(size_t(h), 1, [&](size_t from, size_t to) {
      std::memset(colour + from * rowBytes, 0, (to - from) * rowBytes);
      std::memset(depth + from * rowBytes, 0, (to - from) * rowBytes);
    });
    if (frames > 0) clearSeconds += secondsSince(t);
  }
  CommandTable[kCmdFaceDraw] = drawRoutine;
  CommandTable[kCmdFlip] = flipRoutine;
  const int timed = frames - 1;
  out.clear = clearSeconds / timed;
  out.fill = fillSeconds / timed;
  out.present = std::max(0.0, flipSeconds / timed - out.clear);
  out.clearBytes = double(pixels) * 8;
  out.fillBytes = double(coveredPixels) * 12;
  out.width = BND_Width();
  out.presentBytes = double(pixels) * 4;
  CNV_Release();
  SCN_Free(scene);
  BND_SetThreads(1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
  if (argc > 1 && !json) {
    std::fprintf(stderr, "usage: bandwidth_bench [--json]\n");
    return 2;
  }
  const int cores = BND_Cores();
  std::string rows;
  if (!json)
    std::printf("%-8s %10s %10s | 3840x2160: %-22s %-22s %-22s %s\n", "threads", "store GB/s", "copy GB/s",
                "clear ms GB/s share", "fill ms GB/s share", "present ms GB/s share", "parts");
  for (int threads : {1, cores}) {
    const Limits l = measureLimits(threads);
    FramePasses f;
    if (!measureFrame(3840, 2160, threads, f)) {
      std::fprintf(stderr, "bandwidth_bench: the frame could not be set up: %s\n", MessageBuffer);
      return 1;
    }
    const double clearRate = f.clearBytes / f.clear, fillRate = f.fillBytes / f.fill;
    const double presentRate = f.present > 0 ? f.presentBytes / f.present : 0;
    const double g = 1e9;
    if (!json) {
      std::printf("%-8d %10.1f %10.1f | %9.3f %5.1f %4.0f%%   %9.3f %5.1f %4.0f%%   %9.3f %5.1f %4.0f%%   %d\n",
                  threads,
                  l.store / g, l.copy / g, 1000 * f.clear, clearRate / g, 100 * clearRate / l.store, 1000 * f.fill,
                  fillRate / g, 100 * fillRate / l.store, 1000 * f.present, presentRate / g,
                  100 * presentRate / l.copy, f.width);
      std::fflush(stdout);
    }
    char row[640];
    std::snprintf(row, sizeof row,
                  "%s{\"threads\":%d,\"storeBytesPerSecond\":%.4g,\"copyBytesPerSecond\":%.4g,"
                  "\"clearMs\":%.4f,\"clearShareOfStore\":%.3f,\"fillMs\":%.4f,\"fillShareOfStore\":%.3f,"
                  "\"presentMs\":%.4f,\"presentShareOfCopy\":%.3f}",
                  rows.empty() ? "" : ",", threads, l.store, l.copy, 1000 * f.clear, clearRate / l.store,
                  1000 * f.fill, fillRate / l.store, 1000 * f.present, presentRate / l.copy);
    rows += row;
  }
  if (json) std::printf("{\"cores\":%d,\"runs\":[%s]}\n", cores, rows.c_str());
  return 0;
}
