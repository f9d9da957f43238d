// The object drawers' plain form. The drawer rows of the CommandTable call the
// active path's form (drawer_walk.h holds the walk itself, drawer_state.h
// what every form shares).

#include "render/drawer_walk.h"

int32_t glassPriority = 240;

namespace {

using namespace rnd_detail;

// The plain form: one vertex and one face at a time, in the order the
// drawer table states its arithmetic.
struct PlainForm {
  struct Frame {
    const float* m;
  };
  static Frame frameOf(const float* m) { return {m}; }

  static void transform(ScreenVertex* v, const Frame& f, int32_t stamp, bool env) {
    if (v->stamp == stamp) return;
    const float* m = f.m;
    double ox = v->ox, oy = v->oy, oz = v->oz;
    v->cx = static_cast<float>((ox * m[0] + (oy * m[1] + oz * m[2])) + m[3]);
    v->cy = static_cast<float>((ox * m[4] + (oy * m[5] + oz * m[6])) + m[7]);
    v->cz = static_cast<float>((ox * m[8] + (oy * m[9] + oz * m[10])) + m[11]);
    if (v->cz < kNearZ) {
      // invZ, sx and sy keep their old values: nothing reads them for a
      // corner behind the near plane.
      v->behind = 1;
      v->outcode = 0;
    } else {
      v->behind = 0;
      // The clipper projects the corners it makes with the same routine.
      RND_ProjectVertex(v);
      v->outcode = RND_Outcode(v->sx, v->sy);
    }
    if (env) {
      double nx = v->nx, ny = v->ny, nz = v->nz;
      v->envX = static_cast<float>(nx * m[0] + (ny * m[1] + nz * m[2]));
      v->envY = static_cast<float>(nx * m[4] + (ny * m[5] + nz * m[6]));
    }
    v->stamp = stamp;
  }

  // The face normal turned into camera space and rounded to floats, into n;
  // returns its product with corner 0's camera position (>= 0: facing away).
  static double facing(const VEC_Face* face, const ScreenVertex* c0, const Frame& f, double n[4]) {
    const float* m = f.m;
    double fx = face->normal[0], fy = face->normal[1], fz = face->normal[2];
    n[0] = static_cast<float>(fx * m[0] + (fy * m[1] + fz * m[2]));
    n[1] = static_cast<float>(fx * m[4] + (fy * m[5] + fz * m[6]));
    n[2] = static_cast<float>(fx * m[8] + (fy * m[9] + fz * m[10]));
    return n[0] * c0->cx + (n[1] * c0->cy + n[2] * c0->cz);
  }

  static void transformAll(ScreenVertex* v, int32_t count, const Frame& f, int32_t stamp, bool env) {
    for (int32_t i = 0; i < count; i++) transform(&v[i], f, stamp, env);
  }

  // No batches: each face is lit on its own, and the faces are tested one by
  // one.
  struct Batch {};
  template <const Drawer& D>
  static bool batch(Batch&, VEC_Face*, const double*) {
    return false;
  }
  template <const Drawer& D>
  static void flush(Batch&) {}
  template <const Drawer& D>
  static int32_t frontFaces(VEC_Object*, const Frame&, int32_t, Batch&) {
    return 0;
  }
};

// The CommandTable's drawer rows: the active path's form of each.
template <int Row>
void drawRow() {
  RND_ActivePath->drawers->row[Row]();
}

}  // namespace

extern const DrawerTable kPlainDrawers = drawerTable<PlainForm>();

void RND_InstallDrawers() {
  RND_ChoosePath();
  CommandTable[kCmdDrawCopyTexture] = drawRow<kCmdDrawCopyTexture>;
  CommandTable[kCmdDrawFlat] = drawRow<kCmdDrawFlat>;
  CommandTable[kCmdDrawLitTexture] = drawRow<kCmdDrawLitTexture>;
  CommandTable[kCmdDrawTintBlend] = drawRow<kCmdDrawTintBlend>;
  CommandTable[kCmdDrawAffineTexture] = drawRow<kCmdDrawAffineTexture>;
  CommandTable[kCmdDrawAffineLitTexture] = drawRow<kCmdDrawAffineLitTexture>;
  CommandTable[kCmdDrawMixed] = drawRow<kCmdDrawMixed>;
  CommandTable[kCmdDrawGlass] = drawRow<kCmdDrawGlass>;
  CommandTable[kCmdDrawBlendTexture] = drawRow<kCmdDrawBlendTexture>;
  CommandTable[kCmdDrawBlendTextureEnv] = drawRow<kCmdDrawBlendTextureEnv>;
  CommandTable[kCmdDrawAddTexture] = drawRow<kCmdDrawAddTexture>;
  CommandTable[kCmdDrawAddTextureEnv] = drawRow<kCmdDrawAddTextureEnv>;
}
