// The instruction-set paths of the renderer: one small table of routines per
// path (plain C++, SSE2, AVX2, AVX-512), each filled by its own file and
// compiled with its own target flags, and the choice of one at start-up from
// what the processor has. Every path gives the same pixels, depth values and
// face keys as the plain one.
//
//   RND_ChoosePath();                 // the widest path the feature mask allows
//   RND_ActivePath->copyTexture(target, triangle, texture);  // the fillers
//   for (RND_PathId p : kAllPaths) if (RND_PathAvailable(p)) RND_UsePath(p);  // tests
//
// The choice follows the platform's feature mask (platform/cpu.h), which the
// environment can narrow to one path.
#pragma once

#include <cstdint>

#include "engine/timeline.h"
#include "scene/vec.h"

// The rows a thread fills when the draw runs in bands: its stripe, rows top
// ... end - 1. The default is every row.
struct BandRows {
  int32_t top = 0;
  int32_t end = INT32_MAX;
};

// run(a, b) for the band's rows a ... b - 1 within from ... to - 1, when it
// has any.
template <class Run>
inline void forEachRun(const BandRows& band, int32_t from, int32_t to, Run&& run) {
  if (to > band.end) to = band.end;
  if (from < band.top) from = band.top;
  if (from < to) run(from, to);
}

// Whether the band has any row within from ... to - 1.
inline bool bandHasRows(const BandRows& band, int32_t from, int32_t to) {
  bool any = false;
  forEachRun(band, from, to, [&](int32_t, int32_t) { any = true; });
  return any;
}

// What a kind takes from the Canvas at set-up and keeps for its inner loops.
struct RasterTarget {
  uint32_t* frame;
  uint32_t* depth;
  int32_t width;
  int32_t height;
  float xMin, xMax, yMin, yMax;
  float depthScale;
  // The rows this thread fills (all rows unless the draw runs in bands): the
  // edges still step through the rows between, so that every row gets the
  // values a whole-frame walk gives it.
  BandRows band;
};

// One triangle as the rasterizer takes it: its corners, the texture
// coordinates per corner (u, v pairs) and the Canvas's depth bias.
struct Triangle {
  ScreenVertex* const* corners;
  const float* uv;
  uint32_t depthBias;
};

// A texture as the texel walk reads it: rows of `width` texels.
struct Texture {
  const uint32_t* texels;
  int32_t width, height;
};

// The per-face values of the pixel rules (pixels.h), set by the entries.
struct LitRule {
  int32_t step[3];  // light steps 0 ... 256, red, green, blue
};
struct BlendRule {
  int32_t screenScale;    // the same for all three channels
  int32_t texelScale[3];  // red, green, blue
};
struct GlassRule {
  const uint32_t* frameCopy;
  int32_t xMin, xMax;                  // source column limits
  int32_t rowMinOffset, rowMaxOffset;  // source row limits, as row offsets
  const int32_t* rowOffset;            // 64 entries, i * width
};

// The object drawers of one form, by CommandTable row (the drawer rows
// filled, the others null).
struct DrawerTable {
  Routine row[kCommandTableSize];
};

// The routines one path fills: the perspective and affine triangles of the
// textured kinds, the triangles of the flat kinds (Flat, with its packed
// colour, and TintBlend, with its three tables, which a fourth row must
// follow: the vector paths fetch four bytes from an entry) and the object
// drawers by CommandTable row.
struct RasterPath {
  const char* name;
  void (*copyTexture)(const RasterTarget&, const Triangle&, const Texture&);
  void (*litTexture)(const RasterTarget&, const Triangle&, const Texture&, const LitRule&);
  void (*affineTexture)(const RasterTarget&, const Triangle&, const Texture&);
  void (*affineLitTexture)(const RasterTarget&, const Triangle&, const Texture&, const LitRule&);
  void (*blendTexture)(const RasterTarget&, const Triangle&, const Texture&, const BlendRule&);
  void (*addTexture)(const RasterTarget&, const Triangle&, const Texture&, const LitRule&);
  void (*glass)(const RasterTarget&, const Triangle&, const Texture&, const GlassRule&);
  void (*flat)(const RasterTarget&, const Triangle&, uint32_t colour);
  void (*tint)(const RasterTarget&, const Triangle&, const uint8_t (*table)[256]);
  const DrawerTable* drawers;
};

enum class RND_PathId { Plain, Sse2, Avx2, Avx512 };
inline constexpr RND_PathId kAllPaths[] = {RND_PathId::Plain, RND_PathId::Sse2, RND_PathId::Avx2, RND_PathId::Avx512};

// The tables, one per file (triangle.cpp with drawers.cpp, raster_sse2.cpp,
// raster_avx2.cpp with drawers_avx2.cpp, raster_avx512.cpp).
extern const RasterPath kPlainPath;
extern const RasterPath kSse2Path;
extern const RasterPath kAvx2Path;
extern const RasterPath kAvx512Path;
// The drawer rows of the plain and the AVX2 form (drawers.cpp,
// drawers_avx2.cpp); the SSE2 path draws with the plain one, the AVX-512 path
// with the AVX2 one.
extern const DrawerTable kPlainDrawers;
extern const DrawerTable kAvx2Drawers;

// The path the fillers and drawers run; the plain one until a choice.
extern const RasterPath* RND_ActivePath;

// The path's name as the environment spells it.
const char* RND_PathName(RND_PathId path);
// The features the path uses.
uint32_t RND_PathFeatures(RND_PathId path);
// Whether the processor has every instruction the path uses.
bool RND_PathAvailable(RND_PathId path);
// The widest path a feature mask allows.
RND_PathId RND_WidestPath(uint32_t features);
// Narrows the feature mask to the path's features (which the frame effects
// follow too) and makes the path active; false (and nothing changes) when it
// is not available.
bool RND_UsePath(RND_PathId path);
// Makes the widest path of the feature mask in force active.
void RND_ChoosePath();
