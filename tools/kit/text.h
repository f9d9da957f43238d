// Text for pictures and solids, from a TrueType font through FreeType: words
// drawn into pictures (centred, coloured, with an optional glow) and glyph
// outlines for extruded letters. FreeType rasterizes with integer arithmetic,
// so the same text gives the same texels everywhere.
//
//   vvz::kit::Font font;
//   if (!font.open(vvz::kit::kFontSansBold, &error)) ...;
//   vvz::kit::TextStyle style;  style.pixelSize = 48;  style.glowRadius = 6;
//   vvz::kit::drawTextCentred(picture, font, "Vovevazer", style, 128, 64);
//   vvz::kit::Picture plate = vvz::kit::textPicture(font, {"code", "KRW"}, style, 256, 128, {});
//   vvz::kit::Outline logo = vvz::kit::textOutline(font, "VVZ", 1.0);  // 1 unit per em
//
// Texts are UTF-8; characters the font lacks draw its missing-glyph box.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/outline.h"
#include "kit/picture.h"

namespace vvz::kit {

// Fonts of the Debian package fonts-dejavu-core.
extern const char* const kFontSans;
extern const char* const kFontSansBold;
extern const char* const kFontSerif;
extern const char* const kFontSerifBold;

class Font {
 public:
  Font();
  ~Font();
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // False, with a reason, when the file cannot be read as a font.
  bool open(const std::string& path, std::string* error = nullptr);
  bool isOpen() const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// A line of text as 8-bit coverage (0 none … 255 full ink). The origin of the
// line (pen start on the baseline) lies at (originX, baseline) in the mask.
struct TextMask {
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t baseline = 0;
  int32_t advance = 0;  // pen travel of the whole line, pixels
  std::vector<uint8_t> coverage;
};
TextMask renderTextMask(const Font& font, const std::string& text, int32_t pixelSize, int32_t tracking = 0);

struct TextStyle {
  int32_t pixelSize = 32;  // em size in pixels
  Colour colour = colourOf(0xffffff);
  int32_t tracking = 0;    // extra pixels between letters
  int32_t glowRadius = 0;  // 0 for no glow
  Colour glowColour = colourOf(0x60a0ff);
  double glowStrength = 1.5;
};

// The largest em size (at most maxSize) at which the text's ink fits in
// width × height pixels.
int32_t fitPixelSize(const Font& font, const std::string& text, int32_t width, int32_t height, int32_t maxSize = 256);

// Blends the text over the picture with its pen starting at (x, baseline).
void drawText(Picture& p, const Font& font, const std::string& text, const TextStyle& style, int32_t x,
              int32_t baseline);
// The same with the ink's bounding box centred on (centreX, centreY).
void drawTextCentred(Picture& p, const Font& font, const std::string& text, const TextStyle& style, int32_t centreX,
                     int32_t centreY);
// Lines centred one under the other (lineSpacing em sizes apart) in a new
// picture of the background colour, the block centred in the picture.
Picture textPicture(const Font& font, const std::vector<std::string>& lines, const TextStyle& style, int32_t width,
                    int32_t height, Colour background, double lineSpacing = 1.2);

// Glyph outlines with y up, the pen starting at the origin on the baseline;
// one em is emSize units. Curves become straight pieces no farther than
// tolerance (in the same units) from the curve. Outer contours run
// anticlockwise and holes clockwise, whatever the font's own order.
Outline textOutline(const Font& font, const std::string& text, double emSize = 1.0, double tolerance = 0.004);

// Helpers shared with the tests: the signed area of a contour (positive
// anticlockwise) and the code points of a UTF-8 text.
double contourArea(const std::vector<Point2>& contour);
std::vector<uint32_t> codePoints(const std::string& utf8);

}  // namespace vvz::kit
