// The Canvas: opening the display, the frame and depth buffers, the fillers'
// set-up, and CNV_Flip, which shows each frame and clears for the next one.
// Used by main (set-up, row kCmdFlip) and read by every drawing stage.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "engine/timeline.h"

Canvas TheCanvas = {nullptr, 0,    0,    nullptr, 0,    0,    kDepthScale, 0,   0.0f,   0.0f,
                    0.0f,    0.0f, 0.0f, 0.0f,    0.0f, 0.0f, 320,         240, nullptr};

int32_t CNV_SquarePixels = 0;
int32_t GlassFlag = 0;

namespace {

constexpr int kFillerKinds = kFaceKindCount;

FillerSetup fillerSetups[kFillerKinds + 1];

// The display lives until the program ends; its surface is the colour buffer.
std::unique_ptr<Display> display;
CanvasOverlay overlay = nullptr;

void* allocateBlock(std::size_t bytes) {
  std::size_t rounded = (bytes + 63) / 64 * 64;
  return std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

CanvasAllocator allocate = allocateBlock;

// Zeros the block (its size need be no multiple of 64) in one memset: a
// block larger than the cache then streams past it, where 64-byte steps
// would read every line before writing it.
void clear64(void* block, int32_t bytes) {
  if (bytes > 0) std::memset(block, 0, static_cast<std::size_t>(bytes));
}

// The clear in pieces of whole pages on the threads of the pool, each one
// memset (which streams a large block past the cache).
void clearInBands(void* block, int32_t bytes) {
  if (BND_Threads() == 1 || bytes <= 0) return clear64(block, bytes);
  auto* p = static_cast<unsigned char*>(block);
  BND_Split(std::size_t(bytes), 4096, [&](std::size_t from, std::size_t to) { std::memset(p + from, 0, to - from); });
}

// The colour and depth buffers together, in pieces of rows taken from the
// bottom up: the face draw starts at the top, where the last rows cleared
// are still in the cache when a frame is larger than it.
void clearBothInBands(int32_t depthBytes) {
  const Canvas& c = TheCanvas;
  const std::size_t rowBytes = std::size_t(c.width) * 4, rows = std::size_t(c.height);
  if (BND_Threads() == 1 || c.width <= 0 || c.height <= 0 || std::size_t(c.frameBytes) != rowBytes * rows ||
      (depthBytes != 0 && std::size_t(depthBytes) != rowBytes * rows)) {
    clearInBands(c.frameBuffer, c.frameBytes);
    if (depthBytes != 0) clearInBands(c.depthBuffer, depthBytes);
    return;
  }
  auto* frame = reinterpret_cast<unsigned char*>(c.frameBuffer);
  auto* depth = reinterpret_cast<unsigned char*>(c.depthBuffer);
  BND_Split(rows, 1, [&](std::size_t from, std::size_t to) {
    const std::size_t at = (rows - to) * rowBytes, bytes = (to - from) * rowBytes;
    std::memset(frame + at, 0, bytes);
    if (depthBytes != 0) std::memset(depth + at, 0, bytes);
  });
}

void releaseBuffers() {
  std::free(TheCanvas.depthBuffer);
  std::free(TheCanvas.doubleBuffer);
  TheCanvas.depthBuffer = nullptr;
  TheCanvas.doubleBuffer = nullptr;
}

}  // namespace

void CNV_RegisterFillerSetup(int kind, FillerSetup setup) {
  if (kind >= 1 && kind <= kFillerKinds) fillerSetups[kind] = setup;
}

int CNV_Setup() {
  // A second set-up (tests, tools) starts from nothing rather than leaking
  // the first one's buffers.
  releaseBuffers();
  TheCanvas.frameBuffer = nullptr;
  display.reset();

  int32_t w = TheCanvas.width;
  int32_t h = TheCanvas.height;

  display = DSP_Create(kProductName);
  if (!display) {
    AppendMessages(1, "CNV_Setup: Error creating display.\n");
    return 0;
  }
  if (!display->open(w, h, kFormat32)) {
    TheCanvas.width = w = 320;
    TheCanvas.height = h = 200;
    if (!display->open(w, h, kFormatAny16)) {
      AppendMessages(1, "CNV_Setup: Error initializing alternative videomode.\n");
      return 0;
    }
  }

  // The display accepts no side above kDisplayMaxSide, so these fit in 32 bits.
  int64_t bytes = int64_t{w} * h * 4;
  TheCanvas.frameBytes = static_cast<int32_t>(bytes);
  TheCanvas.pitch = w * 4;

  if (!display->setupSurface(w, h) || !display->isSurfaceReady()) {
    AppendMessages(1, "CNV_Setup: Error setting up ptc-surface.\n");
    return 0;
  }
  // Locked from here on, except for the moment of each update.
  TheCanvas.frameBuffer = display->lock();
  if (TheCanvas.frameBuffer == nullptr) {
    AppendMessages(1, "CNV_Setup: Error getting dbufaddr.\n");
    return 0;
  }

  TheCanvas.depthBytes = static_cast<int32_t>(bytes);
  TheCanvas.depthPitch = w * 4;
  TheCanvas.depthBuffer = static_cast<uint32_t*>(allocate(static_cast<std::size_t>(bytes)));
  if (TheCanvas.depthBuffer == nullptr) {
    AppendMessages(1, "CNV_Setup: Not enough memory for z-buffer.\n");
    return 0;
  }

  clear64(TheCanvas.frameBuffer, TheCanvas.frameBytes);
  clear64(TheCanvas.depthBuffer, TheCanvas.depthBytes);

  TheCanvas.xMin = 0.0f;
  TheCanvas.xMax = static_cast<float>(w - 1);
  TheCanvas.yMin = 0.0f;
  TheCanvas.yMax = static_cast<float>(h - 1);

  // In double, so that 200 rows give exactly -320.
  TheCanvas.scaleX = static_cast<float>(w / 320.0 * 384.0);
  TheCanvas.scaleY = static_cast<float>(h / 240.0 * -384.0);
  if (CNV_SquarePixels != 0) TheCanvas.scaleX = -TheCanvas.scaleY;
  TheCanvas.centreX = static_cast<float>(w * 0.5);
  TheCanvas.centreY = static_cast<float>(h * 0.5);

  // All scenes are loaded by now, so the flag says whether any glass exists.
  if (GlassFlag != 0) {
    TheCanvas.doubleBuffer = static_cast<uint32_t*>(allocate(static_cast<std::size_t>(bytes)));
    if (TheCanvas.doubleBuffer == nullptr) {
      AppendMessages(1, "CNV_Setup: Not enough memory for T09's doublebuffer.\n");
      std::free(TheCanvas.depthBuffer);
      TheCanvas.depthBuffer = nullptr;
      return 0;
    }
    clear64(TheCanvas.doubleBuffer, TheCanvas.frameBytes);
  }

  for (int kind : kFillerSetupOrder) {
    if (fillerSetups[kind] != nullptr) fillerSetups[kind]();
  }
  return 1;
}

void CNV_Flip() {
  // Only a Timeline run without a set-up (a tool's dry run) gets here with
  // no display; it has nothing to show.
  if (!display || TheCanvas.frameBuffer == nullptr) return;

  if (overlay != nullptr) overlay(TheCanvas.frameBuffer, TheCanvas.width, TheCanvas.height);
  display->unlock();
  // The frame is drawn: workers waiting for the next job need not spin
  // through the display's wait.
  if (display->paced()) BND_Rest();
  display->update();
  TheCanvas.frameBuffer = display->lock();
  if (TheCanvas.frameBuffer == nullptr) return;

  int32_t depthBytes = 0;
  if (*EntryParams(CurrentEntry) == 0) {
    depthBytes = TheCanvas.depthBytes;
  } else if (TheCanvas.depthBias == 0xFF000000u) {
    // The epoch wraps: clear once, so that no old value can pass for new.
    TheCanvas.depthBias = 0;
    depthBytes = TheCanvas.depthBytes;
  } else {
    TheCanvas.depthBias += 0x01000000u;
  }
  clearBothInBands(depthBytes);
}

void CNV_InstallCommands() { CommandTable[kCmdFlip] = CNV_Flip; }

void CNV_Release() {
  releaseBuffers();
  display.reset();
  TheCanvas = Canvas{nullptr, 0,    0,    nullptr, 0,    0,    kDepthScale, 0,   0.0f,   0.0f,
                     0.0f,    0.0f, 0.0f, 0.0f,    0.0f, 0.0f, 320,         240, nullptr};
}

Display* CNV_Display() { return display.get(); }

void CNV_SetOverlay(CanvasOverlay drawn) { overlay = drawn; }

void CNV_SetAllocator(CanvasAllocator allocator) { allocate = allocator ? allocator : allocateBlock; }
