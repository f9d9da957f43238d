// The production's Timelines, the part schedule and the flash on the music's
// sync marks, over twelve small scenes made by our writers.

#include <cstring>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "itwriter/itwriter.h"
#include "platform/music.h"
#include "render/drawers.h"
#include "runtime/intro.h"
#include "support/part_archive.h"
#include "support/support.h"

namespace {

class IntroTest : public vvz::EngineTest {
 protected:
  void build(int objects, int lights) {
    ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string(), objects, lights));
    ASSERT_NE(PAK_Open(tempPath("orb.kul").c_str()), nullptr);
    ASSERT_EQ(InitPart1(), 1) << messages();
    resetSchedule();
  }
  void TearDown() override {
    for (int p = 0; p < kPartCount; p++) {
      std::free(Part1Timelines[p]);
      std::free(Part1LightLists[p]);
      SCN_Free(Part1Scenes[p]);
      Part1Timelines[p] = Part1LightLists[p] = nullptr;
      Part1Scenes[p] = nullptr;
    }
    Part1BreakEntry = nullptr;
    PAK_ResetArchives();
    imsClose();
    EngineTest::TearDown();
  }
  static void resetSchedule() {
    PartSchedule.started = 0;
    PartSchedule.baseTime = 0;
    PartSchedule.index = 0;
    ActiveTimeline = Part1Timelines[0];
    ActiveLightList = Part1LightLists[0];
  }
  // One run of the schedule at a moment of the music.
  static void scheduleAt(int32_t time) {
    TimeBase = time;
    SlotArgument = reinterpret_cast<intptr_t>(&PartSchedule);
    Part1Schedule();
  }
  static int activePart() {
    for (int p = 0; p < kPartCount; p++) {
      if (ActiveTimeline == Part1Timelines[p]) return p;
    }
    return -1;
  }
};

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST_F(IntroTest, TimelinesHoldTheFrameInItsOrder) {
  for (int objects : {0, 2}) {
    build(objects, objects == 0 ? 0 : 1);
    EXPECT_EQ(glassPriority, 240);
    SCN_Scene* scene = Part1Scenes[3];
    std::vector<uintptr_t> expected = {word(&TimeEntry), word(&FaceBeginEntry), word(&scene->head), word(&LightEntry)};
    for (int i = 0; i < objects; i++) expected.push_back(word(&scene->objects[i].object->head));
    for (uintptr_t w : {word(&FaceSortEntry), word(&FaceDrawEntry), word(&FlashEntry.head), uintptr_t{0},
                        word(&FlipEntry.head), word(&KeyEntry), word(&ControlEntry), kTimelineEnd}) {
      expected.push_back(w);
    }
    EXPECT_EQ(expected.size(), size_t(objects) + 12);
    EXPECT_EQ(std::vector<uintptr_t>(Part1Timelines[3], Part1Timelines[3] + expected.size()), expected);
    if (objects == 0) {
      EXPECT_EQ(Part1LightLists[3][0], kTimelineEnd);
    } else {
      EXPECT_EQ(Part1LightLists[3][0], word(scene->lights[0].source));
      EXPECT_EQ(Part1LightLists[3][1], kTimelineEnd);
    }
    TearDown();
    SetUp();
  }
  // The fixed entries as every part shares them.
  EXPECT_EQ(TimeEntry.slots[0].routine, &MUS_UpdateTime);
  EXPECT_EQ(TimeEntry.slots[1].routine, nullptr);
  EXPECT_EQ(FlipEntry.head.command, 4);
  EXPECT_EQ(FlipEntry.params[0], 0);
  EXPECT_EQ(FlashEntry.head.command, 29);
  EXPECT_EQ(FlashEntry.head.slots[0].routine, slotEndRoutine());
}

TEST_F(IntroTest, AMissingSceneFailsWithItsReport) {
  ASSERT_NE(PAK_Create(tempPath("orb.kul").c_str(), "empty"), nullptr);
  PAK_ResetArchives();
  ASSERT_NE(PAK_Open(tempPath("orb.kul").c_str()), nullptr);
  EXPECT_EQ(InitPart1(), 0);
  std::string m = messages();
  EXPECT_EQ(m.substr(m.size() - std::strlen("InitPart1: Error loading scene.\n")), "InitPart1: Error loading scene.\n");
}

TEST_F(IntroTest, ScheduleSwitchesPartsOnePerFrame) {
  build(1, 1);
  EXPECT_EQ(FlashEntry.start, 2683904);
  EXPECT_EQ(FlashEntry.duration, 45875);
  EXPECT_EQ(FlashEntry.red, 155);

  scheduleAt(100000);  // the first run only starts the schedule
  EXPECT_EQ(PartSchedule.started, 1);
  EXPECT_EQ(PartSchedule.index, 0);
  EXPECT_EQ(activePart(), 0);

  scheduleAt(900000);  // past two switches: one now, one in the next frame
  EXPECT_EQ(activePart(), 1);
  EXPECT_EQ(ActiveLightList, Part1LightLists[1]);
  EXPECT_EQ(Part1Scenes[1]->startTime, 436992);
  scheduleAt(900000 + 1092);
  EXPECT_EQ(activePart(), 2);
  EXPECT_EQ(Part1Scenes[2]->startTime, 873984);
  EXPECT_EQ(PartSchedule.index, 2);

  // Parts shown again restart at their switch, part 3 at row 7 included;
  // part 5 is not touched by it.
  for (int32_t t : {1310976, 1747968, 2184960}) scheduleAt(t);
  int32_t part5Start = Part1Scenes[5]->startTime;
  scheduleAt(3058944);
  EXPECT_EQ(activePart(), 2);
  EXPECT_EQ(Part1Scenes[2]->startTime, 3058944);
  scheduleAt(3277440);
  scheduleAt(3495936);
  EXPECT_EQ(activePart(), 3);
  EXPECT_EQ(Part1Scenes[3]->startTime, 3495936);
  EXPECT_EQ(Part1Scenes[5]->startTime, part5Start);

  // The end: the farewell once, and the loop told to stop.
  for (int32_t t = 3714432; PartSchedule.index < 16; t += 1092) scheduleAt(t);
  EXPECT_EQ(activePart(), 11);
  EXPECT_EQ(QuitFlag, 0);
  clearMessages();
  scheduleAt(9176832);
  EXPECT_EQ(QuitFlag, -1);
  EXPECT_EQ(messages(), kFarewell);
  scheduleAt(9176832 + 1092);
  scheduleAt(9613824);
  scheduleAt(9613824 + 1092);
  EXPECT_EQ(messages(), kFarewell);
  EXPECT_EQ(PartSchedule.index, -1);
}

// The loop stops right after the entry that ended the production: the break
// entry after it never runs.
TEST_F(IntroTest, TheEndStopsBeforeTheEndMarker) {
  TimelineEntryWithParams<1> counter = {{11, {kSlotListEnd}}, {100}};
  Part1BreakEntry = &counter.head;
  build(0, 0);
  CommandTable[1] = CMD_None;
  CommandTable[11] = BRK_Count;
  PartSchedule.started = 1;
  PartSchedule.index = 16;
  uintptr_t timeline[] = {word(&ControlEntry), word(&counter.head), kTimelineEnd};
  ActiveTimeline = timeline;
  TimeBase = 9176832;
  QuitFlag = 0;
  RunTimeline();
  EXPECT_EQ(counter.params[0], 100);
  EXPECT_NE(messages().find(kFarewell), std::string::npos);
  // With a break entry every part's Timeline ends with it.
  EXPECT_EQ(Part1Timelines[7][11], word(&counter.head));
  EXPECT_EQ(Part1Timelines[7][12], kTimelineEnd);
}

// A start in the middle leaves the schedule where playing from 0 would have.
TEST_F(IntroTest, StartingAnywhereMatchesPlayingThere) {
  build(1, 0);
  for (int32_t start : {0, 500000, 3495936, 4500000, 9176831}) {
    resetSchedule();
    for (int p = 0; p < kPartCount; p++) Part1Scenes[p]->startTime = 0;
    for (int32_t t = 0; t <= start; t += 1092) scheduleAt(t);
    // Frames at 60 per second may land after a switch time; catch up as the
    // frames after it would.
    while (PartSchedule.index >= 0 && PartSchedule.index < 16 && PartSchedule.times[PartSchedule.index] <= start) {
      scheduleAt(start);
    }
    int played = activePart();
    int32_t playedStart = Part1Scenes[played]->startTime;
    int32_t playedIndex = PartSchedule.index;

    resetSchedule();
    for (int p = 0; p < kPartCount; p++) Part1Scenes[p]->startTime = 0;
    EXPECT_EQ(Part1Start(start), played) << start;
    EXPECT_EQ(activePart(), played);
    EXPECT_EQ(Part1Scenes[played]->startTime, playedStart);
    EXPECT_EQ(PartSchedule.index, playedIndex);
  }
  EXPECT_EQ(Part1FirstShowing(0), 0);
  EXPECT_EQ(Part1FirstShowing(7), 3932928);
  EXPECT_EQ(Part1FirstShowing(11), 8739840);
  EXPECT_EQ(Part1EndTime(), 9176832);
}

// One pattern at tempo 144, speed 6: Z05 at row 8, Z00 at row 24.
std::vector<unsigned char> markedSong() {
  ItwModule song;
  song.speed = 6;
  song.tempo = 144;
  ItwSample& s = song.samples.emplace_back();
  s.frames = std::vector<int16_t>(32, 4000);
  s.loop = true;
  s.loopEnd = 32;
  ItwPattern& p = song.patterns.emplace_back(64);
  p.at(0, 0) = {ItwNote(5, 0), 1, 64, 0, 0};
  p.at(8, 0).effect = ItwEffect('Z');
  p.at(8, 0).param = 5;
  p.at(24, 0).effect = ItwEffect('Z');
  song.orders = {0};
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ITW_Write(song, bytes), 1);
  return bytes;
}

TEST_F(IntroTest, ZeroMarksRestartTheFlash) {
  build(0, 0);
  imsinitstruct init;
  imsFillDefaults(init);
  ASSERT_EQ(imsInitOffline(init), 1);
  vvz::writeFileBytes(tempPath("song.it"), markedSong());
  sbinfile file;
  ASSERT_EQ(file.open(tempPath("song.it").c_str(), sbinfile::openro), 1);
  itmodule module;
  ASSERT_EQ(module.load(file), 0);
  itplayerclass player;
  ASSERT_EQ(player.play(module, 64), 1);

  constexpr int64_t kRowFrames = 6 * 765;
  std::vector<float> pcm(2 * 441);
  auto playUntil = [&](int64_t frame) {
    for (int64_t done = 0; done < frame; done += 441) player.render(pcm.data(), 441);
    TimeBase = player.gettime();
    Part1SyncFlash();
  };
  playUntil(4 * kRowFrames);  // before any mark: the start of playback
  EXPECT_EQ(FlashEntry.start, 0);
  playUntil(6 * kRowFrames);  // Z05 at row 8 leaves the flash alone
  EXPECT_EQ(FlashEntry.start, 0);
  playUntil(16 * kRowFrames);  // row 24's Z00 restarts it at its moment
  int32_t rowTime = int32_t(24 * kRowFrames * 65536 / 44100);
  EXPECT_NEAR(FlashEntry.start, rowTime, 765 * 65536 / 44100 + 1);
  player.stop();
  module.free();
}

}  // namespace
