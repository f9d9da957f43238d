// The face queue: reset, four-pass radix sort and draw pass (commands 6, 7
// and 8). The drawers and the flares do the first sort pass while queuing.

#include "render/facequeue.h"

#include <cstring>
#include <utility>

#include "runtime/base/timeline.h"

FaceQueue TheFaceQueue;
FaceItem* CurrentFace = nullptr;
uint32_t FQ_Epoch = 0;
FaceItem* FQ_Appended[kFaceQueueCopy];
int32_t FQ_AppendedCount = 0;

namespace {

FaceItem* const kEmpty = reinterpret_cast<FaceItem*>(~uintptr_t{0});

// Sorts last of all: key 0, priority 0, kind 0 ends the draw pass.
FaceItem endMarker = {nullptr, 0, 0, 0};

void emptySet(int set) {
  for (int b = 0; b < kFaceBuckets; b++) {
    TheFaceQueue.head[set][b] = kEmpty;
    TheFaceQueue.tail[set][b] = &TheFaceQueue.head[set][b];
  }
}

// One stable pass: every item of the source set, bucket by bucket and in
// queue order, goes to the end of its bucket in the other set. A bucket ends
// at its tail; the tail's own link is stale and never read.
template <typename BucketOf>
void distribute(int from, BucketOf bucketOf) {
  int to = 1 - from;
  for (int b = 0; b < kFaceBuckets; b++) {
    FaceItem** tail = TheFaceQueue.tail[from][b];
    if (tail == &TheFaceQueue.head[from][b]) continue;
    FaceItem* item = TheFaceQueue.head[from][b];
    for (;;) {
      bool last = (&item->next == tail);
      FaceItem* following = item->next;
      int target = bucketOf(item);
      *TheFaceQueue.tail[to][target] = item;
      TheFaceQueue.tail[to][target] = &item->next;
      if (last) break;
      item = following;
    }
  }
  emptySet(from);
}

// The same four stable passes over a compact copy of the queue: the passes
// then read one array in order instead of following links through the face
// records, and only the last step relinks the faces into set 0. The order
// that comes out is the one the linked passes give; a queue larger than the
// copy falls back to them.
constexpr int kSortCapacity = 16384;

struct SortItem {
  uint32_t depthKey;
  uint32_t priority;
  FaceItem* item;
};

SortItem sortA[kSortCapacity], sortB[kSortCapacity];

// The bucket of an item in each pass: key bytes 0 (the drawers' own
// bucketing, replayed from the order of the appends), 1, 2, 3, then the
// priority.
inline int bucketOf(const SortItem& s, int pass) {
  if (pass == 4) return 255 - static_cast<int>(s.priority & 255u);
  return 255 - static_cast<int>((s.depthKey >> (8 * pass)) & 255u);
}

constexpr int kPasses = 5;

// Counts per pass and bucket, made in the one gathering walk.
int counts[kPasses][kFaceBuckets];

// Copies the queue in the order of its appends (the end marker first, as the
// face list begin put it) and counts every pass's buckets; -1 when it does
// not fit the copy.
int gatherAppended() {
  int32_t n = FQ_AppendedCount;
  if (n + 1 > kSortCapacity || n > kFaceQueueCopy) return -1;
  std::memset(counts, 0, sizeof counts);
  auto add = [](SortItem& s, FaceItem* item) {
    s = {item->depthKey, static_cast<uint32_t>(item->priority), item};
    for (int pass = 0; pass < kPasses; pass++) counts[pass][bucketOf(s, pass)]++;
  };
  add(sortA[0], &endMarker);
  for (int32_t i = 0; i < n; i++) add(sortA[i + 1], FQ_Appended[i]);
  return n + 1;
}

// One stable counting pass. A pass whose items all fall into one bucket
// keeps their order, so it moves nothing: returns whether it moved them.
bool countingPass(const SortItem* from, SortItem* to, int n, int pass) {
  int* start = counts[pass];
  int sum = 0;
  for (int b = 0; b < kFaceBuckets; b++) {
    int count = start[b];
    if (count == n) return false;
    start[b] = sum;
    sum += count;
  }
  for (int i = 0; i < n; i++) to[start[bucketOf(from[i], pass)]++] = from[i];
  return true;
}

void sortLinked() {
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 8) & 255u); });
  distribute(1, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 16) & 255u); });
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>(f->depthKey >> 24); });
  distribute(1, [](const FaceItem* f) { return 255 - (f->priority & 255); });
}

}  // namespace

void FQ_Begin() {
  emptySet(0);
  emptySet(1);
  TheFaceQueue.head[0][255] = &endMarker;
  TheFaceQueue.tail[0][255] = &endMarker.next;
  FQ_AppendedCount = 0;
  FQ_Epoch++;
}

void FQ_Sort() {
  int n = gatherAppended();
  if (n < 0) {
    sortLinked();
    return;
  }
  SortItem* from = sortA;
  SortItem* to = sortB;
  for (int pass = 0; pass < kPasses; pass++) {
    if (countingPass(from, to, n, pass)) std::swap(from, to);
  }
  emptySet(0);
  emptySet(1);
  for (int i = 0; i < n; i++) {
    FaceItem* item = from[i].item;
    int b = bucketOf(from[i], 4);
    *TheFaceQueue.tail[0][b] = item;
    TheFaceQueue.tail[0][b] = &item->next;
  }
}

void FQ_Draw() {
  for (int b = 0; b < kFaceBuckets; b++) {
    FaceItem** tail = TheFaceQueue.tail[0][b];
    if (tail == &TheFaceQueue.head[0][b]) continue;
    for (FaceItem* item = TheFaceQueue.head[0][b];; item = item->next) {
      if (item->kind == 0) return;
      // The filler entry finds its face in CurrentFace.
      CurrentFace = item;
      CommandTable[kFillerRowBase + item->kind]();
      if (&item->next == tail) break;
    }
  }
}

void FQ_InstallCommands() {
  CommandTable[6] = FQ_Begin;
  CommandTable[7] = FQ_Sort;
  CommandTable[8] = FQ_Draw;
}
