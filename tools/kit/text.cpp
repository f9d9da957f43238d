// Text through FreeType: lines rendered to coverage masks and blended into
// pictures, and glyph outlines flattened into contours.

#include "kit/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>

#include "kit/kit_math.h"

namespace vvz::kit {

// Turns UTF-8 text into pixels or contours with FreeType. For pixels, renderTextMask moves a pen
// along the line, collects the glyph bitmaps and merges them into one coverage mask, which the
// drawing functions place by its origin or its measured ink and blend into a picture. For
// contours, textOutline makes a similar pen walk in unscaled font units and flattens the curves. A
// font has to be opened first, otherwise masks and outlines come back empty. The pixel size is
// state of the shared face, so the code that renders or measures sets it anew each time.
const char* const kFontSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kFontSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kFontSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kFontSerifBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

// Owns the FreeType handles. The face goes first because closing the library also destroys its
// faces. The null tests let a half finished open() clean up after itself.
struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// These are defaulted here, where Impl is a complete type, as destroying it through its owning
// pointer requires.
Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

// Works on a local Impl and stores it only on success, so a failed call leaves a font opened
// earlier in place. The error pointer may be null.
bool Font::open(const std::string& path, std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) {
    if (error) *error = "cannot start FreeType";
    return false;
  }
  // The order of the tests matters: the macro reads the face, which exists only if the call before
  // it succeeded. Bitmap-only fonts are refused.
  if (FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0 || !FT_IS_SCALABLE(impl->face)) {
    if (error) *error = "cannot read the font " + path;
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool Font::isOpen() const { return impl_ != nullptr; }

// Decodes by the lead byte, whose top bits tell how many bytes follow. Malformed input never stops
// the loop: each bad lead gives one U+FFFD and moves on one byte.
std::vector<uint32_t> codePoints(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<uint8_t>(utf8[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + extra >= utf8.size())) {
      out.push_back(0xFFFD);  // a stray byte stands for itself as the replacement character
      i++;
      continue;
    }
    // The shift leaves the lead byte's payload bits: 5, 4 or 3 of them for 1, 2 or 3 further
    // bytes. C3 A9 gives 3, then 3 x 64 + 0x29 = 0xE9.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; k++) {
      auto c = static_cast<uint8_t>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // After a broken sequence only the lead is skipped, so C3 41 yields U+FFFD and then the letter
    // A.
    i += ok ? extra + 1 : 1;
  }
  return out;
}

namespace {

struct Placed {
  int32_t x, y, width, rows;  // top left relative to the pen start on the baseline
  std::vector<uint8_t> bits;
};

// Finds the outermost column with ink from either side. Without ink the left search gives the
// width and the right one -1, so callers detect blank text by right < left. inkTop does the same
// for rows.
int32_t inkLeft(const TextMask& m, bool fromRight) {
  for (int32_t i = 0; i < m.width; i++) {
    int32_t x = fromRight ? m.width - 1 - i : i;
    for (int32_t y = 0; y < m.height; y++)
      if (m.coverage[static_cast<size_t>(y) * m.width + x] != 0) return x;
  }
  return fromRight ? -1 : m.width;
}

int32_t inkTop(const TextMask& m, bool fromBottom) {
  for (int32_t i = 0; i < m.height; i++) {
    int32_t y = fromBottom ? m.height - 1 - i : i;
    for (int32_t x = 0; x < m.width; x++)
      if (m.coverage[static_cast<size_t>(y) * m.width + x] != 0) return y;
  }
  return fromBottom ? -1 : m.height;
}

// Blends a mask into the picture with its top left at (left, top): first the
// glow (the blurred mask in the glow colour), then the ink.
void blendMask(Picture& p, const TextMask& m, const TextStyle& style, int32_t left, int32_t top) {
  // Room on each side for the glow to spread past the mask; a radius of 4 gives 12 pixels.
  int32_t pad = style.glowRadius > 0 ? style.glowRadius * 3 : 0;
  Picture glow;
  if (pad > 0) {
    // Coverage is stored as the texel value, so it sits in the low byte and is read back from
    // there after the blur.
    Picture plane(m.width + 2 * pad, m.height + 2 * pad);
    for (int32_t y = 0; y < m.height; y++)
      for (int32_t x = 0; x < m.width; x++)
        plane.at(x + pad, y + pad) = m.coverage[static_cast<size_t>(y) * m.width + x];
    glow = blurred(plane, style.glowRadius, false);
  }
  for (int32_t y = -pad; y < m.height + pad; y++) {
    // Clipping is per pixel, so a mask may hang over any edge of the picture.
    int32_t py = top + y;
    if (py < 0 || py >= p.height) continue;
    for (int32_t x = -pad; x < m.width + pad; x++) {
      int32_t px = left + x;
      if (px < 0 || px >= p.width) continue;
      Colour c = colourOf(p.at(px, py));
      if (pad > 0) {
        double g = clamp01(double(glow.at(x + pad, y + pad) & 255) / 255.0 * style.glowStrength);
        c = mix(c, style.glowColour, g);
      }
      if (x >= 0 && x < m.width && y >= 0 && y < m.height) {
        c = mix(c, style.colour, m.coverage[static_cast<size_t>(y) * m.width + x] / 255.0);
      }
      p.set(px, py, c);
    }
  }
}

struct Metrics {
  int32_t ascender, descender;  // pixels; descender below the baseline, positive
};

// FreeType's metrics are in 1/64 pixel, hence the shift by 6. Its descender is negative below the
// baseline, so it is negated first: -270 becomes 4 pixels. The font must be open.
Metrics lineMetrics(const Font& font, int32_t pixelSize) {
  FT_Face face = font.impl()->face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  return {static_cast<int32_t>(face->size->metrics.ascender >> 6),
          static_cast<int32_t>(-face->size->metrics.descender >> 6)};
}

}  // namespace

TextMask renderTextMask(const Font& font, const std::string& text, int32_t pixelSize, int32_t tracking) {
  TextMask mask;
  if (!font.isOpen() || pixelSize <= 0) return mask;
  FT_Face face = font.impl()->face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  // Glyphs are gathered first because the mask's size is known only once all of them are placed.
  std::vector<Placed> glyphs;
  // Counts in 1/64 pixel so that fractions carry over from glyph to glyph; tracking is in whole
  // pixels and is multiplied by 64 below.
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  for (uint32_t cp : codePoints(text)) {
    FT_UInt index = FT_Get_Char_Index(face, cp);
    // Index 0 stands for both the start of the line and a missing glyph, and neither is kerned
    // with what follows.
    if (previous != 0 && FT_HAS_KERNING(face)) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    previous = index;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    Placed g{static_cast<int32_t>(pen >> 6) + face->glyph->bitmap_left,
             -face->glyph->bitmap_top,
             static_cast<int32_t>(b.width),
             static_cast<int32_t>(b.rows),
             {}};
    // Rows in FreeType's buffer lie pitch bytes apart, which can exceed the width. The pixels are
    // copied out because the next load reuses the glyph slot.
    int pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    for (int32_t r = 0; r < g.rows; r++)
      for (int32_t c = 0; c < g.width; c++) g.bits.push_back(b.buffer[r * pitch + c]);
    glyphs.push_back(std::move(g));
    pen += face->glyph->advance.x + tracking * 64;
  }
  mask.advance = static_cast<int32_t>(pen >> 6);
  // The box starts out spanning the pen start to the final advance, so it can be wider than the
  // ink. That is why the centring code measures ink instead of using the mask's width.
  int32_t minX = 0, maxX = mask.advance, minY = 0, maxY = 0;
  for (const Placed& g : glyphs) {
    if (g.width == 0 || g.rows == 0) continue;
    minX = std::min(minX, g.x);
    maxX = std::max(maxX, g.x + g.width);
    minY = std::min(minY, g.y);
    maxY = std::max(maxY, g.y + g.rows);
  }
  mask.width = maxX - minX;
  mask.height = maxY - minY;
  // Where the pen start lies inside the mask: a glyph reaching 2 pixels left of it gives minX = -2
  // and originX = 2.
  mask.originX = -minX;
  mask.baseline = -minY;
  mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0);
  for (const Placed& g : glyphs) {
    for (int32_t r = 0; r < g.rows; r++)
      for (int32_t c = 0; c < g.width; c++) {
        uint8_t& dst = mask.coverage[static_cast<size_t>(g.y - minY + r) * mask.width + (g.x - minX + c)];
        // Where kerned glyphs overlap, the stronger coverage wins; a sum could wrap past 255.
        dst = std::max(dst, g.bits[static_cast<size_t>(r) * g.width + c]);
      }
  }
  return mask;
}

// The result is at least 1, even if the text does not fit at that size.
int32_t fitPixelSize(const Font& font, const std::string& text, int32_t width, int32_t height, int32_t maxSize) {
  // Ink grows with the size but hinting makes it step unevenly: search down
  // from a bisection's answer.
  int32_t low = 1, high = maxSize;
  // Ink is measured inclusively, hence the + 1. Text without ink gets a negative extent and so
  // counts as fitting.
  auto fits = [&](int32_t size) {
    TextMask m = renderTextMask(font, text, size);
    int32_t x0 = inkLeft(m, false), x1 = inkLeft(m, true), y0 = inkTop(m, false), y1 = inkTop(m, true);
    return x1 - x0 + 1 <= width && y1 - y0 + 1 <= height;
  };
  while (low < high) {
    // Rounds up so that low = mid always makes progress; with low 4 and high 5, rounding down
    // would try 4 for ever.
    int32_t mid = (low + high + 1) / 2;
    if (fits(mid))
      low = mid;
    else
      high = mid - 1;
  }
  while (low > 1 && !fits(low)) low--;
  return low;
}

// Takes the pen start on the baseline, so the mask's own origin is subtracted to find its top left
// corner.
void drawText(Picture& p, const Font& font, const std::string& text, const TextStyle& style, int32_t x,
              int32_t baseline) {
  TextMask m = renderTextMask(font, text, style.pixelSize, style.tracking);
  blendMask(p, m, style, x - m.originX, baseline - m.baseline);
}

void drawTextCentred(Picture& p, const Font& font, const std::string& text, const TextStyle& style, int32_t centreX,
                     int32_t centreY) {
  TextMask m = renderTextMask(font, text, style.pixelSize, style.tracking);
  int32_t x0 = inkLeft(m, false), x1 = inkLeft(m, true), y0 = inkTop(m, false), y1 = inkTop(m, true);
  if (x1 < x0 || y1 < y0) return;  // no ink: nothing to place
  // Centres the visible ink, not the advance. Ink in columns 3 to 12 has its middle at (3 + 12 +
  // 1) / 2 = 8, so mask column 8 lands on centreX.
  blendMask(p, m, style, centreX - (x0 + x1 + 1) / 2, centreY - (y0 + y1 + 1) / 2);
}

Picture textPicture(const Font& font, const std::vector<std::string>& lines, const TextStyle& style, int32_t width,
                    int32_t height, Colour background, double lineSpacing) {
  Picture p(width, height, texelOf(background));
  if (!font.isOpen() || lines.empty()) return p;
  Metrics metrics = lineMetrics(font, style.pixelSize);
  int32_t step = static_cast<int32_t>(style.pixelSize * lineSpacing + 0.5);
  // The lines are centred vertically as one block by font metrics, not ink, so the letters used do
  // not shift them. Ascender 30, descender 8, step 48 and three lines make 134; in a height of 200
  // the first baseline is 33 + 30 = 63.
  int32_t block = metrics.ascender + metrics.descender + step * static_cast<int32_t>(lines.size() - 1);
  int32_t baseline = (height - block) / 2 + metrics.ascender;
  for (const std::string& line : lines) {
    TextMask m = renderTextMask(font, line, style.pixelSize, style.tracking);
    int32_t x0 = inkLeft(m, false), x1 = inkLeft(m, true);
    // Each line is centred by its own ink. A blank line draws nothing but still moves the baseline
    // down.
    if (x1 >= x0) blendMask(p, m, style, (width - (x1 - x0 + 1)) / 2 - x0, baseline - m.baseline);
    baseline += step;
  }
  return p;
}

// The shoelace sum: positive for anticlockwise contours with y up. The unit square (0,0), (1,0),
// (1,1), (0,1) gives 1. The modulo joins the last point to the first, so contours must not repeat
// their start.
double contourArea(const std::vector<Point2>& c) {
  double sum = 0;
  for (size_t i = 0, n = c.size(); i < n; i++) {
    const Point2& a = c[i];
    const Point2& b = c[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum * 0.5;
}

namespace {

// Gathers FreeType's outline walk into flattened contours.
struct OutlineBuilder {
  Outline* out;
  // scale turns font units into the caller's units; penX is already scaled and shifts the glyph
  // along the line.
  double scale, penX, tolerance;
  Point2 last;

  Point2 at(const FT_Vector* v) const { return {double(v->x) * scale + penX, double(v->y) * scale}; }
  // Needs a contour opened by moveTo. Repeated points are dropped so that no edge has zero length.
  void add(Point2 p) {
    std::vector<Point2>& c = out->contours.back();
    if (!c.empty() && c.back().x == p.x && c.back().y == p.y) return;
    c.push_back(p);
  }
  // Pieces that keep a curve whose second difference is d within tolerance.
  int pieces(double d, double k) const {
    // The error of n equal pieces is d x k / n², so n is the root of d x k / tolerance. With d =
    // 8, k = 0.25 and tolerance 0.5 the root is 2 and 3 pieces are used. The cap of 64 takes
    // precedence over the tolerance.
    double n = sqrtD(d * k / tolerance);
    int i = static_cast<int>(n) + 1;
    return i < 1 ? 1 : (i > 64 ? 64 : i);
  }
};

double length(double x, double y) { return sqrtD(x * x + y * y); }

// As in the other callbacks, returning 0 tells FreeType to go on with the outline.
int moveTo(const FT_Vector* to, void* user) {
  auto* b = static_cast<OutlineBuilder*>(user);
  b->out->contours.emplace_back();
  b->last = b->at(to);
  b->add(b->last);
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  auto* b = static_cast<OutlineBuilder*>(user);
  b->last = b->at(to);
  b->add(b->last);
  return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* b = static_cast<OutlineBuilder*>(user);
  Point2 p0 = b->last, p1 = b->at(control), p2 = b->at(to);
  int n = b->pieces(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), 0.25);
  // Starts at 1 because p0 is already in the contour. At i = n, s is exactly 0 and the point is
  // exactly p2, which the later test for a closed contour relies on.
  for (int i = 1; i <= n; i++) {
    double t = double(i) / n, s = 1.0 - t;
    b->add({s * s * p0.x + 2 * s * t * p1.x + t * t * p2.x, s * s * p0.y + 2 * s * t * p1.y + t * t * p2.y});
  }
  b->last = p2;
  return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* b = static_cast<OutlineBuilder*>(user);
  Point2 p0 = b->last, p1 = b->at(c1), p2 = b->at(c2), p3 = b->at(to);
  // The larger of the two second differences bounds the bend along the whole cubic, and 0.75 is
  // the matching error factor, against 0.25 for a conic.
  double d = std::max(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                      length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  int n = b->pieces(d, 0.75);
  for (int i = 1; i <= n; i++) {
    double t = double(i) / n, s = 1.0 - t;
    double a = s * s * s, bb = 3 * s * s * t, c = 3 * s * t * t, e = t * t * t;
    b->add({a * p0.x + bb * p1.x + c * p2.x + e * p3.x, a * p0.y + bb * p1.y + c * p2.y + e * p3.y});
  }
  b->last = p3;
  return 0;
}

// Even-odd test along a ray towards +x. Comparing with > on both ends counts a shared vertex once
// and skips horizontal edges, so the division is never by zero.
bool inside(const std::vector<Point2>& c, Point2 p) {
  bool in = false;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    if ((c[i].y > p.y) != (c[j].y > p.y) && p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
      in = !in;
  }
  return in;
}

// Outer contours (inside an even number of others) anticlockwise, holes
// clockwise.
void orient(Outline& o, size_t first) {
  // Starts at first so that only contours of the same glyph are compared; a neighbouring letter
  // must not count as an enclosing one.
  for (size_t i = first; i < o.contours.size(); i++) {
    int depth = 0;
    for (size_t j = first; j < o.contours.size(); j++)
      if (j != i && inside(o.contours[j], o.contours[i][0])) depth++;
    double area = contourArea(o.contours[i]);
    // The ring inside an O has depth 1, so a positive area there means it is reversed.
    if ((depth % 2 == 0) != (area > 0)) std::reverse(o.contours[i].begin(), o.contours[i].end());
  }
}

}  // namespace

Outline textOutline(const Font& font, const std::string& text, double emSize, double tolerance) {
  Outline out;
  if (!font.isOpen() || tolerance <= 0) return out;
  FT_Face face = font.impl()->face;
  OutlineBuilder b{&out, emSize / face->units_per_EM, 0.0, tolerance, {}};
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  FT_UInt previous = 0;
  double pen = 0;
  for (uint32_t cp : codePoints(text)) {
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (previous != 0 && FT_HAS_KERNING(face)) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNSCALED, &delta) == 0) pen += double(delta.x) * b.scale;
    }
    previous = index;
    // Unscaled, unhinted loading makes the outline independent of the pixel size last set on the
    // face, and puts it in the same units as the kerning above.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    size_t first = out.contours.size();
    b.penX = pen;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &b);
    // The walk closes each contour on its first point; drop the repeat and
    // anything too small to enclose area.
    for (size_t i = first; i < out.contours.size(); i++) {
      auto& c = out.contours[i];
      if (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();
    }
    // Must run before orient, which reads the first point of each contour.
    out.contours.erase(std::remove_if(out.contours.begin() + static_cast<std::ptrdiff_t>(first), out.contours.end(),
                                      [](const std::vector<Point2>& c) { return c.size() < 3; }),
                       out.contours.end());
    orient(out, first);
    pen += double(face->glyph->metrics.horiAdvance) * b.scale;
  }
  return out;
}

}  // namespace vvz::kit
