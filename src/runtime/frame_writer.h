// The offline runs' files, each whole or not at all (a PNG frame, the WAV of
// the sound), and captured frames written as PNG files by worker threads, so
// that a capture runs at the speed of drawing rather than of compression. Each file is
// encoded on its own from its own copy of the frame: the bytes are the same
// whatever the number of workers and the order they finish in.
//
//   PngFrameWriter writer;
//   if (!writer.start(320, 240, PngFrameWriter::defaultWorkers())) ...;
//   writer.submit("out/frame_000000.png", pixels);   // copies; waits for a free slot
//   std::string why;
//   if (!writer.finish(&why)) ...;                   // every file written, or the first failure
//
// Everything is allocated by start; submit allocates nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The files of the offline runs. Each writes to a partial name beside path
// and renames it into place when whole; a failure leaves nothing, with errno
// saying why.
bool OFF_WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                  unsigned char* scratch);
// 44100 Hz 16-bit stereo, interleaved samples.
bool OFF_WriteWav(const std::string& path, const int16_t* samples, int64_t frames);
// The name a file is written under until it is whole: "x.png.partial-PID".
std::string OFF_PartialName(const std::string& path);
// Renames partial onto path; when that fails, partial is removed (errno kept).
bool OFF_PutInPlace(const std::string& partial, const std::string& path);
class PngFrameWriter {
 public:
  PngFrameWriter() = default;
  ~PngFrameWriter();
  PngFrameWriter(const PngFrameWriter&) = delete;
  PngFrameWriter& operator=(const PngFrameWriter&) = delete;

  // The workers a capture uses: the cores but one for drawing, at most 8.
  static int defaultWorkers();
  // Frames of width x height 0x00RRGGBB words, `workers` threads (at least
  // 1). False when the memory or the threads cannot be had.
  bool start(int32_t width, int32_t height, int workers);
  // Queues the frame for the file at path. False once a file has failed: the
  // capture should stop.
  bool submit(const std::string& path, const uint32_t* pixels);
  // Waits for every queued file and ends the workers. True when all were
  // written; otherwise *why names the first that was not, and why.
  bool finish(std::string* why);

 private:
  struct Slot {
    std::vector<uint32_t> pixels;
    std::vector<unsigned char> row;
    std::string path;
  };
  void work();

  int32_t width_ = 0, height_ = 0;
  std::vector<Slot> slots_;
  std::vector<int> free_;   // slots no file uses
  std::vector<int> queue_;  // ring of slots waiting for a worker
  std::size_t queueHead_ = 0, queueCount_ = 0;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable slotFreed_, frameQueued_;
  bool stopping_ = false;
  bool failed_ = false;
  std::string failure_;
};
