// The band pool: every part of a job runs once, a sync's done routine once
// per round, and workers sent to rest between jobs take the next job.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST_F(PoolTest, EveryPartOnceAndAfterARestTheNextJobToo) {
  for (int32_t threads : {1, 3, 4}) {
    SCOPED_TRACE(threads);
    BND_SetThreads(threads);
    const uint32_t all = (1u << threads) - 1;
    uint32_t parts = 0;
    int dones = 0;
    runJob(parts, dones);
    EXPECT_EQ(parts, all);
    EXPECT_EQ(dones, 1);
    // Resting workers sleep; the next job wakes them.
    BND_Rest();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runJob(parts, dones);
    EXPECT_EQ(parts, all);
    EXPECT_EQ(dones, 1);
  }
}

}  // namespace
