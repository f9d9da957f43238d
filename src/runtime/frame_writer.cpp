// The capture's file writers: a PNG or WAV file written under a partial name
// and renamed into place when whole, and the PNG writer's few slots, each a
// copy of one frame with the file it goes to, handed from the drawing thread
// to the workers and back. Used by the offline runs.

#include "runtime/frame_writer.h"

#include <png.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The capture's sound: 44100 Hz 16-bit stereo.
constexpr uint32_t kWavRate = 44100;

// Frame copies waiting or being written take at most this much memory; two
// per worker keep every worker busy while the next frame is drawn.
constexpr std::size_t kSlotBudgetBytes = std::size_t(512) << 20;

}  // namespace

std::string OFF_PartialName(const std::string& path) { return path + ".partial-" + std::to_string(getpid()); }

bool OFF_PutInPlace(const std::string& partial, const std::string& path) {
  if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
  int error = errno;
  unlink(partial.c_str());
  errno = error;
  return false;
}

namespace {

// libpng's failures come back through its jump buffer, said by us: the
// library's own text ("Write Error") is not printed.
void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

// Writes the PNG into an open file. False on any failure, errno kept.
bool writePngTo(FILE* f, const uint32_t* pixels, int32_t width, int32_t height, unsigned char* scratch) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, f);
    // Frames are many and big: the fastest compression keeps capture well
    // ahead of real time, and the bytes are the same on every run.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; y++) {
      const uint32_t* row = pixels + std::size_t(y) * width;
      for (int32_t x = 0; x < width; x++) {
        scratch[3 * x] = uint8_t(row[x] >> 16);
        scratch[3 * x + 1] = uint8_t(row[x] >> 8);
        scratch[3 * x + 2] = uint8_t(row[x]);
      }
      png_write_row(png, scratch);
    }
    png_write_end(png, nullptr);
  }
  int error = errno;
  png_destroy_write_struct(&png, &info);
  errno = error;
  return ok;
}

// Closes f, written to partial, and renames it onto path when ok and the
// close went well; otherwise removes it. errno says why it failed.
bool closeIntoPlace(FILE* f, bool ok, const std::string& partial, const std::string& path) {
  int error = errno;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    if (ok) error = errno != 0 ? errno : EIO;
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (ok) return OFF_PutInPlace(partial, path);
  unlink(partial.c_str());
  errno = error != 0 ? error : EIO;
  return false;
}

}  // namespace

bool OFF_WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                  unsigned char* scratch) {
  std::string partial = OFF_PartialName(path);
  FILE* f = std::fopen(partial.c_str(), "wb");
  if (f == nullptr) return false;
  errno = 0;
  bool ok = writePngTo(f, pixels, width, height, scratch);
  return closeIntoPlace(f, ok, partial, path);
}

bool OFF_WriteWav(const std::string& path, const int16_t* samples, int64_t frames) {
  std::string partial = OFF_PartialName(path);
  FILE* f = std::fopen(partial.c_str(), "wb");
  if (f == nullptr) return false;
  uint32_t dataBytes = uint32_t(frames * 4);
  auto u32 = [&](uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  errno = 0;
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(kWavRate);
  u32(kWavRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (int64_t i = 0; i < frames * 2; i++) u16(uint16_t(samples[i]));
  return closeIntoPlace(f, std::ferror(f) == 0, partial, path);
}

PngFrameWriter::~PngFrameWriter() { finish(nullptr); }

int PngFrameWriter::defaultWorkers() {
  // The cores this process may run on, which taskset or a container may hold
  // below the machine's.
  cpu_set_t allowed;
  int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                  : int(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 8);
}

bool PngFrameWriter::start(int32_t width, int32_t height, int workers) {
  finish(nullptr);
  width_ = width;
  height_ = height;
  std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
  std::size_t affordable = std::max<std::size_t>(2, kSlotBudgetBytes / std::max<std::size_t>(frameBytes, 1));
  workers = std::max(workers, 1);
  std::size_t count = std::min<std::size_t>(std::size_t(2 * workers), affordable);
  workers = std::min<int>(workers, int(count));
  stopping_ = failed_ = false;
  failure_.clear();
  queueHead_ = queueCount_ = 0;
  try {
    slots_.resize(count);
    for (std::size_t i = 0; i < count; i++) {
      slots_[i].pixels.resize(std::size_t(width) * std::size_t(height));
      slots_[i].row.resize(std::size_t(width) * 3);
      slots_[i].path.reserve(4096);
      free_.push_back(int(i));
    }
    queue_.assign(count, -1);
    for (int i = 0; i < workers; i++) workers_.emplace_back(&PngFrameWriter::work, this);
  } catch (...) {
    finish(nullptr);
    return false;
  }
  return true;
}

bool PngFrameWriter::submit(const std::string& path, const uint32_t* pixels) {
  std::unique_lock<std::mutex> held(lock_);
  slotFreed_.wait(held, [&] { return !free_.empty() || failed_; });
  if (failed_) return false;
  int slot = free_.back();
  free_.pop_back();
  held.unlock();
  // The copy is made outside the lock: no worker uses a free slot.
  Slot& s = slots_[std::size_t(slot)];
  std::memcpy(s.pixels.data(), pixels, s.pixels.size() * sizeof(uint32_t));
  s.path.assign(path);
  held.lock();
  queue_[(queueHead_ + queueCount_) % queue_.size()] = slot;
  queueCount_++;
  frameQueued_.notify_one();
  return true;
}

void PngFrameWriter::work() {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    frameQueued_.wait(held, [&] { return queueCount_ > 0 || stopping_; });
    if (queueCount_ == 0) return;
    int slot = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % queue_.size();
    queueCount_--;
    held.unlock();
    Slot& s = slots_[std::size_t(slot)];
    bool written = OFF_WritePng(s.path, s.pixels.data(), width_, height_, s.row.data());
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    held.lock();
    if (!written && !failed_) {
      failed_ = true;
      failure_ = s.path + " (" + std::strerror(error) + ")";
    }
    free_.push_back(slot);
    slotFreed_.notify_one();
  }
}

bool PngFrameWriter::finish(std::string* why) {
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  frameQueued_.notify_all();
  // Workers write what is queued before they end.
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  slots_.clear();
  free_.clear();
  queue_.clear();
  queueCount_ = 0;
  if (failed_ && why != nullptr) *why = failure_;
  return !failed_;
}
