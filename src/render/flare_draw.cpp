// The flare sprite (CommandTable row kCmdFlareSprite): the occlusion test, the tables, the
// rectangle and texel walk, and the plain pixel loop; the face list append
// that FLR_Project queues flares with. The vector pixel loop is in
// flare_fill_vector.cpp.

#include "render/flare_draw.h"

#include <algorithm>

#include "display/canvas.h"
#include "engine/commands.h"
#include "engine/numbers.h"
#include "engine/timeline.h"
#include "render/facequeue.h"
#include "render/raster.h"

namespace rnd_detail {

namespace {

// The occlusion star: 57 points around the centre, row by row from six above
// to six below and left to right in a row; the five central points weigh 2,
// the others 1, in units of 1/62, so that a fully visible flare sums to 1.
struct StarPoint {
  int8_t dx, dy, weight;
};
constexpr int kStarPoints = 57;
constexpr int kStarUnits = 62;

constexpr auto makeStar() {
  struct Star {
    StarPoint points[kStarPoints];
  } star{};
  constexpr int halfWidth[7] = {6, 4, 2, 1, 1, 0, 0};  // by distance from the centre row
  int n = 0;
  for (int dy = -6; dy <= 6; dy++) {
    const int h = halfWidth[dy < 0 ? -dy : dy];
    for (int dx = -h; dx <= h; dx++) {
      const bool central = (dx == 0 && dy >= -1 && dy <= 1) || (dy == 0 && dx >= -1 && dx <= 1);
      star.points[n++] = {int8_t(dx), int8_t(dy), int8_t(central ? 2 : 1)};
    }
  }
  return star;
}
constexpr auto kStar = makeStar();

constexpr int starUnits() {
  int sum = 0;
  for (const StarPoint& p : kStar.points) sum += p.weight;
  return sum;
}
static_assert(starUnits() == kStarUnits);

// A clip bound limited to lo ... hi (NaN becomes lo): bounds beyond the
// buffers would let the rectangle or the samples leave them.
double limit(float v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// The weight units of the star points at which the flare is nearer than (or
// as near as) what the depth buffer holds.
int visibleUnits(const FLR_Data& flare, const uint32_t* depth, int32_t width, const int32_t bounds[4]) {
  int units = 0;
  for (const StarPoint& p : kStar.points) {
    const int64_t x = int64_t{flare.centreColumn} + p.dx, y = int64_t{flare.centreRow} + p.dy;
    if (x < bounds[0] || x > bounds[1] || y < bounds[2] || y > bounds[3]) continue;
    if (flare.depthValue >= depth[y * width + x]) units += p.weight;
  }
  return units;
}

}  // namespace

bool FLR_Prepare(const FLR_Data& flare, FlareSprite& s) {
  const Canvas& c = TheCanvas;
  if (c.frameBuffer == nullptr || c.depthBuffer == nullptr || c.width <= 0 || c.height <= 0) return false;
  if (flare.texels == nullptr || !(flare.textureWidthM1 >= 0.0f) || !(flare.textureHeightM1 >= 0.0f)) return false;
  const double xMin = limit(c.xMin, 0.0, c.width - 1), xMax = limit(c.xMax, xMin, c.width - 1);
  const double yMin = limit(c.yMin, 0.0, c.height - 1), yMax = limit(c.yMax, yMin, c.height - 1);

  // A negative intensity has no table; it adds nothing.
  double intensity = flare.intensity > 0.0f ? flare.intensity : 0.0;
  if (flare.flags & 1) {
    const int32_t bounds[4] = {roundNearest(xMin), roundNearest(xMax), roundNearest(yMin), roundNearest(yMax)};
    const int units = visibleUnits(flare, c.depthBuffer, c.width, bounds);
    if (units == 0) return false;
    intensity = intensity * (double(units) / kStarUnits);
  }

  for (int ch = 0; ch < 3; ch++) {
    // Steps beyond 65535 give the same table (every byte but 0 saturates);
    // negative ones (a negative light colour) add nothing.
    const int32_t step = std::clamp(roundNearest(double(flare.colour[ch]) * intensity * 256.0), 0, 65535);
    s.step[ch] = step;
    for (int k = 0; k < 256; k++) s.table[ch][k] = uint8_t(std::min(63 + k * step, 65535) >> 8);
  }

  // The rectangle ends before floor(right) (exclusive), or at xMax inclusive
  // when it reaches past it; a NaN edge falls back to the clip bound.
  const double left = flare.left, right = flare.right, top = flare.top, bottom = flare.bottom;
  s.x0 = ceilToInt(left > xMin ? left : xMin);
  s.y0 = ceilToInt(top > yMin ? top : yMin);
  s.x1 = right > xMax ? floorToInt(xMax) + 1 : floorToInt(right);
  s.y1 = bottom > yMax ? floorToInt(yMax) + 1 : floorToInt(bottom);
  if (s.x1 <= s.x0 || s.y1 <= s.y0) return false;

  // Only now that a pixel is drawn: a picture of one texel column or row has
  // a rectangle of width or height 0, which the steps would divide by.
  const double du = double(flare.textureWidthM1) / (right - left);
  const double dv = double(flare.textureHeightM1) / (bottom - top);
  s.u = ceilToU32((s.x0 - left) * du * 65536.0) + 32768u;
  s.v = ceilToU32((s.y0 - top) * dv * 65536.0) + 32768u;
  s.du = ceilToU32(du * 65536.0);
  s.dv = ceilToU32(dv * 65536.0);
  s.texels = flare.texels;
  s.textureWidth = truncate(flare.textureWidthM1) + 1;
  s.lastColumn = s.textureWidth - 1;
  s.lastRow = truncate(flare.textureHeightM1);
  // The ceilings keep the walk at or below the last texel; rounding at
  // extreme sizes (or a NaN edge) could still carry it past, so the walk's
  // end is checked once and such rows clamp.
  const uint64_t lastU = uint64_t{s.u} + uint64_t(s.x1 - s.x0 - 1) * s.du;
  s.clampColumns = lastU > 0xFFFFFFFFu || (lastU >> 16) > uint64_t(s.lastColumn);
  return true;
}

namespace {

template <bool Clamp>
void fillRows(const FlareSprite& s, uint32_t* frame, int32_t width) {
  uint32_t v = s.v;
  for (int32_t y = s.y0; y < s.y1; y++, v += s.dv) {
    const uint32_t* row = s.texels + size_t(std::min<uint32_t>(v >> 16, uint32_t(s.lastRow))) * size_t(s.textureWidth);
    uint32_t* out = frame + size_t(y) * size_t(width);
    uint32_t u = s.u;
    for (int32_t x = s.x0; x < s.x1; x++, u += s.du) {
      const uint32_t column = Clamp ? std::min<uint32_t>(u >> 16, uint32_t(s.lastColumn)) : u >> 16;
      const uint32_t t = row[column], p = out[x];
      const uint32_t r = std::min(255u, ((p >> 16) & 255u) + s.table[0][(t >> 16) & 255u]);
      const uint32_t g = std::min(255u, ((p >> 8) & 255u) + s.table[1][(t >> 8) & 255u]);
      const uint32_t b = std::min(255u, (p & 255u) + s.table[2][t & 255u]);
      out[x] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
    }
  }
}

}  // namespace

void FLR_FillPlain(const FlareSprite& s, uint32_t* frame, int32_t width) {
  if (s.clampColumns) {
    fillRows<true>(s, frame, width);
  } else {
    fillRows<false>(s, frame, width);
  }
}

}  // namespace rnd_detail

namespace {

// A mesh that runs twice in a frame runs its flare twice: the flare is
// queued once (a second link would loop its bucket) and draws with the values
// of its last projection.
void queueFlare(FaceItem* item) {
  auto* flare = FLR_OfFaceItem(item);
  if (flare->queuedEpoch == FQ_Epoch) return;
  flare->queuedEpoch = FQ_Epoch;
  FQ_Append(item);
}

}  // namespace

// FLR_Draw keeps the flare's prefix, though it lives in the renderer: the
// flare record, its set-up and its projection are the scene's (scene/flare.h),
// and the sprite that draws it is a filler of the face list, which draws with
// the renderer's paths. FLR_Prepare and the fills beside it are its parts.
void FLR_Draw() {
  // Private storage of the entry: the next call rebuilds it.
  // One per thread, for the bands drawn at once.
  static thread_local rnd_detail::FlareSprite sprite;
  const FLR_Data* flare = FLR_OfFaceItem(CurrentFace);
  if (!rnd_detail::FLR_Prepare(*flare, sprite)) return;
  // Only the rows of the calling thread's band, each run's walk started
  // where its first row is.
  const int32_t y0 = sprite.y0, y1 = sprite.y1;
  const uint32_t v0 = sprite.v;
  forEachRun(RND_Band, y0, y1, [&](int32_t a, int32_t b) {
    sprite.v = v0 + uint32_t(a - y0) * sprite.dv;
    sprite.y0 = a;
    sprite.y1 = b;
    rnd_detail::FLR_FillVector(sprite, TheCanvas.frameBuffer, TheCanvas.width);
  });
}

void RND_InstallFlares() {
  CommandTable[kCmdFlareSprite] = FLR_Draw;
  FLR_QueueRoutine = queueFlare;
}
