// Writer threads for offline runs: each finished frame is copied into a free
// slot and written there by a writer thread while the next frame draws. The
// streams (YUV4MPEG2, ffmpeg's input) take one ordered writer, which writes
// the frames in their order; unordered, several writers take frames as they
// come. PNG files have workers of their own (frame_writer.h).
//
//   OFF_FrameWriters writers;
//   writers.start(1, true, pixels, scratchBytes, [&](const uint32_t* px, unsigned char* s, int64_t k,
//                                                    std::string& why) { ... return ok; });
//   if (!writers.submit(frame, k)) ...;   // writers.error() says why
//   if (!writers.finish()) ...;           // every frame written
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OFF_FrameWriters {
 public:
  // The work of one frame: its pixels, a scratch block of the size asked for
  // and its number. False, with a reason, when it could not be written.
  using Work = std::function<bool(const uint32_t* pixels, unsigned char* scratch, int64_t frame, std::string& why)>;

  OFF_FrameWriters() = default;
  ~OFF_FrameWriters() { finish(); }
  OFF_FrameWriters(const OFF_FrameWriters&) = delete;
  OFF_FrameWriters& operator=(const OFF_FrameWriters&) = delete;

  // Starts `writers` threads (ordered: one, whatever is asked) with their
  // slots, all allocated here. Frames of `pixels` 32-bit words.
  void start(int32_t writers, bool ordered, std::size_t pixels, std::size_t scratchBytes, Work work);
  bool active() const { return !threads_.empty(); }
  // Copies the frame into a free slot (waiting for one) and queues it. False
  // once any frame has failed.
  bool submit(const uint32_t* pixels, int64_t frame);
  // Waits until every queued frame is written and stops the writers. False
  // when a frame failed.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  struct Slot {
    std::vector<uint32_t> pixels;
    std::vector<unsigned char> scratch;
    int64_t frame = 0;
  };
  void writerLoop();

  Work work_;
  std::vector<Slot> slots_;
  std::vector<int> free_;    // slot numbers, used as a stack
  std::vector<int> queued_;  // a ring of slot numbers in frame order
  std::size_t head_ = 0, count_ = 0;
  bool stopping_ = false, failed_ = false;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};
