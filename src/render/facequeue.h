// The face queue: depth buckets that the object drawers append their visible
// faces (and FLR_Project its flares) to, a radix sort without comparisons,
// and the draw pass that hands every item to the filler entry of its kind.
//
//   FQ_Begin();                 // command 6: empty buckets, end marker in 255
//   FQ_Append(face);            // drawers: bucket 255 - (depthKey & 255)
//   FQ_Sort(); FQ_Draw();       // commands 7 and 8
//
// After the sort, set 0 is ordered by priority (high first), then depthKey
// (high first), then queue order; the end marker (kind 0) stops the draw.
// Set 0's links are made only when something walks them: the sort keeps its
// order in an array, which the draw pass reads.
#pragma once

#include <cstdint>

#include "scene/vec.h"

constexpr int kFaceBuckets = 256;

struct FaceQueue {
  // Per set and bucket: the head (-1 when empty) and the link slot that the
  // next append writes (the head slot itself, or the last item's next).
  FaceItem* head[2][kFaceBuckets];
  FaceItem** tail[2][kFaceBuckets];
};

extern FaceQueue TheFaceQueue;

// The item the draw pass is handing to a filler entry (the filler rows and kCmdFlareSprite).
extern constinit thread_local FaceItem* CurrentFace;

// Counts face list begins, so that a face can tell whether it has been
// queued in the current frame already.
extern uint32_t FQ_Epoch;

void FQ_Begin();
void FQ_Sort();
void FQ_Draw();

// The queue in the order of its appends. The sort reads these arrays in
// order instead of following links through the face records, so an append
// only records the item: the links of set 0 are made when something walks
// them (the linked sort passes, the draw pass) or when the queue outgrows the
// arrays, in the order of the appends, as if every append had made them.
struct QueuedKey {
  uint32_t depthKey;
  int32_t priority;
};
constexpr int kFaceQueueCopy = 16384;
extern FaceItem* FQ_Appended[kFaceQueueCopy];
extern QueuedKey FQ_AppendedKeys[kFaceQueueCopy];
extern int32_t FQ_AppendedCount;

// Appends at positions below this limit are only recorded: the arrays'
// capacity, or 0 while set 0 exists only as the sort's array.
extern int32_t FQ_RecordLimit;

// Links the recorded appends that set 0 does not hold yet.
void FQ_LinkAppends();
// An append that is not only recorded (see FQ_RecordLimit).
void FQ_AppendSlowly(FaceItem* item);

// Appends an item at the end of bucket 255 - (depthKey & 255) of set 0.
// Always inlined: the drawers' instruction-set forms call it too.
[[gnu::always_inline]] inline void FQ_Append(FaceItem* item) {
  int32_t n = FQ_AppendedCount;
  if (n < FQ_RecordLimit) [[likely]] {
    FQ_AppendedCount = n + 1;
    FQ_Appended[n] = item;
    FQ_AppendedKeys[n] = {item->depthKey, item->priority};
  } else {
    FQ_AppendSlowly(item);
  }
}

// Fills CommandTable rows kCmdFaceBegin, kCmdFaceSort and kCmdFaceDraw.
void FQ_InstallCommands();
