// Tests of the JPEG decoder: pictures from other encoders against their
// sources, colour spaces, the fatal error path and damaged files.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/jpg.h"
#include "assets/picture_data.h"
#include "assets/picture_limits.h"
#include "assets/tga.h"
#include "engine/messages.h"
#include "pictures/jpg_writer.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vvz::pictures::JpegPicture;

// On failure ok stays false and pixels stays empty, so a test must check ok before it reads
// pixels.
struct Decoded {
  bool ok = false;
  int32_t width = 0, height = 0, depth = 0;
  Bytes pixels;
};

// Copies the decoder's malloc'ed block into a vector and frees it at once, so the tests own
// nothing. A null result is the sole sign of failure; the reason is then found in messages() or on
// standard error.
Decoded decode(const Bytes& file, const char* name = "PIC.JPG") {
  Decoded d;
  unsigned char* px = JPG_Decode(file.data(), file.size(), name, &d.width, &d.height, &d.depth);
  if (px == nullptr) return d;
  d.ok = true;
  // Each pixel takes three bytes, even for a grey picture. The cast to size_t comes first so that
  // the product is not worked out in 32 bits; 64 x 32 gives 6144 bytes.
  d.pixels.assign(px, px + size_t(d.width) * d.height * 3);
  std::free(px);
  return d;
}

// Fatal library errors come back as failed loads; their messages are
// gathered from standard error.
class JpgTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    vvz::EngineTest::SetUp();
    // The handler is global to the process. With the returning handler a fatal error becomes a
    // null result, and the old one is kept so that TearDown can put it back.
    previous = JPG_SetFatalHandler(JPG_ReturnOnFatal);
  }
  void TearDown() override {
    JPG_SetFatalHandler(previous);
    // One test lowers the limit to 255 pixels; without this reset, later tests in the same process
    // would have their pictures refused.
    JPG_SetPixelLimit(kPictureMaxPixels);
    vvz::EngineTest::TearDown();
  }
  JPG_FatalHandler previous = nullptr;
};

// Builds a picture of one colour by repeating value once per pixel. The value must hold exactly as
// many samples as components says: 16 x 8 with four components makes 512 samples.
JpegPicture flat(int width, int height, int components, std::vector<uint8_t> value) {
  JpegPicture p;
  p.width = width;
  p.height = height;
  p.components = components;
  for (int i = 0; i < width * height; i++) p.samples.insert(p.samples.end(), value.begin(), value.end());
  return p;
}

// Largest difference between a decoded B, G, R block and R, G, B (or grey)
// source samples, over the pixels that keep margin pixels away from every
// 16-pixel block edge (where upsampled chroma blends neighbours).
int worstDifference(const Decoded& d, const vvz::test::Netpbm& source, int margin) {
  int worst = 0;
  for (int y = 0; y < d.height; y++) {
    for (int x = 0; x < d.width; x++) {
      // With a margin of 3, columns and rows 3 to 12 of each 16-pixel block are compared, 100 of
      // its 256 pixels. A margin of 0 skips nothing.
      if (x % 16 < margin || x % 16 >= 16 - margin || y % 16 < margin || y % 16 >= 16 - margin) continue;
      for (int c = 0; c < 3; c++) {
        // A grey source has one sample per pixel, which all three decoded channels must match.
        int want = source.channels == 1 ? source.samples[size_t(y) * d.width + x]
                                        : source.samples[(size_t(y) * d.width + x) * 3 + c];
        // Channel c of the source sits at 2 - c in the decoded pixel, so red (0) is compared with
        // the third byte.
        int got = d.pixels[(size_t(y) * d.width + x) * 3 + (2 - c)];
        worst = std::max(worst, std::abs(want - got));
      }
    }
  }
  return worst;
}

TEST_F(JpgTest, PicturesFromOtherEncodersDecodeToTheirSources) {
  struct Case {
    const char* file;
    const char* source;
    int margin;
    int tolerance;
  } cases[] = {
      {"jpg_baseline.jpg", "blocks.ppm", 0, 3},
      {"jpg_progressive.jpg", "blocks.ppm", 0, 3},
      {"jpg_grey.jpg", "blocks.pgm", 0, 2},
      {"jpg_im420.jpg", "blocks.ppm", 3, 8},
  };
  // Margin and tolerance belong to the encoder's settings: the cases with margin 0 compare every
  // pixel closely, while jpg_im420.jpg leaves out block edges and allows a difference of 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vvz::test::Netpbm source = vvz::test::readNetpbm(vvz::test::pictureFixture(c.source));
    Decoded d = decode(vvz::readFileBytes(vvz::test::pictureFixture(c.file)));
    ASSERT_TRUE(d.ok) << messages();
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.depth, 24);
    EXPECT_LE(worstDifference(d, source, c.margin), c.tolerance);
  }
}

TEST_F(JpgTest, RedComesOutInBlueGreenRedOrder) {
  Decoded d = decode(vvz::pictures::writeJpeg(flat(16, 16, 3, {255, 0, 0})));
  ASSERT_TRUE(d.ok) << messages();
  for (size_t i = 0; i < d.pixels.size(); i += 3) {
    // JPEG is lossy, so pure red may come back up to 2 off in each channel. Swapped channels would
    // miss by about 255 and still be caught.
    ASSERT_LE(d.pixels[i], 2);
    ASSERT_LE(d.pixels[i + 1], 2);
    ASSERT_GE(d.pixels[i + 2], 253);
  }
}

TEST_F(JpgTest, GreyscaleGivesThreeEqualChannels) {
  JpegPicture p;
  p.width = 24;
  p.height = 8;
  p.components = 1;
  // The ramp runs from 0 to 191, which fits a byte without wrapping, so the equality of the
  // channels is checked over many grey levels.
  for (int i = 0; i < 24 * 8; i++) p.samples.push_back(uint8_t(i));
  Decoded d = decode(vvz::pictures::writeJpeg(p));
  ASSERT_TRUE(d.ok) << messages();
  for (size_t i = 0; i < d.pixels.size(); i += 3) {
    ASSERT_EQ(d.pixels[i], d.pixels[i + 1]);
    ASSERT_EQ(d.pixels[i], d.pixels[i + 2]);
  }
}

TEST_F(JpgTest, CmykEndsInTheFatalErrorWithoutOverrunningTheBlock) {
  Bytes cmyk = vvz::pictures::writeJpeg(flat(16, 8, 4, {10, 20, 30, 40}));
  // Standard error is captured around the decode alone, because the library's own text goes there
  // while the loader's report goes to messages().
  testing::internal::CaptureStderr();
  Decoded d = decode(cmyk);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(d.ok);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(printed.rfind("JPEG_", 0), 0u) << printed;
  EXPECT_EQ(messages(), "JPG_Load: Error decoding jpeg.\n  ( PIC.JPG )\n");
}

TEST_F(JpgTest, ByDefaultAFatalErrorEndsTheProgramWithStatus255) {
  // Undoes what SetUp installed, since this test is about the handler that exits. TearDown still
  // restores the previous one.
  JPG_SetFatalHandler(JPG_ExitOnFatal);
  Bytes notJpeg = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  // The death test runs the decode in a child process, so the exit does not end the test run. The
  // two bytes named in the report are 'G' (0x47) and 'I' (0x49).
  EXPECT_EXIT(decode(notJpeg), testing::ExitedWithCode(255), "JPEG_Not a JPEG file: starts with 0x47 0x49");
  EXPECT_EXIT(decode(Bytes{}), testing::ExitedWithCode(255), "JPEG_Empty input file");
}

TEST_F(JpgTest, EveryCutOfAFileFailsCleanly) {
  Bytes full = vvz::readFileBytes(vvz::test::pictureFixture("jpg_progressive.jpg"));
  ASSERT_FALSE(full.empty());
  testing::internal::CaptureStderr();
  int decoded = 0;
  // Runs from the empty file up to one byte short of the whole; the complete file is left out
  // because it would decode.
  for (size_t n = 0; n < full.size(); n++) {
    clearMessages();
    Bytes cut(full.begin(), full.begin() + long(n));
    Decoded d = decode(cut);
    if (d.ok) {
      decoded++;
    } else {
      EXPECT_EQ(messages(), "JPG_Load: Error decoding jpeg.\n  ( PIC.JPG )\n") << n;
    }
  }
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoded, 0);
  // A file that stops part-way is called truncated; only the cut to nothing
  // is an empty one.
  EXPECT_NE(printed.find("JPEG_truncated JPEG: the file ends before the picture does\n"), std::string::npos);
  // The first and the last occurrence being at the same place means that there is no second one.
  EXPECT_EQ(printed.find("Empty input file"), printed.rfind("Empty input file")) << printed.substr(0, 400);
}

// A header that claims more than 4096 x 4096 pixels is refused before the
// block is allocated, however few bytes follow it.
TEST_F(JpgTest, SidesOfZeroOrAbove32767AndMoreThan16MPixelsAreRefused) {
  Bytes file = vvz::pictures::writeJpeg(flat(16, 16, 3, {1, 2, 3}));
  // The frame header: FF C0, length, precision, height, width.
  size_t sof = 0;
  // Finds the frame header by its marker instead of a fixed offset, so the test does not depend on
  // which segments the writer puts before it.
  for (size_t i = 0; i + 1 < file.size(); i++) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  // A JPEG starts with FF D8, so the marker cannot be at 0 and 0 can stand for not found.
  ASSERT_NE(sof, 0u);
  // 32768 is one above the longest side. 4097 x 4096 is 16781312 pixels, 4096 above the limit of
  // 16777216, and 32767 x 32767 passes on its sides but not on its area.
  for (auto [w, h] : {std::pair{32768, 16}, {16, 40000}, {0, 16}, {4097, 4096}, {20000, 20000}, {32767, 32767}}) {
    Bytes patched = file;
    // JPEG stores the high byte first: height at 5 and 6, width at 7 and 8 after the marker. A
    // height of 40000 becomes 9C 40.
    patched[sof + 5] = uint8_t(h >> 8);
    patched[sof + 6] = uint8_t(h);
    patched[sof + 7] = uint8_t(w >> 8);
    patched[sof + 8] = uint8_t(w);
    clearMessages();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decode(patched).ok);
    testing::internal::GetCapturedStderr();
    std::string text = messages();
    // A zero side is refused by the library itself, which is fatal.
    EXPECT_TRUE(text == "JPG_Load: Picture size not supported.\n  ( PIC.JPG )\n" ||
                (w == 0 && text == "JPG_Load: Error decoding jpeg.\n  ( PIC.JPG )\n"))
        << w << "x" << h << ": " << text;
  }
  // The unpatched picture has 16 x 16 = 256 pixels, one more than this limit, so its refusal shows
  // that the limit can be set.
  JPG_SetPixelLimit(255);
  clearMessages();
  EXPECT_FALSE(decode(file).ok);
  EXPECT_EQ(messages(), "JPG_Load: Picture size not supported.\n  ( PIC.JPG )\n");
}

TEST_F(JpgTest, LoadsThroughTheArchiveModuleAndReportsAMissingFile) {
  std::string path = tempPath("B.JPG");
  vvz::writeFileBytes(path, vvz::readFileBytes(vvz::test::pictureFixture("jpg_baseline.jpg")));
  int32_t w = 0, h = 0, depth = 0;
  unsigned char* px = JPG_Load(path.c_str(), &w, &h, &depth);
  ASSERT_NE(px, nullptr) << messages();
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(depth, 24);
  std::free(px);

  std::string missing = tempPath("NONE.JPG");
  EXPECT_EQ(JPG_Load(missing.c_str(), &w, &h, &depth), nullptr);
  std::string detail = "  ( " + missing + " )\n";
  std::string own =
      "JPEG_mem_src: Error loading jpeg.\n" + detail + "JPG_Load: Error initializing jpeg-source.\n" + detail;
  std::string text = messages();
  // If the text were shorter, the subtraction below would wrap round and substr would throw
  // instead of the test failing with the text shown.
  ASSERT_GE(text.size(), own.size()) << text;
  // The archive module reports first, in words that may go on after its first line, so the tail
  // and the head of the text are compared separately.
  EXPECT_EQ(text.substr(text.size() - own.size()), own);
  EXPECT_EQ(text.rfind("PAK_ReadFile: File not found\n", 0), 0u) << text;
}

// TGA pictures written by other software: exactly the source's pixels.
TEST(TgaInterchange, PicturesFromOtherEncodersDecodeExactly) {
  // This test has no fixture, so it sets up the message buffer itself before the decoder can
  // report into it.
  ASSERT_EQ(InitMessages(), 1);
  vvz::test::Netpbm source = vvz::test::readNetpbm(vvz::test::pictureFixture("source.ppm"));
  ASSERT_EQ(source.width, 32);
  ASSERT_EQ(source.samples.size(), 32u * 24 * 3);
  for (const char* file : {"tga24_bottom.tga", "tga24_top.tga", "tga24_rle_bottom.tga", "tga24_rle_top.tga",
                           "tga16_top.tga", "tga16_rle_top.tga"}) {
    SCOPED_TRACE(file);
    Bytes bytes = vvz::readFileBytes(vvz::test::pictureFixture(file));
    int32_t w = 0, h = 0, depth = 0;
    unsigned char* px = TGA_Decode(bytes.data(), bytes.size(), file, &w, &h, &depth);
    ASSERT_NE(px, nullptr) << MessageBuffer;
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 24);
    size_t mismatches = 0;
    for (size_t i = 0; i < size_t(w) * h; i++) {
      const unsigned char* s = &source.samples[i * 3];
      if (depth == 24) {
        // 24-bit pixels come out as blue, green, red, the reverse of the source's order.
        if (px[i * 3] != s[2] || px[i * 3 + 1] != s[1] || px[i * 3 + 2] != s[0]) mismatches++;
      } else {
        // 16-bit pixels hold five bits per colour, low byte first, red on top. A source of 255,
        // 128, 8 is cut to 31, 16, 1 and gives 0x7E01.
        uint32_t word = px[i * 2] | (px[i * 2 + 1] << 8);
        uint32_t want = (uint32_t(s[0] >> 3) << 10) | (uint32_t(s[1] >> 3) << 5) | (s[2] >> 3);
        // The top bit carries no colour, so it is masked out and either value passes.
        if ((word & 0x7FFF) != want) mismatches++;
      }
    }
    EXPECT_EQ(mismatches, 0u);
    std::free(px);
  }
}

}  // namespace
