// The face queue's order: priority high to low, then depth key high to low,
// then queue order; the end marker stops the draw.

#include "render/facequeue.h"
#include "engine/commands.h"

#include <algorithm>
#include <random>
#include <vector>

#include "engine/timeline.h"
#include "support/support.h"

namespace {

std::vector<FaceItem*> drawn;

void recordFace() { drawn.push_back(CurrentFace); }

// The order the draw must give: priority high to low, key high to low, then
// queue order.
std::vector<FaceItem*> referenceOrder(std::vector<FaceItem>& items) {
  std::vector<FaceItem*> order;
  for (FaceItem& item : items) order.push_back(&item);
  std::stable_sort(order.begin(), order.end(), [](const FaceItem* a, const FaceItem* b) {
    if (a->priority != b->priority) return a->priority > b->priority;
    return a->depthKey > b->depthKey;
  });
  return order;
}

class FaceQueueTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    vvz::EngineTest::SetUp();
    drawn.clear();
    for (int kind = kFaceCopyTexture; kind <= kFaceFlareSprite; kind++) CommandTable[fillerRow(kind)] = recordFace;
  }
};

TEST_F(FaceQueueTest, SortsByPriorityThenKeyThenQueueOrder) {
  // {key, priority}: opaque keys near first, blended after every opaque face.
  std::vector<FaceItem> items = {
      {nullptr, 0x01000005u, 2, 250}, {nullptr, 0xFE000010u, 9, 240}, {nullptr, 0x01800000u, 1, 250},
      {nullptr, 0x01000005u, 3, 250}, {nullptr, 0xFE7FFFFFu, 8, 240}, {nullptr, 0x00000001u, 1, 250},
      {nullptr, 0xFFFFFFFFu, 4, 240},
  };
  FQ_Begin();
  for (FaceItem& item : items) FQ_Append(&item);
  FQ_Sort();
  FQ_Draw();
  std::vector<FaceItem*> expected = {&items[2], &items[0], &items[3], &items[5], &items[6], &items[4], &items[1]};
  EXPECT_EQ(drawn, expected);

  // The queue is reusable frame after frame, and an empty frame draws nothing.
  drawn.clear();
  FQ_Begin();
  FQ_Sort();
  FQ_Draw();
  EXPECT_TRUE(drawn.empty());
}

TEST_F(FaceQueueTest, ManyEqualKeysKeepQueueOrderThroughAllPasses) {
  std::vector<FaceItem> items(600);
  FQ_Begin();
  for (size_t i = 0; i < items.size(); i++) {
    // Keys that differ in every byte for some pairs and are equal for others.
    items[i] = {nullptr, static_cast<uint32_t>((i % 7) * 0x01010101u), 1, 250};
    FQ_Append(&items[i]);
  }
  FQ_Sort();
  FQ_Draw();
  ASSERT_EQ(drawn.size(), items.size());
  for (size_t i = 1; i < drawn.size(); i++) {
    bool higherKey = drawn[i - 1]->depthKey > drawn[i]->depthKey;
    bool sameKeyInOrder = drawn[i - 1]->depthKey == drawn[i]->depthKey && drawn[i - 1] < drawn[i];
    EXPECT_TRUE(higherKey || sameKeyInOrder) << i;
  }
}

TEST_F(FaceQueueTest, RandomQueuesComeOutFullySortedSmallAndLarge) {
  // Past 16384 items the sort takes its linked passes instead of the compact
  // copy: both give priority high to low, key high to low, queue order.
  for (size_t count : {size_t(3000), size_t(20000)}) {
    std::mt19937 rng(static_cast<unsigned>(count));
    std::vector<FaceItem> items(count);
    FQ_Begin();
    for (FaceItem& item : items) {
      item = {nullptr, rng() % 7 == 0 ? 0x01234567u : static_cast<uint32_t>(rng()), 1, rng() % 2 ? 250 : 240};
      FQ_Append(&item);
    }
    drawn.clear();
    FQ_Sort();
    FQ_Draw();
    std::vector<FaceItem*> expected = referenceOrder(items);
    EXPECT_EQ(drawn, expected) << count;
  }
}

TEST_F(FaceQueueTest, KeysWithFewTopValuesComeOutFullySorted) {
  // Drawers give a frame's keys only a few top bytes; the sort ranks the
  // distinct (priority, top byte) pairs: 64 of them with the end marker's,
  // and more than that.
  struct Case {
    int topBytes, priorities;
  };
  for (Case c : {Case{1, 1}, Case{4, 2}, Case{7, 9}, Case{13, 5}}) {
    std::mt19937 rng(static_cast<unsigned>(c.topBytes * 100 + c.priorities));
    std::vector<FaceItem> items(5000);
    FQ_Begin();
    for (FaceItem& item : items) {
      uint32_t top = static_cast<uint32_t>(rng() % c.topBytes) * 37u % 256u;
      uint32_t low = rng() % 5 == 0 ? 0x00ABCDEFu : rng() & 0xFFFFFFu;
      int32_t priority = 200 + static_cast<int32_t>(rng() % c.priorities) * 6;
      item = {nullptr, top << 24 | low, 1, priority};
      FQ_Append(&item);
    }
    drawn.clear();
    FQ_Sort();
    FQ_Draw();
    std::vector<FaceItem*> expected = referenceOrder(items);
    EXPECT_EQ(drawn, expected) << c.topBytes << " x " << c.priorities;
  }
}

TEST_F(FaceQueueTest, DrawWithoutSortWalksTheLowByteBuckets) {
  // Without a sort, set 0 holds the appends by 255 - (key & 255), after the
  // end marker in bucket 255.
  std::vector<FaceItem> items = {
      {nullptr, 0x110u, 1, 250}, {nullptr, 0x205u, 2, 250}, {nullptr, 0x010u, 3, 240}, {nullptr, 0x300u, 4, 250}};
  FQ_Begin();
  for (FaceItem& item : items) FQ_Append(&item);
  FQ_Draw();
  EXPECT_EQ(drawn, (std::vector<FaceItem*>{&items[0], &items[2], &items[1]}));
}

TEST_F(FaceQueueTest, AnAppendAfterTheSortJoinsItsLowByteBucket) {
  // The sort leaves the priorities in buckets 255 - priority; a later append
  // goes to bucket 255 - (key & 255) of the same set, here bucket 0.
  std::vector<FaceItem> items = {{nullptr, 0x100u, 1, 250}, {nullptr, 0x200u, 2, 240}, {nullptr, 0x1FFu, 3, 250}};
  FQ_Begin();
  FQ_Append(&items[0]);
  FQ_Append(&items[1]);
  FQ_Sort();
  FQ_Append(&items[2]);
  FQ_Draw();
  EXPECT_EQ(drawn, (std::vector<FaceItem*>{&items[2], &items[0], &items[1]}));
  // Drawn again, the same order.
  drawn.clear();
  FQ_Draw();
  EXPECT_EQ(drawn, (std::vector<FaceItem*>{&items[2], &items[0], &items[1]}));
}

TEST_F(FaceQueueTest, KindZeroEndsTheDrawPass) {
  FaceItem visible = {nullptr, 10, 1, 250};
  FaceItem stop = {nullptr, 5, 0, 250};
  FaceItem hidden = {nullptr, 1, 1, 250};
  FQ_Begin();
  FQ_Append(&hidden);
  FQ_Append(&stop);
  FQ_Append(&visible);
  FQ_Sort();
  FQ_Draw();
  EXPECT_EQ(drawn, std::vector<FaceItem*>{&visible});
}

}  // namespace
