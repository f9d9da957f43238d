// The band pool: workers that sleep on a job counter, a spin-then-wait
// barrier for the parts of one job, and the split of the work into parts.

#include "engine/bands.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

int32_t threads = 1;
// Set while the calling thread runs a part of a job.
thread_local bool insideJob = false;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// The longest a wait spins before it sleeps. Waking a thread that sleeps
// costs more than a frame's short waits on some machines (in a virtual one,
// the wakes alone took a third of the drawing thread's time), so a wait
// spins through the gaps of a frame and the gap between two frames of a
// benchmark or a capture; a player waiting for the display sleeps. With more
// threads than the cores the process may use, a spinning thread would hold
// the core of the one it waits for: the wait then sleeps almost at once.
constexpr std::chrono::microseconds kSpinTime{10000};
constexpr std::chrono::microseconds kCrowdedSpinTime{50};
std::chrono::microseconds spinTime = kSpinTime;

// Spins up to spinTime on value == seen, then sleeps on it; at once when
// rest is given and raised. After its first stretch the spin also yields, so
// that a thread waited for on the same core gets to run.
void waitWhile(const std::atomic<uint32_t>& value, uint32_t seen, const std::atomic<bool>* rest = nullptr) {
  const auto giveUp = std::chrono::steady_clock::now() + spinTime;
  for (uint32_t i = 1;; i++) {
    if (value.load(std::memory_order_acquire) != seen) return;
    pause();
    if ((i & 255) == 0) {
      if (std::chrono::steady_clock::now() > giveUp) break;
      if (rest != nullptr && rest->load(std::memory_order_relaxed)) break;
      if (i >= 4096) std::this_thread::yield();
    }
  }
  while (value.load(std::memory_order_acquire) == seen) value.wait(seen, std::memory_order_acquire);
}

struct Pool {
  std::vector<std::thread> workers;
  std::atomic<uint32_t> jobNumber{0};   // raised for every job and at the end
  std::atomic<uint32_t> unfinished{0};  // parts of the current job still running
  std::atomic<uint32_t> doneNumber{0};  // raised when the last part finishes
  std::atomic<bool> stopping{false};
  std::atomic<bool> resting{false};     // the workers sleep until the next job
  void (*job)(void*, int32_t) = nullptr;
  void* context = nullptr;
  int32_t parts = 1;
  // The barrier: arrivals in the current round, and the round number.
  std::atomic<int32_t> arrived{0};
  std::atomic<uint32_t> round{0};
};

Pool pool;

void finishPart() {
  if (pool.unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pool.doneNumber.fetch_add(1, std::memory_order_release);
    pool.doneNumber.notify_one();
  }
}

// seen: the job number when the worker was made; only later jobs are its.
void workerLoop(int32_t part, uint32_t seen) {
  insideJob = true;
  for (;;) {
    waitWhile(pool.jobNumber, seen, &pool.resting);
    seen = pool.jobNumber.load(std::memory_order_acquire);
    if (pool.stopping.load(std::memory_order_acquire)) return;
    if (part < pool.parts) {
      pool.job(pool.context, part);
      finishPart();
    }
  }
}

void stopWorkers() {
  if (pool.workers.empty()) return;
  pool.stopping.store(true, std::memory_order_release);
  pool.jobNumber.fetch_add(1, std::memory_order_release);
  pool.jobNumber.notify_all();
  for (std::thread& t : pool.workers) t.join();
  pool.workers.clear();
  pool.stopping.store(false, std::memory_order_release);
}

// Stops the workers when the program ends, before the pool goes away.
struct PoolEnd {
  ~PoolEnd() { stopWorkers(); }
} poolEnd;

}  // namespace

int32_t BND_Cores() {
  // The cores this process may run on, which taskset or a container may hold
  // below the machine's.
  cpu_set_t allowed;
  const unsigned n = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed))
                                                                        : std::thread::hardware_concurrency();
  return n == 0 ? 1 : int32_t(n < unsigned(kMaxBandThreads) ? n : unsigned(kMaxBandThreads));
}

int32_t BND_DefaultThreads(int32_t width, int32_t height) {
  return int64_t{width} * height > int64_t{640} * 480 ? BND_Cores() : 1;
}

int32_t BND_Threads() { return threads; }

void BND_SetThreads(int32_t count) {
  if (count < 1) count = 1;
  if (count > kMaxBandThreads) count = kMaxBandThreads;
  if (insideJob) return;
  if (count == threads) return;
  stopWorkers();
  spinTime = count <= BND_Cores() ? kSpinTime : kCrowdedSpinTime;
  const uint32_t seen = pool.jobNumber.load(std::memory_order_acquire);
  for (int32_t part = 1; part < count; part++) pool.workers.emplace_back(workerLoop, part, seen);
  threads = count;
}

void BND_Rest() {
  if (threads > 1 && !insideJob) pool.resting.store(true, std::memory_order_relaxed);
}

void BND_Run(void (*job)(void*, int32_t), void* context) {
  if (threads > 1 && !insideJob) {
    pool.job = job;
    pool.context = context;
    pool.parts = threads;
    pool.arrived.store(0, std::memory_order_relaxed);
    pool.unfinished.store(uint32_t(threads), std::memory_order_relaxed);
    const uint32_t done = pool.doneNumber.load(std::memory_order_relaxed);
    pool.resting.store(false, std::memory_order_relaxed);
    pool.jobNumber.fetch_add(1, std::memory_order_release);
    pool.jobNumber.notify_all();
    insideJob = true;
    job(context, 0);
    insideJob = false;
    finishPart();
    waitWhile(pool.doneNumber, done);
    return;
  }
  // One thread, or a job inside a job: the parts one after the other (a
  // job inside a job must not sync).
  for (int32_t part = 0; part < threads; part++) job(context, part);
}

void BND_Sync(void (*done)(void*), void* context) {
  if (threads > 1) {
    const uint32_t round = pool.round.load(std::memory_order_acquire);
    if (pool.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == pool.parts) {
      if (done != nullptr) done(context);
      pool.arrived.store(0, std::memory_order_relaxed);
      pool.round.fetch_add(1, std::memory_order_release);
      pool.round.notify_all();
    } else {
      waitWhile(pool.round, round);
    }
    return;
  }
  if (done != nullptr) done(context);
}
