// Productions from descriptions as the player plays them, captured offline:
// the built-in table written as a description plays the same frames, a
// switch given as order:row and an effect restarted by its mark land on their
// frames, and a production of thirteen parts shows every part at its time.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "display/canvas.h"
#include "display/effects.h"
#include "engine/timeline.h"
#include "itwriter/itwriter.h"
#include "runtime/capture.h"
#include "runtime/intro.h"
#include "runtime/part_effects.h"
#include "runtime/production.h"
#include "support/part_archive.h"
#include "support/tool_test.h"

namespace {

// Rows of 0.1 s (tempo 150, speed 6), 32 to a pattern: the time of row r.
int32_t rowTime(int r) { return int32_t(std::lround(r * 0.1 * 65536)); }

class ProductionPlayTest : public vvz::EngineTest {
 protected:
  // A song of `orders` plays of one 32-row pattern: Z00 on channel 0 at row
  // 8 and Z05 on channel 1 at row 20.
  void writeSong(const std::string& dir, int orders) {
    ItwModule song;
    song.tempo = 150;
    ItwSample& s = song.samples.emplace_back();
    s.frames = {6000, 6000, -6000, -6000};
    s.loop = true;
    s.loopEnd = 4;
    ItwPattern& p = song.patterns.emplace_back(32);
    p.at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
    p.at(8, 0).effect = ItwEffect('Z');
    p.at(20, 1).effect = ItwEffect('Z');
    p.at(20, 1).param = 5;
    song.orders.assign(std::size_t(orders), 0);
    ASSERT_EQ(ITW_WriteFile(song, dir + "/song2.it"), 1);
  }
  // The player in dir: its exit status, standard output and error in out, err.
  int play(const std::string& dir, std::vector<std::string> args) {
    const char* build = std::getenv("VVZ_BUILD_DIR");
    std::string player = std::string(build ? build : "..") + "/vovevazer";
    args.insert(args.begin(), {player, "--data", dir});
    std::string outFile = dir + "/out.txt", errFile = dir + "/err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen(outFile.c_str(), "w", stdout);
      std::freopen(errFile.c_str(), "w", stderr);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(player.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto text = [](const std::string& f) {
      std::vector<unsigned char> b = vvz::readFileBytes(f);
      return std::string(b.begin(), b.end());
    };
    out = text(outFile), err = text(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A capture of the production in dir into dir/NAME, small and at fps.
  void capture(const std::string& dir, const std::string& name, int fps, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--capture", dir + "/" + name, "--size", "32x24", "--fps", std::to_string(fps)};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(play(dir, args), 0) << out << err;
  }
  static std::string frameFile(const std::string& folder, int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(frame));
    return folder + name;
  }
  static uLong digest(const std::string& folder, int64_t frame) {
    std::vector<unsigned char> b = vvz::readFileBytes(frameFile(folder, frame));
    EXPECT_FALSE(b.empty()) << frameFile(folder, frame);
    return crc32(0, b.data(), uInt(b.size()));
  }
  static uint32_t centre(const std::string& folder, int64_t frame) {
    int w = 0, h = 0;
    std::vector<uint32_t> px = vvz::readPngWords(frameFile(folder, frame), &w, &h);
    return px.empty() ? 0xFFFFFFFFu : px[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)];
  }
  // The first frame whose time reaches t: the schedule switches at its end,
  // so the next frame shows the new part.
  static int64_t firstFrameAt(int32_t t, int fps) {
    int64_t k = 0;
    while (OFF_TimeAt(k, fps) < t) k++;
    return k;
  }
  std::string dir(const std::string& name) {
    std::filesystem::create_directories(tempPath(name));
    return tempPath(name);
  }
  std::string out, err;
};

// Without a flash, so that only the parts and the effects change the frames.
const char kNoFlash[] = R"("flash": {"mark": null, "start": 1000})";

TEST_F(ProductionPlayTest, TheBuiltInTableAsADescriptionPlaysTheSameFrames) {
  std::string table = dir("table"), described = dir("described");
  ASSERT_TRUE(vvz::writePartArchive(table + "/orb.kul", table, 1, 1, true));
  writeSong(table, 1);
  ASSERT_TRUE(vvz::writePartArchive(described + "/orb.kul", described, 1, 1, true));
  // The same archive with the built-in table as its description.
  std::string text = PRD_Describe(PRD_BuiltIn());
  std::string error;
  ASSERT_TRUE(PRD_Parse(text, "built-in", &error)) << error;
  std::filesystem::path scratch = tempPath("scratch");
  std::filesystem::create_directories(scratch);
  vvz::writeFileBytes((scratch / "p.json").string(), std::vector<unsigned char>(text.begin(), text.end()));
  PAK_Data* pak = PAK_Open((described + "/orb.kul").c_str());
  ASSERT_NE(pak, nullptr);
  std::string json = (scratch / "p.json").string();
  const char* disk[] = {json.c_str()};
  const char* names[] = {kProductionMember};
  ASSERT_EQ(PAK_AddFiles(pak, 1, disk, names), 1);
  PAK_ResetArchives();
  writeSong(described, 1);

  const int fps = 10;
  capture(table, "frames", fps);
  capture(described, "frames", fps);
  int changes = 0;
  for (const ScheduleRow& row : PRD_BuiltIn().schedule) {
    if (row.action == RowAction::None) continue;
    int64_t k = firstFrameAt(row.at.time, fps);
    for (int64_t f : {k, k + 1}) {
      if (row.action == RowAction::End && f > k) continue;  // the end is the last frame
      EXPECT_EQ(digest(table + "/frames", f), digest(described + "/frames", f)) << "frame " << f;
    }
    if (row.action == RowAction::Show) changes += digest(table + "/frames", k) != digest(table + "/frames", k + 1);
  }
  EXPECT_EQ(changes, 16);  // every switch shows another part
}

TEST_F(ProductionPlayTest, ASwitchAtOrderAndRowLandsOnThatRowsFrame) {
  std::string d = dir("order");
  std::string text = std::string(R"({"parts": [{"scene": "x:\\parts\\p0.scn"}, {"scene": "x:\\parts\\p1.scn"}],
    "schedule": [{"at": {"order": 1, "row": 4}, "action": "show", "part": 1},
                 {"at": {"order": 2, "row": 0}, "action": "end"}], )") +
                     kNoFlash + "}";
  ASSERT_TRUE(vvz::writeProductionArchive(d + "/orb.kul", d, 2, text));
  writeSong(d, 3);
  const int fps = 60;
  capture(d, "frames", fps);
  int64_t k = firstFrameAt(rowTime(36), fps);  // order 1 row 4: row 36 of the song
  EXPECT_EQ(centre(d + "/frames", k), vvz::partColour(0));
  EXPECT_EQ(centre(d + "/frames", k + 1), vvz::partColour(1));
  // The production ends at order 2: 6.4 s.
  EXPECT_FALSE(std::filesystem::exists(frameFile(d + "/frames", firstFrameAt(rowTime(64), fps) + 1)));
  EXPECT_TRUE(std::filesystem::exists(frameFile(d + "/frames", firstFrameAt(rowTime(64), fps))));
}

TEST_F(ProductionPlayTest, AnEffectRestartedByItsMarkLandsOnTheMarksFrame) {
  std::string d = dir("mark");
  // White for 0.25 s from every Z05 on channel 1 (rows 20 and 52: 2.0 s and
  // 5.2 s), and never otherwise.
  std::string text = std::string(R"({"parts": [{"scene": "x:\\parts\\p0.scn", "effects": [
      {"effect": "fade", "red": 1, "green": 1, "blue": 1, "startLevel": 1, "endLevel": 1, "length": 0.25,
       "mark": {"channel": 1, "value": 5}}]}],
    "schedule": [{"at": 7, "action": "end"}], )") +
                     kNoFlash + "}";
  ASSERT_TRUE(vvz::writeProductionArchive(d + "/orb.kul", d, 1, text));
  writeSong(d, 3);
  const int fps = 60;
  capture(d, "frames", fps);
  for (int32_t markRow : {20, 52}) {
    int64_t k = firstFrameAt(rowTime(markRow), fps);
    EXPECT_EQ(centre(d + "/frames", k - 1), vvz::partColour(0)) << markRow;
    EXPECT_EQ(centre(d + "/frames", k), 0xFFFFFFu) << markRow;
    EXPECT_EQ(centre(d + "/frames", k + 12), 0xFFFFFFu) << markRow;
    EXPECT_EQ(centre(d + "/frames", k + 20), vvz::partColour(0)) << markRow;
  }
  // The Z00 marks of channel 0 leave it alone.
  EXPECT_EQ(centre(d + "/frames", firstFrameAt(rowTime(8), fps) + 1), vvz::partColour(0));
}

TEST_F(ProductionPlayTest, AThirteenPartProductionPlaysEveryPartAtItsTime) {
  std::string d = dir("thirteen");
  std::string parts, schedule;
  for (int p = 0; p < 13; p++) {
    parts += std::string(p ? ", " : "") + R"({"scene": "x:\\parts\\p)" + std::to_string(p) + R"(.scn"})";
    if (p > 0)
      schedule +=
          R"({"at": )" + std::to_string(p * 0.5) + R"(, "action": "show", "part": )" + std::to_string(p) + "}, ";
  }
  std::string text = R"({"parts": [)" + parts + R"(], "schedule": [)" + schedule +
                     R"({"at": 6.5, "action": "end"}], )" + kNoFlash + "}";
  ASSERT_TRUE(vvz::writeProductionArchive(d + "/orb.kul", d, 13, text));
  writeSong(d, 4);
  const int fps = 30;
  capture(d, "frames", fps);
  EXPECT_EQ(centre(d + "/frames", 0), vvz::partColour(0));
  for (int p = 1; p < 13; p++) {
    int64_t k = firstFrameAt(p * 32768, fps);
    EXPECT_EQ(centre(d + "/frames", k), vvz::partColour(p - 1)) << p;
    EXPECT_EQ(centre(d + "/frames", k + 1), vvz::partColour(p)) << p;
  }
  // --part takes the production's count: the last part, and no further.
  capture(d, "last", fps, {"--part", "12"});
  EXPECT_EQ(centre(d + "/last", 0), vvz::partColour(12));
  EXPECT_EQ(play(d, {"--part", "13", "--headless"}), 2);
  EXPECT_NE(err.find("--part: a whole number from 0 to 12 is expected"), std::string::npos) << err;
}

// In the player's own process: a part's effects are words of their own
// between the face draw and the flash, each its engine record with the gate
// in its first slot; a part without effects keeps the n + 12 words.
TEST_F(ProductionPlayTest, EffectsTakeWordsOfTheirOwnUnderTheFlash) {
  std::string d = dir("words");
  std::string text = R"({"parts": [{"scene": "x:\\parts\\p0.scn"},
      {"scene": "x:\\parts\\p1.scn", "effects": [{"effect": "glow"}, {"effect": "fade", "start": 1}]}],
    "schedule": [{"at": 1, "action": "show", "part": 1}, {"at": 2, "action": "end"}]})";
  ASSERT_TRUE(vvz::writeProductionArchive(d + "/orb.kul", d, 2, text));
  ASSERT_NE(PAK_Open((d + "/orb.kul").c_str()), nullptr);
  TheCanvas.width = 32, TheCanvas.height = 24;
  ASSERT_EQ(InitPart1(), 1) << messages();
  ASSERT_EQ(Part1Count(), 2);
  auto word = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  const SCN_Scene* scene = Part1Scenes[1];
  ASSERT_EQ(scene->objectCount, 1);
  const uintptr_t* t = Part1Timelines[1];
  EXPECT_EQ(t[5], word(&FaceSortEntry));
  EXPECT_EQ(t[6], word(&FaceDrawEntry));
  const auto* glow = reinterpret_cast<const TimelineEntry*>(t[7]);
  const auto* fade = reinterpret_cast<const TimelineEntry*>(t[8]);
  EXPECT_EQ(glow->slots[0].routine, &PRT_EffectGate);
  EXPECT_EQ(fade->slots[0].routine, &PRT_EffectGate);
  EXPECT_EQ(t[9], word(&FlashEntry.head));
  EXPECT_EQ(t[10], 0u);
  EXPECT_EQ(t[14], kTimelineEnd);                  // n + 12 + 2 words
  EXPECT_EQ(Part1Timelines[0][12], kTimelineEnd);  // n + 12

  // The gate opens each record at its start in the showing: the glow from
  // the switch on, the fade a second later.
  Part1Start(65536);
  TimeBase = 65536 + 1000;
  for (const TimelineEntry* e : {glow, fade}) {
    CurrentEntry = const_cast<TimelineEntry*>(e);
    SlotArgument = e->slots[0].argument;
    PRT_EffectGate();
  }
  EXPECT_EQ(glow->command, kGlowRow);
  EXPECT_EQ(fade->command, kCmdNone);
  TimeBase = 2 * 65536 + 1000;
  SlotArgument = fade->slots[0].argument;
  PRT_EffectGate();
  EXPECT_EQ(fade->command, kFadeRow);
  Part1ReleaseAll();
  PAK_ResetArchives();
}

}  // namespace
