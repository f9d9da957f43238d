// The capture's PNG writer: a few slots, each a copy of one frame with the
// file it goes to, handed from the drawing thread to the workers and back.
// Used by the offline runs.

#include "runtime/frame_writer.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "runtime/capture.h"

namespace {

// Frame copies waiting or being written take at most this much memory; two
// per worker keep every worker busy while the next frame is drawn.
constexpr std::size_t kSlotBudgetBytes = std::size_t(512) << 20;

}  // namespace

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
