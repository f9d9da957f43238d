// The face queue: reset, radix sort and draw pass (commands 6, 7 and 8). The
// drawers and the flares append to it.

#include "render/facequeue.h"
#include "engine/commands.h"

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

#include "display/canvas.h"
#include "engine/bands.h"
#include "engine/timeline.h"
#include "render/raster.h"
#include "scene/flare.h"

FaceQueue TheFaceQueue;
constinit thread_local FaceItem* CurrentFace = nullptr;
uint32_t FQ_Epoch = 0;
FaceItem* FQ_Appended[kFaceQueueCopy];
QueuedKey FQ_AppendedKeys[kFaceQueueCopy];
int32_t FQ_AppendedCount = 0;
int32_t FQ_RecordLimit = kFaceQueueCopy;

namespace {

FaceItem* const kEmpty = reinterpret_cast<FaceItem*>(~uintptr_t{0});

// Sorts last of all: key 0, priority 0, kind 0 ends the draw pass.
FaceItem endMarker = {nullptr, 0, 0, 0};

// How many of the recorded appends set 0 holds.
int32_t linkedCount = 0;

inline void linkIntoSet0(FaceItem* item) {
  int bucket = 255 - static_cast<int>(item->depthKey & 255u);
  *TheFaceQueue.tail[0][bucket] = item;
  TheFaceQueue.tail[0][bucket] = &item->next;
}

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

// The same order from three stable passes over a compact copy of the queue.
// The sort key is the priority and the depth key, high first. Its top 16 bits
// (priority and the key's top byte) take only a few values in a frame, as the
// drawers' key formulas fix the top byte, so they are replaced by their rank
// among the values present: with the key's low 24 bits that leaves 30 bits,
// three passes of 10-bit digits. The passes read one array in order instead
// of following links through the face records, and only the last step links
// the faces into set 0. A queue larger than the copy, or with more distinct
// top values than a rank digit holds, takes the linked passes.
constexpr int kSortCapacity = kFaceQueueCopy + 1;
constexpr int kDigitBits = 10;
constexpr int kDigitValues = 1 << kDigitBits;
constexpr int kSortPasses = 3;
constexpr uint32_t kMaxTops = 64;
constexpr uint32_t kLowMask = 0xFFFFFFu;

// key: the top value's number (in the order first met; its rank after
// ranking) << 24 | the depth key's low 24 bits inverted, so that an
// ascending sort gives high keys first. index: 0 for the end marker, else
// 1 + the position among the appends.
struct SortItem {
  uint32_t key;
  uint32_t index;
};

SortItem sortA[kSortCapacity], sortB[kSortCapacity];

// Counts per pass and digit, made in the one gathering walk. The last pass
// counts by top number until the ranks are known.
uint32_t counts[kSortPasses][kDigitValues];

// The distinct top values in the order first met and their ranks (0 for the
// highest).
uint32_t topValue[kMaxTops];
uint32_t rankOf[kMaxTops];
uint32_t topCount;

// The sorted queue, end marker included; while sortedOnly, set 0 exists only
// as this array.
FaceItem* sortedItems[kSortCapacity];
int sortedCount = 0;
bool sortedOnly = false;

// Sorted by depth, the records lie anywhere in memory: the draws fetch the
// record a few places ahead while they draw this one.
constexpr int kDrawAhead = 4;
inline void prefetchItem(const FaceItem* item) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(item);
  __builtin_prefetch(reinterpret_cast<const void*>(at));
  __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(VEC_Face) - 1));
}

// The key bits that differ between items of the current sort.
uint32_t varyingBits;

inline int digitOf(uint32_t key, int pass) {
  if (pass < kSortPasses - 1) return static_cast<int>((key >> (kDigitBits * pass)) & (kDigitValues - 1));
  return static_cast<int>(rankOf[key >> 24] << 4 | ((key >> 20) & 15u));
}

// Copies the queue in the order of its appends (the end marker first, as the
// face list begin put it), numbers the top values and counts every pass's
// digits. Returns the item count, or -1 when the queue does not fit.
int gatherAppended() {
  int32_t n = FQ_AppendedCount;
  if (n > kFaceQueueCopy) return -1;
  std::memset(counts, 0, sizeof counts);
  topCount = 0;
  uint32_t lastTop = ~0u, lastNumber = 0;
  uint32_t anyBits = 0, allBits = ~0u;
  auto add = [&](int i, uint32_t depthKey, int32_t priority) {
    uint32_t top = (static_cast<uint32_t>(priority) & 255u) << 8 | depthKey >> 24;
    if (top != lastTop) {
      uint32_t t = 0;
      while (t < topCount && topValue[t] != top) t++;
      if (t == topCount) {
        if (topCount == kMaxTops) return false;
        topValue[topCount++] = top;
      }
      lastTop = top;
      lastNumber = t;
    }
    uint32_t key = lastNumber << 24 | (~depthKey & kLowMask);
    sortA[i] = {key, static_cast<uint32_t>(i)};
    anyBits |= key;
    allBits &= key;
    counts[0][key & (kDigitValues - 1)]++;
    counts[1][(key >> kDigitBits) & (kDigitValues - 1)]++;
    counts[2][key >> 20]++;
    return true;
  };
  add(0, 0, 0);
  for (int32_t i = 0; i < n; i++) {
    if (!add(i + 1, FQ_AppendedKeys[i].depthKey, FQ_AppendedKeys[i].priority)) return -1;
  }

  // Rank: the number of top values above; the last pass's counts move from
  // top numbers to ranks.
  uint32_t byNumber[kDigitValues];
  std::memcpy(byNumber, counts[2], topCount * 16 * sizeof(uint32_t));
  for (uint32_t t = 0; t < topCount; t++) {
    uint32_t rank = 0;
    for (uint32_t u = 0; u < topCount; u++) rank += topValue[u] > topValue[t];
    rankOf[t] = rank;
    std::memcpy(&counts[2][rank << 4], &byNumber[t << 4], 16 * sizeof(uint32_t));
  }
  varyingBits = anyBits ^ allBits;
  return n + 1;
}

// Turns counts into the first place of each digit: four at a time, each
// four summed in the register and carried on to the next.
void startsFromCounts(uint32_t* counts, int digits) {
  __m128i carry = _mm_setzero_si128();
  for (int b = 0; b < digits; b += 4) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + b));
    __m128i sum = _mm_add_epi32(c, _mm_slli_si128(c, 4));
    sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + b), _mm_add_epi32(carry, _mm_sub_epi32(sum, c)));
    carry = _mm_add_epi32(carry, _mm_shuffle_epi32(sum, 0xFF));
  }
}

// One stable counting pass. A pass whose items all share their digit keeps
// their order, so it moves nothing: returns whether it moved them.
// The item an index stands for.
inline FaceItem* itemOf(uint32_t index) { return index == 0 ? &endMarker : FQ_Appended[index - 1]; }

// Out: the next pass's array, or for the last pass the sorted items
// themselves.
template <typename Out>
bool countingPass(const SortItem* from, Out* to, int n, int pass) {
  const uint32_t digitMask = pass < kSortPasses - 1 ? kDigitValues - 1 : ~0u;
  if (((varyingBits >> (kDigitBits * pass)) & digitMask) == 0) return false;
  // The last pass's digits stop at the ranks present.
  uint32_t* start = counts[pass];
  startsFromCounts(start, pass < kSortPasses - 1 ? kDigitValues : static_cast<int>(topCount) * 16);
  auto put = [&](uint32_t place, const SortItem& item) {
    if constexpr (std::is_same_v<Out, SortItem>) {
      to[place] = item;
    } else {
      to[place] = itemOf(item.index);
    }
  };
  // Two items at a time: the second's place comes from the same counter load
  // when both share a digit, so the counters' store-to-load chain is half as
  // long.
  int i = 0;
  for (; i + 1 < n; i += 2) {
    int d0 = digitOf(from[i].key, pass), d1 = digitOf(from[i + 1].key, pass);
    uint32_t p0 = start[d0], p1 = start[d1];
    p1 = d1 == d0 ? p0 + 1 : p1;
    start[d0] = p0 + 1;
    start[d1] = p1 + 1;
    put(p0, from[i]);
    put(p1, from[i + 1]);
  }
  for (; i < n; i++) put(start[digitOf(from[i].key, pass)]++, from[i]);
  return true;
}

void sortLinked() {
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 8) & 255u); });
  distribute(1, [](const FaceItem* f) { return 255 - static_cast<int>((f->depthKey >> 16) & 255u); });
  distribute(0, [](const FaceItem* f) { return 255 - static_cast<int>(f->depthKey >> 24); });
  distribute(1, [](const FaceItem* f) { return 255 - (f->priority & 255); });
}

// Makes set 0 from the sorted array. The items of one priority are
// neighbours there: each links to the next, and a bucket ends where the
// priority changes.
void linkSorted() {
  sortedOnly = false;
  FQ_RecordLimit = kFaceQueueCopy;
  emptySet(0);
  emptySet(1);
  FaceItem* last = nullptr;
  int lastBucket = -1;
  for (int i = 0; i < sortedCount; i++) {
    FaceItem* item = sortedItems[i];
    int b = 255 - (item->priority & 255);
    if (b != lastBucket) {
      if (last != nullptr) TheFaceQueue.tail[0][lastBucket] = &last->next;
      TheFaceQueue.head[0][b] = item;
      lastBucket = b;
    } else {
      last->next = item;
    }
    last = item;
  }
  TheFaceQueue.tail[0][lastBucket] = &last->next;
}

// The draw pass in bands: the rows are cut in stripes, and each stripe walks
// the whole sorted queue in order, filling only its own rows, so each pixel
// sees the same faces in the same order as with one thread. The threads take
// the stripes in turn, the next free one whenever they finish one, so that a
// frame whose faces gather in some rows, or a thread the system holds back,
// leaves no thread waiting long at the end. Reads across stripes wait for
// every thread: the glass frame copy (each stripe copies its rows, then all
// wait), and depth read at other rows, by the glass (its source points) and
// by the flares' occlusion test, which waits until every stripe has drawn
// what comes before it, and holds back later depth writes until every stripe
// has read. The queue's walk runs in stretches that end at those waits;
// every stretch is drawn stripe by stripe.
bool writesDepth(int32_t kind) {
  return kind == kFaceCopyTexture || kind == kFaceFlat || kind == kFaceLitTexture || kind == kFaceAffineTexture ||
         kind == kFaceAffineLitTexture;
}
bool readsOtherRows(const FaceItem* item) {
  if (item->kind == kFaceGlass) return true;
  return item->kind == kFaceFlareSprite && (FLR_OfFaceItem(item)->flags & 1) != 0;
}

// Whether the glass flag was set when the pass began; the thread that comes
// last to the frame copy clears it, as the first glass face would.
bool glassPending = false;

// Stripes of a few rows, about four per thread. Multiples of eight rows, the
// most a vector walk takes at once.
constexpr int32_t kStripesEach = 4;
int32_t stripeRows = 8;
int32_t stripeCount = 1;
// The next stripe of the current stretch to take; back to 0 at every wait.
std::atomic<int32_t> nextStripe{0};

// One thread draws the frame as one stripe: each stripe walks the whole queue.
void cutStripes(int32_t height, int32_t threads) {
  int32_t rows = threads == 1 ? (height + 7) / 8 * 8 : (height / (threads * kStripesEach) + 7) / 8 * 8;
  stripeRows = rows < 8 ? 8 : rows;
  stripeCount = height > 0 ? (height + stripeRows - 1) / stripeRows : 1;
}

BandRows stripeBand(int32_t stripe, int32_t height) {
  BandRows band;
  band.top = stripe * stripeRows;
  band.end = height - band.top < stripeRows ? height : band.top + stripeRows;
  return band;
}

// What ends a stretch: the queue's end, the glass frame copy, or a wait for
// the depth reads and writes of other stripes.
enum class StretchEnd { Queue, Copy, Wait };

// What the walk has seen since the last wait, the same on every thread.
struct WalkState {
  bool copyPending;
  bool wrote, read;
};

// The end of the stretch that starts at item `from`: the first item before
// which every thread must wait (its wait already taken when `resumed`).
int32_t stretchFrom(int32_t from, bool resumed, WalkState& w, StretchEnd& why) {
  for (int32_t i = from; i < sortedCount; i++) {
    const FaceItem* item = sortedItems[i];
    const int32_t kind = item->kind;
    if (kind == 0) {  // the end marker: nothing after it draws
      why = StretchEnd::Queue;
      return i;
    }
    const bool writes = writesDepth(kind), reads = readsOtherRows(item);
    if (!(resumed && i == from)) {
      if (kind == kFaceGlass && w.copyPending && RND_GlassTakesCopy(item)) {
        why = StretchEnd::Copy;
        return i;
      }
      if ((reads && w.wrote) || (writes && w.read)) {
        why = StretchEnd::Wait;
        return i;
      }
    }
    w.wrote |= writes;
    w.read |= reads;
  }
  why = StretchEnd::Queue;
  return sortedCount;
}

void drawStretch(int32_t from, int32_t to, const BandRows& band) {
  RND_Band = band;
  for (int32_t i = from; i < to; i++) {
    if (i + kDrawAhead < to) prefetchItem(sortedItems[i + kDrawAhead]);
    FaceItem* item = sortedItems[i];
    const int32_t kind = item->kind;
    if (kind <= kFaceKindCount && RND_FaceMissesRows(item, band)) continue;
    CurrentFace = item;
    CommandTable[fillerRow(kind)]();
  }
}

void drawBand(void*, int32_t) {
  const int32_t height = TheCanvas.height;
  WalkState w{glassPending, false, false};
  StretchEnd why = StretchEnd::Queue;
  for (int32_t from = 0, resumed = 0;; resumed = 1) {
    const int32_t to = stretchFrom(from, resumed != 0, w, why);
    for (int32_t s; (s = nextStripe.fetch_add(1, std::memory_order_relaxed)) < stripeCount;) {
      const BandRows band = stripeBand(s, height);
      drawStretch(from, to, band);
      if (why == StretchEnd::Copy) RND_CopyGlassRows(band);
    }
    if (why == StretchEnd::Queue) break;
    if (why == StretchEnd::Copy) {
      BND_Sync([](void*) {
        GlassFlag = 0;
        nextStripe.store(0, std::memory_order_relaxed);
      });
      w.copyPending = false;
    } else {
      BND_Sync([](void*) { nextStripe.store(0, std::memory_order_relaxed); });
    }
    w.wrote = w.read = false;
    from = to;
  }
  RND_Band = BandRows{};
}

void drawInBands() {
  RND_FollowFrame();
  glassPending = GlassFlag != 0;
  cutStripes(TheCanvas.height, BND_Width());
  nextStripe.store(0, std::memory_order_relaxed);
  BND_Run(drawBand, nullptr);
}

}  // namespace

void FQ_Begin() {
  emptySet(0);
  emptySet(1);
  TheFaceQueue.head[0][255] = &endMarker;
  TheFaceQueue.tail[0][255] = &endMarker.next;
  FQ_AppendedCount = 0;
  linkedCount = 0;
  sortedOnly = false;
  FQ_RecordLimit = kFaceQueueCopy;
  FQ_Epoch++;
}

void FQ_LinkAppends() {
  if (sortedOnly) linkSorted();
  int32_t recorded = FQ_AppendedCount < kFaceQueueCopy ? FQ_AppendedCount : kFaceQueueCopy;
  for (; linkedCount < recorded; linkedCount++) linkIntoSet0(FQ_Appended[linkedCount]);
}

void FQ_AppendSlowly(FaceItem* item) {
  FQ_LinkAppends();
  int32_t n = FQ_AppendedCount++;
  if (n < kFaceQueueCopy) {
    FQ_Appended[n] = item;
    FQ_AppendedKeys[n] = {item->depthKey, item->priority};
  } else {
    linkIntoSet0(item);
  }
}

void FQ_Sort() {
  int n = gatherAppended();
  if (n < 0) {
    FQ_LinkAppends();
    sortLinked();
    return;
  }
  SortItem* from = sortA;
  SortItem* to = sortB;
  for (int pass = 0; pass < kSortPasses - 1; pass++) {
    if (countingPass(from, to, n, pass)) std::swap(from, to);
  }
  // The last pass writes the items in their places; when it moves nothing
  // they keep the order they have.
  if (!countingPass(from, sortedItems, n, kSortPasses - 1)) {
    for (int i = 0; i < n; i++) sortedItems[i] = itemOf(from[i].index);
  }
  // Set 0 is the sorted array now: it holds every append.
  sortedCount = n;
  sortedOnly = true;
  FQ_RecordLimit = 0;
  linkedCount = FQ_AppendedCount;
}

void FQ_Draw() {
  if (sortedOnly && BND_Threads() > 1) {
    drawInBands();
    return;
  }
  if (sortedOnly) {
    for (int i = 0; i < sortedCount; i++) {
      // The records of the items a few places ahead are on their way while
      // this one draws: sorted by depth, they lie anywhere in memory.
      if (i + kDrawAhead < sortedCount) prefetchItem(sortedItems[i + kDrawAhead]);
      FaceItem* item = sortedItems[i];
      if (item->kind == 0) return;
      // The filler entry finds its face in CurrentFace.
      CurrentFace = item;
      CommandTable[fillerRow(item->kind)]();
    }
    return;
  }
  FQ_LinkAppends();
  for (int b = 0; b < kFaceBuckets; b++) {
    FaceItem** tail = TheFaceQueue.tail[0][b];
    if (tail == &TheFaceQueue.head[0][b]) continue;
    for (FaceItem* item = TheFaceQueue.head[0][b];; item = item->next) {
      if (item->kind == 0) return;
      CurrentFace = item;
      CommandTable[fillerRow(item->kind)]();
      if (&item->next == tail) break;
    }
  }
}

void FQ_InstallCommands() {
  CommandTable[kCmdFaceBegin] = FQ_Begin;
  CommandTable[kCmdFaceSort] = FQ_Sort;
  CommandTable[kCmdFaceDraw] = FQ_Draw;
}
