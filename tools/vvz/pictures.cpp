// `vvz pictures`: a contact sheet of the toolkit's picture generators, one
// labelled cell each, with previews of how the renderer uses the special
// ones: environment maps on a mirror ball, bump pictures as glass over a
// pattern, flare pictures added to a dark frame.

#include <algorithm>
#include <string>
#include <vector>

#include "kit/picture.h"
#include "kit/picture_env.h"
#include "kit/picture_flare.h"
#include "kit/picture_gen.h"
#include "kit/picture_glass.h"
#include "kit/text.h"
#include "png_out.h"
#include "scene/vec.h"
#include "vvz.h"

namespace {

using namespace vvz::kit;

// Generates labelled pictures in groups, gathers them in one list and lays them out on a sheet
// that is written as PNG. The group functions return entries by value and run appends them in
// order, so the order of the calls is the order on the sheet. Generated pictures take their size
// from --size, while the mirror balls and glass panes are drawn at the size of a cell. The seed is
// passed to the generators that take one, so the same options ask for the same random patterns.
// Captions need the sans font; the other two fonts have fallbacks.
struct PicturesOptions {
  std::string output;
  int32_t size = 256;
  int32_t cell = 192;
  int32_t columns = 6;
  uint32_t seed = 1;
  std::string only;
};

// The label is both the caption under the cell and the text that --only searches.
struct Entry {
  std::string label;
  Picture picture;
};

// A mirror ball as the environment-mapped drawers colour it: the normal's x
// and y (y up) pick the texel, limited to the last row and column.
Picture mirrorBall(const Picture& env, int32_t size) {
  Picture out = linearGradient(size, size, Ramp{{0.0, 0x303038}, {1.0, 0x101014}});
  double half = size * 0.5, radius = size * 0.45;
  for (int32_t y = 0; y < size; y++)
    for (int32_t x = 0; x < size; x++) {
      // Takes the pixel's centre relative to the ball, with 1 at its rim, and turns y round
      // because rows run downwards. At size 100 the radius is 45, and x 94 gives (94.5 - 50) / 45
      // = 0.99.
      double nx = (x + 0.5 - half) / radius, ny = (half - (y + 0.5)) / radius;
      // Beyond the rim the background gradient stays.
      if (nx * nx + ny * ny > 1.0) continue;
      // Maps -1..1 to 0..width: with 256 texels nx 0 gives 128, and nx 1 would give 256, one past
      // the end, hence the limit. No lower limit is needed, since points outside the ball are
      // already skipped.
      int32_t u = std::min(env.width - 1, static_cast<int32_t>((nx * 0.5 + 0.5) * env.width));
      int32_t v = std::min(env.height - 1, static_cast<int32_t>((ny * 0.5 + 0.5) * env.height));
      out.at(x, y) = env.at(u, v);
    }
  return out;
}

// The glass filler's view through a pane: the bump picture converted as the
// object loader does, repeated over the cell, each pixel taking the pattern's
// pixel at its displacement.
Picture glassOver(const Picture& bump, const Picture& behind) {
  // The conversion works in place, so it gets a copy; the bump picture itself is also shown in a
  // cell of its own.
  std::vector<uint32_t> texels = bump.texels;
  Picture out(behind.width, behind.height);
  if (!VEC_MakeBumpMap(texels.data(), bump.width, bump.height)) return out;
  // After the conversion the buffer is read as one 16-bit value per texel, packed from its start,
  // so the index counts texels in 16-bit steps.
  const auto* bumps = reinterpret_cast<const uint16_t*>(texels.data());
  for (int32_t y = 0; y < out.height; y++)
    for (int32_t x = 0; x < out.width; x++) {
      uint16_t d = bumps[(y % bump.height) * bump.width + (x % bump.width)];
      // The low six bits of the upper byte give the shift in x, those of the lower byte the shift
      // in y, each less 32. So 0x2020 takes the pixel straight behind, and 0x3F00 the one 31 to
      // the right and 32 up. At the edges the border pixel is repeated.
      int32_t sx = std::clamp(x + ((d >> 8) & 63) - 32, 0, out.width - 1);
      int32_t sy = std::clamp(y + (d & 63) - 32, 0, out.height - 1);
      out.at(x, y) = behind.at(sx, sy);
    }
  return out;
}

// Flare pictures added to a dark frame with colour tints, as the sprite does.
Picture flareScene(const std::vector<std::pair<const Picture*, uint32_t>>& flares, int32_t size) {
  Picture out = linearGradient(size, size, Ramp{{0.0, 0x05060c}, {1.0, 0x141020}});
  // Centre x, centre y and width, in percent of the frame. At size 200 the second place gives a
  // width of 72 and a left edge of 50 - 36 = 14.
  const int32_t places[][3] = {{50, 50, 80}, {25, 20, 36}, {70, 68, 26}, {50, 50, 96}, {85, 85, 18}};
  // Flares beyond the fifth have no place and are left out.
  for (size_t i = 0; i < flares.size() && i < 5; i++) {
    const Picture& f = *flares[i].first;
    Colour tint = colourOf(flares[i].second);
    int32_t w = places[i][2] * size / 100, h = w * f.height / f.width;
    int32_t left = places[i][0] * size / 100 - w / 2, top = places[i][1] * size / 100 - h / 2;
    Picture scaled = resized(f, w, h);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        int32_t px = left + x, py = top + y;
        if (px < 0 || py < 0 || px >= size || py >= size) continue;
        // Light is added, not blended: where a flare texel is black the frame stays as it was, so
        // the flare's square outline does not show.
        out.set(px, py, colourOf(out.at(px, py)) + colourOf(scaled.at(x, y)) * tint);
      }
  }
  return out;
}

std::vector<Entry> materials(int32_t n, uint32_t seed) {
  std::vector<Entry> e;
  NoiseStyle value;
  value.kind = NoiseKind::Value;
  value.contrast = 1.6;
  e.push_back({"value noise", noisePicture(n, n, seed, value)});
  NoiseStyle gradient;
  gradient.ramp = Ramp{{0.0, 0x08102a}, {0.5, 0x3a70a8}, {1.0, 0xe8f4ff}};
  e.push_back({"gradient noise", noisePicture(n, n, seed, gradient)});
  e.push_back({"marble", marble(n, n, seed)});
  MarbleStyle green;
  green.light = colourOf(0x2f6a52);
  green.cloud = colourOf(0x173c2e);
  green.vein = colourOf(0xd8e8dc);
  // The second style takes the next seed, so it differs from the plain marble in its pattern as
  // well as its colours; the dark wood does the same.
  e.push_back({"marble, green", marble(n, n, seed + 1, green)});
  e.push_back({"wood", wood(n, n, seed)});
  WoodStyle dark;
  dark.ramp = Ramp{{0.0, 0x8a4a2a}, {0.6, 0x6a321c}, {0.9, 0x3e1a0e}, {1.0, 0x2a1008}};
  dark.rings = 11;
  e.push_back({"wood, dark", wood(n, n, seed + 1, dark)});
  e.push_back({"brushed metal", brushedMetal(n, n, seed)});
  e.push_back({"plasma", plasma(n, n, seed)});
  e.push_back({"tiles", tiles(n, n, seed)});
  TileStyle bricks;
  bricks.bricks = true;
  bricks.countX = 4;
  bricks.countY = 8;
  bricks.tileA = colourOf(0xa4442c);
  bricks.tileB = colourOf(0x7c2e1e);
  bricks.groutColour = colourOf(0xb0aa9c);
  e.push_back({"bricks", tiles(n, n, seed, bricks)});
  e.push_back({"rust", rust(n, n, seed)});
  e.push_back({"linear gradient", linearGradient(n, n, Ramp{{0.0, 0x10205a}, {0.5, 0xc04070}, {1.0, 0xffd080}})});
  e.push_back({"radial gradient", radialGradient(n, n, Ramp{{0.0, 0xfff0c0}, {0.5, 0xc06020}, {1.0, 0x200808}})});
  e.push_back({"checker", checker(n, n, 8, 8, colourOf(0xe0e0e0), colourOf(0x303030))});
  return e;
}

std::vector<Entry> environments(int32_t n, uint32_t seed, int32_t cell) {
  std::vector<Entry> e;
  e.push_back({"sky", sky(n, n, seed)});
  SkyStyle dusk;
  dusk.sky = Ramp{{0.0, 0x141a40}, {0.55, 0x6a4a7a}, {0.85, 0xe0805a}, {1.0, 0xffc070}};
  dusk.cloud = colourOf(0xffb080);
  dusk.cloudShadow = colourOf(0x4a3050);
  dusk.cover = 0.35;
  e.push_back({"sky, dusk", sky(n, n, seed + 1, dusk)});
  SkyStyle sunny;
  sunny.sunSize = 0.08;
  Picture skyEnv = skyEnvironment(n, n, seed, sunny);
  e.push_back({"sky environment", skyEnv});
  // Drawn at cell size, so layOut pastes it without scaling, whatever --size is.
  e.push_back({"sky on a mirror ball", mirrorBall(skyEnv, cell)});
  Picture studio = studioEnvironment(n, n, seed);
  e.push_back({"studio environment", studio});
  e.push_back({"studio on a mirror ball", mirrorBall(studio, cell)});
  return e;
}

std::vector<Entry> glass(int32_t n, uint32_t seed, int32_t cell) {
  std::vector<Entry> e;
  // A regular tile pattern makes the displacement visible, as its straight joints appear bent or
  // broken behind the pane.
  Picture behind = tiles(cell, cell, seed, {.countX = 6, .countY = 6});
  // Most bump pictures are half the chosen size and are repeated across the pane: with the
  // defaults, 128 texels cover a cell of 192 one and a half times. The ripples keep close to the
  // full size, at b * 2.
  int32_t b = n / 2;
  Picture blocks = bumpBlocks(b, b, 2, 2), ripples = bumpRipples(b * 2, b * 2, seed), reeds = bumpReeds(b, b, 4);
  Picture noise = bumpNoise(b, b, seed), frost = bumpFrost(b, b, seed);
  e.push_back({"bump: blocks", blocks});
  e.push_back({"glass: blocks", glassOver(blocks, behind)});
  e.push_back({"bump: ripples", ripples});
  e.push_back({"glass: ripples", glassOver(ripples, behind)});
  e.push_back({"bump: reeds", reeds});
  e.push_back({"glass: reeds", glassOver(reeds, behind)});
  e.push_back({"bump: noise", noise});
  e.push_back({"glass: noise", glassOver(noise, behind)});
  e.push_back({"bump: frost", frost});
  e.push_back({"glass: frost", glassOver(frost, behind)});
  return e;
}

std::vector<Entry> flares(int32_t n) {
  std::vector<Entry> e;
  Picture glow = flareGlow(n);
  GlowStyle star;
  star.rays = 6;
  star.seed = 3;
  Picture rays = flareGlow(n, star);
  Picture ring = flareRing(n);
  Picture streak = flareStreak(n, n / 8, colourOf(0xa0c0ff));
  Picture hexagon = flareHexagon(n / 2);
  e.push_back({"flare: glow", glow});
  e.push_back({"flare: glow with rays", rays});
  e.push_back({"flare: ring", ring});
  e.push_back({"flare: streak", streak});
  e.push_back({"flare: hexagon", hexagon});
  // flareScene gets pointers to the local pictures, which is why the entries above are copies:
  // moving a picture into its entry would leave an empty one here.
  e.push_back(
      {"flares added",
       flareScene({{&rays, 0xffe0b0}, {&hexagon, 0x6080ff}, {&hexagon, 0x60ff90}, {&ring, 0xffc080}, {&glow, 0xff6040}},
                  n)});
  return e;
}

// An outline filled by the even-odd rule at texel centres, its contours drawn
// over the fill: anticlockwise ones (outer rims) green, clockwise ones
// (holes) red, so that the orientation can be seen.
Picture outlinePicture(const Outline& o, int32_t width, int32_t height) {
  Picture out(width, height, 0x101418);
  // Bounds that any ordinary point replaces. With no points the maxima stay below the minima, and
  // the test after the loop returns the plain ground; it also keeps an outline without width or
  // height from dividing by zero.
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (const auto& c : o.contours)
    for (const Point2& q : c)
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x), minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  if (maxX <= minX || maxY <= minY) return out;
  // The smaller factor keeps the shape. An outline of 100 by 50 on 256 by 128 gets min(2.304,
  // 2.048) = 2.048.
  double scale = std::min(width * 0.9 / (maxX - minX), height * 0.8 / (maxY - minY));
  // ox is the left edge and oy the bottom one, since outline y runs upwards and sy subtracts from
  // it. In the example above they are 25.6 and 115.2, with the top at 12.8.
  double ox = (width - (maxX - minX) * scale) * 0.5, oy = (height + (maxY - minY) * scale) * 0.5;
  auto sx = [&](double x) { return ox + (x - minX) * scale; };
  auto sy = [&](double y) { return oy - (y - minY) * scale; };
  for (int32_t y = 0; y < height; y++) {
    double py = y + 0.5;
    std::vector<double> crossings;
    for (const auto& c : o.contours)
      for (size_t i = 0; i < c.size(); i++) {
        double y0 = sy(c[i].y), y1 = sy(c[(i + 1) % c.size()].y);
        // An edge counts only when exactly one end lies below the line. Level edges drop out, so
        // the division below never has a zero divisor, and a corner lying on the line is not
        // counted twice where the contour passes through. A closed contour thus gives an even
        // number of crossings.
        if ((y0 > py) == (y1 > py)) continue;
        double x0 = sx(c[i].x), x1 = sx(c[(i + 1) % c.size()].x);
        crossings.push_back(x0 + (x1 - x0) * (py - y0) / (y1 - y0));
      }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings bound the fill in pairs: first to second is filled, second to third is a
    // hole. Adding 0.5 before truncating picks texels by their centres: crossings at 2.3 and 5.6
    // fill x 2 to 5.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2)
      for (int32_t x = std::max(0, int32_t(crossings[k] + 0.5)); x < std::min(width, int32_t(crossings[k + 1] + 0.5));
           x++)
        out.at(x, y) = 0x8090a0;
  }
  for (const auto& c : o.contours) {
    uint32_t colour = contourArea(c) > 0 ? 0x40ff60 : 0xff4040;
    for (size_t i = 0; i < c.size(); i++) {
      const Point2 &a = c[i], &b = c[(i + 1) % c.size()];
      // Nine points per edge, both ends included, not a full line: a long straight edge shows as
      // separate dots.
      for (int k = 0; k <= 8; k++) {
        int32_t x = int32_t(sx(a.x + (b.x - a.x) * k / 8.0)), y = int32_t(sy(a.y + (b.y - a.y) * k / 8.0));
        if (x >= 0 && y >= 0 && x < width && y < height) out.at(x, y) = colour;
      }
    }
  }
  return out;
}

std::vector<Entry> texts(int32_t n, const Font& font, const Font& serif) {
  std::vector<Entry> e;
  // Without an open font the group is simply left out.
  if (!font.isOpen()) return e;
  TextStyle title;
  // The largest extent allowed to the title is 7/8 of the width and a quarter of n in height, half
  // the height of its picture.
  title.pixelSize = fitPixelSize(font, "Vovevazer", n * 7 / 8, n / 4);
  title.glowRadius = n / 40;
  title.glowColour = colourOf(0x3080ff);
  Picture t = linearGradient(n, n / 2, Ramp{{0.0, 0x081020}, {1.0, 0x182848}});
  drawTextCentred(t, font, "Vovevazer", title, n / 2, n / 4);
  e.push_back({"text: title", t});
  TextStyle credits;
  credits.pixelSize = n / 8;
  credits.colour = colourOf(0x201810);
  // The serif font is optional and gives way to the main one. \xC2\xB7 is the middle dot in UTF-8.
  e.push_back({"text: credits", textPicture(serif.isOpen() ? serif : font, {"code", "KRW \xC2\xB7 VOP"}, credits, n,
                                            n / 2, colourOf(0xe8dcc0))});
  e.push_back({"text: outline", outlinePicture(textOutline(font, "Ob8&"), n, n / 2)});
  return e;
}

// Lays the entries out in rows, each picture scaled into its cell (keeping
// its shape) over a dark ground, its label below.
Picture layOut(const std::vector<Entry>& entries, const PicturesOptions& o, const Font& font) {
  int32_t label = 22, gap = 8;
  // Rounds up, so a partly filled last row gets its space: 13 entries in 6 columns give 18 / 6 = 3
  // rows.
  int32_t rows = (static_cast<int32_t>(entries.size()) + o.columns - 1) / o.columns;
  // The distance from one cell to the next. With the default cell of 192 these are 200 and 222,
  // and six columns make a sheet 1208 wide, the extra gap closing the right side.
  int32_t cw = o.cell + gap, ch = o.cell + label + gap;
  Picture sheet(o.columns * cw + gap, rows * ch + gap, 0x1a1a1e);
  TextStyle style;
  style.pixelSize = 13;
  style.colour = colourOf(0xd0d0d0);
  for (size_t i = 0; i < entries.size(); i++) {
    int32_t x = gap + static_cast<int32_t>(i % o.columns) * cw, y = gap + static_cast<int32_t>(i / o.columns) * ch;
    const Picture& p = entries[i].picture;
    int32_t w = o.cell, h = o.cell;
    // The longer side fills the cell and the other follows: a streak of 256 by 32 becomes 192 by
    // 24. The lower limit of 1 keeps a very thin picture from vanishing.
    if (p.width >= p.height)
      h = std::max(1, o.cell * p.height / p.width);
    else
      w = std::max(1, o.cell * p.width / p.height);
    paste(sheet, Picture(o.cell, o.cell, 0x000000), x, y);
    // Centred on the black square pasted before it, which stays visible at the sides; the 24 rows
    // of that streak start 84 below the cell's top.
    paste(sheet, p.width == w && p.height == h ? p : resized(p, w, h), x + (o.cell - w) / 2, y + (o.cell - h) / 2);
    if (font.isOpen()) drawText(sheet, font, entries[i].label, style, x + 2, y + o.cell + 15);
  }
  return sheet;
}

void run(const PicturesOptions& o) {
  Font font, serif;
  std::string error;
  // This font is required, as layOut captions the cells with it. The results of opening the serif
  // and bold fonts are ignored, because closed ones are replaced at the call of texts or within
  // it.
  if (!font.open(kFontSans, &error)) vvzFail(error);
  serif.open(kFontSerifBold);
  std::vector<Entry> all;
  auto add = [&](std::vector<Entry> e) {
    for (Entry& x : e) all.push_back(std::move(x));
  };
  add(materials(o.size, o.seed));
  add(environments(o.size, o.seed, o.cell));
  add(glass(o.size, o.seed, o.cell));
  add(flares(o.size));
  Font bold;
  bold.open(kFontSansBold);
  add(texts(o.size, bold.isOpen() ? bold : font, serif));
  if (!o.only.empty()) {
    // Filters after everything has been generated, so --only shortens the sheet but not the work.
    // The search is case-sensitive and matches anywhere in the label: "glass" keeps the five
    // panes.
    std::erase_if(all, [&](const Entry& e) { return e.label.find(o.only) == std::string::npos; });
    if (all.empty()) vvzFail("no picture is named like " + o.only);
  }
  Picture sheet = layOut(all, o, font);
  if (!vvzWritePng(o.output, sheet.texels.data(), sheet.width, sheet.height, &error)) vvzFail(error);
}

// Lives as long as the program, so the references bound during registration are still valid when
// the callback runs.
PicturesOptions options;

VvzCommand pictures("pictures", "Lay out every picture generator's output in one PNG", [](CLI::App& app) {
  app.add_option("-o,--output", options.output, "PNG file to write")->required();
  // The lower bound keeps derived sides above zero; the smallest, the streak's height of n / 8, is
  // then 2.
  app.add_option("--size", options.size, "Side of the generated pictures in texels (default 256)")
      ->check(CLI::Range(16, 2048));
  app.add_option("--cell", options.cell, "Side of a cell on the sheet in pixels (default 192)")
      ->check(CLI::Range(16, 2048));
  // layOut divides by the number of columns, so it must be at least 1.
  app.add_option("--columns", options.columns, "Cells per row (default 6)")->check(CLI::Range(1, 64));
  app.add_option("--seed", options.seed, "Seed of the generators (default 1)");
  app.add_option("--only", options.only, "Only the pictures whose label contains this text");
  app.callback([]() { run(options); });
});

}  // namespace
