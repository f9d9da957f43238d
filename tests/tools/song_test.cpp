// The production's music as libopenmpt plays it at 44100 Hz: structure,
// timing against the part schedule, flash marks, level, and a build that
// gives the same bytes every time.

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "itwriter/itwriter.h"
#include "music/song.h"
#include "platform/music.h"
#include "support/support.h"

namespace {

constexpr double kRate = 44100.0;
// The schedule's switch times, 1/65536 s: every one a whole or half pattern.
constexpr long kSwitches[] = {436992,  873984,  1310976, 1747968, 2184960, 3058944, 3277440, 3495936, 3714432,
                              3932928, 6117888, 6991872, 7428864, 7865856, 8302848, 8739840, 9176832};
constexpr long kSongEnd = 9613824;
constexpr long kHalfPattern = 218496;
constexpr double kTick = 2.5 / 144.0;

double seconds(long t) { return static_cast<double>(t) / 65536.0; }

struct Loaded {
  std::vector<unsigned char> bytes;
  std::string log;
  std::unique_ptr<openmpt::module> mod;
};

Loaded loadSong() {
  Loaded l;
  ItwModule song;
  SNG_Compose(song);
  EXPECT_EQ(ITW_Write(song, l.bytes), 1);
  std::ostringstream log;
  l.mod = std::make_unique<openmpt::module>(l.bytes, log);
  l.log = log.str();
  return l;
}

class SongTest : public vvz::EngineTest {};

TEST_F(SongTest, LoadsWithoutWarningsAtTempo144Speed6) {
  Loaded l = loadSong();
  openmpt::module& mod = *l.mod;
  EXPECT_EQ(l.log, "");
  EXPECT_EQ(mod.get_metadata("warnings"), "");
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 144);
  ASSERT_GE(mod.get_num_orders(), 22);
  for (int o = 0; o < mod.get_num_orders(); o++) EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(o)), 64);
}

// One render of the whole song (the expensive part, done once): the first
// frame of every row and the sound, checked against the schedule.
TEST_F(SongTest, RenderedAt44100ItFollowsTheSchedule) {
  Loaded l = loadSong();
  openmpt::module& mod = *l.mod;
  mod.ctl_set_text("play.at_end", "stop");
  // A row shows once its first frame has been rendered: with chunks of 16
  // frames each start is known to 16 frames (0.36 ms).
  constexpr std::size_t kChunk = 16;
  std::vector<float> chunk(2 * kChunk), pcm;
  pcm.reserve(2 * 6500000);
  std::map<std::pair<int, int>, long> rowStart;  // (order, row) -> frame
  long frames = 0;
  int order = -1, row = -1;
  while (std::size_t n = mod.read_interleaved_stereo(44100, kChunk, chunk.data())) {
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + 2 * n);
    int o = mod.get_current_order(), rw = mod.get_current_row();
    if (o != order || rw != row) rowStart.emplace(std::make_pair(o, rw), frames);
    frames += static_cast<long>(n);
    order = o;
    row = rw;
  }

  // It plays to the schedule's last time, 146.695 s.
  EXPECT_NEAR(frames / kRate, seconds(kSongEnd), 0.002);

  // Every pattern start and half within 2 ms of its time.
  double worst = 0;
  for (int half = 0; half < 2 * mod.get_num_orders(); half++) {
    auto it = rowStart.find({half / 2, 32 * (half % 2)});
    ASSERT_NE(it, rowStart.end()) << "half " << half;
    double error = it->second / kRate - seconds(half * kHalfPattern);
    worst = std::max(worst, std::fabs(error));
    EXPECT_LE(std::fabs(error), 0.002) << "half pattern " << half;
  }
  RecordProperty("worst_error_ms", std::to_string(worst * 1000));

  // A Z00 on the mark channel at every switch, within one tick.
  std::vector<double> marks;
  for (const auto& [at, frame] : rowStart) {
    int pattern = mod.get_order_pattern(at.first);
    if (mod.get_pattern_row_channel_command(pattern, at.second, kSngMarkChannel, openmpt::module::command_effect) ==
            31 &&
        mod.get_pattern_row_channel_command(pattern, at.second, kSngMarkChannel, openmpt::module::command_parameter) ==
            0) {
      marks.push_back(frame / kRate);
    }
  }
  for (long t : kSwitches) {
    bool found = std::any_of(marks.begin(), marks.end(), [&](double m) { return std::fabs(m - seconds(t)) <= kTick; });
    EXPECT_TRUE(found) << "no Z00 at " << seconds(t) << " s";
  }

  // No clipping: the peak stays below -0.3 dBFS.
  float peak = 0;
  for (float v : pcm) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, std::pow(10.0, -0.3 / 20.0));
  RecordProperty("peak_dbfs", std::to_string(20 * std::log10(peak)));

  // No gaps: up to the production's end every half second carries sound.
  const long window = 22050;
  for (long start = 0; start + window <= static_cast<long>(seconds(kSwitches[16]) * kRate); start += window) {
    double sum = 0;
    for (long i = 2 * start; i < 2 * (start + window); i++) sum += pcm[i] * pcm[i];
    EXPECT_GT(10 * std::log10(sum / (2.0 * window) + 1e-30), -50.0) << "near silence at " << start / kRate << " s";
  }
}

// The marks as the production reads them: through the music player, playing
// offline, the latest mark of channel 0 and the time since it.
TEST_F(SongTest, ThePlayerSeesAFlashMarkAtEverySwitch) {
  ItwModule song;
  SNG_Compose(song);
  std::string path = tempPath("song2.it");
  ASSERT_EQ(ITW_WriteFile(song, path), 1);
  imsinitstruct init;
  imsFillDefaults(init);
  ASSERT_EQ(imsInitOffline(init), 1);
  sbinfile file;
  ASSERT_EQ(file.open(path.c_str(), sbinfile::openro), 1);
  itmodule module;
  ASSERT_EQ(module.load(file), 0);
  file.close();
  ASSERT_EQ(module.uploadSamples(), 1);
  itplayerclass player;
  ASSERT_EQ(player.play(module, 64), 1);

  std::vector<long> flashes;        // times of the value-0 marks, 1/65536 s
  std::vector<float> pcm(2 * 735);  // about one frame of pictures
  long last = -1;
  while (player.gettime() < kSwitches[16] + 65536) {
    ASSERT_EQ(player.render(pcm.data(), 735), 735u);
    std::int32_t since = -1;
    int value = player.getsync(kSngMarkChannel, &since);
    long at = static_cast<long>(player.gettime()) - since;
    if (value == 0 && at != last) flashes.push_back(at);
    last = at;
  }
  player.stop();
  module.free();
  imsClose();
  const double tick = kTick * 65536;
  for (long t : kSwitches) {
    bool found = std::any_of(flashes.begin(), flashes.end(),
                             [&](long f) { return std::fabs(static_cast<double>(f - t)) <= tick; });
    EXPECT_TRUE(found) << "no flash at " << seconds(t) << " s";
  }
}

// The flash's marks, by half pattern: every part switch and the crashes
// that carry the main accents. The accents between them have marks of their
// own, on a channel of their own, so that these stay exactly where they are.
constexpr int kFlashHalves[] = {0,  2,  4,  6,  8,  10, 12, 14, 15, 16, 17, 18, 20,
                                21, 22, 24, 25, 26, 28, 32, 34, 36, 38, 40, 41, 42};

TEST_F(SongTest, AccentsHaveTheirOwnMarksAndTheFlashKeepsItsOwn) {
  ItwModule song;
  SNG_Compose(song);
  const int rows = kSngPatterns * 64;
  auto at = [&](int row, int channel) -> const ItwCell& { return song.patterns[row / 64].at(row % 64, channel); };
  std::vector<int> flashRows, accentRows;
  for (int row = 0; row < rows; row++) {
    const ItwCell& mark = at(row, kSngMarkChannel);
    if (mark.effect != 0) {
      EXPECT_EQ(mark.effect, ItwEffect('Z')) << "row " << row;
      EXPECT_EQ(mark.param, 0) << "row " << row;
      flashRows.push_back(row);
    }
    const ItwCell& accent = at(row, kSngAccentChannel);
    EXPECT_EQ(accent.note, kItwNoNote) << "a note on the accent channel, row " << row;
    if (accent.effect != 0) {
      EXPECT_EQ(accent.effect, ItwEffect('Z')) << "row " << row;
      EXPECT_NE(accent.param, 0) << "Z00 on the accent channel, row " << row;
      accentRows.push_back(row);
    }
  }
  std::vector<int> expected;
  for (int h : kFlashHalves) expected.push_back(h * 32);
  EXPECT_EQ(flashRows, expected);
  // Every part's showing, switch to switch, has accents of its own.
  std::vector<long> bounds(std::begin(kSwitches), std::end(kSwitches));
  bounds.insert(bounds.begin(), 0);
  for (size_t i = 0; i + 1 < bounds.size(); i++) {
    long from = bounds[i] / (kHalfPattern / 32), to = bounds[i + 1] / (kHalfPattern / 32);
    long inside = std::count_if(accentRows.begin(), accentRows.end(), [&](int r) { return r > from && r < to; });
    EXPECT_GE(inside, 2) << "too few accents between " << seconds(bounds[i]) << " and " << seconds(bounds[i + 1])
                         << " s";
  }
  EXPECT_EQ(at(32 * 32, kSngAccentChannel).param, kSngAccentHardest);

  // Through the player: the flash (a value-0 mark on its channel) starts on
  // these rows and on no others, and the accent channel's marks are seen.
  std::string path = tempPath("song2.it");
  ASSERT_EQ(ITW_WriteFile(song, path), 1);
  imsinitstruct init;
  imsFillDefaults(init);
  ASSERT_EQ(imsInitOffline(init), 1);
  sbinfile file;
  ASSERT_EQ(file.open(path.c_str(), sbinfile::openro), 1);
  itmodule module;
  ASSERT_EQ(module.load(file), 0);
  file.close();
  ASSERT_EQ(module.uploadSamples(), 1);
  itplayerclass player;
  ASSERT_EQ(player.play(module, 64), 1);
  std::vector<long> flashes;
  std::map<int, int> accentsSeen;
  std::vector<float> pcm(2 * 735);
  long lastFlash = -1, lastAccent = -1;
  while (player.gettime() < kSongEnd - 65536) {  // short of the end, where it starts again
    ASSERT_EQ(player.render(pcm.data(), 735), 735u);
    std::int32_t since = -1;
    int value = player.getsync(kSngMarkChannel, &since);
    long t = static_cast<long>(player.gettime()) - since;
    if (since != -1 && value == 0 && t != lastFlash) flashes.push_back(t);
    lastFlash = t;
    value = player.getsync(kSngAccentChannel, &since);
    t = static_cast<long>(player.gettime()) - since;
    if (since != -1 && value != 0 && t != lastAccent) accentsSeen[value]++;
    lastAccent = t;
  }
  player.stop();
  module.free();
  imsClose();
  ASSERT_EQ(flashes.size(), std::size(kFlashHalves));
  for (size_t i = 0; i < flashes.size(); i++) {
    EXPECT_NEAR(static_cast<double>(flashes[i]), static_cast<double>(kFlashHalves[i] * kHalfPattern), kTick * 65536)
        << "flash " << i;
  }
  for (int kind : {kSngAccentSnare, kSngAccentTom, kSngAccentStab, kSngAccentChord, kSngAccentKick, kSngAccentHardest})
    EXPECT_GT(accentsSeen[kind], 0) << "accent " << kind << " never seen";
}

TEST_F(SongTest, BuildsTheSameBytesEveryTime) {
  ItwModule a, b;
  SNG_Compose(a);
  SNG_Compose(b);
  std::vector<unsigned char> x, y;
  ASSERT_EQ(ITW_Write(a, x), 1);
  ASSERT_EQ(ITW_Write(b, y), 1);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x, loadSong().bytes);
}

// A loop whose end does not lead smoothly into its start clicks on every pass.
TEST_F(SongTest, SampleLoopsJoinSmoothly) {
  ItwModule song;
  SNG_Compose(song);
  for (const ItwSample& s : song.samples) {
    if (!s.loop) continue;
    int largest = 0;
    for (std::uint32_t i = s.loopBegin + 1; i < s.loopEnd; i++)
      largest = std::max(largest, std::abs(s.frames[i] - s.frames[i - 1]));
    int seam = std::abs(s.frames[s.loopBegin] - s.frames[s.loopEnd - 1]);
    EXPECT_LE(seam, largest) << s.name;
  }
}

}  // namespace
