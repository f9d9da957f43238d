// Tests of the toolkit's pictures: every generator gives the same texels
// twice and keeps its promises (wraps without a seam, black flare borders,
// grey bump heights over a useful range), and the TGA and JPEG files load
// through the engine's own decoders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assets/jpg.h"
#include "assets/tga.h"
#include "kit/noise.h"
#include "kit/picture.h"
#include "kit/picture_env.h"
#include "kit/picture_flare.h"
#include "kit/picture_gen.h"
#include "kit/picture_glass.h"
#include "support/support.h"

namespace {

using namespace vvz::kit;

// Each row of a generator table is run twice with one seed, and again with another if it uses the
// seed; the result is then held to the row's promise about edges, borders or heights. Other tests
// compare single texels of gradients, ramps, environment maps and resized pictures with worked
// values. The file tests encode a picture, decode it with the engine and rebuild packed texels for
// comparison. Texels are 24-bit words with red in the high byte and blue in the low one, and
// channelDifference is the common measure for seams and JPEG error.
enum class Promise { Wraps, FlareBorder, BumpHeights, None };

struct Generator {
  const char* name;
  std::function<Picture(uint32_t seed)> make;
  Promise promise;
  // False where make ignores its seed; the test then skips the check that another seed changes the
  // picture.
  bool seeded;
};

// Built once, on the first call. A new generator is covered by adding a row, with the strongest
// promise it can keep; None leaves just the size, repeatability, seed and high-byte checks.
const std::vector<Generator>& generators() {
  static const std::vector<Generator> table = {
      {"value noise", [](uint32_t s) { return noisePicture(64, 48, s, {.kind = NoiseKind::Value}); }, Promise::Wraps,
       true},
      {"gradient noise", [](uint32_t s) { return noisePicture(64, 48, s); }, Promise::Wraps, true},
      {"marble", [](uint32_t s) { return marble(64, 48, s); }, Promise::Wraps, true},
      {"wood", [](uint32_t s) { return wood(64, 48, s); }, Promise::Wraps, true},
      {"brushed metal", [](uint32_t s) { return brushedMetal(64, 48, s); }, Promise::Wraps, true},
      {"plasma", [](uint32_t s) { return plasma(64, 48, s); }, Promise::Wraps, true},
      {"tiles", [](uint32_t s) { return tiles(64, 48, s); }, Promise::Wraps, true},
      {"bricks", [](uint32_t s) { return tiles(64, 48, s, {.countX = 4, .countY = 6, .bricks = true}); },
       Promise::Wraps, true},
      {"rust", [](uint32_t s) { return rust(64, 48, s); }, Promise::Wraps, true},
      {"sky", [](uint32_t s) { return sky(64, 48, s); }, Promise::None, true},
      {"sky environment", [](uint32_t s) { return skyEnvironment(48, 48, s, {.sunSize = 0.1}); }, Promise::None, true},
      {"studio", [](uint32_t s) { return studioEnvironment(48, 48, s); }, Promise::None, true},
      {"bump noise", [](uint32_t s) { return bumpNoise(64, 48, s); }, Promise::BumpHeights, true},
      {"bump ripples", [](uint32_t s) { return bumpRipples(64, 48, s); }, Promise::BumpHeights, true},
      {"bump reeds", [](uint32_t) { return bumpReeds(64, 48, 4); }, Promise::BumpHeights, false},
      {"bump blocks", [](uint32_t) { return bumpBlocks(64, 48, 2, 2); }, Promise::BumpHeights, false},
      {"bump frost", [](uint32_t s) { return bumpFrost(64, 48, s); }, Promise::BumpHeights, true},
      {"glow", [](uint32_t s) { return flareGlow(33, {.rays = 5, .seed = s}); }, Promise::FlareBorder, true},
      {"ring", [](uint32_t) { return flareRing(32); }, Promise::FlareBorder, false},
      {"streak", [](uint32_t) { return flareStreak(64, 9); }, Promise::FlareBorder, false},
      {"hexagon", [](uint32_t) { return flareHexagon(31); }, Promise::FlareBorder, false},
  };
  return table;
}

// Sums the three channel distances, from 0 to 765, and ignores the top byte. For 0x102030 and
// 0x112233 it gives 1 + 2 + 3 = 6.
int channelDifference(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) sum += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
  return sum;
}

// The mean difference across the wrap (last column against the first, last
// row against the first) is no larger than across the most contrasted pair of
// neighbouring columns (rows) inside: grout lines may meet at the wrap, a cut
// through the pattern may not.
double crossing(const Picture& p, int32_t a, int32_t b, bool columns) {
  double sum = 0;
  // Two columns are compared over the height, two rows over the width, so a and b are x positions
  // in one case and y positions in the other.
  int32_t n = columns ? p.height : p.width;
  for (int32_t i = 0; i < n; i++)
    sum += columns ? channelDifference(p.at(a, i), p.at(b, i)) : channelDifference(p.at(i, a), p.at(i, b));
  return sum / n;
}

void expectNoSeam(const Picture& p) {
  double insideX = 0, insideY = 0;
  // Stopping one short of the width keeps the wrap itself out of the yardstick it is measured
  // against.
  for (int32_t x = 0; x + 1 < p.width; x++) insideX = std::max(insideX, crossing(p, x, x + 1, true));
  for (int32_t y = 0; y + 1 < p.height; y++) insideY = std::max(insideY, crossing(p, y, y + 1, false));
  // With an inside maximum of 20 the limit is 23. The added 1.0 keeps nearly flat pictures from
  // failing over rounding, where a factor alone would allow almost nothing.
  EXPECT_LE(crossing(p, p.width - 1, 0, true), 1.1 * insideX + 1.0) << "left and right edges do not meet";
  EXPECT_LE(crossing(p, p.height - 1, 0, false), 1.1 * insideY + 1.0) << "top and bottom edges do not meet";
}

TEST(Pictures, EveryGeneratorIsDeterministicAndKeepsItsPromise) {
  for (const Generator& g : generators()) {
    SCOPED_TRACE(g.name);
    Picture a = g.make(5), b = g.make(5);
    ASSERT_GT(a.width, 0);
    // The product is taken in size_t, and later loops rely on the texel count matching the sides.
    ASSERT_EQ(a.texels.size(), size_t(a.width) * a.height);
    EXPECT_EQ(a.texels, b.texels);
    if (g.seeded) {
      EXPECT_NE(a.texels, g.make(6).texels);
    }
    // The top byte must be clear because texels are compared as whole words, here and in the other
    // tests.
    for (uint32_t t : a.texels) ASSERT_EQ(t >> 24, 0u);
    switch (g.promise) {
      case Promise::Wraps: expectNoSeam(a); break;
      case Promise::FlareBorder: {
        // The OR of two opposite edge texels is zero only when both are black, so one comparison
        // checks both edges.
        for (int32_t x = 0; x < a.width; x++) EXPECT_EQ(a.at(x, 0) | a.at(x, a.height - 1), 0u);
        for (int32_t y = 0; y < a.height; y++) EXPECT_EQ(a.at(0, y) | a.at(a.width - 1, y), 0u);
        // And there is light inside.
        EXPECT_GT(*std::max_element(a.texels.begin(), a.texels.end()) & 255, 100u);
        break;
      }
      case Promise::BumpHeights: {
        expectNoSeam(a);
        // The limits start at the wrong ends of the five-bit range, so the first texel sets both.
        uint32_t low = 31, high = 0;
        for (uint32_t t : a.texels) {
          // Blue must equal green and then red, so the low byte alone can stand for the height
          // below.
          ASSERT_EQ(t & 255, (t >> 8) & 255);
          ASSERT_EQ(t & 255, (t >> 16) & 255);
          // Heights are judged in steps of 8, after dropping three bits. A picture running from 96
          // to 160 spans steps 12 to 20 and just passes the limit of 8.
          low = std::min(low, (t & 255) >> 3);
          high = std::max(high, (t & 255) >> 3);
        }
        EXPECT_GE(high - low, 8u) << "too flat to move the view";
        break;
      }
      case Promise::None: break;
    }
  }
}

TEST(Pictures, SidesOfZeroOrLessGiveEmptyPictures) {
  for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-4, 8}, std::pair{8, -1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    for (const Picture& p :
         {Picture(w, h), marble(w, h, 1), tiles(w, h, 1), sky(w, h, 1), studioEnvironment(w, h, 1), bumpNoise(w, h, 1),
          bumpRipples(w, h, 1), flareStreak(w, h), resized(marble(8, 8, 1), w, h)}) {
      // A negative side has to be stored as zero or paired with one: -4 kept beside 8 would give
      // -32 here.
      EXPECT_EQ(p.width * p.height, 0);
      EXPECT_TRUE(p.texels.empty());
    }
  }
  EXPECT_TRUE(flareGlow(0).texels.empty());
}

TEST(Pictures, GradientsAndCheckerLieWhereTheySay) {
  Ramp ramp{{0.0, 0x102030}, {0.5, 0x808080}, {1.0, 0xf0e0d0}};
  // Nine rows put row 0, row 4 and row 8 exactly on the stops at 0, 0.5 and 1, so these colours
  // need no tolerance.
  Picture linear = linearGradient(5, 9, ramp);
  EXPECT_EQ(linear.at(2, 0), 0x102030u);
  EXPECT_EQ(linear.at(4, 4), 0x808080u);
  EXPECT_EQ(linear.at(0, 8), 0xf0e0d0u);
  Picture radial = radialGradient(64, 64, ramp);
  EXPECT_EQ(radial.at(0, 0), 0xf0e0d0u);  // beyond 1 the ramp holds its last stop
  // With an even side no texel centre lies exactly in the middle, so a small summed difference
  // from the first stop is allowed.
  EXPECT_LT(channelDifference(radial.at(32, 32), 0x102030), 16);
  // Each square is 2 x 2 texels. Texel (7, 3) is in square (3, 1), whose even sum gives the first
  // colour, as for (0, 0).
  Picture c = checker(8, 4, 4, 2, colourOf(0xffffff), colourOf(0x000000));
  EXPECT_EQ(c.at(0, 0), 0xffffffu);
  EXPECT_EQ(c.at(2, 0), 0x000000u);
  EXPECT_EQ(c.at(2, 2), 0xffffffu);
  EXPECT_EQ(c.at(7, 3), 0xffffffu);
  // paint samples texel centres: u and v of the last texel are (n - 1/2) / n.
  Picture p = paint(4, 2, [](double u, double v) { return Colour{u, v, 0}; });
  EXPECT_EQ(p.at(0, 0), texelOf({0.125, 0.25, 0}));
  EXPECT_EQ(p.at(3, 1), texelOf({0.875, 0.75, 0}));
}

TEST(Pictures, EnvironmentMapsPutTheSkyWhereUpwardNormalsLook) {
  // The drawers read v = (ny / 2 + 1/2) × height with ny up: a mirror facing
  // up sees the sky in the bottom rows, one facing down the ground on top.
  Picture env = skyEnvironment(64, 64, 3);
  // Row 60 of 64 stands for ny = 2 x 60 / 64 - 1 = 0.875, nearly straight up, and row 3 for about
  // -0.91, nearly straight down.
  Colour up = colourOf(env.at(32, 60)), down = colourOf(env.at(32, 3));
  EXPECT_GT(up.b, up.r);
  EXPECT_GT(luminance(up), luminance(down));
  // A studio is dark where no box shines and bright on a box.
  Picture studio = studioEnvironment(64, 64, 1, {.boxes = {{0.0, 0.0, 0.6, 0.6, colourOf(0xffffff)}}});
  EXPECT_EQ(studio.at(32, 32), 0xffffffu);  // straight back at the camera: the box
  EXPECT_LT(luminance(colourOf(studio.at(32, 62))), 0.6);
}

TEST(Pictures, RampsHoldTheirEndsAndMixBetweenStops) {
  Ramp ramp{{0.2, 0x000000}, {0.6, 0xc8c8c8}};
  EXPECT_EQ(texelOf(ramp(-1.0)), 0x000000u);
  // Halfway between the stops at 0.2 and 0.6, so 200 / 2 = 100, which is 0x64.
  EXPECT_EQ(texelOf(ramp(0.4)), 0x646464u);
  EXPECT_EQ(texelOf(ramp(3.0)), 0xc8c8c8u);
  EXPECT_EQ(texelOf(ramp.reversed()(0.2)), 0xc8c8c8u);
  // reversed keeps the stop positions and swaps their colours. 0.5 is three quarters of the way
  // from 0.2 to 0.6, leaving 200 / 4 = 50, or 0x32; mirroring the positions as well would give
  // 150.
  EXPECT_EQ(texelOf(ramp.reversed()(0.5)), 0x323232u);
  for (const Ramp& r : {rampFire(), rampIce(), rampCopper(), rampDusk(), rampGrey()})
    EXPECT_LT(luminance(r(0.0)), luminance(r(1.0)));  // dark to light
  EXPECT_EQ(texelOf(colourFromHsv(0.0, 1.0, 1.0)), 0xff0000u);
  EXPECT_EQ(texelOf(colourFromHsv(1.0 / 3.0, 1.0, 1.0)), 0x00ff00u);
  // Half of 255 is 127.5, which rounds up to 0x80; truncation would give 0x7f.
  EXPECT_EQ(texelOf(colourFromHsv(2.0 / 3.0, 1.0, 0.5)), 0x000080u);
  // With no saturation the hue has no effect, even outside 0 to 1: 0.6 x 255 = 153, or 0x99.
  EXPECT_EQ(texelOf(colourFromHsv(1.5, 0.0, 0.6)), 0x999999u);
  EXPECT_EQ(texelOf({1.5, -0.5, 0.5}), 0xff0080u);  // clamped, rounded to the nearest byte
}

TEST(Pictures, BlurAndResizeKeepFlatPicturesFlat) {
  Picture flat(16, 8, 0x336699);
  // Blur weights must add up to one at the borders too, or the edge texels would drift from the
  // flat colour.
  EXPECT_EQ(blurred(flat, 3, false).texels, flat.texels);
  EXPECT_EQ(blurred(flat, 3, true).texels, flat.texels);
  EXPECT_EQ(resized(flat, 5, 3).texels, Picture(5, 3, 0x336699).texels);
  EXPECT_EQ(resized(flat, 40, 20).texels, Picture(40, 20, 0x336699).texels);
  // The squares are 4 x 4 texels, so each output texel covers exactly one of them and no grey may
  // appear.
  Picture small = resized(checker(8, 8, 2, 2, colourOf(0xffffff), colourOf(0)), 2, 2);
  EXPECT_EQ(small.at(0, 0), 0xffffffu);
  EXPECT_EQ(small.at(1, 0), 0u);
}

struct Decoded {
  int32_t width = 0, height = 0, depth = 0;
  std::vector<uint8_t> pixels;
};

Decoded decodeTga(const std::vector<uint8_t>& file) {
  Decoded d;
  unsigned char* px = TGA_Decode(file.data(), file.size(), "KIT.TGA", &d.width, &d.height, &d.depth);
  // A failed decode returns with zero sides and no pixels, which the callers' width assertion
  // catches.
  if (px == nullptr) return d;
  // Adding 1 before dividing gives 2 bytes for both 15 and 16 bits, and still 3 for 24.
  d.pixels.assign(px, px + size_t(d.width) * d.height * ((d.depth + 1) / 8));
  // The decoder hands over a buffer that the caller must release with free, so the pixels are
  // copied out first.
  std::free(px);
  return d;
}

// Texels as the texture list makes them from a decoded picture.
std::vector<uint32_t> texelsOf(const Decoded& d) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < size_t(d.width) * d.height; i++) {
    if (d.depth == 24) {
      out.push_back(d.pixels[i * 3] | (d.pixels[i * 3 + 1] << 8) | (d.pixels[i * 3 + 2] << 16));
    } else {
      uint32_t w = d.pixels[i * 2] | (d.pixels[i * 2 + 1] << 8);
      // Each five-bit channel moves to the top of its byte with three zero bits below, so 0x7FFF
      // becomes 0xF8F8F8. Bit 15 is dropped.
      out.push_back(((w & 0x1F) << 3) | (((w >> 5) & 0x1F) << 11) | (((w >> 10) & 0x1F) << 19));
    }
  }
  return out;
}

class PictureFiles : public vvz::EngineTest {};

TEST_F(PictureFiles, TgaAtEveryDepthLoadsWithTheEngineDecoder) {
  Picture p = marble(40, 24, 9);
  for (int32_t depth : {24, 16, 15}) {
    for (bool runLength : {false, true}) {
      for (bool dither : {false, true}) {
        SCOPED_TRACE(testing::Message() << depth << " bits, run-length " << runLength << ", dither " << dither);
        std::vector<uint8_t> file = encodeTga(p, {depth, runLength, dither});
        EXPECT_EQ(file, encodeTga(p, {depth, runLength, dither}));
        // Byte 2 of a TGA header is the image type: 2 for plain true colour, 10 for run-length
        // packed.
        EXPECT_EQ(file[2], runLength ? 10 : 2);
        Decoded d = decodeTga(file);
        ASSERT_EQ(d.width, 40) << messages();
        ASSERT_EQ(d.height, 24);
        EXPECT_EQ(d.depth, depth);
        std::vector<uint32_t> texels = texelsOf(d);
        if (depth == 24) {
          // At 24 bits nothing is lost, so the match must be exact even when dithering is asked
          // for.
          EXPECT_EQ(texels, p.texels);
          continue;
        }
        for (size_t i = 0; i < texels.size(); i++) {
          if (!dither) {
            // Without dithering the low three bits are cut off, not rounded: 0x67 becomes 0x60.
            ASSERT_EQ(texels[i], p.texels[i] & 0xF8F8F8);
          } else {
            // Dithering moves a channel by less than one five-bit step.
            for (int shift = 0; shift <= 16; shift += 8)
              ASSERT_LE(std::abs(int((texels[i] >> shift) & 255) - int((p.texels[i] >> shift) & 255)), 8);
          }
        }
      }
    }
  }
}

TEST_F(PictureFiles, DitherKeepsTheAverageOfASmoothGradient) {
  // The ramp climbs about one level per row, so each five-bit step of 8 levels spreads over about
  // eight rows.
  Picture ramp = linearGradient(16, 64, Ramp{{0.0, 0x000000}, {1.0, 0x404040}});
  Decoded d = decodeTga(encodeTga(ramp, {16, false, true}));
  std::vector<uint32_t> texels = texelsOf(d);
  // Rows of 16 texels: the dithered mean follows the source within half a
  // step where truncation alone would lose up to a whole one.
  for (int32_t y = 0; y < 64; y += 4) {
    double source = 0, dithered = 0;
    for (int32_t j = y; j < y + 4; j++)
      for (int32_t x = 0; x < 16; x++) {
        // The ramp is grey, so the low byte speaks for all channels. Four rows of 16 give the 64
        // samples divided by below.
        source += ramp.at(x, j) & 255;
        dithered += texels[size_t(j) * 16 + x] & 255;
      }
    EXPECT_NEAR(dithered / 64.0, source / 64.0, 2.5) << "rows " << y;
  }
}

TEST_F(PictureFiles, JpegLoadsWithTheEngineDecoderCloseToItsSource) {
  Picture p = wood(48, 32, 4);
  std::vector<uint8_t> file = encodeJpeg(p, 95);
  EXPECT_EQ(file, encodeJpeg(p, 95));
  // The path's extension picks the encoder whatever its case, and JPEG quality is then 90. An
  // extension it does not know yields no bytes.
  EXPECT_EQ(encodePicture(p, "x:\\maps\\wood.jpg"), encodeJpeg(p, 90));
  EXPECT_EQ(encodePicture(p, "X:\\MAPS\\WOOD.TGA"), encodeTga(p));
  EXPECT_TRUE(encodePicture(p, "WOOD.PNG").empty());
  int32_t w = 0, h = 0, depth = 0;
  unsigned char* px = JPG_Decode(file.data(), file.size(), "KIT.JPG", &w, &h, &depth);
  ASSERT_NE(px, nullptr) << messages();
  ASSERT_EQ(w, 48);
  ASSERT_EQ(h, 32);
  double error = 0;
  for (size_t i = 0; i < p.texels.size(); i++) {
    // The decoder delivers blue first, so its bytes are packed low to high to match the picture's
    // texels.
    uint32_t t = px[i * 3] | (px[i * 3 + 1] << 8) | (px[i * 3 + 2] << 16);
    error += channelDifference(t, p.texels[i]) / 3.0;
  }
  std::free(px);
  // The error is an average per channel over the whole picture, so single texels may differ by
  // more than 3 levels.
  EXPECT_LT(error / double(p.texels.size()), 3.0);
}

}  // namespace
