// The headless display: no window; every update keeps a copy of the frame as
// shown, for tests and for runs without a screen.

#include <cstdlib>
#include <cstring>

#include "platform/display_backends.h"

namespace {

class HeadlessDisplay final : public Display {
 public:
  using Display::Display;
  ~HeadlessDisplay() override { std::free(frame_); }

  PresentedFrame presented() const override {
    PresentedFrame frame = Display::presented();
    frame.pixels = updates_ > 0 ? frame_ : nullptr;
    return frame;
  }

 protected:
  int openMode(int32_t width, int32_t height, int32_t bits) override {
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (bits / 8);
    if (bytes > capacity_) {
      void* grown = std::realloc(frame_, bytes);
      if (grown == nullptr) return 0;
      frame_ = grown;
      capacity_ = bytes;
    }
    bytes_ = bytes;
    updates_ = 0;
    return 1;
  }

  void show(const void* pixels, int32_t) override { std::memcpy(frame_, pixels, bytes_); }

 private:
  void* frame_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace

std::unique_ptr<Display> DSP_CreateHeadless(const DisplayOptions& options) {
  return std::make_unique<HeadlessDisplay>(options);
}
