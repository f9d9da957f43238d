// The band pool: every part of a job that runs runs once, parts 0, 1, ...
// as the workers come, a sync's done routine once per round, the pieces of a
// split each once whoever takes them, and workers sent to rest between jobs
// take the next job. A job long enough for the workers to come has all of
// them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/bands.h"

namespace {

class PoolTest : public ::testing::Test {
 protected:
  void TearDown() override { BND_SetThreads(1); }
  // Runs one job and returns the parts that ran, one bit each, and how
  // often the sync's done routine ran.
  static void runJob(uint32_t& parts, int& dones) {
    std::atomic<uint32_t> seen{0};
    std::atomic<int> done{0};
    BND_ForEach([&](int32_t part) {
      seen.fetch_or(1u << part);
      BND_Sync([](void* c) { static_cast<std::atomic<int>*>(c)->fetch_add(1); }, &done);
    });
    parts = seen.load();
    dones = done.load();
  }
};

// The parts that ran: 0 ... k - 1 for some k of 1 ... threads.
void expectLeadingParts(uint32_t parts, int32_t threads) {
  EXPECT_NE(parts & 1u, 0u);
  EXPECT_EQ(parts & (parts + 1), 0u) << std::hex << parts;  // no gap
  EXPECT_LT(parts, 1u << threads);
}

TEST_F(PoolTest, EveryPartOnceAndAfterARestTheNextJobToo) {
  for (int32_t threads : {1, 3, 4}) {
    SCOPED_TRACE(threads);
    BND_SetThreads(threads);
    EXPECT_EQ(BND_Width(), threads);
    uint32_t parts = 0;
    int dones = 0;
    runJob(parts, dones);
    expectLeadingParts(parts, threads);
    EXPECT_EQ(dones, 1);
    // Resting workers sleep; the next job wakes them.
    BND_Rest();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runJob(parts, dones);
    expectLeadingParts(parts, threads);
    EXPECT_EQ(dones, 1);
    EXPECT_GE(BND_Width(), 1);
    EXPECT_LE(BND_Width(), threads);
  }
}

// Part 0 holds the job open until every worker has come (or two seconds
// have passed): the workers are invited and enter, each once.
TEST_F(PoolTest, WorkersThatComeInTimeTakePart) {
  for (int32_t threads : {2, 4, 8}) {
    SCOPED_TRACE(threads);
    BND_SetThreads(threads);
    const uint32_t all = (1u << threads) - 1;
    std::atomic<uint32_t> seen{0};
    std::atomic<int> runs{0};
    BND_ForEach([&](int32_t part) {
      seen.fetch_or(1u << part);
      runs.fetch_add(1);
      if (part != 0) return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (seen.load() != all && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    EXPECT_EQ(seen.load(), all);
    EXPECT_EQ(runs.load(), threads);
  }
}

// The pieces of a split, each exactly once, whichever parts come.
TEST_F(PoolTest, EveryPieceOfASplitOnce) {
  for (int32_t threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    BND_SetThreads(threads);
    for (int job = 0; job < 50; job++) {
      std::vector<std::atomic<int>> hits(1000);
      BND_Split(hits.size(), 3, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) hits[i].fetch_add(1);
      });
      for (size_t i = 0; i < hits.size(); i++) ASSERT_EQ(hits[i].load(), 1) << i;
    }
  }
}

}  // namespace
