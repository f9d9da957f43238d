// The offline runs' writer threads: slots of frames, a free list and a queue
// in frame order under one lock.

#include "runtime/frame_writers.h"

#include <algorithm>
#include <cstring>

// Hands frame copies from the submitting thread to writer threads by moving slot numbers between
// free_ and queued_. A number taken out of both lists belongs to one thread, which uses that slot
// without the lock. The first failure sets failed_, which makes submit refuse frames until another
// start clears it.
void OFF_FrameWriters::start(int32_t writers, bool ordered, std::size_t pixels, std::size_t scratchBytes, Work work) {
  finish();
  if (writers < 1) return;
  if (ordered) writers = 1;
  work_ = std::move(work);
  // Two slots a writer: one being written, one filling meanwhile.
  const std::size_t n = std::size_t(writers) * 2;
  slots_.resize(n);
  free_.clear();
  queued_.assign(n, 0);
  head_ = count_ = 0;
  stopping_ = failed_ = false;
  error_.clear();
  for (std::size_t i = 0; i < n; i++) {
    slots_[i].pixels.resize(pixels);
    slots_[i].scratch.resize(scratchBytes);
    free_.push_back(int(i));
  }
  for (int32_t i = 0; i < writers; i++) threads_.emplace_back([this] { writerLoop(); });
}

bool OFF_FrameWriters::submit(const uint32_t* pixels, int64_t frame) {
  int slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_) return false;
    slot = free_.back();
    free_.pop_back();
  }
  Slot& s = slots_[std::size_t(slot)];
  std::memcpy(s.pixels.data(), pixels, s.pixels.size() * sizeof(uint32_t));
  s.frame = frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ring has one entry per slot, so it cannot overflow; with 2 entries, head_ 1 and count_
    // 1, the index wraps to 0.
    queued_[(head_ + count_) % queued_.size()] = slot;
    count_++;
  }
  // Submitter and writers wait on the same condition, so waking just one thread could pick one
  // that cannot proceed.
  changed_.notify_all();
  return true;
}

void OFF_FrameWriters::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || stopping_; });
    // Testing count_ rather than stopping_ lets finish drain the queue first.
    if (count_ == 0) return;  // stopping, and nothing left
    const int slot = queued_[head_];
    head_ = (head_ + 1) % queued_.size();
    count_--;
    const bool skip = failed_;  // after a failure the rest are dropped
    lock.unlock();
    Slot& s = slots_[std::size_t(slot)];
    std::string why;
    const bool ok = skip ? false : work_(s.pixels.data(), s.scratch.data(), s.frame, why);
    lock.lock();
    if (!ok && !failed_) {
      failed_ = true;
      error_ = why;
    }
    free_.push_back(slot);
    changed_.notify_all();
  }
}

bool OFF_FrameWriters::finish() {
  // Makes repeated calls harmless, including the destructor's after an explicit finish.
  if (threads_.empty()) return !failed_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return !failed_;
}
