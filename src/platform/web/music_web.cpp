// The music player in the page: the module plays in the page's audio worklet
// (libopenmpt, as natively); the engine keeps the clock and the sync marks
// that the page reports from it, and answers gettime and getsync as the
// native player does. Holds and moves are the native player's too: the clock
// stands or starts again here at once, and the page is told to hold the
// sound or to move the worklet's decoder. Used by main's web form, the
// engine's clock routine and the demo maker's controls.

#include "platform/music.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/music_marks.h"
#include "platform/web/web_platform.h"

namespace {

using music_marks::framesToTime;
constexpr int kMarkChannels = music_marks::kChannels;
constexpr uint32_t kMarkHistory = music_marks::kHistory;

struct SeekMark {
  double seconds;
  uint8_t channel, value;
};

struct Kit {
  bool ready = false;
  int rate = 44100;
  itplayerclass* active = nullptr;
  MusicModuleData* activeModule = nullptr;
  MusicPlayerState* activeState = nullptr;
  // What the page reported, in frames of the mixing rate.
  uint64_t reported = 0;
  // Every marked row's time, for the marks a move starts with.
  std::vector<SeekMark> seekMarks;
};

Kit kit;

// What the page does with the sound: 1 holds it, 0 plays on, 2 moves the
// decoder to `seconds`, where the clock reads `frame`.
enum PageMusic { kPageRelease = 0, kPageHold = 1, kPageMove = 2 };

EM_JS(void, tellPage, (int what, double seconds, double frame), {
  if (Module['vvzMusic']) Module['vvzMusic'](what, seconds, frame);
});

}  // namespace

// The worklet decodes the module; the engine only checks that it is one.
struct MusicModuleData {
  std::size_t bytes = 0;
};

struct MusicPlayerState {
  MusicModuleData* module = nullptr;
  int rate = 44100;
  uint64_t lastAudible = 0;
  bool held = false;
  uint64_t heldFrames = 0;  // the audible frame while held
  struct Channel {
    uint32_t written = 0;
    uint64_t entries[kMarkHistory] = {};  // (frame << 8) | value
  } marks[kMarkChannels];
  music_marks::Seen seen[kMarkChannels] = {};
};

namespace {

uint64_t audibleFrames(MusicPlayerState* s) {
  if (s->held) return s->heldFrames;
  uint64_t audible = std::max(kit.reported, s->lastAudible);
  s->lastAudible = audible;
  return audible;
}

}  // namespace

void WEB_SetAudible(double frames) { kit.reported = frames > 0 && std::isfinite(frames) ? uint64_t(frames) : 0; }

namespace {

void pushMark(MusicPlayerState* s, int channel, uint64_t frame, int value) {
  MusicPlayerState::Channel& marks = s->marks[channel];
  marks.entries[marks.written % kMarkHistory] = (frame << 8) | uint8_t(value);
  marks.written++;
}

// Before a start in the middle: the latest mark of each channel at or before
// `seconds`, as the native player finds them.
void startWithMarks(MusicPlayerState* s, double seconds) {
  struct Latest {
    double time = -1;
    uint8_t value = 0;
  } latest[kMarkChannels];
  for (const SeekMark& m : kit.seekMarks) {
    if (m.seconds < 0 || m.seconds > seconds) continue;
    Latest& l = latest[m.channel];
    if (m.seconds >= l.time) l = {m.seconds, m.value};
  }
  for (int c = 0; c < kMarkChannels; c++) {
    if (latest[c].time >= 0) pushMark(s, c, uint64_t(latest[c].time * s->rate + 0.5), latest[c].value);
  }
}

}  // namespace

void WEB_PushMark(int channel, double frame, int value) {
  MusicPlayerState* s = kit.activeState;
  if (s == nullptr || channel < 0 || channel >= kMarkChannels || !(frame >= 0) || !std::isfinite(frame)) return;
  pushMark(s, channel, uint64_t(frame), value);
}

void WEB_AddSeekMark(double seconds, int channel, int value) {
  if (channel < 0 || channel >= kMarkChannels || !std::isfinite(seconds)) return;
  kit.seekMarks.push_back({seconds, uint8_t(channel), uint8_t(value)});
}

void imsFillDefaults(imsinitstruct& init) {
  init.mixRate = 44100;
  init.stereo = 1;
  init.bit16 = 1;
  init.interpolate = 1;
  init.bufferLength = 8192;
  init.bufferRefill = 0;
  init.userSetup = 1;
}

int imsInit(const imsinitstruct& init) {
  if (kit.ready) imsClose();
  if (init.mixRate < 8000 || init.mixRate > 192000) return 0;
  kit.rate = init.mixRate;
  kit.reported = 0;
  kit.ready = true;
  return 1;
}

int imsInitOffline(const imsinitstruct& init) { return imsInit(init); }

void imsClose() {
  if (kit.active != nullptr) kit.active->stop();
  kit.ready = false;
}

itplayerclass* imsActivePlayer() { return kit.active; }

itmodule::~itmodule() { free(); }

// An Impulse Tracker module begins with "IMPM" and its 192-byte header.
int itmodule::load(const sbinfile& file) {
  free();
  if (!file.isOpen()) return errFileNotOpen;
  const std::vector<uint8_t>& b = file.data();
  if (b.size() < 192) return errParse;
  if (std::memcmp(b.data(), "IMPM", 4) != 0) return errNotIT;
  uint16_t orders = uint16_t(b[32] | b[33] << 8);
  if (orders == 0) return errEmpty;
  module = new (std::nothrow) MusicModuleData;
  if (module == nullptr) return errMemory;
  module->bytes = b.size();
  return 0;
}

int itmodule::uploadSamples() { return module != nullptr; }

// The page's engine holds the module's bytes only (the worklet decodes it):
// it knows no music positions, so a production that gives times as order
// and row cannot play here.
int32_t itmodule::positionTime(int32_t, int32_t) { return -1; }
bool itmodule::positionAt(int32_t, int32_t*, int32_t*) { return false; }
std::vector<MusicMark> itmodule::marks() { return {}; }
std::vector<MusicRow> itmodule::rows() { return {}; }

void itmodule::free() {
  if (module == nullptr) return;
  if (kit.active != nullptr && kit.activeModule == module) kit.active->stop();
  delete module;
  module = nullptr;
}

itplayerclass::~itplayerclass() { stop(); }

int itplayerclass::play(itmodule& module, int channels) { return start(module, channels, 0, false); }

int itplayerclass::play(itmodule& module, int channels, int32_t startTime) {
  return start(module, channels, startTime, false);
}

// The page's worklet plays from the beginning when the page starts it; a
// start in the middle moves it there.
int itplayerclass::start(itmodule& module, int channels, int32_t startTime, bool held) {
  stop();
  if (startTime < 0) return 0;
  if (!kit.ready || module.data() == nullptr || channels < 1 || channels > 256) return 0;
  if (kit.active != nullptr) kit.active->stop();
  MusicPlayerState* s = new (std::nothrow) MusicPlayerState;
  if (s == nullptr) return 0;
  s->module = module.data();
  s->rate = kit.rate;
  double seconds = double(startTime) / 65536.0;
  uint64_t frame = 0;
  if (startTime > 0) {
    startWithMarks(s, seconds);
    // The clock counts from the beginning of the song, as if it had played.
    frame = (uint64_t(startTime) * uint64_t(s->rate) + 32768) / 65536;
  }
  s->lastAudible = s->heldFrames = frame;
  s->held = held;
  kit.reported = frame;
  state = s;
  playing = &module;
  playingChannels = channels;
  kit.active = this;
  kit.activeModule = s->module;
  kit.activeState = s;
  if (startTime > 0) tellPage(kPageMove, seconds, double(frame));
  return 1;
}

void itplayerclass::stop() {
  if (state == nullptr) return;
  delete state;
  state = nullptr;
  playing = nullptr;
  if (kit.active == this) {
    kit.active = nullptr;
    kit.activeModule = nullptr;
    kit.activeState = nullptr;
  }
}

void itplayerclass::pause(int held) {
  if (state == nullptr || (held != 0) == state->held) return;
  if (held != 0) {
    // The moment of the call, as the clock would have read it.
    state->heldFrames = audibleFrames(state);
    state->held = true;
    tellPage(kPageHold, 0, double(state->heldFrames));
  } else {
    // The clock plays on from the held moment and never goes back before it.
    state->lastAudible = state->heldFrames;
    state->held = false;
    tellPage(kPageRelease, 0, double(state->heldFrames));
  }
}

int itplayerclass::paused() const { return state != nullptr && state->held ? 1 : 0; }

int itplayerclass::seek(int32_t time) {
  if (state == nullptr || playing == nullptr || time < 0) return 0;
  itmodule* module = playing;
  int channels = playingChannels;
  bool held = state->held;
  // From the beginning too the decoder moves: it has played on.
  if (!start(*module, channels, time, held)) return 0;
  if (time == 0) tellPage(kPageMove, 0, 0);
  return 1;
}

int32_t itplayerclass::gettime() {
  if (state == nullptr) return 0;
  return framesToTime(audibleFrames(state), state->rate);
}

// As the native player: the latest mark already audible, with the time since
// it on the clock's own scale; before the first, value 0 and the time since
// playback started.
int itplayerclass::getsync(int channel, int32_t* timeSince) {
  int32_t ignored;
  if (timeSince == nullptr) timeSince = &ignored;
  if (state == nullptr) {
    *timeSince = 0;
    return 0;
  }
  uint64_t audible = audibleFrames(state);
  if (channel < 0 || channel >= kMarkChannels) {
    *timeSince = framesToTime(audible, state->rate);
    return 0;
  }
  const MusicPlayerState::Channel& marks = state->marks[channel];
  return MUS_LookUpMark(
      marks.written, [&](uint32_t i) { return marks.entries[i]; }, audible, state->rate, state->seen[channel],
      timeSince);
}

std::size_t itplayerclass::render(float*, std::size_t) { return 0; }
