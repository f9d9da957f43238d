// Tests of the TGA decoder: row order, run-length packets, every supported
// kind against our writer, refusals, and damaged or truncated files.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/tga.h"
#include "pictures/tga_writer.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vvz::pictures::TgaPicture;

struct Decoded {
  bool ok = false;
  int32_t width = 0, height = 0, depth = 0;
  Bytes pixels;
};

Decoded decode(const Bytes& file) {
  Decoded d;
  unsigned char* px = TGA_Decode(file.data(), file.size(), "PIC.TGA", &d.width, &d.height, &d.depth);
  if (px == nullptr) return d;
  d.ok = true;
  d.pixels.assign(px, px + size_t(d.width) * d.height * ((d.depth + 1) / 8));
  std::free(px);
  return d;
}

Bytes header(int type, int depth, int width, int height, int descriptor = 0x20) {
  Bytes h(18, 0);
  h[2] = uint8_t(type);
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = uint8_t(depth);
  h[17] = uint8_t(descriptor);
  return h;
}

// The block a decoder should give for texels (top row first) at a depth.
Bytes expectedBlock(const std::vector<uint32_t>& texels, int depth, bool attributeBit) {
  Bytes out;
  for (uint32_t t : texels) {
    if (depth == 24) {
      out.push_back(uint8_t(t));
      out.push_back(uint8_t(t >> 8));
      out.push_back(uint8_t(t >> 16));
    } else {
      uint16_t w = vvz::pictures::tgaWord(t, attributeBit);
      out.push_back(uint8_t(w));
      out.push_back(uint8_t(w >> 8));
    }
  }
  return out;
}

std::vector<uint32_t> pattern(int width, int height) {
  std::vector<uint32_t> t;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Runs of equal texels on the left, distinct ones on the right.
      t.push_back(x < width / 2 ? 0x102030u * uint32_t(y + 1) : uint32_t(x * 0x0B0000 + y * 0x0D00 + 0x37));
    }
  }
  return t;
}

class TgaTest : public vvz::EngineTest {};

TEST_F(TgaTest, BottomUpRowsComeOutLastStoredFirst) {
  Bytes f = header(2, 24, 2, 2, 0x00);
  Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  f.insert(f.end(), stored.begin(), stored.end());
  Decoded d = decode(f);
  ASSERT_TRUE(d.ok) << messages();
  EXPECT_EQ(d.pixels, (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(d.depth, 24);
}

TEST_F(TgaTest, TopDownRowsComeOutInStoredOrder) {
  Bytes f = header(2, 24, 2, 2, 0x20);
  Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  f.insert(f.end(), stored.begin(), stored.end());
  Decoded d = decode(f);
  ASSERT_TRUE(d.ok) << messages();
  EXPECT_EQ(d.pixels, stored);
}

TEST_F(TgaTest, RunLengthPacketPastThePictureIsCut) {
  // 3 pixels; one raw packet of 1, then a repeat packet of 128.
  Bytes f = header(10, 16, 3, 1);
  Bytes packets = {0x00, 0x34, 0x12, 0xFF, 0x78, 0x56};
  f.insert(f.end(), packets.begin(), packets.end());
  Decoded d = decode(f);
  ASSERT_TRUE(d.ok) << messages();
  EXPECT_EQ(d.pixels, (Bytes{0x34, 0x12, 0x78, 0x56, 0x78, 0x56}));
  // A raw packet longer than the rest of the picture needs only the pixels
  // that fit.
  Bytes g = header(10, 24, 2, 1);
  Bytes raw = {0x7F, 1, 2, 3, 4, 5, 6};
  g.insert(g.end(), raw.begin(), raw.end());
  Decoded e = decode(g);
  ASSERT_TRUE(e.ok) << messages();
  EXPECT_EQ(e.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(TgaTest, EverySupportedKindDecodesToWhatWasWritten) {
  for (int depth : {15, 16, 24}) {
    for (bool rle : {false, true}) {
      for (bool topDown : {false, true}) {
        TgaPicture p;
        p.width = 7;
        p.height = 5;
        p.texels = pattern(p.width, p.height);
        p.depth = depth;
        p.runLength = rle;
        p.topDown = topDown;
        p.attributeBit = depth == 16;
        p.idLength = 3;
        p.colourMapLength = 2;
        SCOPED_TRACE(testing::Message() << depth << " bits, rle " << rle << ", top-down " << topDown);
        Decoded d = decode(vvz::pictures::writeTga(p));
        ASSERT_TRUE(d.ok) << messages();
        EXPECT_EQ(d.width, 7);
        EXPECT_EQ(d.height, 5);
        EXPECT_EQ(d.depth, depth);
        EXPECT_EQ(d.pixels, expectedBlock(p.texels, depth, p.attributeBit));
      }
    }
  }
}

TEST_F(TgaTest, UnsupportedKindsAreRefused) {
  struct Case {
    int type, depth;
    const char* report;
  } cases[] = {
      {2, 32, "TGA_Load: Picture type not supported.\n"},
      {2, 8, "TGA_Load: Picture type not supported.\n"},
      {1, 16, "TGA_Load: TGA-type not supported.\n  ( PIC.TGA )\n"},
      {3, 24, "TGA_Load: TGA-type not supported.\n  ( PIC.TGA )\n"},
      {9, 24, "TGA_Load: TGA-type not supported.\n  ( PIC.TGA )\n"},
  };
  for (const Case& c : cases) {
    clearMessages();
    Bytes f = header(c.type, c.depth, 1, 1);
    f.resize(f.size() + 4, 0);
    EXPECT_FALSE(decode(f).ok);
    EXPECT_EQ(messages(), c.report) << c.type << " " << c.depth;
  }
}

// Above 4096 x 4096 pixels in all, a picture is refused before its block is
// allocated, however few bytes the file has.
TEST_F(TgaTest, SidesOfZeroOrAbove32767AndMoreThan16MPixelsAreRefused) {
  for (auto [w, h] :
       {std::pair{0, 1}, {1, 0}, {32768, 1}, {1, 65535}, {4097, 4096}, {4096, 4097}, {20000, 20000}, {32767, 32767}}) {
    clearMessages();
    EXPECT_FALSE(decode(header(10, 24, w, h)).ok);
    EXPECT_EQ(messages(), "TGA_Load: Picture size not supported.\n  ( PIC.TGA )\n");
  }
}

TEST_F(TgaTest, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
  const std::string truncated = "TGA_Load: Unexpected end of .tga-file.\n  ( PIC.TGA )\n";
  TgaPicture p;
  p.width = 9;
  p.height = 4;
  p.texels = pattern(p.width, p.height);
  for (bool rle : {false, true}) {
    p.runLength = rle;
    Bytes full = vvz::pictures::writeTga(p);
    // Every cut of a valid file, down to nothing: a copy of exactly that
    // length, so that the sanitizer sees any read past it.
    for (size_t n = 0; n < full.size(); n++) {
      clearMessages();
      Bytes cut(full.begin(), full.begin() + n);
      EXPECT_FALSE(decode(cut).ok) << n;
      EXPECT_EQ(messages(), truncated) << n;
    }
  }
  // The colour-map size multiplies by the map type byte as it stands: a
  // large type byte moves the pixel data far past the end.
  Bytes f = header(2, 24, 1, 1);
  f[1] = 200;
  f[5] = 0xFF;
  f[6] = 0xFF;
  f[7] = 32;
  f.resize(f.size() + 3, 0);
  clearMessages();
  EXPECT_FALSE(decode(f).ok);
  EXPECT_EQ(messages(), truncated);
  // A run-length header that claims a huge picture is refused before the
  // block is allocated.
  Bytes big = header(10, 24, 4096, 4096);
  big.resize(big.size() + 64, 0xFF);
  clearMessages();
  EXPECT_FALSE(decode(big).ok);
  EXPECT_EQ(messages(), truncated);
}

TEST_F(TgaTest, LoadsThroughTheArchiveModuleAndReportsAMissingFile) {
  TgaPicture p;
  p.width = 3;
  p.height = 2;
  p.texels = pattern(3, 2);
  std::string path = tempPath("SMALL.TGA");
  vvz::writeFileBytes(path, vvz::pictures::writeTga(p));
  int32_t w = 0, h = 0, depth = 0;
  unsigned char* px = TGA_Load(path.c_str(), &w, &h, &depth);
  ASSERT_NE(px, nullptr) << messages();
  EXPECT_EQ(Bytes(px, px + 18), expectedBlock(p.texels, 24, false));
  std::free(px);

  std::string missing = tempPath("NONE.TGA");
  EXPECT_EQ(TGA_Load(missing.c_str(), &w, &h, &depth), nullptr);
  std::string text = messages();
  std::string own = "TGA_Load: Error reading .tga-file.\n  ( " + missing + " )\n";
  ASSERT_GE(text.size(), own.size());
  EXPECT_EQ(text.substr(text.size() - own.size()), own);
  EXPECT_EQ(text.rfind("PAK_ReadFile: File not found\n", 0), 0u) << text;
}

}  // namespace
