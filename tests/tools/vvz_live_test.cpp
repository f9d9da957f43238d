// Live editing in process: descriptions built into memory members and
// played, a save on disk built by the watch thread and swapped in between two
// frames. Frames before and after a swap come from the same part and time and
// match fresh renders of the old and new descriptions; a broken save keeps
// the old frames and names its JSON path; a held production stays held; and
// the time from a save to the first frame drawn from it, for 5,000 faces and
// two pictures.

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/timeline.h"
#include "live/session.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"
#include "runtime/motion_blur.h"
#include "runtime/scene_frame.h"
#include "support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A part's scene: a generated torus in one colour (or with a picture),
// turning, under one light.
std::string sceneJson(const std::string& member, const std::string& mesh, const std::string& pictures = "") {
  return "{\"scene\": \"" + member + "\", \"pictures\": [" + pictures + "], \"objects\": [" + mesh +
         "], \"lights\": [{\"type\": \"distant\", \"colour\": [1, 1, 1], \"keys\": [{\"frame\": 0, "
         "\"rotation\": [30, 20, 0]}]}], \"camera\": {\"keys\": [{\"frame\": 0, \"position\": [0, 1, -7]}]}}";
}

std::string torus(const std::string& member, const std::string& colour, int segments = 24, int sides = 12,
                  const std::string& drawer = "\"drawer\": \"flat\"", int tilt = 60) {
  std::string t = std::to_string(tilt);
  return "{\"name\": \"" + member + "\", \"mesh\": {\"generator\": \"torus\", \"segments\": " +
         std::to_string(segments) + ", \"sides\": " + std::to_string(sides) + ", " + drawer +
         (colour.empty() ? "" : ", \"colour\": " + colour) +
         "}, \"end\": \"repeat\", \"keys\": [{\"frame\": 0, \"rotation\": [" + t + ", 0, 0]}, {\"frame\": 90, "
         "\"rotation\": [" + t + ", 360, 0], \"linear\": true}]}";
}

// Two parts, the second shown from 2 s; the end at 20 s.
const char kProduction[] =
    R"({"parts": [{"name": "a", "scene": "x:\\live\\a.scn"}, {"name": "b", "scene": "x:\\live\\b.scn"}],
        "schedule": [{"at": 2, "action": "show", "part": "b"}, {"at": 20, "action": "end"}]})";

class LiveTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SCN_InstallFrameCommands();
    once.head.command = 11;
    once.head.slots[0] = kSlotListEnd;
    Part1BreakEntry = &once.head;
  }
  void TearDown() override {
    Part1ReleaseAll();
    Part1BreakEntry = nullptr;
    CNV_Release();
    PAK_ClearMemoryMembers();
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
  // Written whole beside the file, then renamed over it, as editors save.
  void save(const std::string& leaf, const std::string& text) {
    std::string temporary = tempPath(leaf + ".new");
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, tempPath(leaf));
  }
  void writeProduction() {
    save("a.json", sceneJson("x:\\\\live\\\\a.scn", torus("x:\\\\live\\\\a.vec", "[0.9, 0.2, 0.2]")));
    save("b.json", sceneJson("x:\\\\live\\\\b.scn", torus("x:\\\\live\\\\b.vec", "[0.2, 0.9, 0.2]")));
    save("production.json", kProduction);
  }
  std::vector<std::string> files() const {
    return {tempPath("a.json"), tempPath("b.json"), tempPath("production.json")};
  }
  // The production the members describe, on a headless Canvas.
  void start() {
    ASSERT_EQ(InitPart1(), 1) << messages();
    DisplayOptions headless;
    headless.kind = DisplayKind::Headless;
    DSP_Configure(headless);
    TheCanvas.width = 64;
    TheCanvas.height = 48;
    ASSERT_EQ(MBL_Init(&MotionBlurData), 1);
    ASSERT_EQ(CNV_Setup(), 1) << messages();
  }
  // One pass of the active Timeline at `time`, as shown.
  std::vector<uint32_t> frameAt(int32_t time) {
    TimeBase = time;
    once.params[0] = 1;
    QuitFlag = 0;
    RunTimeline();
    PresentedFrame shown = CNV_Display()->presented();
    auto* p = static_cast<const uint32_t*>(shown.pixels);
    return std::vector<uint32_t>(p, p + std::size_t(shown.width) * std::size_t(shown.height));
  }
  // A fresh run of the descriptions as they are on disk: the frame at
  // `time` of a run from 0.
  std::vector<uint32_t> freshFrameAt(int32_t time) {
    Part1ReleaseAll();
    CNV_Release();
    vvz::live::Session fresh(files());
    std::string error;
    EXPECT_TRUE(fresh.begin(&error)) << error;
    start();
    Part1Start(time);
    return frameAt(time);
  }
  // The builds of a burst of saves, each swapped in (they may come as one
  // build or more).
  void drain(vvz::live::Session& session) {
    ASSERT_TRUE(session.waitForBuild(std::chrono::seconds(10)));
    do {
      session.betweenFrames();
    } while (session.waitForBuild(std::chrono::milliseconds(300)));
  }
  TimelineEntryWithParams<1> once{};
};

constexpr int32_t kAt = 3 * 65536;  // in part b, a second after its switch

TEST_F(LiveTest, ASavedChangeShowsAtTheSameMoment) {
  writeProduction();
  vvz::live::Session session(files());
  std::string error;
  ASSERT_TRUE(session.begin(&error)) << error;
  ASSERT_TRUE(session.watch(&error)) << error;
  start();
  Part1Start(kAt);
  std::vector<uint32_t> before = frameAt(kAt);
  int32_t sceneStart = Part1Scenes[1]->startTime;

  save("b.json", sceneJson("x:\\\\live\\\\b.scn", torus("x:\\\\live\\\\b.vec", "[0.2, 0.3, 1.0]")));
  ASSERT_TRUE(session.waitForBuild(std::chrono::seconds(10)));
  ASSERT_EQ(session.betweenFrames(), 1) << session.lastReport();
  EXPECT_NE(session.lastReport().find("reload ok"), std::string::npos);
  EXPECT_NE(session.lastReport().find("1 scene anew"), std::string::npos) << session.lastReport();
  EXPECT_EQ(Part1Active(), 1);
  EXPECT_EQ(Part1Scenes[1]->startTime, sceneStart);
  std::vector<uint32_t> after = frameAt(kAt);
  EXPECT_NE(after, before);

  EXPECT_EQ(after, freshFrameAt(kAt));
}

TEST_F(LiveTest, ABrokenSaveKeepsTheOldFramesAndNamesItsPath) {
  writeProduction();
  vvz::live::Session session(files());
  std::string error;
  ASSERT_TRUE(session.begin(&error)) << error;
  ASSERT_TRUE(session.watch(&error)) << error;
  start();
  Part1Start(kAt);
  std::vector<uint32_t> before = frameAt(kAt);

  struct Case {
    const char* file;
    std::string text;
    const char* says;
  } cases[] = {
      {"b.json", sceneJson("x:\\\\live\\\\b.scn", torus("x:\\\\live\\\\b.vec", "\"green\"")), "$.objects[0].mesh.colour"},
      {"b.json", "{\"scene\": ", "b.json"},
      {"production.json", R"({"parts": [{"name": "a", "scene": 7}]})", "$.parts[0].scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // From the good files each time: the builds of their saves swapped in.
    writeProduction();
    drain(session);
    EXPECT_NE(session.lastReport().find("reload ok"), std::string::npos) << session.lastReport();
    save(c.file, c.text);
    ASSERT_TRUE(session.waitForBuild(std::chrono::seconds(10)));
    EXPECT_EQ(session.betweenFrames(), -1);
    EXPECT_NE(session.lastReport().find(c.says), std::string::npos) << session.lastReport();
    EXPECT_NE(session.lastReport().find(c.file), std::string::npos) << session.lastReport();
    EXPECT_EQ(frameAt(kAt), before);
  }
  // The next good save clears it.
  writeProduction();
  drain(session);
  EXPECT_NE(session.lastReport().find("reload ok"), std::string::npos) << session.lastReport();
  EXPECT_EQ(frameAt(kAt), before);
}

// The music as the keys see it: held or not.
class HeldMusic final : public DevMusic {
 public:
  void pause(int h) override { held = h != 0; }
  int seek(int32_t) override {
    seeks++;
    return 1;
  }
  bool held = false;
  int seeks = 0;
};

TEST_F(LiveTest, AHeldProductionStaysHeld) {
  writeProduction();
  vvz::live::Session session(files());
  std::string error;
  ASSERT_TRUE(session.begin(&error)) << error;
  ASSERT_TRUE(session.watch(&error)) << error;
  start();
  HeldMusic music;
  TimelineEntry savedKey = KeyEntry;
  DEV_Install(&music);
  Part1Start(kAt);
  TimeBase = kAt;
  DEV_HandleKey(' ');
  ASSERT_TRUE(music.held);
  save("production.json", std::string(kProduction).replace(std::string(kProduction).find("\"at\": 2"), 7, "\"at\": 1"));
  ASSERT_TRUE(session.waitForBuild(std::chrono::seconds(10)));
  ASSERT_EQ(session.betweenFrames(), 1) << session.lastReport();
  EXPECT_TRUE(music.held);
  EXPECT_EQ(DEV_Paused(), 1);
  EXPECT_EQ(music.seeks, 0);
  EXPECT_EQ(TimeBase, kAt);
  // The part on show restarts where the new schedule has its switch: the
  // scene the same, its start kept.
  EXPECT_EQ(Part1Active(), 1);
  EXPECT_EQ(Part1Scenes[1]->startTime, 2 * 65536);
  KeyEntry = savedKey;
}

void writePicture(const std::string& path, int size, uint32_t seed) {
  std::vector<uint8_t> rgb(std::size_t(size) * std::size_t(size) * 3);
  for (std::size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t((i * 2654435761u + seed) >> 13);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr), 0);
}

// The figure of the latency: from a save complete on disk to the end of the
// first frame drawn from it, for a scene of two textured tori of 2,500 faces
// each. Reported, not checked: a timed test would fail on a loaded machine.
TEST_F(LiveTest, SaveToFirstFrameForFiveThousandFacesAndTwoPictures) {
  writePicture(tempPath("one.png"), 256, 1);
  writePicture(tempPath("two.png"), 256, 2);
  std::string pictures =
      R"({"name": "x:\\live\\one.tga", "file": "one.png"}, {"name": "x:\\live\\two.tga", "file": "two.png"})";
  auto big = [&](int turn) {
    return sceneJson(
        "x:\\\\live\\\\b.scn",
        torus("x:\\\\live\\\\b1.vec", "", 50, 25, R"("drawer": "litTexture", "picture": "x:\\live\\one.tga")") + ", " +
            torus("x:\\\\live\\\\b2.vec", "", 50, 25, R"("drawer": "litTexture", "picture": "x:\\live\\two.tga")", turn),
        pictures);
  };
  writeProduction();
  save("b.json", big(10));
  vvz::live::Session session(files());
  std::string error;
  ASSERT_TRUE(session.begin(&error)) << error;
  ASSERT_TRUE(session.watch(&error)) << error;
  start();
  Part1Start(kAt);
  int32_t faces = 0;
  for (int32_t k = 0; k < Part1Scenes[1]->objectCount; k++) faces += Part1Scenes[1]->objects[k].object->faceCount;
  EXPECT_EQ(faces, 5000);
  std::vector<uint32_t> before = frameAt(kAt);

  std::vector<double> figures;
  for (int run = 0; run < 3; run++) {
    save("b.json", big(40 + 30 * run));
    Clock::time_point saved = Clock::now();
    // The frames go on meanwhile, at 60 per second, each ended by the swap
    // check as the dev keys end it.
    int result = 0;
    while ((result = session.betweenFrames()) == 0) {
      frameAt(kAt);
      ASSERT_LT(Clock::now() - saved, std::chrono::seconds(20));
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    ASSERT_EQ(result, 1) << session.lastReport();
    std::vector<uint32_t> after = frameAt(kAt);
    figures.push_back(std::chrono::duration<double, std::milli>(Clock::now() - saved).count());
    EXPECT_NE(after, before);
    before = after;
  }
  std::printf("[ figure ] save to first frame, 5000 faces, two 256x256 pictures: %.0f, %.0f, %.0f ms (%s)\n",
              figures[0], figures[1], figures[2], session.lastReport().c_str());
}

}  // namespace
