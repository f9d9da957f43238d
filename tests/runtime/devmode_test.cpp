// The demo maker's keys over the twelve stand-in parts: holding, the moves by
// a pattern, to the beginning and to the part's switch, each leaving the
// schedule where a run from 0 stands; quitting; the title. A clock of the
// test's own stands for the music, and the offline player for the real one.

#include <cstring>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "display/text.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "itwriter/itwriter.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"
#include "support/part_archive.h"
#include "support/support.h"

namespace {

// The music as the keys see it: a clock that the frames move on unless held.
class FakeMusic final : public DevMusic {
 public:
  void pause(int h) override { held = h != 0; }
  int seek(int32_t time) override {
    seeks.push_back(time);
    clock = time;
    return 1;
  }
  // One frame's worth of music, then the frame's clock routine.
  void frame(int32_t units) {
    if (!held) clock += units;
    TimeBase = clock;
  }
  int32_t clock = 0;
  bool held = false;
  std::vector<int32_t> seeks;
};

class DevModeTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    savedKey = KeyEntry;
    ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string()));
    ASSERT_NE(PAK_Open(tempPath("orb.kul").c_str()), nullptr);
    ASSERT_EQ(InitPart1(), 1) << messages();
    DEV_Install(&music);
  }
  void TearDown() override {
    KeyEntry = savedKey;
    for (int p = 0; p < kPartCount; p++) {
      std::free(Part1Timelines[p]);
      std::free(Part1LightLists[p]);
      SCN_Free(Part1Scenes[p]);
      Part1Timelines[p] = Part1LightLists[p] = nullptr;
      Part1Scenes[p] = nullptr;
    }
    PAK_ResetArchives();
    imsClose();
    EngineTest::TearDown();
  }
  // The production at `time` as a run from 0 has it, the music there too.
  void standAt(int32_t time) {
    Part1Start(time);
    music.clock = time;
    TimeBase = time;
  }
  FakeMusic music;
  TimelineEntry savedKey;
};

TEST_F(DevModeTest, TheControlsTakeThePlaceOfTheKeyCheck) {
  EXPECT_EQ(KeyEntry.command, 1);
  EXPECT_EQ(KeyEntry.slots[0].routine, DEV_Keys);
  EXPECT_EQ(KeyEntry.slots[1].routine, slotEndRoutine());
}

TEST_F(DevModeTest, SpaceHoldsTheClockAndReleasesIt) {
  standAt(100000);
  music.frame(1000);
  DEV_HandleKey(' ');
  EXPECT_EQ(DEV_Paused(), 1);
  int32_t held = TimeBase;
  for (int i = 0; i < 5; i++) music.frame(1000);
  EXPECT_EQ(TimeBase, held);
  DEV_HandleKey(' ');
  EXPECT_EQ(DEV_Paused(), 0);
  music.frame(1000);
  EXPECT_EQ(TimeBase, held + 1000);
}

// Each move lands where a run from 0 stands at the new moment: the part on
// show, its scene started at its switch, the next switch to come; and the
// schedule that runs after the keys in the same frame performs nothing.
TEST_F(DevModeTest, MovesLandInThePartThatPlaysThere) {
  struct Case {
    int32_t time;
    int key;
    int32_t to;  // -1: no move
    int part;
    int32_t sceneStart;
    int32_t nextRow;
  } cases[] = {
      {100000, kKeyRight, 536992, 1, 436992, 1},
      {500000, kKeyLeft, 63008, 0, 0, 0},
      {100000, kKeyLeft, 0, 0, 0, 0},
      {1000000, 'r', 873984, 2, 873984, 2},
      {3100000, 'r', 3058944, 2, 3058944, 6},  // part 2 shown again
      {3500000, 'R', 3495936, 3, 3495936, 8},  // part 3 shown again restarts too
      {8000000, kKeyHome, 0, 0, 0, 0},
      {9000000, kKeyLeft, 8563008, 10, 8302848, 15},
      {9000000, kKeyRight, -1, 11, 8739840, 16},  // past the end: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    SCOPED_TRACE(c.key);
    standAt(c.time);
    music.seeks.clear();
    DEV_HandleKey(c.key);
    int32_t landed = c.to < 0 ? c.time : c.to;
    EXPECT_EQ(music.seeks, c.to < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.to});
    EXPECT_EQ(TimeBase, landed);
    EXPECT_EQ(Part1Active(), c.part);
    EXPECT_EQ(Part1Scenes[c.part]->startTime, c.sceneStart);
    EXPECT_EQ(PartSchedule.index, c.nextRow);
    SlotArgument = reinterpret_cast<intptr_t>(&PartSchedule);
    Part1Schedule();
    EXPECT_EQ(PartSchedule.index, c.nextRow);
    EXPECT_EQ(Part1Active(), c.part);
    EXPECT_EQ(QuitFlag, 0);
  }
}

// A move asked for between frames (the web page's progress line) is made by
// the next key check, before the keys, and lands as a key's move does; times
// outside the production are brought inside it.
TEST_F(DevModeTest, ARequestedMoveIsMadeByTheNextKeyCheck) {
  struct Case {
    int32_t asked, to;
    int part;
    int32_t sceneStart;
  } cases[] = {
      {1500000, 1500000, 3, 1310976},
      {-5, 0, 0, 0},
      {Part1EndTime() + 1000, Part1EndTime() - 1, 11, 8739840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    standAt(100000);
    music.seeks.clear();
    DEV_RequestMove(c.asked);
    EXPECT_TRUE(music.seeks.empty());
    DEV_Keys();
    EXPECT_EQ(music.seeks, std::vector<int32_t>{c.to});
    EXPECT_EQ(TimeBase, c.to);
    EXPECT_EQ(Part1Active(), c.part);
    EXPECT_EQ(Part1Scenes[c.part]->startTime, c.sceneStart);
    DEV_Keys();  // made once
    EXPECT_EQ(music.seeks.size(), 1u);
  }
}

TEST_F(DevModeTest, EscapeAndQEndTheRunWithoutTheFarewell) {
  for (int key : {int(kKeyEscape), int('q'), int('Q'), int(kKeyQuit)}) {
    QuitFlag = 0;
    standAt(200000);
    DEV_HandleKey(key);
    EXPECT_EQ(QuitFlag, -1) << key;
  }
  for (int key : {int('x'), int(kKeyOther), int('\n')}) {
    QuitFlag = 0;
    standAt(200000);
    DEV_HandleKey(key);
    EXPECT_EQ(QuitFlag, 0) << key;
    EXPECT_TRUE(music.seeks.empty());
  }
  EXPECT_EQ(messages(), "");
}

// Over the real player, its clock driven by the sound it renders: held, the
// clock and the rendering stand; a move while held lands on its time, held.
TEST_F(DevModeTest, ThePlayersMusicHoldsAndMoves) {
  ItwModule song;
  ItwSample& s = song.samples.emplace_back();
  s.frames = {6000, -6000};
  s.loop = true;
  s.loopEnd = 2;
  ItwPattern& p = song.patterns.emplace_back(32);
  p.at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
  song.orders = {0};
  ASSERT_EQ(ITW_WriteFile(song, tempPath("song2.it")), 1);
  imsinitstruct init;
  imsFillDefaults(init);
  ASSERT_EQ(imsInitOffline(init), 1);
  sbinfile file;
  ASSERT_EQ(file.open(tempPath("song2.it").c_str(), sbinfile::openro), 1);
  itmodule module;
  ASSERT_EQ(module.load(file), 0);
  itplayerclass player;
  ASSERT_EQ(player.play(module, 64), 1);
  DEV_Start(player);
  standAt(0);
  std::vector<float> pcm(2 * 4410);
  player.render(pcm.data(), 4410);
  MUS_UpdateTime();
  EXPECT_NEAR(TimeBase, 6553, 1);

  DEV_HandleKey(' ');
  EXPECT_EQ(player.paused(), 1);
  EXPECT_EQ(player.render(pcm.data(), 4410), 0u);
  MUS_UpdateTime();
  EXPECT_NEAR(TimeBase, 6553, 1);

  DEV_HandleKey(kKeyRight);
  EXPECT_EQ(player.paused(), 1);
  MUS_UpdateTime();
  EXPECT_NEAR(TimeBase, 6553 + kDevPatternTime, 1);
  EXPECT_EQ(Part1Active(), 1);

  DEV_HandleKey(' ');
  player.render(pcm.data(), 4410);
  MUS_UpdateTime();
  EXPECT_NEAR(TimeBase, 2 * 6553 + kDevPatternTime, 2);
  player.stop();
}

// A song of rows an eighth of a second long, 64 to an order.
std::vector<MusicRow> eighthRows(int count) {
  std::vector<MusicRow> rows;
  for (int i = 0; i < count; i++) rows.push_back({i * 8192, i / 64, i % 64});
  return rows;
}

// The steps: a row either way, a frame of the scene on show only while held,
// the digits to a part's first showing (Shift for ten and up), and each lands
// where a run from 0 stands.
TEST_F(DevModeTest, StepsMoveByARowAndByAFrame) {
  DEV_SetRows(eighthRows(2000));
  struct Case {
    int32_t time;
    int key;
    bool held;
    int32_t to;  // -1: no move
  } cases[] = {
      {100000, '.', false, 13 * 8192},
      {98304, '.', false, 13 * 8192},
      {100000, ',', false, 11 * 8192},
      {98304, ',', false, 11 * 8192},
      {100, ',', false, 0},
      {100000, ']', false, -1},
      {100000, '[', false, -1},
      {100000, '3', false, Part1FirstShowing(3)},
      {100000, '0', false, 0},
      {100000, '!', false, Part1FirstShowing(11)},
      {100000, ')', false, Part1FirstShowing(10)},
      {100000, '@', false, -1},  // part 12: the production has twelve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    SCOPED_TRACE(c.key);
    standAt(c.time);
    music.seeks.clear();
    DEV_HandleKey(c.key);
    EXPECT_EQ(music.seeks, c.to < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.to});
    int32_t landed = c.to < 0 ? c.time : c.to;
    EXPECT_EQ(TimeBase, landed);
    EXPECT_EQ(Part1Active(), Part1Start(landed));
  }
  // Held, the brackets step by one frame of the scene on show.
  standAt(1000000);
  DEV_HandleKey(' ');
  int part = Part1Active();
  int32_t step = int32_t(65536.0f / Part1Scenes[std::size_t(part)]->framesPerSecond + 0.5f);
  music.seeks.clear();
  DEV_HandleKey(']');
  DEV_HandleKey(']');
  DEV_HandleKey('[');
  EXPECT_EQ(music.seeks, (std::vector<int32_t>{1000000 + step, 1000000 + 2 * step, 1000000 + step}));
  EXPECT_EQ(TimeBase, 1000000 + step);
  EXPECT_EQ(DEV_Paused(), 1);
  DEV_SetRows({});
}

// l: on reaching the next switch the part on show plays again from its start;
// l again lets the schedule go on.
TEST_F(DevModeTest, LoopPlaysThePartOnShowAgain) {
  standAt(1000000);
  int part = Part1Active();
  int32_t start = Part1ShowingStart(1000000), end = Part1ShowingEnd(1000000);
  ASSERT_GT(end, 1000000);
  DEV_HandleKey('l');
  EXPECT_EQ(DEV_Looping(), 1);
  music.seeks.clear();
  music.clock = end - 1;
  TimeBase = end - 1;
  DEV_Keys();
  EXPECT_TRUE(music.seeks.empty());
  music.frame(1);
  DEV_Keys();
  EXPECT_EQ(music.seeks, std::vector<int32_t>{start});
  EXPECT_EQ(TimeBase, start);
  EXPECT_EQ(Part1Active(), part);
  DEV_HandleKey('l');
  EXPECT_EQ(DEV_Looping(), 0);
  music.seeks.clear();
  standAt(end);
  DEV_Keys();
  EXPECT_TRUE(music.seeks.empty());
}

// The overlay at a known moment: its text, and its pixels as the font draws
// that text; Tab shows and hides it.
TEST_F(DevModeTest, OverlayShowsTimeRowPartRateAndReload) {
  DEV_SetRows(eighthRows(2000));
  DEV_SetReload(1, "");
  standAt(3495936);
  char text[512];
  DEV_FormatOverlay(text, sizeof text, TimeBase, Part1Active(), 59.6, 1);
  EXPECT_STREQ(text, "53.34 s  6:42  part 3 a04.scn\n60 fps  held");
  DEV_SetReload(0, "demo.json: $.parts[1].scene: a string is expected");
  DEV_FormatOverlay(text, sizeof text, TimeBase, Part1Active(), 0, 0);
  EXPECT_STREQ(text,
               "53.34 s  6:42  part 3 a04.scn\n0 fps  playing\nreload failed: demo.json: $.parts[1].scene: a string "
               "is expected");

  std::vector<uint32_t> drawn(320 * 240, 0x808080), reference(320 * 240, 0x808080);
  DEV_DrawOverlay(drawn.data(), 320, 240);
  int y = DTX_DrawText(reference.data(), 320, 240, 2, 2, "53.34 s  6:42  part 3 a04.scn\n0 fps  playing", 0xFFFFFF, 1);
  DTX_DrawText(reference.data(), 320, 240, 2, y, "reload failed: demo.json: $.parts[1].scene: a string is expected",
               0xFF6060, 1);
  EXPECT_EQ(drawn, reference);
  // The error wraps at the frame's edge: four lines in all.
  EXPECT_EQ(y, 2 + 2 * kTextCellHeight);
  int lines = 0;
  for (int row = 0; row < 240; row++) lines += drawn[std::size_t(row) * 320 + 2] != 0x808080 ? 1 : 0;
  EXPECT_EQ(lines, 4 * kTextCellHeight);
  // Glyph '1' at the top left: its stem in the third column.
  EXPECT_EQ(DTX_Glyph('1')[0], 0x04);

  EXPECT_EQ(DEV_OverlayShown(), 0);
  DEV_HandleKey('\t');
  EXPECT_EQ(DEV_OverlayShown(), 1);
  DEV_HandleKey('\t');
  EXPECT_EQ(DEV_OverlayShown(), 0);
  DEV_SetReload(1, "");
  DEV_SetRows({});
}

TEST(DevTitleTest, ShowsTimePartSceneRateAndHold) {
  char title[128];
  DEV_FormatTitle(title, sizeof title, 3495936, 3, 59.6, 1);
  EXPECT_STREQ(title, "Vovevazer  53.34 s  part 3 a04.scn  60 fps  paused");
  DEV_FormatTitle(title, sizeof title, 0, 0, 0, 0);
  EXPECT_STREQ(title, "Vovevazer  0.00 s  part 0 bilde.scn  0 fps");
  DEV_FormatTitle(title, 12, 0, -1, 0, 0);
  EXPECT_EQ(std::strlen(title), 11u);
}

}  // namespace
