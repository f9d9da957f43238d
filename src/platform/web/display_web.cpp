// The display in the page: every update turns the surface into the RGBA bytes
// that the page puts on its canvas. Stands for both back ends of the native
// display layer.

#include <cstdlib>

#include "platform/display_backends.h"
#include "platform/web/web_platform.h"

namespace {

class PageDisplay final : public Display {
 public:
  using Display::Display;
  ~PageDisplay() override;

  const uint8_t* rgba() const { return updates_ > 0 ? rgba_ : nullptr; }

 protected:
  int openMode(int32_t width, int32_t height, int32_t bits) override {
    // The canvas shows 32-bit colour; a 16-bit mode is left to the native
    // back ends.
    if (bits != 32) return 0;
    std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (bytes > capacity_) {
      void* grown = std::realloc(rgba_, bytes);
      if (grown == nullptr) return 0;
      rgba_ = static_cast<uint8_t*>(grown);
      capacity_ = bytes;
    }
    pixels_ = std::size_t(width) * std::size_t(height);
    updates_ = 0;
    return 1;
  }

  // 0x00RRGGBB words to the canvas's R, G, B, A bytes, opaque.
  void show(const void* pixels, int32_t) override {
    const auto* from = static_cast<const uint32_t*>(pixels);
    uint8_t* to = rgba_;
    for (std::size_t i = 0; i < pixels_; i++, to += 4) {
      uint32_t p = from[i];
      to[0] = uint8_t(p >> 16);
      to[1] = uint8_t(p >> 8);
      to[2] = uint8_t(p);
      to[3] = 255;
    }
  }

 private:
  uint8_t* rgba_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t pixels_ = 0;
};

PageDisplay* shown = nullptr;

PageDisplay::~PageDisplay() {
  if (shown == this) shown = nullptr;
  std::free(rgba_);
}

std::unique_ptr<Display> makePageDisplay(const DisplayOptions& options) {
  auto display = std::make_unique<PageDisplay>(options);
  shown = display.get();
  return display;
}

}  // namespace

std::unique_ptr<Display> DSP_CreateWindow(const DisplayOptions& options, const char*, const char**) {
  return makePageDisplay(options);
}

std::unique_ptr<Display> DSP_CreateHeadless(const DisplayOptions& options) { return makePageDisplay(options); }

const uint8_t* WEB_FrameRGBA() { return shown != nullptr ? shown->rgba() : nullptr; }
