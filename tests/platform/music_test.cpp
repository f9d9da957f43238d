// The music player: loading, the clock and the Zxx marks in offline mode (the
// clock driven by the frames rendered), and the device and silent outputs.

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "itwriter/itwriter.h"
#include "platform/music.h"
#include "support/support.h"

namespace {

constexpr int kRate = 44100;
// At tempo 144 the decoder renders floor(44100 * 2.5 / 144) frames per tick,
// six ticks per row at speed 6.
constexpr int64_t kTickFrames = 765;
constexpr int64_t kRowFrames = 6 * kTickFrames;
constexpr int64_t kSongFrames = 64 * kRowFrames;

int64_t framesToUnits(int64_t frames) { return frames * 65536 / kRate; }

// One 64-row pattern: a note on row 0, Z00 on row 16 and Z05 on row 32 of
// channel 0.
std::vector<unsigned char> markSong() {
  ItwModule song;
  song.speed = 6;
  song.tempo = 144;
  ItwSample& s = song.samples.emplace_back();
  s.frames = std::vector<int16_t>(16, 8000);
  s.frames.resize(32, -8000);
  s.loop = true;
  s.loopEnd = 32;
  ItwPattern& p = song.patterns.emplace_back(64);
  p.at(0, 0) = {ItwNote(5, 0), 1, 64, 0, 0};
  p.at(16, 0).effect = ItwEffect('Z');
  p.at(32, 0).effect = ItwEffect('Z');
  p.at(32, 0).param = 5;
  song.orders = {0};
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ITW_Write(song, bytes), 1);
  return bytes;
}

class MusicTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    imsClose();
    EngineTest::TearDown();
  }
  // Writes bytes as a file and loads it: the load code.
  int loadBytes(const std::vector<unsigned char>& bytes) {
    vvz::writeFileBytes(tempPath("song.it"), bytes);
    sbinfile file;
    if (!file.open(tempPath("song.it").c_str(), sbinfile::openro)) return -1;
    int code = module.load(file);
    file.close();
    return code;
  }
  imsinitstruct init() {
    imsinitstruct i;
    imsFillDefaults(i);
    return i;
  }
  itmodule module;
  itplayerclass player;
};

TEST_F(MusicTest, DefaultsMixAt44100Stereo) {
  imsinitstruct i = init();
  EXPECT_EQ(i.mixRate, 44100);
  EXPECT_EQ(i.stereo, 1);
  EXPECT_EQ(i.bufferLength, 8192);
  EXPECT_EQ(i.bufferRefill, 0);
}

// A start in the middle reads as if the song had played from 0: the clock
// at the start time, each channel's latest mark the last one before it.
TEST_F(MusicTest, StartsInTheMiddleWithItsMarks) {
  ASSERT_EQ(imsInitOffline(init()), 1);
  ASSERT_EQ(loadBytes(markSong()), 0);
  struct Case {
    int64_t startFrame;
    int value;          // the latest mark's value at the start
    int64_t markFrame;  // and its row's first frame (-1: no mark yet)
  };
  const Case cases[] = {
      {8 * kRowFrames, 0, -1}, {20 * kRowFrames, 0, 16 * kRowFrames}, {40 * kRowFrames, 5, 32 * kRowFrames}};
  for (const Case& c : cases) {
    int32_t start = int32_t(framesToUnits(c.startFrame));
    ASSERT_EQ(player.play(module, 64, start), 1);
    EXPECT_NEAR(player.gettime(), start, 2);
    int32_t since = -1;
    EXPECT_EQ(player.getsync(0, &since), c.value);
    int64_t expectedSince = c.markFrame < 0 ? start : start - framesToUnits(c.markFrame);
    EXPECT_NEAR(since, expectedSince, framesToUnits(kTickFrames)) << c.startFrame;
    // The song goes on from there: the next row's mark comes at its time.
    std::vector<float> pcm(2 * 147);
    for (int i = 0; i < 20; i++) player.render(pcm.data(), 147);
    EXPECT_NEAR(player.gettime(), framesToUnits(c.startFrame + 20 * 147), 2);
    player.stop();
  }
}

TEST_F(MusicTest, MarksComeAtTheirRowsTimes) {
  ASSERT_EQ(imsInitOffline(init()), 1);
  ASSERT_EQ(loadBytes(markSong()), 0);
  ASSERT_EQ(module.uploadSamples(), 1);
  ASSERT_EQ(player.play(module, 64), 1);
  EXPECT_EQ(imsActivePlayer(), &player);

  // Rows 16 and 32, then row 16 again after the song looped.
  struct Expected {
    int value;
    int64_t rowFrame;
  };
  const Expected expected[] = {{0, 16 * kRowFrames}, {5, 32 * kRowFrames}, {0, kSongFrames + 16 * kRowFrames}};
  std::size_t next = 0;
  int64_t lastMarkTime = -1;
  int64_t rendered = 0;
  int32_t lastClock = 0;
  std::vector<float> pcm(2 * 147);  // a block size that meets no row edge
  while (rendered < kSongFrames + 20 * kRowFrames) {
    ASSERT_EQ(player.render(pcm.data(), 147), 147u);
    rendered += 147;
    int32_t clock = player.gettime();
    EXPECT_EQ(clock, framesToUnits(rendered));
    EXPECT_GE(clock, lastClock);
    lastClock = clock;

    int32_t since = -1;
    int value = player.getsync(0, &since);
    ASSERT_GE(since, 0);
    int64_t markTime = int64_t(clock) - since;
    if (next == 0 && rendered < 16 * kRowFrames) {
      // Before the first mark: value 0 and the time since playback started.
      EXPECT_EQ(value, 0);
      EXPECT_EQ(since, clock);
      continue;
    }
    if (markTime != lastMarkTime && !(next == 0 && markTime == 0)) {
      ASSERT_LT(next, std::size(expected)) << "an extra mark at " << markTime;
      EXPECT_EQ(value, expected[next].value);
      EXPECT_NEAR(markTime, framesToUnits(expected[next].rowFrame), framesToUnits(kTickFrames));
      // Seen no later than one tick after the row began.
      EXPECT_LE(rendered, expected[next].rowFrame + kTickFrames + 147);
      next++;
      lastMarkTime = markTime;
    }
    // Another channel has no marks.
    int32_t otherSince = -1;
    EXPECT_EQ(player.getsync(1, &otherSince), 0);
    EXPECT_EQ(otherSince, clock);
  }
  EXPECT_EQ(next, std::size(expected));
  player.stop();
  EXPECT_EQ(imsActivePlayer(), nullptr);
  EXPECT_EQ(player.gettime(), 0);
}

TEST_F(MusicTest, DamagedModulesGiveALoadCode) {
  std::vector<unsigned char> good = markSong();
  std::vector<unsigned char> badMagic = good;
  badMagic[0] = 'X';
  std::vector<unsigned char> truncated(good.begin(), good.begin() + 100);
  std::vector<unsigned char> noise(4000);
  for (std::size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<unsigned char>(i * 7919 >> 3);
  // The orders point at a pattern that does not exist: nothing to play.
  std::vector<unsigned char> noPattern = good;
  noPattern[0xC0] = 7;
  for (const auto& bytes : {std::vector<unsigned char>{}, badMagic, truncated, noise, noPattern}) {
    EXPECT_NE(loadBytes(bytes), 0) << bytes.size();
    EXPECT_EQ(module.data(), nullptr);
  }
  EXPECT_EQ(loadBytes(good), 0);

  sbinfile missing;
  EXPECT_EQ(missing.open(tempPath("none.it").c_str(), sbinfile::openro), 0);
  EXPECT_EQ(module.load(missing), itmodule::errFileNotOpen);
}

TEST_F(MusicTest, PlayNeedsAPlayerAndAModule) {
  EXPECT_EQ(player.play(module, 64), 0);  // nothing initialised, nothing loaded
  ASSERT_EQ(imsInitOffline(init()), 1);
  EXPECT_EQ(player.play(module, 64), 0);
  float pcm[2];
  EXPECT_EQ(player.render(pcm, 1), 0u);
  ASSERT_EQ(loadBytes(markSong()), 0);
  EXPECT_EQ(player.play(module, 0), 0);
  EXPECT_EQ(player.play(module, 64), 1);
  // Freeing the module under the player stops the player first.
  module.free();
  EXPECT_EQ(imsActivePlayer(), nullptr);
  EXPECT_EQ(player.render(pcm, 1), 0u);
}

// Plays on an output for a while: the clock starts at 0, never goes back and
// moves on. The wait is a guard, not a measurement.
void expectRunningClock(itplayerclass& player) {
  int32_t last = player.gettime();
  EXPECT_GE(last, 0);
  int32_t start = last;
  for (int i = 0; i < 400 && last < start + 6554; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int32_t now = player.gettime();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GE(last, start + 6554) << "the clock did not reach 0.1 s";
}

TEST_F(MusicTest, DeviceOutputRunsTheClock) {
  // The suite runs with SDL's dummy audio driver: a device without sound.
  ASSERT_EQ(imsInit(init()), 1);
  ASSERT_EQ(loadBytes(markSong()), 0);
  ASSERT_EQ(player.play(module, 64), 1);
  expectRunningClock(player);
  int32_t since;
  EXPECT_EQ(player.getsync(0, &since), 0);
  player.stop();
  module.free();
}

TEST_F(MusicTest, WithoutADeviceTheMusicPlaysSilently) {
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  std::string keep = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  int ready = imsInit(init());
  std::string notice = testing::internal::GetCapturedStderr();
  if (saved) setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
  ASSERT_EQ(ready, 1);
  EXPECT_EQ(notice.rfind("IMS: ", 0), 0u) << notice;
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
  ASSERT_EQ(loadBytes(markSong()), 0);
  ASSERT_EQ(player.play(module, 64), 1);
  expectRunningClock(player);
  player.stop();
}

// Held on each output (the dummy device, the silent output, offline), the
// clock and the marks stand; a seek while held lands exactly on its time with
// the marks before it and stays held; released, the clock runs on from there.
TEST_F(MusicTest, AHeldPlayerStandsAndSeeksWhereItIsTold) {
  enum Output { Device, Silent, Offline };
  for (Output output : {Device, Silent, Offline}) {
    SCOPED_TRACE(output);
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    std::string keep = saved ? saved : "";
    if (output == Silent) setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    int ready = output == Offline ? imsInitOffline(init()) : imsInit(init());
    testing::internal::GetCapturedStderr();
    if (output == Silent) saved ? setenv("SDL_AUDIODRIVER", keep.c_str(), 1) : unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(ready, 1);
    ASSERT_EQ(loadBytes(markSong()), 0);
    ASSERT_EQ(player.play(module, 64), 1);
    std::vector<float> pcm(2 * 441);
    if (output == Offline) {
      for (int i = 0; i < 10; i++) player.render(pcm.data(), 441);
    } else {
      expectRunningClock(player);
    }

    EXPECT_EQ(player.paused(), 0);
    player.pause(1);
    EXPECT_EQ(player.paused(), 1);
    int32_t held = player.gettime();
    EXPECT_GT(held, 0);
    if (output == Offline) {
      EXPECT_EQ(player.render(pcm.data(), 441), 0u) << "a held player renders";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(player.gettime(), held);

    // Row 40: the latest mark is Z05 of row 32.
    int32_t target = int32_t(framesToUnits(40 * kRowFrames));
    ASSERT_EQ(player.seek(target), 1);
    EXPECT_EQ(player.paused(), 1);
    EXPECT_EQ(imsActivePlayer(), &player);
    if (output != Offline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The clock counts whole frames of the mixing rate.
    EXPECT_NEAR(player.gettime(), target, 1);
    int32_t since = -1;
    EXPECT_EQ(player.getsync(0, &since), 5);
    EXPECT_NEAR(since, target - framesToUnits(32 * kRowFrames), framesToUnits(kTickFrames));

    player.pause(0);
    EXPECT_EQ(player.paused(), 0);
    if (output == Offline) {
      player.render(pcm.data(), 441);
      EXPECT_NEAR(player.gettime(), target + framesToUnits(441), 2);
    } else {
      expectRunningClock(player);
      EXPECT_GE(player.gettime(), target - 1);
    }
    EXPECT_EQ(player.seek(-1), 0);
    player.stop();
    EXPECT_EQ(player.seek(0), 0) << "a stopped player moved";
    module.free();
    imsClose();
  }
}

TEST_F(MusicTest, BadSettingsAreRefused) {
  imsinitstruct i = init();
  i.mixRate = 0;
  EXPECT_EQ(imsInit(i), 0);
  EXPECT_EQ(imsInitOffline(i), 0);
}

}  // namespace
