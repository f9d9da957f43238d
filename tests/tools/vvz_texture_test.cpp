// Tests of `vvz texture` as its users run it: pictures from disk (in any
// case) and from an archive become PNGs of the renderer's texels.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pictures/tga_writer.h"
#include "support/tool_test.h"

namespace {

class VvzTextureTest : public vvz::ToolTest {
 protected:
  std::vector<uint32_t> readPng(const std::string& leaf, int* width, int* height) {
    return vvz::readPngWords(tempPath(leaf), width, height);
  }
};

vvz::pictures::TgaPicture picture(int depth, bool rle, bool topDown) {
  vvz::pictures::TgaPicture p;
  p.width = 5;
  p.height = 3;
  for (int i = 0; i < 15; i++) p.texels.push_back(uint32_t(i * 0x0F1020 + 0x080808) & 0xF8F8F8);
  p.depth = depth;
  p.runLength = rle;
  p.topDown = topDown;
  return p;
}

TEST_F(VvzTextureTest, WritesTheTexelsOfDiskPicturesWhateverTheCase) {
  for (int depth : {15, 16, 24}) {
    for (bool rle : {false, true}) {
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << depth << " " << rle << " " << topDown);
        vvz::pictures::TgaPicture p = picture(depth, rle, topDown);
        vvz::writeFileBytes(tempPath("small.tga"), vvz::pictures::writeTga(p));
        ASSERT_EQ(run("texture small.tga -o small.png"), 0) << err;
        int w = 0, h = 0;
        EXPECT_EQ(readPng("small.png", &w, &h), p.texels);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
      }
    }
  }
  std::string jpeg = std::string(std::getenv("VVZ_TEST_DATA") ? std::getenv("VVZ_TEST_DATA") : "") +
                     "/pictures/jpg_progressive.jpg";
  ASSERT_EQ(run("texture '" + jpeg + "' --json"), 0) << err;
  nlohmann::json size = nlohmann::json::parse(out);
  EXPECT_EQ(size, (nlohmann::json{{"width", 64}, {"height", 32}, {"depth", 24}}));
}

TEST_F(VvzTextureTest, ReadsFromAnArchive) {
  vvz::writeFileBytes(tempPath("g1.tga"), vvz::pictures::writeTga(picture(16, true, false)));
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak g1.tga --as 'x:\\maps\\g1.tga'"), 0) << err;
  std::filesystem::remove(tempPath("g1.tga"));
  ASSERT_EQ(run("texture 'X:\\MAPS\\G1.TGA' --pak t.pak --variant 1 -o g1.png --json"), 0) << err;
  EXPECT_EQ(nlohmann::json::parse(out)["depth"], 16);
  int w = 0, h = 0;
  EXPECT_EQ(readPng("g1.png", &w, &h), picture(16, true, false).texels);
}

TEST_F(VvzTextureTest, DamagedPicturesAndBadUsage) {
  std::vector<unsigned char> file = vvz::pictures::writeTga(picture(24, true, false));
  file.resize(file.size() - 2);
  vvz::writeFileBytes(tempPath("CUT.TGA"), file);
  EXPECT_EQ(run("texture CUT.TGA -o cut.png"), 1);
  EXPECT_EQ(err,
            "TGA_Load: Unexpected end of .tga-file.\n  ( CUT.TGA )\n"
            "TXT_LoadTexture: Error loading picture.\n  ( CUT.TGA )\n");
  EXPECT_FALSE(std::filesystem::exists(tempPath("cut.png")));

  vvz::writeFileBytes(tempPath("BAD.JPG"), {0xFF, 0xD8, 0xFF, 0xC0, 0x00});
  EXPECT_EQ(run("texture BAD.JPG -o bad.png"), 1);
  EXPECT_NE(err.find("JPEG_"), std::string::npos) << err;
  EXPECT_NE(err.find("JPG_Load: Error decoding jpeg.\n  ( BAD.JPG )\n"), std::string::npos) << err;

  EXPECT_EQ(run("texture CUT.TGA"), 2);
  EXPECT_EQ(run("texture --help"), 0);
}

}  // namespace
