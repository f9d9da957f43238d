// Tests of the toolkit's text: FreeType-rendered words have ink where their
// glyphs stand and nowhere else, the same texels every time, and glyph
// outlines come as contours with outer rims anticlockwise and holes clockwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/mesh_text.h"
#include "kit/text.h"

namespace {

using namespace vvz::kit;

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(font.open(kFontSans, &error)) << error;
  }
  Font font;
};

// Runs of columns that hold ink, as (first, last) pairs.
std::vector<std::pair<int, int>> inkColumns(const TextMask& m) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < m.width; x++) {
    bool ink = false;
    for (int y = 0; y < m.height; y++) ink = ink || m.coverage[size_t(y) * m.width + x] > 0;
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.push_back({x, x});
  }
  return runs;
}

TEST_F(Text, AWordHasInkWhereItsGlyphsStand) {
  TextMask m = renderTextMask(font, "I I I", 40);
  EXPECT_EQ(m.coverage, renderTextMask(font, "I I I", 40).coverage);
  auto runs = inkColumns(m);
  ASSERT_EQ(runs.size(), 3u);
  int stem = runs[0].second - runs[0].first;
  for (auto r : runs) EXPECT_NEAR(r.second - r.first, stem, 1);
  // Evenly spaced, one letter and a space apart.
  EXPECT_NEAR(runs[2].first - runs[1].first, runs[1].first - runs[0].first, 1);
  // Capitals stand on the baseline and reach about 0.73 em above it.
  int top = m.height, bottom = -1;
  for (int y = 0; y < m.height; y++)
    for (int x = 0; x < m.width; x++)
      if (m.coverage[size_t(y) * m.width + x] > 0) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(bottom, m.baseline - 1);
  EXPECT_NEAR(m.baseline - top, 0.73 * 40, 2);
  // Full ink inside a stem.
  EXPECT_EQ(m.coverage[size_t(m.baseline - 10) * m.width + (runs[1].first + runs[1].second) / 2], 255);
}

TEST_F(Text, CentredTextSitsOnItsCentreInItsColour) {
  Picture p(160, 80, 0x000000);
  TextStyle style;
  style.pixelSize = 30;
  style.colour = colourOf(0xff8000);
  drawTextCentred(p, font, "HOH", style, 80, 40);
  int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (p.at(x, y) != 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  EXPECT_NEAR((x0 + x1 + 1) / 2.0, 80, 1);
  EXPECT_NEAR((y0 + y1 + 1) / 2.0, 40, 1);
  // Inside a stem of the first H the colour is the text's own.
  bool found = false;
  for (int x = x0; x < x0 + 5; x++) found = found || p.at(x, 40) == 0xff8000u;
  EXPECT_TRUE(found);
  // The same bytes a second time.
  Picture q(160, 80, 0x000000);
  drawTextCentred(q, font, "HOH", style, 80, 40);
  EXPECT_EQ(p.texels, q.texels);
}

TEST_F(Text, GlowLightsTheGroundAroundTheInkOnly) {
  TextStyle plain;
  plain.pixelSize = 24;
  TextStyle glowing = plain;
  glowing.glowRadius = 3;
  glowing.glowColour = colourOf(0x0000ff);
  Picture a(100, 60, 0), b(100, 60, 0);
  drawTextCentred(a, font, "O", plain, 50, 30);
  drawTextCentred(b, font, "O", glowing, 50, 30);
  // Just outside the ring: dark without glow, blue with it; far away: dark.
  int right = 99;
  while (right > 0 && a.at(right, 30) == 0) right--;
  EXPECT_EQ(a.at(right + 3, 30), 0u);
  EXPECT_GT(b.at(right + 3, 30) & 255, 40u);
  EXPECT_EQ(b.at(right + 3, 30) >> 8, 0u);
  EXPECT_EQ(b.at(2, 2), 0u);
}

TEST_F(Text, LinesOfAPictureAreCentredOneUnderTheOther) {
  TextStyle style;
  style.pixelSize = 20;
  Picture p = textPicture(font, {"code", "KRW \xC2\xB7 VOP"}, style, 200, 100, colourOf(0x202020));
  EXPECT_EQ(p.at(0, 0), 0x202020u);
  std::vector<int> inkRows;
  for (int y = 0; y < 100; y++) {
    bool ink = false;
    for (int x = 0; x < 200; x++) ink = ink || p.at(x, y) != 0x202020u;
    if (ink) inkRows.push_back(y);
  }
  ASSERT_FALSE(inkRows.empty());
  // Two bands of ink with a gap between them, the block about the middle.
  int gaps = 0;
  for (size_t i = 1; i < inkRows.size(); i++) gaps += inkRows[i] != inkRows[i - 1] + 1;
  EXPECT_EQ(gaps, 1);
  EXPECT_NEAR((inkRows.front() + inkRows.back()) / 2.0, 50, 4);
  int size = fitPixelSize(font, "Vovevazer", 120, 40);
  TextMask m = renderTextMask(font, "Vovevazer", size);
  EXPECT_LE(m.width, 124);
  EXPECT_GT(size, 15);
}

TEST_F(Text, OutlinesHaveOuterRimsAnticlockwiseAndHolesClockwise) {
  struct Case {
    const char* text;
    int outer, holes;
  } cases[] = {{"O", 1, 1}, {"B", 1, 2}, {"i", 2, 0}, {"8", 1, 2}, {"OO", 2, 2}, {"l", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outline o = textOutline(font, c.text, 1.0);
    EXPECT_EQ(o.contours.size(), size_t(c.outer + c.holes));
    int outer = 0, holes = 0;
    for (const auto& contour : o.contours) {
      ASSERT_GE(contour.size(), 3u);
      EXPECT_FALSE(contour.front().x == contour.back().x && contour.front().y == contour.back().y);
      (contourArea(contour) > 0 ? outer : holes)++;
      for (const Point2& p : contour) {
        ASSERT_GT(p.y, -0.3);
        ASSERT_LT(p.y, 1.0);
      }
    }
    EXPECT_EQ(outer, c.outer);
    EXPECT_EQ(holes, c.holes);
  }
  Outline o = textOutline(font, "O", 2.0);
  ASSERT_EQ(o.contours.size(), 2u);
  double a0 = contourArea(o.contours[0]), a1 = contourArea(o.contours[1]);
  EXPECT_LT(a0 * a1, 0);
  // The ring's rim is larger than its hole, and curves are finely flattened.
  EXPECT_GT(std::max(std::abs(a0), std::abs(a1)), 1.5 * std::min(std::abs(a0), std::abs(a1)));
  EXPECT_GT(o.contours[0].size(), 24u);
  // The same points every time.
  Outline again = textOutline(font, "O", 2.0);
  for (size_t i = 0; i < o.contours[0].size(); i++) {
    EXPECT_EQ(o.contours[0][i].x, again.contours[0][i].x);
    EXPECT_EQ(o.contours[0][i].y, again.contours[0][i].y);
  }
}

// Solid letters: closed, facing out, capitals as tall as asked, the block
// centred on the origin, the large line as deep as asked.
TEST_F(Text, SolidLettersStandCentredAtTheirCapHeight) {
  Mesh m = textSolid(font, {{"HOH", 2.0}, {"H", 1.0}}, 0.25, 0.5);
  MeshCheck c = checkMesh(m);
  EXPECT_TRUE(c.closed());
  EXPECT_GT(c.volume, 0);
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const Vec3& v : m.vertices) {
    const double p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  EXPECT_NEAR(lo[0], -hi[0], 1e-9);
  // "O" overshoots the capitals a little; "H" lines the top and the bottom.
  EXPECT_NEAR(hi[1] - lo[1], 2.0 + 0.5 + 1.0, 0.1);
  EXPECT_NEAR(lo[1], -hi[1], 0.1);
  EXPECT_DOUBLE_EQ(lo[2], -0.25);
  EXPECT_DOUBLE_EQ(hi[2], 0.25);
}

TEST(TextCodes, Utf8BecomesCodePoints) {
  EXPECT_EQ(codePoints("a\xC2\xB7z"), (std::vector<uint32_t>{'a', 0xB7, 'z'}));
  EXPECT_EQ(codePoints("\xE2\x82\xAC"), (std::vector<uint32_t>{0x20AC}));
  EXPECT_EQ(codePoints("\xFF"
                       "a"),
            (std::vector<uint32_t>{0xFFFD, 'a'}));
  EXPECT_EQ(codePoints("\xC2"), (std::vector<uint32_t>{0xFFFD}));
  EXPECT_EQ(codePoints("\xC2"
                       "a"),
            (std::vector<uint32_t>{0xFFFD, 'a'}));
}

TEST(TextFont, AMissingFontFileIsRefusedWithAReason) {
  Font f;
  std::string error;
  EXPECT_FALSE(f.open("/nonexistent/font.ttf", &error));
  EXPECT_FALSE(f.isOpen());
  EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos);
  EXPECT_EQ(renderTextMask(f, "x", 20).width, 0);
  EXPECT_TRUE(textOutline(f, "x").contours.empty());
}

}  // namespace
