// The display layer's common part: mode and surface bookkeeping, the 16-bit
// conversion, the choice of back end. Used by the Canvas set-up.

#include "platform/display.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/display_backends.h"

namespace {

DisplayOptions configured;

// Frame-sized blocks start on a 64-byte boundary so that the 64-byte clears
// never straddle a cache line.
void* allocateAligned(std::size_t bytes) {
  std::size_t rounded = (bytes + 63) / 64 * 64;
  return std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

}  // namespace

Display::~Display() {
  std::free(surface_);
  std::free(converted_);
}

int Display::open(int32_t width, int32_t height, int32_t format) {
  if (options_.fault == DisplayFault::Open) return 0;
  int32_t bits = format == kFormat32 ? 32 : format == kFormatAny16 ? 16 : 0;
  if (bits == 0 || (bits == 32 && options_.refuse32)) return 0;
  if (width < 1 || height < 1 || width > kDisplayMaxSide || height > kDisplayMaxSide) return 0;
  // A failed open leaves no mode: the caller then tries another one.
  modeBits_ = 0;
  if (!openMode(width, height, bits)) return 0;
  modeWidth_ = width;
  modeHeight_ = height;
  modeBits_ = bits;
  if (surface_ != nullptr && (surfaceWidth_ != width || surfaceHeight_ != height)) {
    // The surface belongs to the old mode; it is set up again for this one.
    std::free(surface_);
    std::free(converted_);
    surface_ = nullptr;
    converted_ = nullptr;
  }
  return 1;
}

int Display::setupSurface(int32_t width, int32_t height) {
  if (options_.fault == DisplayFault::Surface || !isOpen()) return 0;
  // The surface is shown one to one: it has the size of the mode.
  if (width != modeWidth_ || height != modeHeight_) return 0;
  if (surface_ != nullptr) return 1;
  std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  surface_ = static_cast<uint32_t*>(allocateAligned(pixels * 4));
  converted_ = static_cast<uint16_t*>(allocateAligned(pixels * 2));
  if (surface_ == nullptr || converted_ == nullptr) {
    std::free(surface_);
    std::free(converted_);
    surface_ = nullptr;
    converted_ = nullptr;
    return 0;
  }
  std::memset(surface_, 0, pixels * 4);
  surfaceWidth_ = width;
  surfaceHeight_ = height;
  return 1;
}

uint32_t* Display::lock() {
  if (options_.fault == DisplayFault::Lock || surface_ == nullptr) return nullptr;
  locked_ = true;
  return surface_;
}

void Display::update() {
  if (surface_ == nullptr) return;
  updates_++;
  if (modeBits_ == 16) {
    DSP_ConvertRGB565(surface_, converted_, static_cast<std::size_t>(surfaceWidth_) * surfaceHeight_);
    show(converted_, surfaceWidth_ * 2);
  } else {
    show(surface_, surfaceWidth_ * 4);
  }
}

PresentedFrame Display::presented() const {
  return PresentedFrame{nullptr, modeWidth_, modeHeight_, modeBits_, updates_};
}

void DSP_Configure(const DisplayOptions& options) { configured = options; }

const DisplayOptions& DSP_Options() { return configured; }

std::unique_ptr<Display> DSP_Create(const char* title) {
  if (configured.fault == DisplayFault::Create) return nullptr;
  try {
    if (configured.kind == DisplayKind::Auto) {
      const char* why = "";
      std::unique_ptr<Display> window = DSP_CreateWindow(configured, title, &why);
      if (window) return window;
      std::fprintf(stderr, "display: no video device (%s), running headless\n", why);
    }
    return DSP_CreateHeadless(configured);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DSP_ConvertRGB565(const uint32_t* source, uint16_t* target, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    uint32_t p = source[i];
    target[i] = static_cast<uint16_t>(((p >> 8) & 0xF800u) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x001Fu));
  }
}

std::string DSP_ParseSize(const char* option, const std::string& text, int32_t maxWidth, int32_t maxHeight,
                          int32_t& width, int32_t& height) {
  // One side: digits only (no sign, no space), from 1 to limit.
  auto side = [](const char* from, const char* to, int32_t limit, int32_t& value) {
    if (from == to || *from < '0' || *from > '9') return false;
    int64_t n = 0;
    auto [stop, error] = std::from_chars(from, to, n);
    if (error != std::errc() || stop != to) return false;
    if (n < 1 || n > limit) return false;
    value = int32_t(n);
    return true;
  };
  const char* begin = text.data();
  const char* end = begin + text.size();
  const std::size_t x = text.find('x');
  int32_t w = 0, h = 0;
  if (x != std::string::npos && side(begin, begin + x, maxWidth, w) && side(begin + x + 1, end, maxHeight, h)) {
    width = w;
    height = h;
    return "";
  }
  return std::string(option) + ": WxH is expected, from 1x1 to " + std::to_string(maxWidth) + "x" +
         std::to_string(maxHeight) + " (for example " + option + " 1920x1080), not \"" + text + "\"";
}
