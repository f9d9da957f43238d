// `vvz render` as content makers run it: the built toolbox on an archive
// written with the project's writers, its PNG, its sizes and its failures.
// With VVZ_RENDER_PNG_DIR set, the pictures are kept there to look at.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/scene_fixture.h"
#include "support/tool_test.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> words;
  uint32_t at(int x, int y) const { return words[size_t(y) * size_t(width) + size_t(x)]; }
};

Picture readPng(const std::string& path) {
  Picture picture;
  picture.words = vvz::readPngWords(path, &picture.width, &picture.height);
  return picture;
}

class VvzRenderTest : public vvz::ToolTest {
 protected:
  void TearDown() override {
    PAK_ResetArchives();
    ToolTest::TearDown();
  }
  void keep(const std::string& leaf) {
    if (const char* dir = std::getenv("VVZ_RENDER_PNG_DIR")) {
      std::filesystem::copy_file(tempPath(leaf), std::filesystem::path(dir) / leaf,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

TEST_F(VvzRenderTest, DrawsTheMixedSceneAtAFrameAndATimeAndAnySize) {
  vvz::fixture::Content content;
  vvz::content::ScnPlan plan = vvz::fixture::mixedScene(content);
  content.add("X:\\SCN\\MIXED.SCN", vvz::content::writeScn(plan));
  ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("mixed.pak")), nullptr) << messages();

  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 40 -o frame40.png"), 0) << err;
  keep("frame40.png");
  Picture a = readPng(tempPath("frame40.png"));
  ASSERT_EQ(a.width, 320);
  ASSERT_EQ(a.height, 240);
  int lit = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) lit += a.at(x, y) != 0;
  EXPECT_GT(lit, 320 * 240 / 8);  // a good part of the frame shows objects
  EXPECT_LT(lit, 320 * 240);      // and the black background around them

  // The same moment as a music time (frame 40 at 30 frames per second).
  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --time 1.3333333333 -o time.png"), 0) << err;
  Picture b = readPng(tempPath("time.png"));
  ASSERT_EQ(b.width, 320);
  int differing = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) differing += a.at(x, y) != b.at(x, y);
  EXPECT_LT(differing, 320 * 240 / 100);

  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 40 --size 640x480 -o big.png"), 0) << err;
  keep("big.png");
  Picture c = readPng(tempPath("big.png"));
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
}

TEST_F(VvzRenderTest, FailuresAndBadUsage) {
  EXPECT_EQ(run("render nothing.scn --frame 0 -o x.png"), 1);
  EXPECT_NE(err.find("SCN_Load: Error reading .scn-file.\n  ( nothing.scn )\n"), std::string::npos) << err;
  EXPECT_EQ(run("render nothing.scn -o x.png"), 2);                     // no moment
  EXPECT_EQ(run("render nothing.scn --frame 0 --time 1 -o x.png"), 2);  // both
  EXPECT_EQ(run("render nothing.scn --frame 0 --size 0x10 -o x.png"), 2);
  EXPECT_NE(err.find("--size: WxH is expected, from 1x1 to 8192x8192 (for example --size 1920x1080), not \"0x10\""),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(tempPath("x.png")));
}

}  // namespace
