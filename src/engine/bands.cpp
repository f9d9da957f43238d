// The band pool: workers that sleep on a word of their own, jobs that the
// invited workers enter as they come, a spin-then-wait barrier for the parts
// of one job, and the split of the work into parts. The pool watches whether
// the system runs its workers: on a machine busy with other work, a worker
// may not run for milliseconds after it is woken, and every thread that
// waits for it, or spins beside it, loses that time. So a job never waits for
// a worker to start: the work is taken piece by piece by whoever is there,
// and a worker that comes after the job has closed stays out of it. Workers
// that came late, and above all a part the system stopped halfway, ask for
// fewer helpers for the next jobs; after such a stop the waits stop
// spinning, so that the cores go to the threads that do run. A helper more
// is tried now and then, until every worker comes on time again.

#include "engine/bands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

int32_t threads = 1;
// Set while the calling thread runs a part of a job; isCaller while it runs
// part 0 of one it started.
thread_local bool insideJob = false;
thread_local bool isCaller = false;

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The longest a wait spins before it sleeps. Waking a thread that sleeps
// costs more than a frame's short waits on some machines (in a virtual one,
// the wakes alone took a third of the drawing thread's time), so a wait
// spins through the gaps of a frame and the gap between two frames of a
// benchmark or a capture; a player waiting for the display sleeps. With more
// threads than the cores the process may use, or while the system holds the
// workers back, a spinning thread would hold the core of one that works: the
// wait then sleeps almost at once.
constexpr std::chrono::microseconds kSpinTime{10000};
constexpr std::chrono::microseconds kCrowdedSpinTime{50};
std::atomic<int64_t> spinNs{std::chrono::nanoseconds(kSpinTime).count()};

// A worker that enters a job later than this after its start was held back
// by the system; jobs shorter than this tell nothing. A sync waits up to this
// long for the invited workers to enter before it closes the job.
constexpr int64_t kLateNs = 200000;
// A caller that waits longer than this (and half the job) for the others at
// the syncs and the end waited for a part the system stopped: the waits
// for the slowest stripe of a stretch are far shorter.
constexpr int64_t kStalledNs = 1000000;
// Jobs that end with every helper on time before one more helper is tried;
// each long wait for a stopped part doubles it, up to the most.
constexpr int32_t kProbeAfter = 8;
constexpr int32_t kMostProbeAfter = 1024;

// Spins up to the spin time on value == seen, then sleeps on it; at once
// when rest is given and raised. After its first stretch the spin also
// yields, so that a thread waited for on the same core gets to run.
void waitWhile(const std::atomic<uint32_t>& value, uint32_t seen, const std::atomic<bool>* rest = nullptr) {
  const int64_t giveUp = nowNs() + spinNs.load(std::memory_order_relaxed);
  for (uint32_t i = 1;; i++) {
    if (value.load(std::memory_order_acquire) != seen) return;
    cpuPause();
    if ((i & 255) == 0) {
      if (nowNs() > giveUp) break;
      if (rest != nullptr && rest->load(std::memory_order_relaxed)) break;
      if (i >= 4096) std::this_thread::yield();
    }
  }
  while (value.load(std::memory_order_acquire) == seen) value.wait(seen, std::memory_order_acquire);
}

// The entry word of a job: the job's number in the high half, the parts
// that have entered (the caller's part 0 among them) in the low byte, and
// kClosed once no more may enter.
constexpr uint64_t kCountMask = 0xFF;
constexpr uint64_t kClosed = 0x100;
inline uint32_t jobOf(uint64_t entry) { return uint32_t(entry >> 32); }
inline int32_t countOf(uint64_t entry) { return int32_t(entry & kCountMask); }

// A worker's wake word: the number of the last job it was invited to.
struct alignas(64) WakeWord {
  std::atomic<uint32_t> job{0};
};

struct Pool {
  std::vector<std::thread> workers;
  WakeWord wake[kMaxBandThreads];  // by worker, 1 ... threads - 1
  std::atomic<bool> stopping{false};
  std::atomic<bool> resting{false};  // the workers sleep until the next job
  uint32_t jobNumber = 0;
  void (*job)(void*, int32_t) = nullptr;
  void* context = nullptr;
  std::atomic<uint64_t> entry{0};
  std::atomic<uint32_t> finished{0};  // workers' parts of the current job done
  std::atomic<int32_t> onTime{0};     // workers that entered within kLateNs
  int64_t start = 0;                  // the current job's start (nowNs)
  int32_t invited = 0;                // the workers the current job invited
  // The barrier: arrivals in the current round, and the round number.
  std::atomic<int32_t> arrived{0};
  std::atomic<uint32_t> round{0};
  // The workers the next job invites, the jobs since one came late, and the
  // jobs to wait before the next try of one more.
  int32_t helpers = 0;
  int32_t quietJobs = 0;
  int32_t probeAfter = kProbeAfter;
  // The time the caller spent waiting for the other parts in the current
  // job: at its syncs and at its end.
  int64_t callerWaitNs = 0;
  bool crowded = false;  // more threads than the cores the process may use
  bool stalled = false;  // a job waited for a stopped part since all were invited
};

Pool pool;

void useSpin(bool crowded) {
  spinNs.store(std::chrono::nanoseconds(crowded ? kCrowdedSpinTime : kSpinTime).count(), std::memory_order_relaxed);
}

// Closes the current job to workers that have not entered yet; the entry
// word as it was.
uint64_t closeEntry() { return pool.entry.fetch_or(kClosed, std::memory_order_seq_cst); }

// worker: its index, 1 ... threads - 1; seen: its wake word when it was made.
void workerLoop(int32_t worker, uint32_t seen) {
  insideJob = true;
  std::atomic<uint32_t>& word = pool.wake[worker].job;
  for (;;) {
    waitWhile(word, seen, &pool.resting);
    seen = word.load(std::memory_order_acquire);
    if (pool.stopping.load(std::memory_order_acquire)) return;
    // Enter the job it was invited to, while that is open.
    uint64_t e = pool.entry.load(std::memory_order_acquire);
    bool entered = false;
    while (jobOf(e) == seen && (e & kClosed) == 0 && countOf(e) < int32_t(kCountMask)) {
      if (pool.entry.compare_exchange_weak(e, e + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        entered = true;
        break;
      }
    }
    if (!entered) continue;
    if (nowNs() - pool.start <= kLateNs) pool.onTime.fetch_add(1, std::memory_order_relaxed);
    pool.job(pool.context, countOf(e));
    // The last part to finish after the job closed wakes the caller.
    const uint32_t done = pool.finished.fetch_add(1, std::memory_order_seq_cst) + 1;
    const uint64_t now = pool.entry.load(std::memory_order_seq_cst);
    if ((now & kClosed) != 0 && jobOf(now) == seen && uint32_t(countOf(now) - 1) == done) pool.finished.notify_one();
  }
}

void stopWorkers() {
  if (pool.workers.empty()) return;
  pool.stopping.store(true, std::memory_order_release);
  // A number of its own, so that no later job has the one a new worker
  // starts from.
  const uint32_t number = ++pool.jobNumber;
  for (size_t k = 1; k <= pool.workers.size(); k++) {
    pool.wake[k].job.store(number, std::memory_order_release);
    pool.wake[k].job.notify_one();
  }
  for (std::thread& t : pool.workers) t.join();
  pool.workers.clear();
  pool.stopping.store(false, std::memory_order_release);
}

// Stops the workers when the program ends, before the pool goes away.
struct PoolEnd {
  ~PoolEnd() { stopWorkers(); }
} poolEnd;

// After a job. A caller that waited very long for the others waited for a
// part the system stopped halfway: the next jobs invite half as many, and
// the waits stop spinning, so that the cores go to the threads that work. A
// worker that came late costs the job little (it found the job closed), and
// a waking worker may come late on a machine that is only somewhat busy:
// half of those that came late stay invited. One more is tried now and then
// when all came on time, less often after each long wait; the waits spin
// again once every worker is invited.
void judgeJob() {
  const int32_t invited = pool.invited;
  const int64_t took = nowNs() - pool.start;
  if (took < kLateNs) return;  // too short to tell
  const int32_t onTime = pool.onTime.load(std::memory_order_relaxed);
  if (pool.callerWaitNs > std::max(kStalledNs, took / 2)) {
    pool.helpers = invited / 2;
    pool.quietJobs = 0;
    pool.probeAfter = std::min(2 * pool.probeAfter, kMostProbeAfter);
    pool.stalled = true;
  } else if (onTime < invited) {
    pool.helpers = onTime + (invited - onTime) / 2;
    pool.quietJobs = 0;
  } else if (++pool.quietJobs >= pool.probeAfter && pool.helpers < threads - 1) {
    pool.helpers++;
    pool.quietJobs = 0;
  } else if (pool.helpers == threads - 1 && pool.quietJobs >= kProbeAfter) {
    pool.probeAfter = kProbeAfter;
  }
  if (pool.helpers == threads - 1) pool.stalled = false;
  useSpin(pool.stalled || pool.crowded);
}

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

int32_t BND_Width() { return threads > 1 && !insideJob ? 1 + pool.helpers : 1; }

void BND_SetThreads(int32_t count) {
  if (count < 1) count = 1;
  if (count > kMaxBandThreads) count = kMaxBandThreads;
  if (insideJob) return;
  if (count == threads) return;
  stopWorkers();
  pool.crowded = count > BND_Cores();
  useSpin(pool.crowded);
  for (int32_t worker = 1; worker < count; worker++)
    pool.workers.emplace_back(workerLoop, worker, pool.wake[worker].job.load(std::memory_order_acquire));
  threads = count;
  pool.helpers = count - 1;
  pool.quietJobs = 0;
  pool.probeAfter = kProbeAfter;
  pool.stalled = false;
}

void BND_Rest() {
  if (threads > 1 && !insideJob) pool.resting.store(true, std::memory_order_relaxed);
}

void BND_Run(void (*job)(void*, int32_t), void* context) {
  if (threads > 1 && !insideJob) {
    const int32_t invited = pool.helpers;
    const uint32_t number = ++pool.jobNumber;
    pool.invited = invited;
    pool.job = job;
    pool.context = context;
    pool.arrived.store(0, std::memory_order_relaxed);
    pool.finished.store(0, std::memory_order_relaxed);
    pool.onTime.store(0, std::memory_order_relaxed);
    pool.resting.store(false, std::memory_order_relaxed);
    pool.start = nowNs();
    pool.callerWaitNs = 0;
    // A job no worker is invited to is closed from the start.
    pool.entry.store(uint64_t{number} << 32 | (invited == 0 ? kClosed : 0) | 1, std::memory_order_release);
    for (int32_t k = 1; k <= invited; k++) {
      pool.wake[k].job.store(number, std::memory_order_release);
      pool.wake[k].job.notify_one();
    }
    insideJob = true;
    isCaller = true;
    job(context, 0);
    isCaller = false;
    insideJob = false;
    // Every piece is taken: a worker that has not come has nothing left to do.
    const int32_t entered = countOf(closeEntry());
    const int64_t waitFrom = nowNs();
    for (uint32_t done; (done = pool.finished.load(std::memory_order_seq_cst)) != uint32_t(entered - 1);)
      waitWhile(pool.finished, done);
    pool.callerWaitNs += nowNs() - waitFrom;
    judgeJob();
    return;
  }
  // One thread, or a job inside a job: part 0 alone (a job inside a job must
  // not sync).
  job(context, 0);
}

void BND_Sync(void (*done)(void*), void* context) {
  if (threads > 1) {
    // The parts of the round are those that have entered: none may enter
    // after a sync. An invited worker gets a moment from the job's start.
    uint64_t e = pool.entry.load(std::memory_order_acquire);
    if ((e & kClosed) == 0) {
      while (countOf(e) < 1 + pool.invited && nowNs() - pool.start < kLateNs && (e & kClosed) == 0) {
        cpuPause();
        e = pool.entry.load(std::memory_order_acquire);
      }
      e = closeEntry();
    }
    const int32_t parts = countOf(e);
    const uint32_t round = pool.round.load(std::memory_order_acquire);
    if (pool.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
      if (done != nullptr) done(context);
      pool.arrived.store(0, std::memory_order_relaxed);
      pool.round.fetch_add(1, std::memory_order_release);
      pool.round.notify_all();
    } else {
      const int64_t waitFrom = isCaller ? nowNs() : 0;
      waitWhile(pool.round, round);
      if (isCaller) pool.callerWaitNs += nowNs() - waitFrom;
    }
    return;
  }
  if (done != nullptr) done(context);
}
