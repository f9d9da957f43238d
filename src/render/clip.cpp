// Near-plane clipping of a face with corners behind the camera's near plane,
// into the calling kind's own workspace. Used by every filler entry.

#include "render/raster.h"

namespace {

// The crossing point of edge E->F with the near plane. Interpolation always
// runs from E toward F, whichever of the two is in front, so that both faces
// sharing an edge get the same point.
void appendCrossing(ClipVertex& out, const ScreenVertex& e, float eu, float ev, const ScreenVertex& f, float fu,
                    float fv) {
  const double t = (double(kNearZ) - e.cz) / (double(f.cz) - e.cz);
  auto lerp = [t](float a, float b) { return static_cast<float>((double(b) - a) * t + a); };
  ScreenVertex& i = out.vertex;
  i.cz = kNearZ;
  i.cx = lerp(e.cx, f.cx);
  i.cy = lerp(e.cy, f.cy);
  i.envX = lerp(e.envX, f.envX);
  i.envY = lerp(e.envY, f.envY);
  out.u = lerp(eu, fu);
  out.v = lerp(ev, fv);
}

void buildFace(VEC_Face& out, const VEC_Face* in, ClipVertex* a, ClipVertex* b, ClipVertex* c) {
  out.corners[0] = &a->vertex;
  out.corners[1] = &b->vertex;
  out.corners[2] = &c->vertex;
  out.material = in->material;
  for (int k = 0; k < 3; k++) out.shade[k] = in->shade[k];
  out.uv[0] = a->u;
  out.uv[1] = a->v;
  out.uv[2] = b->u;
  out.uv[3] = b->v;
  out.uv[4] = c->u;
  out.uv[5] = c->v;
  out.behindCount = 0;
}

}  // namespace

int RND_ClipFace(const VEC_Face* face, ClipWorkspace* work) {
  // A list of at most four: each corner in front is copied once, and only the
  // two edges that cross the plane add a point.
  int count = 0;
  for (int k = 0; k < 3; k++) {
    const ScreenVertex& e = *face->corners[k];
    const ScreenVertex& f = *face->corners[(k + 1) % 3];
    const float eu = face->uv[2 * k], ev = face->uv[2 * k + 1];
    const int kf = (k + 1) % 3;
    const bool eBehind = e.behind != 0, fBehind = f.behind != 0;
    if (!eBehind) {
      work->list[count].vertex = e;
      work->list[count].u = eu;
      work->list[count].v = ev;
      count++;
    }
    if (eBehind != fBehind) {
      appendCrossing(work->list[count], e, eu, ev, f, face->uv[2 * kf], face->uv[2 * kf + 1]);
      count++;
    }
  }
  for (int k = 0; k < count; k++) RND_ProjectVertex(&work->list[k].vertex);
  if (count < 3) return 0;
  buildFace(work->faces[0], face, &work->list[0], &work->list[1], &work->list[2]);
  if (count < 4) return 1;
  buildFace(work->faces[1], face, &work->list[0], &work->list[2], &work->list[3]);
  return 2;
}
