// Text through FreeType: glyphs of a Debian font into coverage masks.

#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

namespace vvz::production {

// Lays UTF-8 lines out with FreeType and keeps the result as a grid of coverage values, which the
// later steps read without touching FreeType again. textMask decodes each line, measures it and
// then renders it into the grid. paintText blends two colours over a picture by that coverage,
// relying on Mask::at to answer 0 beyond the edges, and maskMesh turns the covered texels into
// flat rectangles.
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

double Mask::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return cover[static_cast<size_t>(y) * width + x];
}

static std::vector<uint32_t> codePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The lead byte of a 2, 3 or 4 byte sequence carries 5, 4 or 3 bits of the value, and each
    // further byte adds 6. For C3 A9 the lead gives 3, and 3 * 64 + 41 = 233 is the code point.
    uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

namespace {
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face(const char* path, int size) {
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path, 0, &face) != 0) {
      throw std::runtime_error(std::string("cannot open the font ") + path);
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  }
  ~Face() {
    // The face goes first: FT_Done_FreeType also destroys the faces still open in its library, so
    // the other order would release this one twice.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};
}  // namespace

Mask textMask(const std::vector<TextLine>& lines, int width, int height) {
  Mask m;
  m.width = width;
  m.height = height;
  m.cover.assign(static_cast<size_t>(width) * height, 0.0);
  int total = 0;
  for (const TextLine& l : lines) total += l.pixelSize * 5 / 4;
  // Each line takes 5/4 of its pixel size. One line of 60 in a mask 80 high takes 75 rows, starts
  // at row 2 and has its baseline at row 62.
  int y = (height - total) / 2;
  for (const TextLine& l : lines) {
    Face f(l.bold ? kBoldFontPath : kFontPath, l.pixelSize);
    std::vector<uint32_t> cps = codePoints(l.text);
    long advance = 0;
    for (uint32_t cp : cps) {
      if (FT_Load_Char(f.face, cp, FT_LOAD_DEFAULT) == 0) advance += f.face->glyph->advance.x;
    }
    // Advances are in 1/64 pixel, so dividing by 128 both halves the free space and converts it to
    // pixels: width 256 and an advance of 6400 (100 pixels) give x = 78.
    int x = static_cast<int>((width * 64 - advance) / 128);
    int baseline = y + l.pixelSize;
    for (uint32_t cp : cps) {
      if (FT_Load_Char(f.face, cp, FT_LOAD_RENDER) != 0) continue;
      FT_GlyphSlot g = f.face->glyph;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
          int px = x + g->bitmap_left + static_cast<int>(c), py = baseline - g->bitmap_top + static_cast<int>(r);
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          double v = g->bitmap.buffer[r * g->bitmap.pitch + c] / 255.0;
          double& dst = m.cover[static_cast<size_t>(py) * width + px];
          // Bitmaps of neighbouring glyphs can overlap; keeping the larger coverage stops the
          // empty part of one from erasing the other.
          dst = std::max(dst, v);
        }
      }
      x += static_cast<int>(g->advance.x / 64);
    }
    y += l.pixelSize * 5 / 4;
  }
  return m;
}

Picture paintText(const Mask& mask, const Picture& background, Rgb ink, Rgb shadow) {
  Picture p = background;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The shadow is the text moved one and two pixels right and down, at 80 percent strength;
      // the ink goes on after it, so it covers the shadow where both fall.
      double s = std::max(mask.at(x - 1, y - 1), mask.at(x - 2, y - 2)) * 0.8;
      Rgb c = mix(p.get(x, y), shadow, s);
      p.set(x, y, mix(c, ink, mask.at(x, y)));
    }
  }
  return p;
}

Mesh maskMesh(const Mask& mask, double width) {
  // The covered runs of each row; a run that continues one of the row above
  // with the same ends grows that rectangle downwards instead.
  struct Rect {
    int x0, x1, y0, y1;
  };
  std::vector<Rect> done, open;
  // One step past the last row finds no runs, which moves the rectangles still open into done.
  for (int y = 0; y <= mask.height; ++y) {
    std::vector<Rect> runs;
    for (int x = 0; y < mask.height && x < mask.width;) {
      if (mask.at(x, y) < 0.5) {
        ++x;
        continue;
      }
      int start = x;
      while (x < mask.width && mask.at(x, y) >= 0.5) ++x;
      runs.push_back({start, x, y, y + 1});
    }
    std::vector<Rect> next;
    for (Rect r : runs) {
      auto same = std::find_if(open.begin(), open.end(), [&](const Rect& o) { return o.x0 == r.x0 && o.x1 == r.x1; });
      if (same != open.end()) {
        r.y0 = same->y0;
        open.erase(same);
      }
      next.push_back(r);
    }
    // What is left in open was not continued by this row, so those rectangles are complete. Equal
    // runs in rows 2, 3 and 4 end up as one rectangle with y0 = 2 and y1 = 5.
    done.insert(done.end(), open.begin(), open.end());
    open = next;
  }
  Mesh m;
  double texel = width / mask.width;
  double left = -width / 2, top = mask.height * texel / 2;
  for (const Rect& r : done) {
    int32_t base = static_cast<int32_t>(m.points.size());
    double l = left + r.x0 * texel, rr = left + r.x1 * texel, t = top - r.y0 * texel, b = top - r.y1 * texel;
    m.points.push_back({l, t, 0});
    m.points.push_back({rr, t, 0});
    m.points.push_back({l, b, 0});
    m.points.push_back({rr, b, 0});
    float u0 = static_cast<float>(r.x0) / mask.width, u1 = static_cast<float>(r.x1) / mask.width;
    float v0 = static_cast<float>(r.y0) / mask.height, v1 = static_cast<float>(r.y1) / mask.height;
    // Left top, right top, left bottom: the normal points to -z.
    m.faces.push_back({base, base + 1, base + 2, {u0, v0, u1, v0, u0, v1}, 0});
    m.faces.push_back({base + 1, base + 3, base + 2, {u1, v0, u1, v1, u0, v1}, 0});
  }
  m.weld();
  return m;
}

}  // namespace vvz::production
