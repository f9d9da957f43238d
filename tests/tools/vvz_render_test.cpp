// `vvz render` as content makers run it: the built toolbox on an archive
// written with the project's writers, its PNG, its sizes and its failures.
// With VVZ_RENDER_PNG_DIR set, the pictures are kept there to look at.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/scene_fixture.h"
#include "support/support.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

Picture readPng(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    picture.width = int(image.width);
    picture.height = int(image.height);
  }
  return picture;
}

class VvzRenderTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    vvz = std::filesystem::absolute("../vvz").string();
    if (!std::filesystem::exists(vvz)) GTEST_SKIP() << "no vvz binary beside the tests";
  }
  void TearDown() override {
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
  int run(const std::string& arguments) {
    std::string command = "cd '" + tempDir.string() + "' && '" + vvz + "' " + arguments + " >out 2>err";
    int status = std::system(command.c_str());
    std::ifstream in(tempPath("err"), std::ios::binary);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void keep(const std::string& leaf) {
    if (const char* dir = std::getenv("VVZ_RENDER_PNG_DIR")) {
      std::filesystem::copy_file(tempPath(leaf), std::filesystem::path(dir) / leaf,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::string vvz, err;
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
  EXPECT_EQ(run("render nothing.scn -o x.png"), 2);                      // no moment
  EXPECT_EQ(run("render nothing.scn --frame 0 --time 1 -o x.png"), 2);   // both
  EXPECT_EQ(run("render nothing.scn --frame 0 --size 0x10 -o x.png"), 2);
  EXPECT_FALSE(std::filesystem::exists(tempPath("x.png")));
}

}  // namespace
