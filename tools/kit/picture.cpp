// Pictures, colours and ramps of the content toolkit, and their TGA and JPEG
// files through the writers in tools/pictures.

#include "kit/picture.h"

#include <algorithm>

#include "pictures/jpg_writer.h"
#include "pictures/tga_writer.h"

namespace vvz::kit {

namespace {

// Clamping first keeps the cast within a byte; 0.5 becomes 128.
uint8_t byteOf(double v) {
  v = clamp01(v) * 255.0 + 0.5;
  return static_cast<uint8_t>(v);  // v is in [0.5, 255.5]: truncation rounds
}

// Brings any index into 0 to n - 1, for example -1 with n = 8 to 7. n must be above 0.
int32_t wrapIndex(int32_t i, int32_t n) {
  int32_t m = i % n;
  return m < 0 ? m + n : m;
}

// One horizontal box pass of 2r + 1 texels over one channel plane.
void boxRows(std::vector<int32_t>& plane, int32_t w, int32_t h, int32_t r, bool wrap) {
  // Results go to a separate row because later texels still need the unblurred neighbours.
  std::vector<int32_t> row(static_cast<size_t>(w));
  int32_t n = 2 * r + 1;
  for (int32_t y = 0; y < h; y++) {
    int32_t* line = &plane[static_cast<size_t>(y) * w];
    for (int32_t x = 0; x < w; x++) {
      int32_t sum = 0;
      for (int32_t k = -r; k <= r; k++) {
        // Past an edge, wrapping reads from the opposite side, while clamping repeats the edge
        // texel.
        int32_t i = wrap ? wrapIndex(x + k, w) : std::clamp(x + k, 0, w - 1);
        sum += line[i];
      }
      // Adding n / 2 rounds to nearest: with n = 3, a sum of 10 gives 3 and 11 gives 4.
      row[x] = (sum + n / 2) / n;
    }
    std::copy(row.begin(), row.end(), line);
  }
}

// Turns columns into rows so that boxRows can blur vertically. The result is h wide and w high; a
// second call with the sizes swapped restores the plane.
std::vector<int32_t> transposed(const std::vector<int32_t>& plane, int32_t w, int32_t h) {
  std::vector<int32_t> t(plane.size());
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) t[static_cast<size_t>(x) * h + y] = plane[static_cast<size_t>(y) * w + x];
  return t;
}

// Ordered 4 × 4 thresholds, 0…15: the five kept bits of a channel get the
// three dropped ones back on average.
constexpr int32_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint32_t ditherTexel(uint32_t t, int32_t x, int32_t y) {
  // Halving turns the thresholds into 0 to 7, each used twice per 4 × 4 block. A channel of 12
  // reaches the next step, 16, where 4 or more is added: half of the positions.
  int32_t add = kBayer[y & 3][x & 3] / 2;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // The cap at 255 stops a bright channel from carrying into the one above it.
    int32_t c = std::min(255, static_cast<int32_t>((t >> shift) & 255) + add);
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

// Only s is raised to upper case, so tail must be given in capitals; "wood.jpg" then matches
// ".JPG".
bool endsWith(const std::string& s, const char* tail) {
  std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); i++) {
    char c = s[s.size() - t.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != t[i]) return false;
  }
  return true;
}

}  // namespace

double clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

// The edges must differ, since their distance is the divisor. The curve is flat at both ends: a
// quarter of the way gives 0.15625, halfway 0.5.
double smoothstep(double edge0, double edge1, double v) {
  double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

Colour colourOf(uint32_t texel) {
  return {double((texel >> 16) & 255) / 255.0, double((texel >> 8) & 255) / 255.0, double(texel & 255) / 255.0};
}

uint32_t texelOf(Colour c) {
  return (uint32_t(byteOf(c.r)) << 16) | (uint32_t(byteOf(c.g)) << 8) | uint32_t(byteOf(c.b));
}

// t is not clamped; values outside 0 to 1 extrapolate beyond a or b.
Colour mix(Colour a, Colour b, double t) { return a + (b - a) * t; }

// Stops are kept in the order given and not sorted; the lookup counts on rising positions.
Ramp::Ramp(std::initializer_list<std::pair<double, uint32_t>> stops) {
  for (const auto& s : stops) stops_.push_back({s.first, colourOf(s.second)});
}

Ramp::Ramp(std::vector<Stop> stops) : stops_(std::move(stops)) {}

Colour Ramp::operator()(double t) const {
  if (stops_.empty()) return {};
  if (t <= stops_.front().at) return stops_.front().colour;
  for (size_t i = 1; i < stops_.size(); i++) {
    // Getting here means t has reached the previous stop and lies below this one, so the divisor
    // is above 0. Two stops at one position therefore make a hard step.
    if (t < stops_[i].at) {
      const Stop& a = stops_[i - 1];
      const Stop& b = stops_[i];
      return mix(a.colour, b.colour, (t - a.at) / (b.at - a.at));
    }
  }
  return stops_.back().colour;
}

Ramp Ramp::reversed() const {
  std::vector<Stop> out;
  for (auto it = stops_.rbegin(); it != stops_.rend(); ++it) {
    // Mirrors the position within the ramp's own range while walking backwards, which keeps
    // positions rising: 0, 0.3, 1 become 0, 0.7, 1.
    double at = stops_.empty() ? 0.0 : stops_.front().at + stops_.back().at - it->at;
    out.push_back({at, it->colour});
  }
  return Ramp(std::move(out));
}

Colour colourFromHsv(double hue, double saturation, double value) {
  // Drops whole turns, then scales to six sectors. Hue 1.25 gives 1.5; for -0.25 the cast yields
  // -1, leaving 0.75 and so 4.5.
  double h = (hue - static_cast<double>(static_cast<int64_t>(hue < 0 ? hue - 1 : hue))) * 6.0;
  int sector = static_cast<int>(h);
  double f = h - sector, v = value, s = clamp01(saturation);
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  // A negative whole hue such as -1 arrives as h = 6; the remainder sends it to sector 0, red.
  switch (sector % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

Ramp rampFire() { return {{0.0, 0x000000}, {0.3, 0x7a0a04}, {0.55, 0xe0500a}, {0.8, 0xffc030}, {1.0, 0xffffff}}; }
Ramp rampIce() { return {{0.0, 0x040a1e}, {0.4, 0x2a5a8a}, {0.75, 0x9cd8ec}, {1.0, 0xffffff}}; }
Ramp rampCopper() { return {{0.0, 0x1e0c06}, {0.45, 0x8a4424}, {0.75, 0xd08a50}, {1.0, 0xf4dca0}}; }
Ramp rampDusk() { return {{0.0, 0x140c38}, {0.35, 0x5a2a70}, {0.7, 0xd05a6a}, {1.0, 0xffb860}}; }
Ramp rampGrey() { return {{0.0, 0x000000}, {1.0, 0xffffff}}; }

// The picture must not be empty, as its sides are the divisors.
uint32_t Picture::wrapped(int32_t x, int32_t y) const { return at(wrapIndex(x, width), wrapIndex(y, height)); }

Picture paint(int32_t width, int32_t height, const std::function<Colour(double u, double v)>& f) {
  Picture p(width, height);
  for (int32_t y = 0; y < p.height; y++) {
    // The half puts samples at texel centres: a width of 4 gives u = 0.125, 0.375, 0.625 and
    // 0.875.
    for (int32_t x = 0; x < p.width; x++) p.set(x, y, f((x + 0.5) / p.width, (y + 0.5) / p.height));
  }
  return p;
}

Picture resized(const Picture& p, int32_t width, int32_t height) {
  Picture out(width, height);
  if (p.width <= 0 || p.height <= 0) return out;
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      // Averaging needs both sides to shrink or stay; if either grows, the whole picture is
      // interpolated.
      if (width <= p.width && height <= p.height) {
        // The average of the source texels the output texel covers.
        int32_t x0 = int32_t(int64_t(x) * p.width / width), x1 = int32_t(int64_t(x + 1) * p.width / width);
        // Neighbouring ranges meet without gaps: 5 rows reduced to 2 are split into 0-1 and 2-4.
        // As the output is no larger, each range holds at least one texel, so the average below
        // never divides by zero.
        int32_t y0 = int32_t(int64_t(y) * p.height / height), y1 = int32_t(int64_t(y + 1) * p.height / height);
        Colour sum;
        for (int32_t j = y0; j < y1; j++)
          for (int32_t i = x0; i < x1; i++) sum = sum + colourOf(p.at(i, j));
        out.set(x, y, sum * (1.0 / double((x1 - x0) * (y1 - y0))));
      } else {
        // Maps texel centre to texel centre: from 2 to 4 texels, output 0 lies at -0.25 and output
        // 1 at 0.25.
        double sx = (x + 0.5) * p.width / width - 0.5, sy = (y + 0.5) * p.height / height - 0.5;
        // A cast alone would truncate -0.25 to 0, so negative positions are set to -1. The
        // fraction is then 0.75, between two reads that both clamp to the edge texel.
        int32_t ix = std::clamp(static_cast<int32_t>(sx < 0 ? -1 : sx), -1, p.width - 1);
        int32_t iy = std::clamp(static_cast<int32_t>(sy < 0 ? -1 : sy), -1, p.height - 1);
        double fx = clamp01(sx - ix), fy = clamp01(sy - iy);
        auto texel = [&](int32_t i, int32_t j) {
          return colourOf(p.at(std::clamp(i, 0, p.width - 1), std::clamp(j, 0, p.height - 1)));
        };
        Colour top = mix(texel(ix, iy), texel(ix + 1, iy), fx);
        Colour bottom = mix(texel(ix, iy + 1), texel(ix + 1, iy + 1), fx);
        out.set(x, y, mix(top, bottom, fy));
      }
    }
  }
  return out;
}

// Each channel goes through rows, a transpose, rows again and a transpose back. Three passes of
// radius r spread a texel up to 3r away in each direction.
Picture blurred(const Picture& p, int32_t radius, bool wrap) {
  Picture out = p;
  if (radius <= 0 || p.texels.empty()) return out;
  for (int shift = 0; shift <= 16; shift += 8) {
    std::vector<int32_t> plane(p.texels.size());
    for (size_t i = 0; i < plane.size(); i++) plane[i] = static_cast<int32_t>((p.texels[i] >> shift) & 255);
    for (int pass = 0; pass < 3; pass++) boxRows(plane, p.width, p.height, radius, wrap);
    plane = transposed(plane, p.width, p.height);
    for (int pass = 0; pass < 3; pass++) boxRows(plane, p.height, p.width, radius, wrap);
    plane = transposed(plane, p.height, p.width);
    for (size_t i = 0; i < plane.size(); i++) {
      // Replaces only this channel's byte; out began as a copy of p, so the other bits stay.
      out.texels[i] = (out.texels[i] & ~(255u << shift)) | (static_cast<uint32_t>(plane[i]) << shift);
    }
  }
  return out;
}

Picture tinted(const Picture& p, const Ramp& ramp) {
  Picture out(p.width, p.height);
  for (size_t i = 0; i < p.texels.size(); i++) out.texels[i] = texelOf(ramp(luminance(colourOf(p.texels[i]))));
  return out;
}

// x and y may be negative: at x = -2, source column 2 lands in column 0. src must not be dst
// itself, or texels already overwritten would be copied on.
void paste(Picture& dst, const Picture& src, int32_t x, int32_t y) {
  for (int32_t j = 0; j < src.height; j++) {
    int32_t ty = y + j;
    if (ty < 0 || ty >= dst.height) continue;
    for (int32_t i = 0; i < src.width; i++) {
      int32_t tx = x + i;
      if (tx >= 0 && tx < dst.width) dst.at(tx, ty) = src.at(i, j);
    }
  }
}

std::vector<uint8_t> encodeTga(const Picture& p, TgaOptions options) {
  pictures::TgaPicture t;
  t.width = p.width;
  t.height = p.height;
  t.depth = options.depth;
  t.runLength = options.runLength;
  t.topDown = options.topDown;
  t.texels = p.texels;
  if (options.depth != 24 && options.dither) {
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++) {
        size_t i = static_cast<size_t>(y) * p.width + x;
        // Works on the copy in t, so p stays as it was. The texel's position selects the
        // threshold, which makes the output repeatable.
        t.texels[i] = ditherTexel(p.texels[i], x, y);
      }
  }
  return pictures::writeTga(t);
}

std::vector<uint8_t> encodeJpeg(const Picture& p, int32_t quality) {
  pictures::JpegPicture j;
  j.width = p.width;
  j.height = p.height;
  j.components = 3;
  j.quality = quality;
  j.samples.resize(p.texels.size() * 3);
  for (size_t i = 0; i < p.texels.size(); i++) {
    // Splits each texel into interleaved red, green and blue samples; the casts keep the low byte,
    // and the texel's top byte is left out.
    j.samples[i * 3] = static_cast<uint8_t>(p.texels[i] >> 16);
    j.samples[i * 3 + 1] = static_cast<uint8_t>(p.texels[i] >> 8);
    j.samples[i * 3 + 2] = static_cast<uint8_t>(p.texels[i]);
  }
  return pictures::writeJpeg(j);
}

std::vector<uint8_t> encodePicture(const Picture& p, const std::string& name) {
  if (endsWith(name, ".JPG")) return encodeJpeg(p, 90);
  if (endsWith(name, ".TGA")) return encodeTga(p);
  return {};
}

}  // namespace vvz::kit
