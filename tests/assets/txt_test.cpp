// Tests of the texture list: sharing by name and variant, reference counts,
// conversion to texels, resampling, and the failure reports.

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "assets/txt.h"
#include "pictures/tga_writer.h"
#include "support/support.h"

namespace {

using vvz::pictures::TgaPicture;

// Pictures are written under upper-case names into the test's folder, which
// becomes the working folder: the list upper-cases every name it loads.
class TxtTest : public vvz::EngineTest {
 protected:
  // The list and TXT_ScaleFactor are shared by the whole process, so a test starts from an empty
  // list and factor 1 whatever ran before it. Moving into tempDir lets tests pass bare names,
  // which then appear unchanged in the expected reports.
  void SetUp() override {
    vvz::EngineTest::SetUp();
    previous = std::filesystem::current_path();
    std::filesystem::current_path(tempDir);
    TXT_FreeAll();
    TXT_ScaleFactor = 1.0f;
  }
  // Undoes SetUp in reverse: the former working folder is restored before the base class tears
  // down.
  void TearDown() override {
    TXT_FreeAll();
    TXT_ScaleFactor = 1.0f;
    std::filesystem::current_path(previous);
    vvz::EngineTest::TearDown();
  }
  void writePicture(const std::string& name, const TgaPicture& p) {
    vvz::writeFileBytes(name, vvz::pictures::writeTga(p));
  }
  // Builds the 18-byte header by hand so that exact 16-bit words, top bit included, reach the
  // loader. It describes an uncompressed, top-down picture one row high. Just the low byte of the
  // width is set, so words may hold at most 255 entries. Words are stored low byte first: 0x801F
  // becomes 1F 80.
  void writeRaw16(const std::string& name, const std::vector<uint16_t>& words) {
    std::vector<unsigned char> f(18, 0);
    f[2] = 2;
    f[12] = uint8_t(words.size());
    f[14] = 1;
    f[16] = 16;
    f[17] = 0x20;
    for (uint16_t w : words) {
      f.push_back(uint8_t(w));
      f.push_back(uint8_t(w >> 8));
    }
    vvz::writeFileBytes(name, f);
  }
  // Counts by following the next links, so forced records with refCount -1 are counted like shared
  // ones.
  static int listLength() {
    int n = 0;
    for (TXT_Data* t = TXT_First(); t != nullptr; t = t->next) n++;
    return n;
  }
  std::filesystem::path previous;
};

// A texel's value is its own index, row * width + column, so a resampled picture shows which
// source texels were taken. In a 4 x 4 picture, 8 is row 2, column 0.
TgaPicture numbered(int width, int height) {
  TgaPicture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; i++) p.texels.push_back(uint32_t(i));
  return p;
}

TEST_F(TxtTest, SharesByNameWhateverTheCaseAndByVariant) {
  writePicture("MAP.TGA", numbered(2, 2));
  TXT_Data* a = TXT_LoadTexture("map.tga", 0);
  ASSERT_NE(a, nullptr) << messages();
  EXPECT_STREQ(a->name, "MAP.TGA");
  EXPECT_EQ(a->refCount, 1);
  TXT_Data* b = TXT_LoadTexture("MAP.TGA", 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->refCount, 2);
  // The variant is part of the key: the same file under variant 1 gets its own record and its own
  // count.
  TXT_Data* c = TXT_LoadTexture("Map.Tga", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->variant, 1);
  EXPECT_EQ(c->refCount, 1);
  EXPECT_EQ(listLength(), 2);
  // The new record went behind the first one, so the head of the list has not moved.
  EXPECT_EQ(TXT_First(), a);

  // Textures are given back by pixel pointer, not by record. The first call takes the count from 2
  // to 1 and the second removes the record, after which a must not be read.
  TXT_FreeTexture(a->pixels);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(listLength(), 2);
  TXT_FreeTexture(a->pixels);
  EXPECT_EQ(listLength(), 1);
  EXPECT_EQ(TXT_First(), c);
  // An address that belongs to no record, and a null pointer, are both ignored without a report.
  uint32_t stray = 0;
  TXT_FreeTexture(&stray);
  TXT_FreeTexture(nullptr);
  EXPECT_EQ(listLength(), 1);
  EXPECT_EQ(messages(), "");
}

// Five bits per channel move to the top of a byte and the low three bits stay zero, so white gives
// F8F8F8, not FFFFFF. The top bit of a word is dropped: 0x801F gives plain blue, 0x0000F8. 0x0421
// has a 1 in each channel, and 1 << 3 is 8.
TEST_F(TxtTest, ConvertsSixteenBitWordsByTheFiveFiveFiveRule) {
  writeRaw16("WORDS.TGA", {0x7FFF, 0x801F, 0x03E0, 0x7C00, 0x0421});
  TXT_Data* t = TXT_LoadTexture("words.tga", 0);
  ASSERT_NE(t, nullptr) << messages();
  EXPECT_EQ(t->depth, 16);
  std::vector<uint32_t> texels(t->pixels, t->pixels + 5);
  EXPECT_EQ(texels, (std::vector<uint32_t>{0xF8F8F8, 0x0000F8, 0x00F800, 0xF80000, 0x080808}));
}

TEST_F(TxtTest, ConvertsTwentyFourBitPixelsToTexelBytes) {
  TgaPicture p;
  p.width = 1;
  p.height = 1;
  p.texels = {0x302010};  // stored as bytes 16, 32, 48
  writePicture("ONE.TGA", p);
  TXT_Data* t = TXT_LoadTexture("one.tga", 0);
  ASSERT_NE(t, nullptr) << messages();
  // The copy looks at the texel in memory order: blue, green, red, then a zero byte. This equals
  // the value 0x302010 on a little-endian machine.
  unsigned char bytes[4];
  std::memcpy(bytes, t->pixels, 4);
  EXPECT_EQ(bytes[0], 16);
  EXPECT_EQ(bytes[1], 32);
  EXPECT_EQ(bytes[2], 48);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(t->depth, 24);
}

TEST_F(TxtTest, UnsupportedEndingsAreReportedWithTheUpperCasedName) {
  for (const char* name : {"pic.png", "pic.jpeg", "a.jp", "tga", "", "pic.tga.bak"}) {
    clearMessages();
    EXPECT_EQ(TXT_LoadTexture(name, 0), nullptr);
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(messages(), "TXT_LoadTexture: Picture type not supported.\n  ( " + upper + " )\n");
  }
  EXPECT_EQ(listLength(), 0);
}

// Three bytes are less than a TGA header. The decoder reports first and the calling function adds
// its own line, so the order of the two messages matters.
TEST_F(TxtTest, AFailedDecodeLeavesNoRecord) {
  vvz::writeFileBytes("BAD.TGA", {1, 2, 3});
  EXPECT_EQ(TXT_LoadTexture("bad.tga", 0), nullptr);
  EXPECT_EQ(messages(),
            "TGA_Load: Unexpected end of .tga-file.\n  ( BAD.TGA )\n"
            "TXT_LoadTexture: Error loading picture.\n  ( BAD.TGA )\n");
  EXPECT_EQ(listLength(), 0);
  clearMessages();
  EXPECT_EQ(TXT_ForceLoad("BAD.TGA", nullptr, nullptr), nullptr);
  EXPECT_EQ(messages(),
            "TGA_Load: Unexpected end of .tga-file.\n  ( BAD.TGA )\n"
            "TXT_ForceLoad: Error loading picture.\n  ( BAD.TGA )\n");
  EXPECT_EQ(listLength(), 0);
}

TEST_F(TxtTest, ForcedLoadsAreNeverShared) {
  writePicture("MAP.TGA", numbered(3, 2));
  int32_t w = 0, h = 0;
  uint32_t* forced = TXT_ForceLoad("MAP.TGA", &w, &h);
  ASSERT_NE(forced, nullptr) << messages();
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // A count of -1 marks a forced record. The shared load below has the same name and variant 0,
  // yet must pass over this record and make its own.
  EXPECT_EQ(TXT_First()->refCount, -1);
  EXPECT_EQ(TXT_First()->variant, 0);

  TXT_Data* shared = TXT_LoadTexture("map.tga", 0);
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(shared->pixels, forced);
  EXPECT_EQ(shared->refCount, 1);
  EXPECT_EQ(TXT_First()->refCount, -1);
  // One call removes a forced record; there is no count to bring down.
  TXT_FreeTexture(forced);
  EXPECT_EQ(listLength(), 1);
  EXPECT_EQ(TXT_First(), shared);

  // No upper-casing: only capital endings are known.
  writePicture("low.tga", numbered(1, 1));
  EXPECT_EQ(TXT_ForceLoad("low.tga", &w, &h), nullptr);
  EXPECT_EQ(messages(), "TXT_ForceLoad: Picture type not supported.\n  ( low.tga )\n");
}

TEST_F(TxtTest, ScaleTakesNearestTexels) {
  std::vector<uint32_t> four(16);
  for (int i = 0; i < 16; i++) four[i] = uint32_t(i);
  // Width and height go in as the source size and come back as the new size, so they are set again
  // before the next call.
  int32_t w = 4, h = 4;
  uint32_t* half = TXT_Scale(four.data(), 0.5f, &w, &h);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Half size means a step of 2: columns 0 and 2 of rows 0 and 2, hence 0, 2, 8 and 10.
  EXPECT_EQ(std::vector<uint32_t>(half, half + 4), (std::vector<uint32_t>{0, 2, 8, 10}));
  std::free(half);

  std::vector<uint32_t> ten(100, 7);
  w = 10, h = 10;
  uint32_t* small = TXT_Scale(ten.data(), 0.4f, &w, &h);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  std::free(small);
}

TEST_F(TxtTest, EnlargingStaysInsideTheSource) {
  // 4 -> 10: the last sample lands at 4.1 and is held on column 3.
  std::vector<uint32_t> four(16);
  for (int i = 0; i < 16; i++) four[i] = uint32_t(i);
  int32_t w = 4, h = 4;
  uint32_t* big = TXT_Scale(four.data(), 2.5f, &w, &h);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(w, 10);
  ASSERT_EQ(h, 10);
  std::vector<uint32_t> row(big, big + 10);
  // The row follows x * 0.4 + 0.5 cut to a whole column: 0.5, 0.9, 1.3, 1.7, 2.1, 2.5, 2.9, 3.3,
  // 3.7, and 4.1 held at 3.
  EXPECT_EQ(row, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 2, 3, 3, 3}));
  // The last texel is held on row 3 as well as column 3: 3 * 4 + 3 = 15.
  EXPECT_EQ(big[99], 15u);
  std::free(big);
}

TEST_F(TxtTest, ScalingToNothingFails) {
  std::vector<uint32_t> four(16);
  // 4 * 0.1 is 0.4, which leaves no whole texel. NaN fails every ordered comparison, so it needs a
  // check that does not let it through. 1e6 fails at the other end, with four million texels a
  // side.
  for (float factor : {0.1f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e6f}) {
    clearMessages();
    int32_t w = 4, h = 4;
    EXPECT_EQ(TXT_Scale(four.data(), factor, &w, &h), nullptr) << factor;
    // A refused call leaves the caller's width as it was.
    EXPECT_EQ(w, 4);
    EXPECT_EQ(messages(), "TXT_Scale: Picture size not supported.\n");
  }
}

TEST_F(TxtTest, TheScaleFactorResamplesEveryLoad) {
  writePicture("MAP.TGA", numbered(4, 4));
  TXT_ScaleFactor = 0.5f;
  TXT_Data* t = TXT_LoadTexture("map.tga", 0);
  ASSERT_NE(t, nullptr) << messages();
  EXPECT_EQ(t->width, 2);
  EXPECT_EQ(t->height, 2);
  EXPECT_EQ(std::vector<uint32_t>(t->pixels, t->pixels + 4), (std::vector<uint32_t>{0, 2, 8, 10}));

  // Variant 1 is not in the list yet, so the file is loaded again and meets the new factor. The
  // reports run from the innermost function outwards.
  TXT_ScaleFactor = 0.1f;
  EXPECT_EQ(TXT_LoadTexture("map.tga", 1), nullptr);
  EXPECT_EQ(messages(),
            "TXT_Scale: Picture size not supported.\n"
            "TXT_Load: Error scaling picture.\n  ( MAP.TGA )\n"
            "TXT_LoadTexture: Error loading picture.\n  ( MAP.TGA )\n");
  EXPECT_EQ(listLength(), 1);

  // Another unused variant again forces a fresh load; the half-size record of variant 0 keeps its
  // texels.
  TXT_ScaleFactor = 1.0f;
  TXT_Data* plain = TXT_LoadTexture("map.tga", 2);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->width, 4);
}

// 1020 letters and the four of the ending make 1024 characters without the terminator. The length
// is refused before any file is looked for, and the report leaves the name out.
TEST_F(TxtTest, NamesOf1024CharactersAreRefused) {
  std::string name(1020, 'A');
  name += ".TGA";
  EXPECT_EQ(TXT_LoadTexture(name.c_str(), 0), nullptr);
  EXPECT_EQ(messages(), "TXT_LoadTexture: Filename too long.\n");
  clearMessages();
  EXPECT_EQ(TXT_ForceLoad(name.c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(messages(), "TXT_ForceLoad: Filename too long.\n");
  EXPECT_EQ(listLength(), 0);
}

}  // namespace
