// The object drawers on hand-built meshes: culling, depth keys, kinds and
// priorities per row, light contributions, environment coordinates.

#include "render/drawers.h"
#include "engine/commands.h"

#include <array>
#include <cmath>
#include <vector>

#include "display/canvas.h"
#include "render/facequeue.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

// Runs the object drawers through the command table and the face queue, with the filler rows
// replaced by a recorder, so that the result of a frame is the list of faces in the order they
// would be drawn. Mesh builds the object, and frame() begins the queue, calls the mesh's drawer,
// sorts and draws. The tests then read the kind, priority, key, light and texture coordinates that
// the drawer left in the faces. The list holds pointers into the mesh, so the mesh must outlive
// every look at it.
std::vector<VEC_Face*> drawn;
// Runs in place of a filler during FQ_Draw and relies on CurrentFace being the face whose turn it
// is.
void recordFace() { drawn.push_back(reinterpret_cast<VEC_Face*>(CurrentFace)); }

// A mesh of independent triangles, each given by three camera-space corners
// (the object-to-camera matrix is the identity) and its normal.
struct Mesh {
  // The object points into the vectors and at the material below, so a Mesh must not be copied,
  // nor its vectors resized, once it is built.
  VEC_Object object{};
  std::vector<ScreenVertex> vertices;
  std::vector<VEC_Face> faces;
  VEC_Material material{};

  Mesh(const std::vector<std::array<float, 9>>& triangles, int32_t drawer) {
    // Both vectors get their full size before any address is taken, since growing later would
    // leave the corner pointers dangling. Corner k of triangle t is vertex t * 3 + k, so corner 1
    // of triangle 2 is vertex 7; no vertex is shared.
    vertices.resize(triangles.size() * 3);
    faces.resize(triangles.size());
    // The 64 by 32 size is what the environment test counts on. The light tests without their own
    // material values need this one to add nothing and to scale the light by 1.
    material = {0, {1, 1, 1}, 0, 1, 0, 64, 32, nullptr};
    for (size_t t = 0; t < triangles.size(); t++) {
      const auto& p = triangles[t];
      for (int k = 0; k < 3; k++) {
        ScreenVertex& v = vertices[t * 3 + k];
        v = {};
        v.ox = p[k * 3];
        v.oy = p[k * 3 + 1];
        v.oz = p[k * 3 + 2];
        v.nz = -1;  // facing the camera
      }
      VEC_Face& f = faces[t];
      f = {};
      // The normal is set by hand and not derived from the corners, so a test can turn a face away
      // without touching its winding or position.
      f.normal[2] = -1;
      for (int k = 0; k < 3; k++) f.corners[k] = &vertices[t * 3 + k];
      f.material = &material;
    }
    // frame() uses this row number to find the drawer in the command table.
    object.head.command = drawer;
    MTX_IdentityForTest(object.toCamera);
    object.vertexCount = static_cast<int32_t>(vertices.size());
    object.vertices = vertices.data();
    object.faceCount = static_cast<int32_t>(faces.size());
    object.faces = faces.data();
    object.materialCount = 1;
    object.materials = &material;
  }

  static void MTX_IdentityForTest(Matrix34& m) {
    m = {};
    // The fourth column stays zero, so camera positions equal the ones given to the constructor.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
  }
};

class DrawersTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    vvz::EngineTest::SetUp();
    drawn.clear();
    RND_InstallDrawers();
    FQ_InstallCommands();
    // Comes after both install calls, so that whatever they put into the filler rows is replaced
    // by the recorder.
    for (int kind = kFaceCopyTexture; kind <= kFaceFlareSprite; kind++) CommandTable[fillerRow(kind)] = recordFace;
    // Screen x is 160 + 384 * x / z with these values, and the negative vertical scale turns y up
    // into rows counted downwards. The culling test depends on these limits.
    TheCanvas.width = 320;
    TheCanvas.height = 240;
    TheCanvas.centreX = 160;
    TheCanvas.centreY = 120;
    TheCanvas.scaleX = 384;
    TheCanvas.scaleY = -384;
    TheCanvas.xMin = 0;
    TheCanvas.xMax = 319;
    TheCanvas.yMin = 0;
    TheCanvas.yMax = 239;
    // A list with nothing but its end mark means no lights. ActiveLightList is a bare pointer into
    // the vector, so a test that assigns or grows the vector has to set it again.
    lights = {kTimelineEnd};
    ActiveLightList = lights.data();
  }

  // One frame: begin, draw the mesh with its drawer, sort, draw the queue.
  void frame(Mesh& mesh) {
    // Clearing the record first makes each call stand for one frame, so a test can change the mesh
    // or lights and call again.
    drawn.clear();
    FQ_Begin();
    // The drawer takes no argument; it finds its object through CurrentEntry, which must be set
    // before the call.
    CurrentEntry = &mesh.object.head;
    CommandTable[mesh.object.head.command]();
    FQ_Sort();
    FQ_Draw();
  }

  std::vector<uintptr_t> lights;
};

// A small triangle straight ahead at depth z.
std::array<float, 9> ahead(float z, float x = 0) { return {x - 0.1f, 0.1f, z, x + 0.1f, 0.1f, z, x, -0.1f, z}; }

TEST_F(DrawersTest, RowsGiveTheirKindPriorityAndKey) {
  struct Row {
    int32_t drawer, kind, priority;
    bool inverted, plusOne;
  };
  // The blended rows have the lower priority 240 and an inverted key, the others 250 and a plain
  // one. The last row alone leaves out the added 1.
  const Row rows[] = {
      {kCmdDrawCopyTexture, kFaceCopyTexture, 250, false, true},
      {kCmdDrawFlat, kFaceFlat, 250, false, true},
      {kCmdDrawLitTexture, kFaceLitTexture, 250, false, true},
      {kCmdDrawTintBlend, kFaceTintBlend, 240, true, true},
      {kCmdDrawAffineTexture, kFaceAffineTexture, 250, false, true},
      {kCmdDrawAffineLitTexture, kFaceAffineLitTexture, 250, false, true},
      {kCmdDrawGlass, kFaceGlass, 240, true, true},
      {kCmdDrawBlendTexture, kFaceBlendTexture, 240, true, true},
      {kCmdDrawBlendTextureEnv, kFaceBlendTexture, 240, true, true},
      {kCmdDrawAddTexture, kFaceAddTexture, 240, true, true},
      {kCmdDrawAddTextureEnv, kFaceAddTexture, 240, true, false},
  };
  for (const Row& row : rows) {
    Mesh mesh({ahead(4)}, row.drawer);
    frame(mesh);
    ASSERT_EQ(drawn.size(), 1u) << row.drawer;
    const VEC_Face* f = drawn[0];
    EXPECT_EQ(f->kind, row.kind) << row.drawer;
    EXPECT_EQ(f->priority, row.priority) << row.drawer;
    double w = 0.25;
    // For depth 4, w is 0.25, so the key is 1.25 * 16777215 rounded, 20971519, or 4194304 without
    // the added 1. An inverted row expects 4294967295 minus that, such as 4273995776.
    uint32_t plain = static_cast<uint32_t>(std::nearbyint((row.plusOne ? w + 1 : w) * 16777215.0));
    EXPECT_EQ(f->depthKey, row.inverted ? 4294967295u - plain : plain) << row.drawer;
    EXPECT_EQ(f->behindCount, 0);
  }
}

TEST_F(DrawersTest, MixedMaterialsKeepTheFaceOwnKindAndPlainKeyFromW) {
  Mesh mesh({ahead(2)}, 20);
  // Kind and priority are set before the frame because this drawer must leave them alone, unlike
  // the rows above that write their own.
  mesh.faces[0].kind = kFaceAffineLitTexture;
  mesh.faces[0].priority = 250;
  frame(mesh);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->kind, 6);
  // Without the added 1 the product is 8388607.5, a tie that nearbyint takes to the even 8388608
  // in the default rounding mode.
  EXPECT_EQ(drawn[0]->depthKey, static_cast<uint32_t>(std::nearbyint(0.5 * 16777215.0)));
}

TEST_F(DrawersTest, CullsBackFacesFacesBeyondOneEdgeAndFacesBehind) {
  Mesh backFacing({ahead(3)}, 3);
  // Only the normal differs from a face that would be drawn, so an empty record can come only from
  // back-face culling.
  backFacing.faces[0].normal[2] = 1;
  frame(backFacing);
  EXPECT_TRUE(drawn.empty());

  // All corners left of the screen: culled. One left and one right: kept.
  Mesh left({{-5, 0.1f, 1.5f, -4, 0.1f, 1.5f, -4.5f, -0.1f, 1.5f}}, 3);
  // The corners land at about x = -1120, -864 and -992, all beyond the same edge.
  frame(left);
  EXPECT_TRUE(drawn.empty());
  // The corners fall left, right and above the screen. Each is outside, but no edge has all three
  // beyond it, so the face may still cover pixels and has to be kept.
  Mesh straddle({{-5, 0.1f, 1.5f, 5, 0.1f, 1.5f, 0, 5, 1.5f}}, 3);
  frame(straddle);
  EXPECT_EQ(drawn.size(), 1u);

  // Depths 0.5 and 0.25 are in front of the eye but nearer than the plane at 1, which is enough to
  // count as behind.
  Mesh behind({{-1, 0, 0.5f, 1, 0, 0.5f, 0, -1, 0.25f}}, 3);
  behind.faces[0].normal[2] = -1;
  frame(behind);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(DrawersTest, DepthKeyComesFromTheLastCornerInFront) {
  // Corner 0 behind, corners 1 (z 2) and 2 (z 4) in front: w = 1/4.
  Mesh oneBehind({{0, 0, 0.5f, 1, 0, 2, 0, 1, 4}}, 3);
  frame(oneBehind);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->behindCount, 1);
  // A key from the nearest front corner, at depth 2, would be built from 1.5; the value 1.25 shows
  // that the later corner wins.
  EXPECT_EQ(drawn[0]->depthKey, static_cast<uint32_t>(std::nearbyint(1.25 * 16777215.0)));

  // Corners 1 and 2 behind: the key comes from corner 0 (z 2).
  Mesh twoBehind({{0, 0, 2, 1, 0, 0.5f, 0, 1, 0.25f}}, 3);
  frame(twoBehind);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->behindCount, 2);
  EXPECT_EQ(drawn[0]->depthKey, static_cast<uint32_t>(std::nearbyint(1.5 * 16777215.0)));
}

// Drawing larger keys first serves both orders: a plain key grows as a face comes nearer, an
// inverted one as it moves away. The meshes list their faces at depths 8, 2 and 4, so neither
// result can come from leaving the order as it was.
TEST_F(DrawersTest, OpaqueFacesDrawFrontToBackAndBlendedBackToFront) {
  Mesh opaque({ahead(8), ahead(2), ahead(4)}, 10);
  frame(opaque);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], &opaque.faces[1]);
  EXPECT_EQ(drawn[1], &opaque.faces[2]);
  EXPECT_EQ(drawn[2], &opaque.faces[0]);

  Mesh blended({ahead(8), ahead(2), ahead(4)}, 22);
  frame(blended);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], &blended.faces[0]);
  EXPECT_EQ(drawn[1], &blended.faces[2]);
  EXPECT_EQ(drawn[2], &blended.faces[1]);
}

TEST_F(DrawersTest, LightContributions) {
  SCN_LightSource distant{};
  distant.type = 1;
  distant.lightVector[2] = -1;  // toward the camera, where the face looks
  distant.colour[0] = 1;
  distant.colour[1] = 0.5f;
  distant.colour[2] = 0;
  distant.intensity = 0.8f;

  // A point light 2 units in front of the nearest corner (corner 2), range
  // exactly 2: still lit; with intensity per range 0.25 the factor is
  // (d / dist) * (1 - 2 * 0.25) = 0.5.
  SCN_LightSource point{};
  point.type = 2;
  point.lightVector[0] = 0;
  point.lightVector[1] = -0.1f;
  point.lightVector[2] = 2;
  point.colour[0] = point.colour[1] = point.colour[2] = 1;
  point.intensity = 1;
  point.range = 2;
  point.intensityPerRange = 0.25f;

  // The zero between the lights is an empty entry that must be passed over, not taken for the end
  // of the list.
  lights = {reinterpret_cast<uintptr_t>(&distant), 0, reinterpret_cast<uintptr_t>(&point), kTimelineEnd};
  ActiveLightList = lights.data();
  Mesh mesh({{-0.1f, 0, 4, 0.1f, 0, 4, 0, -0.1f, 4}}, 24);
  mesh.material.diffuse = 0.5f;
  mesh.material.ambient = 0.1f;
  frame(mesh);
  ASSERT_EQ(drawn.size(), 1u);
  double pointFactor = 0.5;
  // Light is summed per colour, scaled by the diffuse value, and the ambient value added last: red
  // (0.8 + 0.5) * 0.5 + 0.1 = 0.75, green 0.55 and blue 0.35.
  EXPECT_NEAR(drawn[0]->shade[0], (0.8 + pointFactor) * 0.5 + 0.1, 1e-6);
  EXPECT_NEAR(drawn[0]->shade[1], (0.4 + pointFactor) * 0.5 + 0.1, 1e-6);
  EXPECT_NEAR(drawn[0]->shade[2], pointFactor * 0.5 + 0.1, 1e-6);

  // Out of range: no point light at all.
  point.range = 1.5f;
  // The list holds the light's address, so the shorter range counts from the next frame without
  // building the list again.
  frame(mesh);
  // The distant light has no blue, so once the point light is out of reach only the ambient 0.1 is
  // left in this colour.
  EXPECT_NEAR(drawn[0]->shade[2], 0.1, 1e-6);
}

TEST_F(DrawersTest, LongLightListsAddEveryLight) {
  // Distant lights toward the camera, each adding exactly 0.125, with null
  // entries and lights of no type between them: any length adds them all.
  SCN_LightSource distant{};
  distant.type = 1;
  distant.lightVector[2] = -1;
  distant.colour[0] = distant.colour[1] = distant.colour[2] = 1;
  distant.intensity = 0.125f;
  SCN_LightSource none{};
  Mesh mesh({ahead(4)}, 10);
  // Each count puts three times as many entries in the list, up to 120, of which one in three
  // gives light.
  for (int count : {1, 16, 17, 40}) {
    lights.clear();
    for (int i = 0; i < count; i++) {
      lights.push_back(reinterpret_cast<uintptr_t>(&distant));
      lights.push_back(0);
      lights.push_back(reinterpret_cast<uintptr_t>(&none));
    }
    lights.push_back(kTimelineEnd);
    // Filling the vector may have moved its storage, so the pointer is taken again for every
    // length.
    ActiveLightList = lights.data();
    frame(mesh);
    ASSERT_EQ(drawn.size(), 1u);
    // Multiples of 0.125 are exact in binary, so equality is fair here. Forty lights give 5.0,
    // which also shows that the drawer does not limit the sum to 1.
    EXPECT_EQ(drawn[0]->shade[0], 0.125f * count) << count;
  }
}

TEST_F(DrawersTest, SpotLightInsideAndOutsideItsCone) {
  SCN_LightSource spot{};
  spot.type = 3;
  // A spot light keeps its axis in the third column of this matrix and its position in the fourth,
  // which stays zero here.
  spot.toCamera.m[0][0] = spot.toCamera.m[1][1] = spot.toCamera.m[2][2] = 1;  // at the origin, axis +z
  spot.colour[0] = spot.colour[1] = spot.colour[2] = 1;
  spot.intensity = 1;
  spot.range = 100;
  spot.coneCos = 0.5f;
  spot.edgeCos = 0.9f;
  lights = {reinterpret_cast<uintptr_t>(&spot), kTimelineEnd};
  ActiveLightList = lights.data();
  Mesh mesh({ahead(4)}, 10);
  frame(mesh);
  ASSERT_EQ(drawn.size(), 1u);
  // The nearest corner is almost on the axis, with a cosine of about 0.9997, above edgeCos, so the
  // light is not weakened towards the edge of the cone.
  EXPECT_GT(drawn[0]->shade[0], 0.9f);

  spot.toCamera.m[0][2] = 1;  // axis turned away: outside the cone
  spot.toCamera.m[2][2] = 0;
  frame(mesh);
  // The axis now points along x, at right angles to the face's direction. The cosine 0 is below
  // coneCos 0.5, and with no ambient light the result is exactly zero.
  EXPECT_EQ(drawn[0]->shade[0], 0.0f);
}

// The light of one face as the formulas give it, from its corners' camera
// positions and its turned normal.
double lightOf(const VEC_Face& face, const double n[3], const std::vector<const SCN_LightSource*>& list, int c) {
  // The sum is kept in double and without material values; the caller rounds it once and uses a
  // mesh whose material leaves the light unchanged.
  double sum = 0;
  for (const SCN_LightSource* light : list) {
    double p[3], axis[3];
    for (int k = 0; k < 3; k++) {
      // The same vector is a direction for a distant light and a position for a point light; a
      // spot light takes its position from its matrix.
      p[k] = light->type == 3 ? light->toCamera.m[k][3] : light->lightVector[k];
      axis[k] = light->toCamera.m[k][2];
    }
    double f;
    if (light->type == 1) {
      double d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
      if (!(d > 0)) continue;
      f = d * light->intensity;
    } else {
      auto squared = [&](int k) {
        const ScreenVertex* v = face.corners[k];
        double dx = p[0] - v->cx, dy = p[1] - v->cy, dz = p[2] - v->cz;
        return dx * dx + dy * dy + dz * dz;
      };
      // The nearest corner stands for the whole face. On a tie, corner 1 goes before corner 2, and
      // corner 0 before either, so three equal distances choose corner 0.
      int best = squared(2) < squared(1) ? 2 : 1;
      if (squared(0) <= squared(best)) best = 0;
      const ScreenVertex* v = face.corners[best];
      // A point light measures from the corner to the light, a spot light from the light to the
      // corner, as its cone test needs. The sign in d undoes the difference, so a positive d means
      // the face looks towards the light in both cases.
      double sign = light->type == 2 ? 1 : -1;
      double l[3] = {sign * (p[0] - v->cx), sign * (p[1] - v->cy), sign * (p[2] - v->cz)};
      double d = sign * (l[0] * n[0] + l[1] * n[1] + l[2] * n[2]);
      if (d <= 0) continue;
      double dist = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
      // A corner at exactly the range is still lit.
      if (dist > light->range) continue;
      f = (d / dist) * (light->intensity - dist * light->intensityPerRange);
      if (light->type == 3) {
        double cosA = (l[0] * axis[0] + l[1] * axis[1] + l[2] * axis[2]) / dist;
        if (cosA <= light->coneCos) continue;
        // Between the two cosines the light rises linearly: with 0.8 and 0.97, a cosine of 0.885
        // gives half.
        if (cosA < light->edgeCos)
          f = f * (cosA - light->coneCos) / (static_cast<double>(light->edgeCos) - light->coneCos);
      }
    }
    sum += light->colour[c] * f;
  }
  return sum;
}

TEST_F(DrawersTest, ManyFacesGetTheLightTheFormulasGive) {
  // Faces at many places and slants, lit by every kind of light, some of
  // them out of reach for some faces; the drawer's shade must be the
  // formulas' sum exactly, in batches and alone.
  SCN_LightSource distant{};
  distant.type = 1;
  distant.lightVector[0] = 0.3f;
  distant.lightVector[1] = -0.2f;
  distant.lightVector[2] = -0.9f;
  distant.colour[0] = 0.9f;
  distant.colour[1] = 0.7f;
  distant.colour[2] = 0.2f;
  distant.intensity = 0.8f;
  SCN_LightSource point{};
  point.type = 2;
  point.lightVector[0] = 0.5f;
  point.lightVector[1] = 0.2f;
  point.lightVector[2] = 1.5f;
  point.colour[0] = point.colour[1] = 1;
  point.colour[2] = 0.5f;
  point.intensity = 1.3f;
  point.range = 4.5f;
  // With this slope the light fades to zero just at its range. The spot light below still has 2 -
  // 6 * 0.2 = 0.8 left at its own, so its cut-off is a step.
  point.intensityPerRange = point.intensity / point.range;
  SCN_LightSource spot{};
  spot.type = 3;
  spot.toCamera.m[0][0] = spot.toCamera.m[1][1] = spot.toCamera.m[2][2] = 1;
  spot.toCamera.m[0][3] = -0.4f;
  spot.toCamera.m[1][3] = 0.1f;
  spot.toCamera.m[2][3] = 0.5f;
  // The slanted axis is no longer of unit length, and the formula uses it as it stands, so the
  // drawer must not normalise it either.
  spot.toCamera.m[0][2] = 0.1f;
  spot.colour[0] = 0.4f;
  spot.colour[1] = spot.colour[2] = 1;
  spot.intensity = 2;
  spot.range = 6;
  spot.intensityPerRange = 0.2f;
  spot.coneCos = 0.8f;
  spot.edgeCos = 0.97f;
  const std::vector<const SCN_LightSource*> list = {&distant, &point, &spot};
  lights = {reinterpret_cast<uintptr_t>(&distant), reinterpret_cast<uintptr_t>(&point), 0,
            reinterpret_cast<uintptr_t>(&spot), kTimelineEnd};
  ActiveLightList = lights.data();

  for (int count : {1, 3, 4, 11}) {
    std::vector<std::array<float, 9>> triangles;
    for (int t = 0; t < count; t++) {
      // Each triangle is farther away, more to the right and lower than the one before; its
      // corners lie at different depths, so the choice of the nearest one matters.
      float x = -1.2f + 0.23f * t, y = 0.35f - 0.07f * t, z = 2.5f + 0.6f * t;
      triangles.push_back({x - 0.2f, y + 0.2f, z, x + 0.2f, y + 0.15f, z + 0.1f, x, y - 0.2f, z - 0.05f});
    }
    Mesh mesh(triangles, 10);
    for (int t = 0; t < count; t++) {
      // The normals are not of unit length. The expected light uses them unscaled, so this also
      // checks that the drawer does not normalise them.
      mesh.faces[t].normal[0] = 0.05f * (t % 5) - 0.1f;
      mesh.faces[t].normal[1] = 0.3f - 0.06f * t;
      mesh.faces[t].normal[2] = -0.9f;
    }
    frame(mesh);
    ASSERT_EQ(drawn.size(), static_cast<size_t>(count));
    // Faces come back in queue order, not in the order they were built, so the expected light is
    // worked out from each recorded face itself.
    for (const VEC_Face* face : drawn) {
      double n[3];
      // Repeats the turn by the identity matrix and its rounding to float, since the light must
      // match to the last bit.
      for (int r = 0; r < 3; r++) n[r] = static_cast<float>(face->normal[r] * 1.0 + (0.0 + 0.0));
      for (int c = 0; c < 3; c++) {
        EXPECT_EQ(face->shade[c], static_cast<float>(lightOf(*face, n, list, c))) << count << " " << c;
      }
    }
  }
}

TEST_F(DrawersTest, EnvironmentCoordinatesSampleTheCentreAndStayInside) {
  Mesh mesh({ahead(3)}, 25);
  // Normals straight at the camera give envX = envY = 0: the texture centre.
  for (ScreenVertex& v : mesh.vertices) v.nz = -1;
  frame(mesh);
  ASSERT_EQ(drawn.size(), 1u);
  // The range -1 to 1 covers the texture, so 0 falls on half of 64 by 32.
  EXPECT_EQ(drawn[0]->uv[0], 32.0f);
  EXPECT_EQ(drawn[0]->uv[1], 16.0f);

  // A normal along +x reaches the width exactly: limited to the last column.
  for (ScreenVertex& v : mesh.vertices) {
    // Only the vertex normals change. The face normal, which decides culling, still looks at the
    // camera, so the face is drawn again with new coordinates.
    v.nx = 1;
    v.ny = 1;
    v.nz = 0;
  }
  frame(mesh);
  ASSERT_EQ(drawn.size(), 1u);
  // A value of 1 would give 64 and 32, one past the last texel each way, so the drawer holds them
  // at 63 and 31.
  EXPECT_EQ(drawn[0]->uv[0], 63.0f);
  EXPECT_EQ(drawn[0]->uv[1], 31.0f);
}

TEST_F(DrawersTest, GlassRaisesTheFlagAndASecondCallQueuesNothingTwice) {
  // The flag is global and may be left over from elsewhere; clearing it makes the 1 below the
  // drawer's own work.
  GlassFlag = 0;
  Mesh mesh({ahead(3), ahead(5)}, 21);
  drawn.clear();
  // The steps of frame() are written out because the drawer has to run twice between one FQ_Begin
  // and the sort. Two faces must then give two records, not four.
  FQ_Begin();
  CurrentEntry = &mesh.object.head;
  CommandTable[kCmdDrawGlass]();
  CommandTable[kCmdDrawGlass]();
  FQ_Sort();
  FQ_Draw();
  EXPECT_EQ(GlassFlag, 1);
  EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
