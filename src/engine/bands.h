// The worker pool that splits a frame's work into bands: the caller and the
// workers that come in time each run one part of a job and take its work
// piece by piece, the workers waiting between jobs. Made once at start-up, so
// that no frame allocates or starts a thread. A job never waits for a worker
// that the system does not run: on a busy machine it invites fewer of them.
//
//   BND_SetThreads(8);                                   // start-up; 1 = the caller alone
//   BND_ForEach([&](int32_t part) { ... take pieces ... });  // returns when every part is done
//   BND_Split(pixels, 64, [&](size_t from, size_t to) { ... });
//   BND_Sync();                                          // inside a part: wait for all parts
//
// The browser build, which has no threads, has the one-thread form of the
// pool (engine/web/bands_web.cpp): every call runs on the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Most threads the pool makes.
constexpr int32_t kMaxBandThreads = 64;

// The most parts a job has from now on (limited to 1 ... kMaxBandThreads;
// where threads are missing, always 1). Not inside a job.
void BND_SetThreads(int32_t count);
int32_t BND_Threads();
// The most parts the next job can have: BND_Threads(), or fewer while the
// system has not been running all the workers (1 inside a job). For the
// number of pieces to cut.
int32_t BND_Width();
// The processor's thread count (at least 1).
int32_t BND_Cores();
// The default thread count for a frame size: every core above 640 x 480
// pixels, one at or below.
int32_t BND_DefaultThreads(int32_t width, int32_t height);

// Runs job(context, 0) on the calling thread and job(context, k) on each
// worker that comes before the job closes (parts 1, 2, ... in the order they
// come, fewer than BND_Width()), and returns when all have returned. The job
// closes when part 0 returns, or at the first sync. So a job's parts must
// share its work out piece by piece (a counter that each takes the next piece
// from), never by part number: part 0 alone may have to do all of it. Called
// inside a job, it runs part 0 on the caller; such a job must not sync.
void BND_Run(void (*job)(void* context, int32_t part), void* context);

// Between jobs, before a wait of the caller's (the display's pace): the
// workers waiting for the next job sleep at once instead of spinning.
void BND_Rest();

// Inside a job: returns when every part of the job has reached it (after
// it, no worker enters). The last part to arrive runs done(context) first,
// alone. Every part must make the same calls in the same order.
void BND_Sync(void (*done)(void* context) = nullptr, void* context = nullptr);

template <class F>
void BND_ForEach(F&& f) {
  BND_Run([](void* c, int32_t part) { (*static_cast<F*>(c))(part); }, &f);
}

// f(from, to) over 0 ... n - 1 in pieces whose bounds are multiples of grain
// (the last piece takes the rest): about four per part, which the parts take
// in turn, so that one the system holds back leaves its share to the others.
template <class F>
void BND_Split(std::size_t n, std::size_t grain, F&& f) {
  const int32_t parts = BND_Width();
  if (parts == 1 || n < grain * 2) {
    f(std::size_t{0}, n);
    return;
  }
  const std::size_t units = (n + grain - 1) / grain;
  const std::size_t pieces = std::min(units, std::size_t(parts) * 4);
  std::atomic<std::size_t> next{0};
  BND_ForEach([&](int32_t) {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const std::size_t from = units * k / pieces * grain;
      const std::size_t to = std::min(n, units * (k + 1) / pieces * grain);
      if (from < to) f(from, to);
    }
  });
}
