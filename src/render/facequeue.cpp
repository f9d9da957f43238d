// The face queue: reset, four-pass radix sort and draw pass (commands 6, 7
// and 8). The drawers and the flares do the first sort pass while queuing.

#include "render/facequeue.h"

#include "runtime/base/timeline.h"

FaceQueue TheFaceQueue;
FaceItem* CurrentFace = nullptr;
uint32_t FQ_Epoch = 0;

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

}  // namespace

void FQ_Begin() {
  emptySet(0);
  emptySet(1);
  TheFaceQueue.head[0][255] = &endMarker;
  TheFaceQueue.tail[0][255] = &endMarker.next;
  FQ_Epoch++;
}

void FQ_Sort() {
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 8) & 255u); });
  distribute(1, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 16) & 255u); });
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>(f->depthKey >> 24); });
  distribute(1, [](const FaceItem* f) { return 255 - (f->priority & 255); });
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
