// All nine filler kinds side by side on one 320 x 240 frame: a tilted
// textured quad per kind over a coloured background. Set VVZ_RENDER_PNG to a
// file name to keep the picture for looking at.

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "render/raster_fixture.h"

namespace {

class LookTest : public vvz::RasterTest {
 protected:
  void writePng(const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 240;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> opaque(frame);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    ASSERT_NE(png_image_write_to_file(&image, path, 0, opaque.data(), 0, nullptr), 0) << image.message;
  }
};

TEST_F(LookTest, NineKindsOnOneFrame) {
  useCanvas(320, 240);
  // Background: a colour ramp at the far depth of 1/64.
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      pixel(x, y) = uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 239) << 8 | 0x60;
      depthAt(x, y) = 262144;
    }
  // A 64 x 64 picture: checks with a ring, and a bump map of ripples.
  std::vector<uint32_t> picture(64 * 64), bump(64 * 64 / 2 + 1);
  auto* bumpTexels = reinterpret_cast<uint16_t*>(bump.data());
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const bool check = ((x >> 3) ^ (y >> 3)) & 1;
      const double r = std::hypot(x - 31.5, y - 31.5);
      uint32_t c = check ? 0xE0C020 : 0x2040C0;
      if (r > 20 && r < 26) c = 0xF0F0F0;
      picture[size_t(y) * 64 + x] = c;
      const int dx = int(std::lround(8 * std::sin(r * 0.6))), dy = int(std::lround(8 * std::cos(r * 0.6)));
      bumpTexels[y * 64 + x] = uint16_t((32 + dx) << 8 | (32 + dy));
    }
  const int order[9] = {1, 2, 3, 4, 5, 6, 8, 9, 7};  // glass last, over everything drawn so far
  for (int cell = 0; cell < 9; cell++) {
    const int kind = order[cell];
    const float x0 = 8 + float(cell % 3) * 104, y0 = 6 + float(cell / 3) * 78;
    VEC_Material* m = material(64, 64, picture);
    if (kind == 7) m->texels = bump.data();
    m->colour[0] = 0.9f;
    m->colour[1] = 0.3f;
    m->colour[2] = 0.2f;
    m->transparency = 0.5f;
    // The top edge is farther away than the bottom one.
    ScreenVertex* a = vertex(x0 + 20, y0, 0.25f);
    ScreenVertex* b = vertex(x0 + 76, y0, 0.25f);
    ScreenVertex* c = vertex(x0 + 96, y0 + 72, 0.5f);
    ScreenVertex* d = vertex(x0, y0 + 72, 0.5f);
    VEC_Face& f1 = face(a, b, c, m, 0.7f);
    setUV(f1, 0, 0, 63, 0, 63, 63);
    VEC_Face& f2 = face(a, c, d, m, 0.7f);
    setUV(f2, 0, 0, 63, 63, 0, 63);
    if (kind == 7) GlassFlag = 1;
    draw(kind, f1);
    draw(kind, f2);
  }
  // Every kind changed its cell's centre.
  for (int cell = 0; cell < 9; cell++) {
    const int x = 8 + (cell % 3) * 104 + 48, y = 6 + (cell / 3) * 78 + 40;
    const uint32_t background = uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 239) << 8 | 0x60;
    EXPECT_NE(pixel(x, y), background) << "cell " << cell;
  }
  if (const char* path = std::getenv("VVZ_RENDER_PNG")) writePng(path);
}

}  // namespace
