// The synchronisation marks as both music layers keep and read them (the
// native player, music.cpp, and the browser's, web/music_web.cpp): per
// channel a ring of the latest marks, each (frame << 8) | value with the
// first frame of the mark's row, and the mark a reader saw last.
//
//   int value = MUS_LookUpMark(written, [&](uint32_t i) { return entries[i]; }, audible, rate, seen, &timeSince);
#pragma once

#include <algorithm>
#include <cstdint>

namespace music_marks {

constexpr int kChannels = 64;
// Marks kept per channel: more than ever fall inside one device buffer or
// arrive between two frames.
constexpr uint32_t kHistory = 16;

// The mark a reader saw last on a channel.
struct Seen {
  bool any;
  uint8_t value;
  uint64_t frame;
};

// Frames of the mixing rate as the clock counts them, 1/65536 s, held below
// the clock's end.
inline int32_t framesToTime(uint64_t frames, int rate) {
  uint64_t t = frames * 65536ull / uint64_t(rate);
  return t > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(t);
}

}  // namespace music_marks

// The latest mark of a channel already audible at frame `audible`, from the
// ring of which `written` entries were ever written (entryAt(i) reads slot
// i): its value, and in *timeSince the time since it. A mark never goes back
// to one older than the last seen. Before the first mark: value 0 and the
// time since playback started.
template <class EntryAt>
int MUS_LookUpMark(uint32_t written, EntryAt&& entryAt, uint64_t audible, int rate, music_marks::Seen& seen,
                   int32_t* timeSince) {
  const uint32_t kept = std::min(written, music_marks::kHistory);
  for (uint32_t k = 0; k < kept; k++) {
    const uint64_t entry = entryAt((written - 1 - k) % music_marks::kHistory);
    const uint64_t frame = entry >> 8;
    if (frame <= audible) {
      if (!seen.any || frame >= seen.frame) seen = {true, uint8_t(entry & 0xff), frame};
      break;
    }
  }
  if (!seen.any) {
    *timeSince = music_marks::framesToTime(audible, rate);
    return 0;
  }
  // Both times on the clock's own scale, so that the clock minus the time
  // since gives the mark's time exactly.
  *timeSince = music_marks::framesToTime(audible, rate) - music_marks::framesToTime(seen.frame, rate);
  return seen.value;
}
