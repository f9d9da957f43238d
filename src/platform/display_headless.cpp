// The headless display: no window; every update keeps a copy of the frame as
// shown, for tests and for runs without a screen.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <emmintrin.h>

#include "platform/display_backends.h"

namespace {

class HeadlessDisplay final : public Display {
 public:
  using Display::Display;
  bool paced() const override { return options_.paceHz > 0; }
  ~HeadlessDisplay() override { std::free(frame_); }

  PresentedFrame presented() const override {
    PresentedFrame frame = Display::presented();
    frame.pixels = updates_ > 0 && options_.keepFrames ? frame_ : nullptr;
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

  // The copy is only read back when someone asks for it: streaming stores
  // keep it out of the cache, where the next frame's buffers want to stay.
  void show(const void* pixels, int32_t) override {
    // A run that never reads its frames back (the benchmark) spends nothing
    // on keeping them.
    if (!options_.keepFrames) {
      if (options_.paceHz > 0) pace();
      return;
    }
    auto* to = static_cast<unsigned char*>(frame_);
    const auto* from = static_cast<const unsigned char*>(pixels);
    std::size_t i = 0;
    if ((reinterpret_cast<uintptr_t>(to) | reinterpret_cast<uintptr_t>(from)) % 16 == 0) {
      for (; i + 64 <= bytes_; i += 64) {
        __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
      }
      _mm_sfence();
    }
    std::memcpy(to + i, from + i, bytes_ - i);
    if (options_.paceHz > 0) pace();
  }

  // With nothing to wait for, a player would spin a core drawing frames
  // nobody sees: hold the rate a screen would. A late frame moves the
  // schedule on rather than rushing to catch up.
  void pace() {
    auto now = std::chrono::steady_clock::now();
    if (now < due_) std::this_thread::sleep_until(due_);
    due_ = std::max(now, due_) + std::chrono::nanoseconds(1000000000 / options_.paceHz);
  }

 private:
  void* frame_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t bytes_ = 0;
  std::chrono::steady_clock::time_point due_{};
};

}  // namespace

std::unique_ptr<Display> DSP_CreateHeadless(const DisplayOptions& options) {
  return std::make_unique<HeadlessDisplay>(options);
}
