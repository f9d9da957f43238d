// The content toolkit's picture: width × height texels 0x00RRGGBB, top row
// first (the texture list's layout), with colours, colour ramps, a few
// operations, and its files: TGA at 24, 16 or 15 bits, plain or run-length,
// and JPEG.
//
//   vvz::kit::Picture p(256, 256);
//   vvz::kit::Ramp ramp{{0.0, 0x101830}, {0.6, 0x4080c0}, {1.0, 0xffffff}};
//   p.set(x, y, ramp(t));                                  // a Colour, 0…1 per channel
//   std::vector<uint8_t> tga = vvz::kit::encodeTga(p, {16, true});   // 16 bits, run-length
//   std::vector<uint8_t> jpg = vvz::kit::encodeJpeg(p, 90);
//   std::vector<uint8_t> any = vvz::kit::encodePicture(p, "X:\\MAPS\\WOOD.JPG");  // by the ending
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vvz::kit {

// A colour with channels nominally 0…1; the arithmetic does not clamp, the
// conversion to a texel does.
struct Colour {
  double r = 0;
  double g = 0;
  double b = 0;
};

inline Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour operator-(Colour a, Colour b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Colour operator*(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

Colour colourOf(uint32_t texel);  // 0x00RRGGBB → 0…1
uint32_t texelOf(Colour c);       // clamped to 0…1, rounded to the nearest byte
Colour mix(Colour a, Colour b, double t);
double clamp01(double v);
double smoothstep(double edge0, double edge1, double v);
inline double luminance(Colour c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// A piecewise linear colour ramp through stops at rising positions; outside
// the first and last stop it holds their colours.
class Ramp {
 public:
  struct Stop {
    double at;
    Colour colour;
  };
  Ramp() = default;
  Ramp(std::initializer_list<std::pair<double, uint32_t>> stops);
  explicit Ramp(std::vector<Stop> stops);
  Colour operator()(double t) const;
  const std::vector<Stop>& stops() const { return stops_; }
  Ramp reversed() const;  // the same colours from the other end

 private:
  std::vector<Stop> stops_;
};

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;  // 0x00RRGGBB, top row first

  Picture() = default;
  // A side of 0 or less gives an empty picture (0 × 0).
  Picture(int32_t w, int32_t h, uint32_t fill = 0)
      : width(w > 0 && h > 0 ? w : 0),
        height(w > 0 && h > 0 ? h : 0),
        texels(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}
  uint32_t at(int32_t x, int32_t y) const { return texels[static_cast<size_t>(y) * width + x]; }
  uint32_t& at(int32_t x, int32_t y) { return texels[static_cast<size_t>(y) * width + x]; }
  // Coordinates wrapped into the picture, for tiling reads.
  uint32_t wrapped(int32_t x, int32_t y) const;
  void set(int32_t x, int32_t y, Colour c) { at(x, y) = texelOf(c); }
};

// A colour from hue (0…1 once round: red, yellow, green, cyan, blue,
// magenta), saturation and value, each 0…1.
Colour colourFromHsv(double hue, double saturation, double value);

// Ramps for common looks, dark to light.
Ramp rampFire();    // black, deep red, orange, yellow, white
Ramp rampIce();     // night blue, steel blue, pale cyan, white
Ramp rampCopper();  // dark brown, copper, pale gold
Ramp rampDusk();    // indigo, violet, rose, amber
Ramp rampGrey();    // black to white

// A picture painted by f(u, v) at the texel centres, u = (x + 1/2) / width
// across and v = (y + 1/2) / height down: the form a part's own pictures take.
Picture paint(int32_t width, int32_t height, const std::function<Colour(double u, double v)>& f);

// Operations that return a new picture.
Picture resized(const Picture& p, int32_t width, int32_t height);  // box filter down, bilinear up
Picture blurred(const Picture& p, int32_t radius, bool wrap);      // three box passes, about a Gaussian
Picture tinted(const Picture& p, const Ramp& ramp);                // luminance through a ramp
// Copies src into dst with its top left at (x, y), clipped to dst.
void paste(Picture& dst, const Picture& src, int32_t x, int32_t y);

// TGA files through the project's writer. 15- and 16-bit files keep five bits
// per channel; dither spreads the lost bits by a 4 × 4 ordered pattern so
// that smooth gradients do not band.
struct TgaOptions {
  int32_t depth = 24;      // 15, 16 or 24
  bool runLength = false;  // image type 10
  bool dither = true;      // 15 and 16 bits only
  bool topDown = false;    // descriptor bit 5 (the loader reads either)
};
std::vector<uint8_t> encodeTga(const Picture& p, TgaOptions options = {});
std::vector<uint8_t> encodeJpeg(const Picture& p, int32_t quality = 90);
// By the name's ending: ".JPG" a JPEG of quality 90, ".TGA" a 24-bit plain
// TGA; anything else gives an empty vector.
std::vector<uint8_t> encodePicture(const Picture& p, const std::string& name);

}  // namespace vvz::kit
