// The music player of the page's audio worklet: libopenmpt renders the module
// in blocks of the worklet, and every Zxx of a row that starts playing is
// noted with the frame it starts at, as the native player notes its marks.
// Built into its own WebAssembly module; the worklet script calls it.
//
//   wp_load(bytes, size, rate)  -> 0, or the native player's load error code
//   float* pcm = wp_render(128) -> interleaved stereo, marks noted
//   for (i < wp_mark_count()) wp_mark_channel(i), wp_mark_frame(i), wp_mark_value(i)
//   wp_clear_marks()
//   for (i < wp_seek_mark_count()) wp_seek_mark_seconds(i), _channel(i), _value(i)
//   wp_seek(seconds, frame)     -> plays on from there, the clock at frame

#include <emscripten/emscripten.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kMarkChannels = 64;
// Frames rendered between two looks at the playing row, as natively: far
// below one tick, so a mark lands within one tick of its row.
constexpr int kRowProbeFrames = 64;
constexpr int kMaxBlock = 4096;
// The decoder's effect number for Impulse Tracker's Z (MIDI macro).
constexpr uint8_t kEffectMacro = 31;
// Load error codes of the native player.
constexpr int kErrParse = 2, kErrNotIT = 3, kErrEmpty = 4;

struct Mark {
  int32_t channel;
  double frame;
  int32_t value;
};

struct RowTime {
  int32_t channel;
  double seconds;
  int32_t value;
};

struct Player {
  openmpt_module* module = nullptr;
  int rate = 44100;
  uint64_t handed = 0;
  int32_t lastOrder = -1, lastRow = -1;
  // Marks by row: rows of pattern p start at rowBase[p]; the marks of global
  // row g are cells[rowFirst[g]] up to cells[rowFirst[g + 1]].
  std::vector<uint32_t> rowBase, rowFirst;
  std::vector<std::pair<uint16_t, uint8_t>> cells;
  std::vector<Mark> pending;
  // Every marked row's time in the song (seconds), in order of orders.
  std::vector<RowTime> rowTimes;
  float pcm[2 * kMaxBlock];
};

Player player;

void buildMarkTable(Player& p) {
  openmpt_module* mod = p.module;
  int32_t patterns = openmpt_module_get_num_patterns(mod);
  int32_t channels = std::min<int32_t>(openmpt_module_get_num_channels(mod), kMarkChannels);
  uint32_t rows = 0;
  for (int32_t pat = 0; pat < patterns; pat++) {
    p.rowBase.push_back(rows);
    int32_t n = std::max(openmpt_module_get_pattern_num_rows(mod, pat), 0);
    for (int32_t r = 0; r < n; r++) {
      p.rowFirst.push_back(uint32_t(p.cells.size()));
      for (int32_t c = 0; c < channels; c++) {
        if (openmpt_module_get_pattern_row_channel_command(mod, pat, r, c, OPENMPT_MODULE_COMMAND_EFFECT) ==
            kEffectMacro) {
          uint8_t value =
              openmpt_module_get_pattern_row_channel_command(mod, pat, r, c, OPENMPT_MODULE_COMMAND_PARAMETER);
          p.cells.push_back({uint16_t(c), value});
        }
      }
    }
    rows += uint32_t(n);
  }
  p.rowBase.push_back(rows);
  p.rowFirst.push_back(uint32_t(p.cells.size()));
}

// The time of every row with marks, as the decoder puts it there: the page's
// engine takes the latest of each channel before a move's new moment, as the
// native player does at a start in the middle.
void buildRowTimes(Player& p) {
  openmpt_module* mod = p.module;
  int32_t orders = openmpt_module_get_num_orders(mod);
  for (int32_t order = 0; order < orders; order++) {
    int32_t pattern = openmpt_module_get_order_pattern(mod, order);
    if (pattern < 0 || std::size_t(pattern) + 1 >= p.rowBase.size()) continue;
    for (uint32_t g = p.rowBase[pattern]; g < p.rowBase[pattern + 1] && g + 1 < p.rowFirst.size(); g++) {
      if (p.rowFirst[g] == p.rowFirst[g + 1]) continue;
      double t = openmpt_module_set_position_order_row(mod, order, int32_t(g - p.rowBase[pattern]));
      if (t < 0) continue;
      for (uint32_t i = p.rowFirst[g]; i < p.rowFirst[g + 1]; i++) {
        p.rowTimes.push_back({p.cells[i].first, t, p.cells[i].second});
      }
    }
  }
}

// A row shows in the decoder's position once its first frame is rendered, so
// its marks take the start of the probe block it showed in.
void recordRowMarks(Player& p, uint64_t rowFrame) {
  int32_t order = openmpt_module_get_current_order(p.module);
  int32_t row = openmpt_module_get_current_row(p.module);
  if (order == p.lastOrder && row == p.lastRow) return;
  p.lastOrder = order;
  p.lastRow = row;
  int32_t pattern = openmpt_module_get_current_pattern(p.module);
  if (pattern < 0 || std::size_t(pattern) + 1 >= p.rowBase.size() || row < 0) return;
  std::size_t g = std::size_t(p.rowBase[pattern]) + std::size_t(row);
  if (g + 1 >= p.rowFirst.size() || g >= p.rowBase[pattern + 1]) return;
  for (uint32_t i = p.rowFirst[g]; i < p.rowFirst[g + 1]; i++) {
    p.pending.push_back({p.cells[i].first, double(rowFrame), p.cells[i].second});
  }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int wp_load(const uint8_t* bytes, int size, int rate) {
  if (player.module != nullptr) return 0;
  player.rate = rate;
  int error = 0;
  player.module = openmpt_module_create_from_memory2(bytes, std::size_t(size), nullptr, nullptr, nullptr, nullptr,
                                                     &error, nullptr, nullptr);
  if (player.module == nullptr) return kErrParse;
  const char* type = openmpt_module_get_metadata(player.module, "type");
  bool isIT = type != nullptr && std::strcmp(type, "it") == 0;
  openmpt_free_string(type);
  if (!isIT) return kErrNotIT;
  if (openmpt_module_get_num_orders(player.module) <= 0 ||
      !(openmpt_module_get_duration_seconds(player.module) > 0.0)) {
    return kErrEmpty;
  }
  buildMarkTable(player);
  buildRowTimes(player);
  // A tracker song loops.
  openmpt_module_set_repeat_count(player.module, -1);
  openmpt_module_set_position_order_row(player.module, 0, 0);
  return 0;
}

// Renders `frames` (at most 4096) frames of interleaved stereo.
EMSCRIPTEN_KEEPALIVE float* wp_render(int frames) {
  frames = std::clamp(frames, 0, kMaxBlock);
  int done = 0;
  while (done < frames) {
    int n = std::min(kRowProbeFrames, frames - done);
    std::size_t got = 0;
    if (player.module != nullptr) {
      got = openmpt_module_read_interleaved_float_stereo(player.module, player.rate, std::size_t(n),
                                                         player.pcm + 2 * done);
      recordRowMarks(player, player.handed + uint64_t(done));
    }
    if (got < std::size_t(n))
      std::memset(player.pcm + 2 * (done + int(got)), 0, (std::size_t(n) - got) * 2 * sizeof(float));
    done += n;
  }
  player.handed += uint64_t(frames);
  return player.pcm;
}

// Plays on from `seconds`, as a start there: the clock counts from the
// beginning of the song (`frame`); in the middle, the row playing there gives
// no new marks (the engine has them already), from the beginning the first
// row gives its marks as at the first start.
EMSCRIPTEN_KEEPALIVE void wp_seek(double seconds, double frame) {
  if (player.module == nullptr) return;
  if (seconds > 0) {
    openmpt_module_set_position_seconds(player.module, seconds);
    player.lastOrder = openmpt_module_get_current_order(player.module);
    player.lastRow = openmpt_module_get_current_row(player.module);
  } else {
    openmpt_module_set_position_order_row(player.module, 0, 0);
    player.lastOrder = player.lastRow = -1;
  }
  player.handed = seconds > 0 ? uint64_t(frame) : 0;
  player.pending.clear();
}

EMSCRIPTEN_KEEPALIVE int wp_seek_mark_count() { return int(player.rowTimes.size()); }
EMSCRIPTEN_KEEPALIVE double wp_seek_mark_seconds(int i) { return player.rowTimes[std::size_t(i)].seconds; }
EMSCRIPTEN_KEEPALIVE int wp_seek_mark_channel(int i) { return player.rowTimes[std::size_t(i)].channel; }
EMSCRIPTEN_KEEPALIVE int wp_seek_mark_value(int i) { return player.rowTimes[std::size_t(i)].value; }

EMSCRIPTEN_KEEPALIVE double wp_handed() { return double(player.handed); }
EMSCRIPTEN_KEEPALIVE int wp_order() { return player.module ? openmpt_module_get_current_order(player.module) : -1; }
EMSCRIPTEN_KEEPALIVE int wp_row() { return player.module ? openmpt_module_get_current_row(player.module) : -1; }
EMSCRIPTEN_KEEPALIVE int wp_mark_count() { return int(player.pending.size()); }
EMSCRIPTEN_KEEPALIVE int wp_mark_channel(int i) { return player.pending[std::size_t(i)].channel; }
EMSCRIPTEN_KEEPALIVE double wp_mark_frame(int i) { return player.pending[std::size_t(i)].frame; }
EMSCRIPTEN_KEEPALIVE int wp_mark_value(int i) { return player.pending[std::size_t(i)].value; }
EMSCRIPTEN_KEEPALIVE void wp_clear_marks() { player.pending.clear(); }

}  // extern "C"
