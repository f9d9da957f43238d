// Tests of `vvz pictures` as its users run it: a labelled sheet of every
// generator, a chosen few of them, and bad usage.

#include <string>
#include <vector>

#include "support/tool_test.h"

namespace {

class VvzPicturesTest : public vvz::ToolTest {};

TEST_F(VvzPicturesTest, LaysOutEveryGeneratorInOneSheet) {
  ASSERT_EQ(run("pictures -o sheet.png --size 32 --cell 40 --columns 8"), 0) << err;
  int w = 0, h = 0;
  std::vector<uint32_t> sheet = vvz::readPngWords(tempPath("sheet.png"), &w, &h);
  ASSERT_FALSE(sheet.empty());
  // Eight cells of 40 and nine gaps of 8 across; rows of cells with labels.
  EXPECT_EQ(w, 8 * 48 + 8);
  EXPECT_GT(h, 4 * 70);
  ASSERT_EQ(run("pictures -o sheet2.png --size 32 --cell 40 --columns 8"), 0) << err;
  EXPECT_EQ(vvz::readPngWords(tempPath("sheet2.png"), &w, &h), sheet);
  ASSERT_EQ(run("pictures -o flares.png --only flare --cell 32 --size 32 --columns 1"), 0) << err;
  vvz::readPngWords(tempPath("flares.png"), &w, &h);
  EXPECT_EQ(h, 6 * (32 + 22 + 8) + 8);  // glow, glow with rays, ring, streak, hexagon, flares added
}

TEST_F(VvzPicturesTest, RefusesBadUsageAndUnknownNames) {
  EXPECT_EQ(run("pictures"), 2);
  EXPECT_EQ(run("pictures -o x.png --size 4"), 2);
  EXPECT_EQ(run("pictures -o x.png --only nothing-like-this"), 1);
  EXPECT_NE(err.find("nothing-like-this"), std::string::npos);
}

}  // namespace
