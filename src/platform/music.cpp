// The music player over libopenmpt (decoding) and SDL2 audio (output), with
// the clock and the Zxx marks that the frame loop reads. Used by main and the
// engine's clock routine.
//
// Threads: the audio callback (or the silent output's thread) renders and
// publishes; the frame loop only reads. The callback never waits: the clock
// crosses over a sequence lock that only the writer advances, and each mark is
// one 64-bit atomic word in a small per-channel history.

#include "platform/music.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "platform/music_marks.h"

namespace {

using music_marks::framesToTime;
constexpr int kMarkChannels = music_marks::kChannels;
constexpr uint32_t kMarkHistory = music_marks::kHistory;
// Frames rendered between two looks at the playing row: far below one tick
// (432 frames at the fastest tempo), so a mark lands within one tick of its row.
constexpr std::size_t kRowProbeFrames = 64;
// Device buffer in frames: about 23 ms at 44.1 kHz.
constexpr int kDeviceFrames = 1024;
// Block of the silent output.
constexpr int kSilentFrames = 512;
// The decoder's effect number for Impulse Tracker's Z (MIDI macro).
constexpr uint8_t kEffectMacro = 31;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct MarkCell {
  uint16_t channel;
  uint8_t value;
};

struct MarkChannel {
  std::atomic<uint32_t> written{0};
  // (frame << 8) | value, frame = the first frame of the mark's row.
  std::atomic<uint64_t> entries[kMarkHistory] = {};
};

struct Kit {
  bool ready = false;
  bool offline = false;
  int rate = 44100;
  int interpolate = 1;
  bool audioSubsystem = false;
  SDL_AudioDeviceID device = 0;
  // The player the callback renders, null while none plays.
  std::atomic<MusicPlayerState*> playing{nullptr};
  itplayerclass* active = nullptr;
  MusicModuleData* activeModule = nullptr;
};

Kit kit;

}  // namespace

// Where a row starts as the player renders it: the first frame of the probe
// block it shows in, as the marks take it.
struct RowStart {
  int32_t order, row;
  uint64_t frame;
};

struct MusicModuleData {
  openmpt::module* decoder = nullptr;
  std::vector<uint8_t> bytes;       // the file, for the scan of its rows
  std::vector<RowStart> rowStarts;  // made on first use, in order of time
  bool scanned = false;
  int scanRate = 44100;
  // Marks by row: rows of pattern p start at rowBase[p]; the marks of global
  // row g are cells[rowFirst[g]] up to cells[rowFirst[g + 1]].
  std::vector<uint32_t> rowBase;
  std::vector<uint32_t> rowFirst;
  std::vector<MarkCell> cells;
};

struct MusicPlayerState {
  MusicModuleData* module = nullptr;
  int rate = 44100;
  bool offline = false;
  int latencyFrames = 0;

  // Written by the rendering thread only.
  uint64_t handed = 0;  // frames handed to the output since play
  int32_t lastOrder = -1;
  int32_t lastRow = -1;
  bool failed = false;

  // Published clock: frames handed before the latest block and when.
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint64_t> blockBase{0};
  std::atomic<int64_t> blockTime{0};

  MarkChannel marks[kMarkChannels];

  // The hold: written by the reading thread, looked at by the silent output.
  std::atomic<bool> held{false};

  // The reading thread's own state.
  uint64_t lastAudible = 0;
  uint64_t heldFrames = 0;  // the audible frame while held
  music_marks::Seen seen[kMarkChannels] = {};

  // The silent output.
  std::thread silentThread;
  std::atomic<bool> silentRun{false};
};

namespace {

void publish(MusicPlayerState* s, uint64_t base, int64_t time) {
  uint32_t seq = s->sequence.load(std::memory_order_relaxed);
  s->sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  s->blockBase.store(base, std::memory_order_relaxed);
  s->blockTime.store(time, std::memory_order_relaxed);
  s->sequence.store(seq + 2, std::memory_order_release);
}

void pushMark(MusicPlayerState* s, uint16_t channel, uint64_t frame, uint8_t value) {
  MarkChannel& marks = s->marks[channel];
  uint32_t w = marks.written.load(std::memory_order_relaxed);
  marks.entries[w % kMarkHistory].store((frame << 8) | value, std::memory_order_relaxed);
  marks.written.store(w + 1, std::memory_order_release);
}

void recordRowMarks(MusicPlayerState* s, uint64_t rowFrame) {
  openmpt::module* mod = s->module->decoder;
  int32_t order = mod->get_current_order();
  int32_t row = mod->get_current_row();
  if (order == s->lastOrder && row == s->lastRow) return;
  s->lastOrder = order;
  s->lastRow = row;
  int32_t pattern = mod->get_current_pattern();
  const MusicModuleData& m = *s->module;
  if (pattern < 0 || static_cast<std::size_t>(pattern) + 1 >= m.rowBase.size() || row < 0) return;
  std::size_t g = std::size_t(m.rowBase[pattern]) + std::size_t(row);
  if (g + 1 >= m.rowFirst.size() || g >= m.rowBase[pattern + 1]) return;
  for (uint32_t i = m.rowFirst[g]; i < m.rowFirst[g + 1]; i++)
    pushMark(s, m.cells[i].channel, rowFrame, m.cells[i].value);
}

// Before a start in the middle: the latest mark of each channel at or before
// `seconds`, found by asking the decoder for the time of every row that
// carries marks, then the decoder put at `seconds`. Runs before any output
// thread sees the state.
void seekWithMarks(MusicPlayerState* s, double seconds) {
  openmpt::module& mod = *s->module->decoder;
  const MusicModuleData& m = *s->module;
  struct Latest {
    double time = -1;
    uint8_t value = 0;
  } latest[kMarkChannels];
  int32_t orders = mod.get_num_orders();
  for (int32_t order = 0; order < orders; order++) {
    int32_t pattern = mod.get_order_pattern(order);
    if (pattern < 0 || static_cast<std::size_t>(pattern) + 1 >= m.rowBase.size()) continue;
    for (uint32_t g = m.rowBase[pattern]; g < m.rowBase[pattern + 1] && g + 1 < m.rowFirst.size(); g++) {
      if (m.rowFirst[g] == m.rowFirst[g + 1]) continue;
      double t = mod.set_position_order_row(order, int32_t(g - m.rowBase[pattern]));
      if (t < 0 || t > seconds) continue;
      for (uint32_t i = m.rowFirst[g]; i < m.rowFirst[g + 1]; i++) {
        Latest& l = latest[m.cells[i].channel];
        if (t >= l.time) l = {t, m.cells[i].value};
      }
    }
  }
  for (int c = 0; c < kMarkChannels; c++) {
    if (latest[c].time >= 0) pushMark(s, uint16_t(c), uint64_t(latest[c].time * s->rate + 0.5), latest[c].value);
  }
  mod.set_position_seconds(seconds);
  s->lastOrder = mod.get_current_order();
  s->lastRow = mod.get_current_row();
}

// Renders frames of interleaved stereo and notes every row that starts in
// them; a row shows in the decoder's position once its first frame is
// rendered, so its marks take the start of the probe block it showed in.
void renderInto(MusicPlayerState* s, float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames) {
    std::size_t n = std::min(kRowProbeFrames, frames - done);
    std::size_t got = 0;
    if (!s->failed) {
      try {
        got = s->module->decoder->read_interleaved_stereo(s->rate, n, out + 2 * done);
        recordRowMarks(s, s->handed + done);
      } catch (...) {
        s->failed = true;  // plays on as silence
        got = 0;
      }
    }
    if (got < n) std::memset(out + 2 * (done + got), 0, (n - got) * 2 * sizeof(float));
    done += n;
  }
  s->handed += frames;
}

void SDLCALL audioCallback(void*, Uint8* stream, int length) {
  float* out = reinterpret_cast<float*>(stream);
  std::size_t frames = std::size_t(length) / (2 * sizeof(float));
  MusicPlayerState* s = kit.playing.load(std::memory_order_acquire);
  if (s == nullptr) {
    std::memset(stream, 0, std::size_t(length));
    return;
  }
  uint64_t base = s->handed;
  renderInto(s, out, frames);
  publish(s, base, nowNs());
}

// Without a device: renders blocks at the pace of real time into a scratch
// buffer that nobody hears, so clock and marks run as they would with sound.
void silentOutput(MusicPlayerState* s) {
  static float scratch[kSilentFrames * 2];
  int64_t start = nowNs();
  uint64_t first = s->handed;  // past 0 after a start in the middle
  while (s->silentRun.load(std::memory_order_acquire)) {
    if (s->held.load(std::memory_order_acquire)) {
      // Real time runs on while held: the pace starts again on release.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      start = nowNs();
      first = s->handed;
      continue;
    }
    uint64_t base = s->handed;
    renderInto(s, scratch, kSilentFrames);
    publish(s, base, nowNs());
    int64_t due = start + int64_t((s->handed - first) * 1000000000ull / uint64_t(s->rate));
    int64_t wait = due - nowNs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

// Frames of the sound audible now. A device takes a block when it starts
// playing the one before, so the audible frame trails the frames handed over
// by one block and moves on in real time until the next callback.
uint64_t audibleFrames(MusicPlayerState* s) {
  if (s->held.load(std::memory_order_relaxed)) return s->heldFrames;
  uint64_t audible;
  if (s->offline) {
    audible = s->handed;
  } else {
    uint32_t before, after;
    uint64_t base;
    int64_t time;
    do {
      before = s->sequence.load(std::memory_order_acquire);
      base = s->blockBase.load(std::memory_order_relaxed);
      time = s->blockTime.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      after = s->sequence.load(std::memory_order_relaxed);
    } while (before != after || (before & 1));
    if (time == 0) {
      audible = 0;
    } else {
      int64_t elapsed = std::clamp<int64_t>(nowNs() - time, 0, 10000000000LL);
      int64_t progress = std::min<int64_t>(elapsed * s->rate / 1000000000LL, s->latencyFrames);
      int64_t frame = int64_t(base) - s->latencyFrames + progress;
      audible = frame > 0 ? uint64_t(frame) : 0;
    }
  }
  // Never back: a late callback only holds the clock.
  if (audible < s->lastAudible) audible = s->lastAudible;
  s->lastAudible = audible;
  return audible;
}

// Without SDL_AUDIODRIVER, SDL tries its audio drivers in turn and the sound
// libraries behind them write their own complaints to standard error (ALSA
// alone eight lines when there is no card): while the device is looked for,
// standard error goes nowhere, and the one line of imsInit says what matters.
// With the variable set, a user who asks for a driver sees all it says.
class QuietStandardError {
 public:
  QuietStandardError() {
    if (std::getenv("SDL_AUDIODRIVER") != nullptr) return;
    std::fflush(stderr);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

bool validSettings(const imsinitstruct& init) { return init.mixRate >= 8000 && init.mixRate <= 192000; }

}  // namespace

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
  if (!validSettings(init)) return 0;
  kit.rate = init.mixRate;
  kit.interpolate = init.interpolate;
  kit.offline = false;
  kit.device = 0;
  // SIGINT and SIGTERM belong to the keyboard layer, which ends the demo at
  // the end of a frame; SDL's own handlers would only queue a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::string why;
  {
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
    } else {
      kit.audioSubsystem = true;
      SDL_AudioSpec want{};
      SDL_AudioSpec have{};
      want.freq = init.mixRate;
      want.format = AUDIO_F32SYS;
      want.channels = 2;
      want.samples = kDeviceFrames;
      want.callback = audioCallback;
      // SDL converts to what the device takes; the callback always sees
      // interleaved float stereo at the mixing rate.
      kit.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (kit.device == 0) why = SDL_GetError();
    }
  }
  if (kit.device == 0) {
    std::fprintf(stderr, "IMS: no audio device (%s); the music plays silently.\n",
                 why.empty() ? "unknown" : why.c_str());
  }
  kit.ready = true;
  return 1;
}

int imsInitOffline(const imsinitstruct& init) {
  if (kit.ready) imsClose();
  if (!validSettings(init)) return 0;
  kit.rate = init.mixRate;
  kit.interpolate = init.interpolate;
  kit.offline = true;
  kit.device = 0;
  kit.ready = true;
  return 1;
}

void imsClose() {
  if (kit.active != nullptr) kit.active->stop();
  if (kit.device != 0) {
    SDL_CloseAudioDevice(kit.device);
    kit.device = 0;
  }
  if (kit.audioSubsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    kit.audioSubsystem = false;
  }
  kit.ready = false;
}

itplayerclass* imsActivePlayer() { return kit.active; }

itmodule::~itmodule() { free(); }

int itmodule::load(const sbinfile& file) {
  free();
  why.clear();
  if (!file.isOpen()) {
    why = "the file is not open";
    return errFileNotOpen;
  }
  MusicModuleData* m = new (std::nothrow) MusicModuleData;
  if (m == nullptr) {
    why = "not enough memory";
    return errMemory;
  }
  int code = 0;
  try {
    // The decoder's loader notes are not the program's to print.
    std::ostringstream notes;
    m->decoder = new openmpt::module(file.data().data(), file.data().size(), notes);
    m->bytes = file.data();
    openmpt::module& mod = *m->decoder;
    if (std::string type = mod.get_metadata("type"); type != "it") {
      code = errNotIT;
      why = "a module of type \"" + type + "\", not Impulse Tracker";
    } else if (mod.get_num_orders() <= 0 || !(mod.get_duration_seconds() > 0.0)) {
      code = errEmpty;
    } else {
      // Every Zxx of every pattern becomes a mark of its row.
      int32_t patterns = mod.get_num_patterns();
      int32_t channels = std::min<int32_t>(mod.get_num_channels(), kMarkChannels);
      m->rowBase.reserve(std::size_t(std::max(patterns, 0)) + 1);
      uint32_t rows = 0;
      for (int32_t p = 0; p < patterns; p++) {
        m->rowBase.push_back(rows);
        int32_t n = std::max(mod.get_pattern_num_rows(p), 0);
        for (int32_t r = 0; r < n; r++) {
          m->rowFirst.push_back(uint32_t(m->cells.size()));
          for (int32_t c = 0; c < channels; c++) {
            if (mod.get_pattern_row_channel_command(p, r, c, openmpt::module::command_effect) == kEffectMacro) {
              uint8_t value = mod.get_pattern_row_channel_command(p, r, c, openmpt::module::command_parameter);
              m->cells.push_back(MarkCell{uint16_t(c), value});
            }
          }
        }
        rows += uint32_t(n);
      }
      m->rowBase.push_back(rows);
      m->rowFirst.push_back(uint32_t(m->cells.size()));
      if (kit.interpolate == 0) mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    }
  } catch (const std::bad_alloc&) {
    code = errMemory;
  } catch (const std::exception& e) {
    code = errParse;
    why = e.what();
  } catch (...) {
    code = errParse;
  }
  if (code == errEmpty && why.empty()) why = "it has no orders or no length";
  if (code == errMemory && why.empty()) why = "not enough memory";
  if (code == errParse && why.empty()) why = "the decoder refused it";
  if (code != 0) {
    delete m->decoder;
    delete m;
    return code;
  }
  module = m;
  return 0;
}

int itmodule::uploadSamples() { return module != nullptr; }

namespace {

// The song played once from the start by a decoder of its own, at the
// player's rate and in the player's probe blocks, noting where every row
// starts: the times the marks of those rows get, so that a switch at a row
// and a mark on it fall on the same frame. A tracker song's rows do not
// start on whole samples; the decoder's own time of a row can be a few
// milliseconds off what is heard.
void scanRows(MusicModuleData& m, int rate) {
  if (m.scanned && m.scanRate == rate) return;
  m.rowStarts.clear();
  m.scanned = true;
  m.scanRate = rate;
  try {
    std::ostringstream notes;
    openmpt::module scan(m.bytes.data(), m.bytes.size(), notes);
    scan.set_repeat_count(0);
    if (kit.interpolate == 0) scan.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<float> pcm(2 * kRowProbeFrames);
    // An hour of music at most.
    const uint64_t limit = uint64_t(rate) * 3600;
    int32_t lastOrder = -1, lastRow = -1;
    for (uint64_t frame = 0; frame < limit; frame += kRowProbeFrames) {
      std::size_t got = scan.read_interleaved_stereo(rate, kRowProbeFrames, pcm.data());
      if (got == 0) break;
      int32_t order = scan.get_current_order(), row = scan.get_current_row();
      if (order != lastOrder || row != lastRow) m.rowStarts.push_back({order, row, frame});
      lastOrder = order, lastRow = row;
    }
  } catch (...) {
    m.rowStarts.clear();
  }
}

int scanRate() { return kit.rate > 0 ? kit.rate : 44100; }

}  // namespace

int32_t itmodule::positionTime(int32_t order, int32_t row) {
  if (module == nullptr) return -1;
  scanRows(*module, scanRate());
  for (const RowStart& r : module->rowStarts) {
    if (r.order == order && r.row == row) return framesToTime(r.frame, module->scanRate);
  }
  return -1;
}

bool itmodule::positionAt(int32_t time, int32_t* order, int32_t* row) {
  if (module == nullptr || time < 0) return false;
  scanRows(*module, scanRate());
  const RowStart* at = nullptr;
  for (const RowStart& r : module->rowStarts) {
    if (framesToTime(r.frame, module->scanRate) > time) break;
    at = &r;
  }
  if (at == nullptr || (at == &module->rowStarts.back() && time > framesToTime(at->frame, module->scanRate) + 65536))
    return false;
  *order = at->order;
  *row = at->row;
  return true;
}

std::vector<MusicRow> itmodule::rows() {
  std::vector<MusicRow> out;
  if (module == nullptr) return out;
  scanRows(*module, scanRate());
  out.reserve(module->rowStarts.size());
  for (const RowStart& r : module->rowStarts) out.push_back({framesToTime(r.frame, module->scanRate), r.order, r.row});
  return out;
}

std::vector<MusicMark> itmodule::marks() {
  std::vector<MusicMark> out;
  if (module == nullptr) return out;
  scanRows(*module, scanRate());
  const MusicModuleData& m = *module;
  try {
    for (const RowStart& r : m.rowStarts) {
      int32_t pattern = m.decoder->get_order_pattern(r.order);
      if (pattern < 0 || static_cast<std::size_t>(pattern) + 1 >= m.rowBase.size()) continue;
      std::size_t g = std::size_t(m.rowBase[pattern]) + std::size_t(r.row);
      if (g + 1 >= m.rowFirst.size() || g >= m.rowBase[pattern + 1]) continue;
      for (uint32_t i = m.rowFirst[g]; i < m.rowFirst[g + 1]; i++)
        out.push_back({framesToTime(r.frame, m.scanRate), m.cells[i].channel, m.cells[i].value});
    }
  } catch (...) {
    return {};
  }
  return out;
}

void itmodule::free() {
  if (module == nullptr) return;
  // A module is never freed under a player that still renders it.
  if (kit.active != nullptr && kit.activeModule == module) kit.active->stop();
  delete module->decoder;
  delete module;
  module = nullptr;
}

itplayerclass::~itplayerclass() { stop(); }

int itplayerclass::play(itmodule& module, int channels) { return start(module, channels, 0, false); }

int itplayerclass::play(itmodule& module, int channels, int32_t startTime) {
  return start(module, channels, startTime, false);
}

// A start at startTime, held there from the first moment when `held`: the
// output then plays nothing before the release.
int itplayerclass::start(itmodule& module, int channels, int32_t startTime, bool held) {
  stop();
  if (startTime < 0) return 0;
  if (!kit.ready || module.data() == nullptr || channels < 1 || channels > 256) return 0;
  if (kit.active != nullptr) kit.active->stop();
  MusicPlayerState* s = new (std::nothrow) MusicPlayerState;
  if (s == nullptr) return 0;
  s->module = module.data();
  s->rate = kit.rate;
  s->offline = kit.offline;
  try {
    openmpt::module& mod = *s->module->decoder;
    mod.set_repeat_count(-1);  // a tracker song loops
    mod.set_position_order_row(0, 0);
    if (startTime > 0) {
      seekWithMarks(s, double(startTime) / 65536.0);
      // The clock counts from the beginning of the song, as if it had played.
      s->handed = (uint64_t(startTime) * uint64_t(s->rate) + 32768) / 65536;
      s->lastAudible = s->handed;
    }
  } catch (...) {
    delete s;
    return 0;
  }
  s->heldFrames = s->handed;
  s->held.store(held, std::memory_order_release);
  if (kit.offline) {
    s->latencyFrames = 0;
  } else if (kit.device != 0) {
    s->latencyFrames = kDeviceFrames;
    kit.playing.store(s, std::memory_order_release);
    if (!held) SDL_PauseAudioDevice(kit.device, 0);
  } else {
    s->latencyFrames = kSilentFrames;
    s->silentRun.store(true, std::memory_order_release);
    try {
      s->silentThread = std::thread(silentOutput, s);
    } catch (...) {
      delete s;
      return 0;
    }
  }
  state = s;
  playing = &module;
  playingChannels = channels;
  kit.active = this;
  kit.activeModule = s->module;
  return 1;
}

void itplayerclass::stop() {
  if (state == nullptr) return;
  if (state->silentThread.joinable()) {
    state->silentRun.store(false, std::memory_order_release);
    state->silentThread.join();
  }
  if (kit.device != 0 && kit.playing.load(std::memory_order_relaxed) == state) {
    kit.playing.store(nullptr, std::memory_order_release);
    // Taking the device's lock once waits for a callback that is running.
    SDL_LockAudioDevice(kit.device);
    SDL_UnlockAudioDevice(kit.device);
    SDL_PauseAudioDevice(kit.device, 1);
  }
  delete state;
  state = nullptr;
  playing = nullptr;
  if (kit.active == this) {
    kit.active = nullptr;
    kit.activeModule = nullptr;
  }
}

void itplayerclass::pause(int held) {
  if (state == nullptr || (held != 0) == state->held.load(std::memory_order_relaxed)) return;
  bool device = kit.device != 0 && kit.playing.load(std::memory_order_relaxed) == state;
  if (held != 0) {
    // The moment of the call, as the clock would have read it.
    state->heldFrames = audibleFrames(state);
    state->held.store(true, std::memory_order_release);
    // Returns once no callback runs: none renders while held.
    if (device) SDL_PauseAudioDevice(kit.device, 1);
  } else {
    // The clock plays on from the held moment (audibleFrames never goes back
    // before it), at most one device block later once the device is back.
    state->lastAudible = state->heldFrames;
    state->held.store(false, std::memory_order_release);
    if (device) SDL_PauseAudioDevice(kit.device, 0);
  }
}

int itplayerclass::paused() const { return state != nullptr && state->held.load(std::memory_order_relaxed) ? 1 : 0; }

int itplayerclass::seek(int32_t time) {
  if (state == nullptr || playing == nullptr || time < 0) return 0;
  itmodule* module = playing;
  int channels = playingChannels;
  return start(*module, channels, time, state->held.load(std::memory_order_relaxed));
}

int32_t itplayerclass::gettime() {
  if (state == nullptr) return 0;
  return framesToTime(audibleFrames(state), state->rate);
}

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
  MarkChannel& marks = state->marks[channel];
  return MUS_LookUpMark(
      marks.written.load(std::memory_order_acquire),
      [&](uint32_t i) { return marks.entries[i].load(std::memory_order_acquire); }, audible, state->rate,
      state->seen[channel], timeSince);
}

std::size_t itplayerclass::render(float* pcm, std::size_t frames) {
  if (state == nullptr || !state->offline || pcm == nullptr || state->held.load(std::memory_order_relaxed)) return 0;
  renderInto(state, pcm, frames);
  return frames;
}
