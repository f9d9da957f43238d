// Projection, outcodes and the near-plane clipper's output for every
// combination of corners behind the camera.

#include <string>
#include <vector>

#include "engine/commands.h"
#include "render/raster_fixture.h"

namespace {

// Checks the path of a vertex from camera space to the screen and what RND_ClipFace leaves in a
// ClipWorkspace when one or two corners lie behind the plane at camera depth 1. The parameterised
// test works out each output vertex again in double precision and compares it exactly, in list
// order, then checks that the output faces point into that list. The later tests take a corner
// lying on the plane, and a clipped face carried through to the depth buffer.
class ClipTest : public vvz::RasterTest {};

TEST_F(ClipTest, ProjectsWithTheCanvasScaleAndCentre) {
  useCanvas(320, 240);
  ScreenVertex v{};
  v.cx = 2.0f;
  v.cy = 2.0f;
  v.cz = 2.0f;
  RND_ProjectVertex(&v);
  EXPECT_EQ(v.invZ, 0.5f);
  EXPECT_EQ(v.sx, 160.0f + 384.0f);  // x = z lands 384 pixels right of the centre
  EXPECT_EQ(v.sy, 120.0f - 384.0f);  // y up in camera space is up on screen
}

// The limits are 0 and the last column or row, both inclusive: 319.0 is still inside a canvas 320
// wide, and 319.001 is not. The bits are 1 left, 2 right, 4 above and 8 below, and they combine at
// a corner.
TEST_F(ClipTest, OutcodesAreStrict) {
  useCanvas(320, 240);
  EXPECT_EQ(RND_Outcode(319.0f, 239.0f), 0);
  EXPECT_EQ(RND_Outcode(0.0f, 0.0f), 0);
  EXPECT_EQ(RND_Outcode(319.001f, 100.0f), 2);
  EXPECT_EQ(RND_Outcode(-0.001f, 100.0f), 1);
  EXPECT_EQ(RND_Outcode(10.0f, -0.5f), 4);
  EXPECT_EQ(RND_Outcode(10.0f, 239.5f), 8);
  EXPECT_EQ(RND_Outcode(-1.0f, 300.0f), 1 | 8);
}

// One mask of corners behind the camera and the vertex list it must give. A list of n entries is a
// convex polygon cut into n - 2 triangles.
struct ClipCase {
  int behindMask;                   // bit k: corner k behind
  std::vector<std::string> labels;  // the output list: "P1" a copy, "I01" the crossing of P0->P1
};

class ClipCases : public ClipTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipCases, ListOrderPointsAndFaces) {
  useCanvas(320, 240);
  const ClipCase& c = GetParam();
  ScreenVertex p[3]{};
  const float uv[6] = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 2.0f};
  // Every corner gets its own position, environment and texture values, so a crossing taken from
  // the wrong edge or in the wrong direction shows. Front corners have depth 2 + k, those behind
  // have -2.
  for (int k = 0; k < 3; k++) {
    p[k].cx = 1.0f + k;
    p[k].cy = 3.0f - 2.0f * k;
    p[k].envX = 0.25f * k;
    p[k].behind = (c.behindMask >> k) & 1;
    p[k].cz = p[k].behind ? -2.0f : 2.0f + k;
    // Corners behind the plane stay unprojected; the clipper has to do with their camera position
    // alone.
    if (!p[k].behind) RND_ProjectVertex(&p[k]);
  }
  VEC_Face f{};
  VEC_Material m{};
  for (int k = 0; k < 3; k++) f.corners[k] = &p[k];
  f.material = &m;
  f.shade[0] = 0.5f;
  for (int k = 0; k < 6; k++) f.uv[k] = uv[k];
  // The count is set by hand here and has to agree with the flags of the three corners.
  f.behindCount = p[0].behind + p[1].behind + p[2].behind;

  ClipWorkspace work{};
  const int made = RND_ClipFace(&f, &work);
  ASSERT_EQ(made, int(c.labels.size()) - 2);

  for (size_t i = 0; i < c.labels.size(); i++) {
    SCOPED_TRACE(c.labels[i]);
    const ClipVertex& got = work.list[i];
    ScreenVertex want{};
    float wu, wv;
    if (c.labels[i][0] == 'P') {
      const int k = c.labels[i][1] - '0';
      want = p[k];
      wu = uv[2 * k];
      wv = uv[2 * k + 1];
    } else {
      const int a = c.labels[i][1] - '0', b = c.labels[i][2] - '0';
      const ScreenVertex &e = p[a], &g = p[b];
      // The crossing runs from the first corner in the label to the second. For I01 with only P0
      // behind, the depths are -2 and 3, so t = 3 / 5 = 0.6 and the first texture coordinate is 0
      // + 8 * 0.6 = 4.8.
      const double t = (1.0 - e.cz) / (double(g.cz) - e.cz);
      // Computed in double and rounded to float once; the comparisons below are exact, so another
      // order of operations could differ in the last bit.
      auto at = [t](float x, float y) { return float((double(y) - x) * t + x); };
      want.cx = at(e.cx, g.cx);
      want.cy = at(e.cy, g.cy);
      want.cz = 1.0f;
      want.envX = at(e.envX, g.envX);
      wu = at(uv[2 * a], uv[2 * b]);
      wv = at(uv[2 * a + 1], uv[2 * b + 1]);
      EXPECT_EQ(got.vertex.invZ, 1.0f);  // the depth value of a new corner is 16777215 + bias
    }
    RND_ProjectVertex(&want);
    EXPECT_EQ(got.vertex.cx, want.cx);
    EXPECT_EQ(got.vertex.cy, want.cy);
    EXPECT_EQ(got.vertex.cz, want.cz);
    EXPECT_EQ(got.vertex.envX, want.envX);
    EXPECT_EQ(got.vertex.invZ, want.invZ);
    EXPECT_EQ(got.vertex.sx, want.sx);
    EXPECT_EQ(got.vertex.sy, want.sy);
    EXPECT_EQ(got.u, wu);
    EXPECT_EQ(got.v, wv);
  }
  // Faces (O0, O1, O2) and, from four entries, (O0, O2, O3).
  const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
  // The output faces hold pointers into work.list, so they are good only as long as the workspace
  // lives and its list is not written again.
  for (int n = 0; n < made; n++) {
    const VEC_Face& out = work.faces[n];
    EXPECT_EQ(out.material, &m);
    EXPECT_EQ(out.shade[0], 0.5f);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(out.corners[k], &work.list[order[n][k]].vertex);
      EXPECT_EQ(out.uv[2 * k], work.list[order[n][k]].u);
      EXPECT_EQ(out.uv[2 * k + 1], work.list[order[n][k]].v);
    }
  }
}

// The lists follow the edges P0-P1, P1-P2, P2-P0: a front corner is copied where its edge starts,
// then a crossing is added if the edge is cut. Masks 0 and 7 have no edge that crosses the plane.
INSTANTIATE_TEST_SUITE_P(EveryBehindCorner, ClipCases,
                         ::testing::Values(ClipCase{1, {"I01", "P1", "P2", "I20"}},
                                           ClipCase{2, {"P0", "I01", "I12", "P2"}},
                                           ClipCase{4, {"P0", "P1", "I12", "I20"}}, ClipCase{3, {"I12", "P2", "I20"}},
                                           ClipCase{6, {"P0", "I01", "I20"}}, ClipCase{5, {"I01", "P1", "I12"}}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                           return "behind" + std::to_string(info.param.behindMask);
                         });

// The list is P0, I01, I12, P2, which still makes two faces, although the first has two corners at
// the same position.
TEST_F(ClipTest, CornerOnTheNearPlaneIsCopiedNotCut) {
  ScreenVertex p[3]{};
  p[0].cz = 1.0f;  // exactly on the plane: in front
  p[1].cz = -1.0f;
  p[1].behind = 1;
  p[2].cz = 3.0f;
  p[2].cx = 1.0f;
  VEC_Face f{};
  for (int k = 0; k < 3; k++) f.corners[k] = &p[k];
  f.behindCount = 1;
  ClipWorkspace work{};
  ASSERT_EQ(RND_ClipFace(&f, &work), 2);
  EXPECT_EQ(work.list[0].vertex.cz, 1.0f);  // P0 itself
  EXPECT_EQ(work.list[1].vertex.cz, 1.0f);  // I01 = P0's position (t = 0)
  EXPECT_EQ(work.list[2].vertex.cz, 1.0f);  // I12
  EXPECT_EQ(work.list[3].vertex.cz, 3.0f);  // P2
}

TEST_F(ClipTest, ClippedFaceIsDrawnWithItsNearCornersAtFullDepth) {
  // Two corners behind: one triangle whose new corners have invZ 1. A floor
  // just below the camera reaches the plane inside the view.
  useCanvas(64, 48);
  // With this bias every drawn pixel has a nonzero depth value, so zero can mean an untouched
  // pixel in the loop below.
  TheCanvas.depthBias = 0x03000000;
  ScreenVertex p[3]{};
  p[0].cx = -2.0f, p[0].cy = -0.1f, p[0].cz = -1.0f, p[0].behind = 1;
  p[1].cx = 2.0f, p[1].cy = -0.1f, p[1].cz = -1.0f, p[1].behind = 1;
  p[2].cx = 0.0f, p[2].cy = -0.1f, p[2].cz = 64.0f;
  // Only the front corner is projected here; the two that replace the others get their screen
  // position from the clipper.
  RND_ProjectVertex(&p[2]);
  std::vector<uint32_t> none;
  VEC_Face& f = face(&p[0], &p[1], &p[2], material(1, 1, none));
  draw(kFaceFlat, f);
  uint32_t nearest = 0;
  int drawn = 0;
  for (uint32_t z : depth) {
    if (z == 0) continue;
    drawn++;
    EXPECT_GE(z, 0x03000000u);
    EXPECT_LE(z, 0x03000000u + 16777215u);
    nearest = std::max(nearest, z);
  }
  EXPECT_GT(drawn, 50);
  // The inverse depth falls from 1 at the cut to 1/64 at the far corner. A value over nine tenths
  // of the range needs a pixel nearer than about 1.11, so it shows that the cut edge reached the
  // screen.
  EXPECT_GT(nearest, 0x03000000u + 16777215u / 10 * 9);
}

}  // namespace
