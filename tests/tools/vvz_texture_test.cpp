// Tests of `vvz texture` as its users run it: pictures from disk (in any
// case) and from an archive become PNGs of the renderer's texels.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pictures/tga_writer.h"
#include "support/tool_test.h"

namespace {

// Converts small pictures with the texture command and compares the PNG, or the size printed by
// --json, with the texels that went in. Most inputs are TGA files made by picture and the
// project's writer, so the expected result is known exactly; damaged and unsupported ones are made
// by editing the written bytes. Sources are either files in the temporary folder or members of an
// archive named with --pak. The failure tests also fix the order of the messages: the format's
// loader reports first, then the texture layer, then, for a refused kind or size, a line on what
// is supported.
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
  // The mask clears the low three bits of each channel, so a picture with five bits per channel
  // can hold the colours without loss and one expected list serves every depth. For i = 1 the sum
  // is 0x171828, which becomes 0x101828.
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
        // The same texels are expected for all twelve combinations, so neither run-length packing
        // nor the row order in the file may show in the PNG.
        EXPECT_EQ(readPng("small.png", &w, &h), p.texels);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
      }
    }
  }
  // Building a std::string from a null pointer is undefined, so an unset variable is replaced by
  // empty text.
  std::string jpeg =
      std::string(std::getenv("VVZ_TEST_DATA") ? std::getenv("VVZ_TEST_DATA") : "") + "/pictures/jpg_progressive.jpg";
  ASSERT_EQ(run("texture '" + jpeg + "' --json"), 0) << err;
  nlohmann::json size = nlohmann::json::parse(out);
  EXPECT_EQ(size, (nlohmann::json{{"width", 64}, {"height", 32}, {"depth", 24}}));
}

TEST_F(VvzTextureTest, ReadsFromAnArchive) {
  vvz::writeFileBytes(tempPath("g1.tga"), vvz::pictures::writeTga(picture(16, true, false)));
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak g1.tga --as 'x:\\maps\\g1.tga'"), 0) << err;
  // With the disk file gone, only the archive can supply the picture.
  std::filesystem::remove(tempPath("g1.tga"));
  ASSERT_EQ(run("texture 'X:\\MAPS\\G1.TGA' --pak t.pak --variant 1 -o g1.png --json"), 0) << err;
  EXPECT_EQ(nlohmann::json::parse(out)["depth"], 16);
  int w = 0, h = 0;
  EXPECT_EQ(readPng("g1.png", &w, &h), picture(16, true, false).texels);
}

TEST_F(VvzTextureTest, DamagedPicturesAndBadUsage) {
  std::vector<unsigned char> file = vvz::pictures::writeTga(picture(24, true, false));
  // Cutting two bytes off the end leaves the pixel data incomplete while the header still promises
  // all 15 texels.
  file.resize(file.size() - 2);
  vvz::writeFileBytes(tempPath("CUT.TGA"), file);
  EXPECT_EQ(run("texture CUT.TGA -o cut.png"), 1);
  EXPECT_EQ(err,
            "TGA_Load: Unexpected end of .tga-file.\n  ( CUT.TGA )\n"
            "TXT_LoadTexture: Error loading picture.\n  ( CUT.TGA )\n");
  EXPECT_FALSE(std::filesystem::exists(tempPath("cut.png")));

  // These bytes are a JPEG start marker and a start-of-frame marker whose two-byte length breaks
  // off after its first byte.
  vvz::writeFileBytes(tempPath("BAD.JPG"), {0xFF, 0xD8, 0xFF, 0xC0, 0x00});
  EXPECT_EQ(run("texture BAD.JPG -o bad.png"), 1);
  EXPECT_NE(err.find("JPEG_"), std::string::npos) << err;
  EXPECT_NE(err.find("JPG_Load: Error decoding jpeg.\n  ( BAD.JPG )\n"), std::string::npos) << err;

  // CUT.TGA is damaged as well, but status 2 shows that the missing -o is noticed before the
  // picture is loaded.
  EXPECT_EQ(run("texture CUT.TGA"), 2);
  EXPECT_EQ(run("texture CUT.TGA --variant 2 -o cut.png"), 2);
  EXPECT_EQ(run("texture --help"), 0);
  EXPECT_NE(out.find("required unless --json"), std::string::npos) << out;
}

// Of two disk files whose names differ only in case, the one named is read;
// a name that does not exist as written still finds the other.
TEST_F(VvzTextureTest, ReadsTheDiskFileUnderExactlyItsName) {
  vvz::pictures::TgaPicture small = picture(24, false, true);
  vvz::pictures::TgaPicture wide = small;
  // The same 15 texels are laid out as 15 x 1 instead of 5 x 3, so the reported width tells which
  // of the two files was read.
  wide.width = 15;
  wide.height = 1;
  vvz::writeFileBytes(tempPath("a.tga"), vvz::pictures::writeTga(small));
  vvz::writeFileBytes(tempPath("A.TGA"), vvz::pictures::writeTga(wide));
  for (auto [name, width] : {std::pair{"a.tga", 5}, {"A.TGA", 15}}) {
    ASSERT_EQ(run(std::string("texture ") + name + " --json"), 0) << err;
    EXPECT_EQ(nlohmann::json::parse(out)["width"], width) << name;
  }
  std::filesystem::remove(tempPath("A.TGA"));
  // A.tga matches neither spelling exactly, and a.tga is the only candidate left, hence width 5.
  ASSERT_EQ(run("texture A.tga --json"), 0) << err;
  EXPECT_EQ(nlohmann::json::parse(out)["width"], 5);
}

// A refused kind or size is followed by one line naming what is supported.
TEST_F(VvzTextureTest, RefusalsSayWhatIsSupported) {
  const std::string supported = "vvz texture: supported are TGA true-colour pictures of 15, 16 or 24 bits";
  vvz::pictures::TgaPicture p = picture(24, false, true);
  std::vector<unsigned char> deep = vvz::pictures::writeTga(p);
  // Byte 16 of a TGA header holds the bits per pixel.
  deep[16] = 32;
  vvz::writeFileBytes(tempPath("DEEP.TGA"), deep);
  EXPECT_EQ(run("texture DEEP.TGA -o deep.png"), 1);
  // rfind with position 0 can match only at the start, so this is a prefix test; the supported
  // line may go on after the quoted part.
  EXPECT_EQ(
      err.rfind("TGA_Load: Picture type not supported.\nTXT_LoadTexture: Error loading picture.\n  ( DEEP.TGA )\n" +
                    supported,
                0),
      0u)
      << err;
  // Three lines of reports and one line of advice make four.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;

  // A header that claims 20000 x 20000 pixels in a file of a few bytes.
  std::vector<unsigned char> huge = vvz::pictures::writeTga(p);
  // Width and height are stored low byte first, in bytes 12 to 13 and 14 to 15: 20000 is 0x4E20,
  // so 0x20 goes first and 0x4E second.
  huge[12] = huge[14] = 20000 & 0xFF;
  huge[13] = huge[15] = 20000 >> 8;
  vvz::writeFileBytes(tempPath("HUGE.TGA"), huge);
  EXPECT_EQ(run("texture HUGE.TGA -o huge.png"), 1);
  EXPECT_EQ(err.rfind("TGA_Load: Picture size not supported.\n  ( HUGE.TGA )\n", 0), 0u) << err;
  EXPECT_NE(err.find(supported), std::string::npos) << err;

  // A damaged file is not a matter of kinds.
  std::vector<unsigned char> cut = vvz::pictures::writeTga(p);
  cut.resize(cut.size() - 2);
  vvz::writeFileBytes(tempPath("CUT.TGA"), cut);
  EXPECT_EQ(run("texture CUT.TGA -o cut.png"), 1);
  EXPECT_EQ(err.find(supported), std::string::npos) << err;
}

}  // namespace
