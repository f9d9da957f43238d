// `vvz sheet` on the toolkit's demonstration scene: the grid of cells, their
// labels, the archive's part list, and bad usage. With VVZ_SHEET_PNG_DIR set,
// the sheets (and the demonstration archive) are kept there to look at.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/pak_build.h"
#include "assets/txt.h"
#include "kit/demo_scene.h"
#include "support/tool_test.h"

namespace {

class VvzSheetTest : public vvz::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (IsSkipped()) return;
    vvz::kit::Archive archive;
    scene = vvz::kit::buildDemoScene(archive);
    std::string error;
    ASSERT_NE(archive.write(tempPath("demo.pak"), "kit demo", &error), nullptr) << error;
    PAK_ResetArchives();
    keep("demo.pak");
  }
  void TearDown() override {
    PAK_ResetArchives();
    TXT_FreeAll();
    ToolTest::TearDown();
  }
  void keep(const std::string& leaf) {
    if (const char* dir = std::getenv("VVZ_SHEET_PNG_DIR")) {
      std::filesystem::copy_file(tempPath(leaf), std::filesystem::path(dir) / leaf,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // Share of a cell's pixels that are not black.
  static double litShare(const std::vector<uint32_t>& words, int width, int left, int top, int w, int h) {
    int lit = 0;
    for (int y = top; y < top + h; y++)
      for (int x = left; x < left + w; x++) lit += words[size_t(y) * size_t(width) + size_t(x)] != 0;
    return double(lit) / (w * h);
  }
  std::string scene;
};

TEST_F(VvzSheetTest, EightCellsOverTheSceneWithTheirTimes) {
  ASSERT_EQ(run("sheet '" + scene + "' --pak demo.pak -o sheet.png"), 0) << err;
  keep("sheet.png");
  int width = 0, height = 0;
  std::vector<uint32_t> words = vvz::readPngWords(tempPath("sheet.png"), &width, &height);
  ASSERT_EQ(width, 4 * 320 + 5 * 4);
  ASSERT_EQ(height, 2 * (240 + 16) + 3 * 4);
  for (int k = 0; k < 8; k++) {
    int left = 4 + (k % 4) * 324, top = 4 + (k / 4) * 260;
    SCOPED_TRACE(k);
    // The objects, floor and hills fill most of every cell.
    EXPECT_GT(litShare(words, width, left, top, 320, 240), 0.6);
    // Its label: light pixels in the strip under the cell.
    int ink = 0;
    for (int y = top + 243; y < top + 254; y++)
      for (int x = left; x < left + 80; x++) ink += words[size_t(y) * size_t(width) + size_t(x)] == 0xF0F0F0;
    EXPECT_GT(ink, 20);
  }
}

TEST_F(VvzSheetTest, ChosenTimesSizesAndThePartList) {
  ASSERT_EQ(run("sheet '" + scene + "' --pak demo.pak --times 0,2.5,7.9 --size 160x120 -o times.png"), 0) << err;
  int width = 0, height = 0;
  vvz::readPngWords(tempPath("times.png"), &width, &height);
  EXPECT_EQ(width, 3 * 160 + 4 * 4);
  EXPECT_EQ(height, 120 + 16 + 2 * 4);
  ASSERT_EQ(run("sheet '" + scene + "' --pak demo.pak --count 2 --columns 1 --size 80x60 -o two.png"), 0) << err;
  vvz::readPngWords(tempPath("two.png"), &width, &height);
  EXPECT_EQ(width, 80 + 2 * 4);
  EXPECT_EQ(height, 2 * (60 + 16) + 3 * 4);
  ASSERT_EQ(run("sheet --part-list demo.pak -o parts.png"), 0) << err;
  keep("parts.png");
  std::vector<uint32_t> words = vvz::readPngWords(tempPath("parts.png"), &width, &height);
  EXPECT_EQ(width, 320 + 2 * 4);  // the archive holds one scene
  EXPECT_GT(litShare(words, width, 4, 4, 320, 240), 0.6);
}

TEST_F(VvzSheetTest, FailuresAndBadUsage) {
  EXPECT_EQ(run("sheet missing.scn -o x.png"), 1);
  EXPECT_NE(err.find("SCN_Load: Error reading .scn-file."), std::string::npos) << err;
  EXPECT_EQ(run("sheet -o x.png"), 2);                             // nothing to draw
  EXPECT_EQ(run("sheet a.scn --part-list demo.pak -o x.png"), 2);  // both
  EXPECT_EQ(run("sheet a.scn --times 1 --count 3 -o x.png"), 2);   // both
  EXPECT_EQ(run("sheet a.scn --count 0 -o x.png"), 2);
  EXPECT_EQ(run("sheet a.scn --size 0x10 -o x.png"), 2);
  vvz::kit::Archive empty;
  ASSERT_NE(empty.write(tempPath("empty.pak")), nullptr);
  EXPECT_EQ(run("sheet --part-list empty.pak -o x.png"), 1);
  EXPECT_NE(err.find("no scenes"), std::string::npos) << err;
}

}  // namespace
