// STR_StarField and STR_Draw (row kCmdStarField): a drifting starfield around a scene's
// camera, drawn as white points over the finished frame.

#include "scene/starfield.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/canvas.h"
#include "display/random.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "scene/animate.h"

STR_StarField::STR_StarField()
    : head{}, count(0), boxMin{-10, -10, -10}, boxMax{10, 10, 10}, velocity{0, 0, 0}, scene(nullptr), stars(nullptr) {
  head.command = kStarFieldRow;
}

STR_StarField::~STR_StarField() { std::free(stars); }

int STR_StarField::Init(int32_t starCount, SCN_Scene* starScene) {
  std::free(stars);
  stars = nullptr;
  count = 0;
  scene = starScene;
  if (starCount < 0) {
    AppendMessages(1, "STR_StarField::Init: Not enough memory for startable.\n");
    return 0;
  }
  stars = static_cast<float*>(std::malloc(static_cast<std::size_t>(starCount) * 12 + 1));
  if (stars == nullptr) {
    AppendMessages(1, "STR_StarField::Init: Not enough memory for startable.\n");
    return 0;
  }
  count = starCount;

  FX_Random random;
  random.seed(TimeBase);
  for (int32_t i = 0; i < count; i++) {
    for (int k = 0; k < 3; k++) {
      // Evenly over minimum ... maximum on each axis.
      const float size = boxMax[k] - boxMin[k];
      const int32_t c = random.next();
      stars[i * 3 + k] = static_cast<float>(c / 32767.0 * size + boxMin[k]);
    }
  }
  return 1;
}

void STR_StarField::SetBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  boxMin[0] = minX, boxMin[1] = minY, boxMin[2] = minZ;
  boxMax[0] = maxX, boxMax[1] = maxY, boxMax[2] = maxZ;
}

void STR_StarField::SetSpeed(float vx, float vy, float vz) { velocity[0] = vx, velocity[1] = vy, velocity[2] = vz; }

namespace {

// Back into low ... high (size = high - low) after a drift. One box length
// either way is the common case, done as such; a star further out (a jump of
// the camera, a long drift) comes back in the same run by whole box lengths.
inline float wrap(float c, float low, float high, float size) {
  if (c >= high) c -= size;
  if (c < low) c += size;
  if ((c >= high || c < low) && size > 0.0f) {
    c -= std::floor((c - low) / size) * size;
    // The quotient may round up to the next whole length at the edges.
    if (c >= high) c -= size;
    if (c < low) c += size;
  }
  return c;
}

}  // namespace

void STR_DrawAtFrame(STR_StarField& field, float frame) {
  if (field.scene == nullptr || field.scene->camera == nullptr || field.stars == nullptr) return;
  const SCN_Camera& camera = *field.scene->camera;
  const Matrix34 view = SCN_EvaluateCamera(frame, camera);
  const Matrix34 world = SCN_EvaluateCameraWorld(frame, camera);

  // The box follows the camera.
  float low[3], high[3], size[3];
  for (int k = 0; k < 3; k++) {
    low[k] = field.boxMin[k] + world.m[k][3];
    high[k] = field.boxMax[k] + world.m[k][3];
    size[k] = high[k] - low[k];
  }

  const Canvas& c = TheCanvas;
  // A star is one pixel at 240 rows and a square that grows with the frame's
  // height above that, so that it stays a visible point at large sizes.
  const int32_t side = std::max<int32_t>(1, c.height / 240);
  const int32_t left = std::max<int32_t>(0, ceilToInt(c.xMin)), right = std::min<int32_t>(c.width - 1, floorToInt(c.xMax));
  const int32_t top = std::max<int32_t>(0, ceilToInt(c.yMin)), bottom = std::min<int32_t>(c.height - 1, floorToInt(c.yMax));
  for (int32_t i = 0; i < field.count; i++) {
    float* s = field.stars + i * 3;
    for (int k = 0; k < 3; k++) s[k] = wrap(s[k] + field.velocity[k], low[k], high[k], size[k]);

    const float X = view.m[0][0] * s[0] + view.m[0][1] * s[1] + view.m[0][2] * s[2] + view.m[0][3];
    const float Y = view.m[1][0] * s[0] + view.m[1][1] * s[1] + view.m[1][2] * s[2] + view.m[1][3];
    const float Z = view.m[2][0] * s[0] + view.m[2][1] * s[1] + view.m[2][2] * s[2] + view.m[2][3];
    // The tests are written so that a NaN fails them too.
    if (!(Z >= kNearZ)) continue;
    const float w = 1.0f / Z;
    const uint32_t depth = roundNearestU32(static_cast<double>(w) * c.depthScale) + c.depthBias;
    const float sy = Y * w * c.scaleY + c.centreY;
    if (!(sy >= c.yMin && sy <= c.yMax)) continue;
    const float sx = X * w * c.scaleX + c.centreX;
    if (!(sx >= c.xMin && sx <= c.xMax)) continue;

    const int32_t column = roundNearest(sx), row = roundNearest(sy);
    if (side == 1) {
      const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(c.width) +
                                static_cast<std::size_t>(column);
      // Behind a drawn surface it is hidden; at equal depth it shows. The
      // depth buffer keeps the surface's value.
      if (depth < c.depthBuffer[index]) continue;
      c.frameBuffer[index] = 0xFFFFFFFFu;
      continue;
    }
    // The square about the star's pixel, inside the clip rectangle, each
    // pixel tested on its own.
    const int32_t x0 = std::max(left, column - (side - 1) / 2), x1 = std::min(right, column + side / 2);
    const int32_t y0 = std::max(top, row - (side - 1) / 2), y1 = std::min(bottom, row + side / 2);
    for (int32_t y = y0; y <= y1; y++) {
      for (int32_t x = x0; x <= x1; x++) {
        const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                                  static_cast<std::size_t>(x);
        if (depth >= c.depthBuffer[index]) c.frameBuffer[index] = 0xFFFFFFFFu;
      }
    }
  }
}

void STR_Draw() {
  auto* field = EntryRecord<STR_StarField>(CurrentEntry);
  if (field->scene == nullptr) return;
  // As the scene command counts: the difference wraps as a 32-bit integer,
  // the seconds are rounded to single precision before the frame rate.
  const SCN_Scene& s = *field->scene;
  const int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(TimeBase) - static_cast<uint32_t>(s.startTime));
  const float seconds = static_cast<float>(static_cast<double>(ticks) * (1.0 / 65536.0));
  STR_DrawAtFrame(*field, seconds * s.framesPerSecond + static_cast<float>(s.firstFrame));
}

void STR_InstallCommands() { CommandTable[kStarFieldRow] = STR_Draw; }
