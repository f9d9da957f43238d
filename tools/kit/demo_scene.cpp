// The demonstration scene, written as a part is written with the toolkit:
// pictures, meshes with their materials, then the scene that places, moves
// and lights them.

#include "kit/demo_scene.h"

#include <functional>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"
#include "kit/scene.h"
#include "pictures/tga_writer.h"

namespace vvz::kit {

namespace {

// Builds a complete example scene into an archive: small pictures computed per texel, meshes that
// name those pictures in their materials, and a scene that names the meshes. buildDemoScene drives
// it all, and shapes supplies the row objects with their positions. The parts are tied together by
// member names alone, so a picture's name must be the same where it is added and where a material
// uses it. One end time is shared by the animations, which lets the repeating ones close together.
uint32_t rgb(double r, double g, double b) {
  // Clamps before converting, so callers may pass sums above 1. Adding 0.5 rounds to the nearest
  // step: 0.5 gives 128.
  auto byte = [](double c) { return static_cast<uint32_t>(c <= 0 ? 0 : c >= 1 ? 255 : floorD(c * 255 + 0.5)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Samples at texel centres, row by row, so u and v never reach 0 or 1. In a picture of 128 the
// first is 0.5 / 128, about 0.004.
std::vector<uint8_t> picture(int size, const std::function<uint32_t(double u, double v)>& texel) {
  pictures::TgaPicture p;
  p.width = p.height = size;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) p.texels.push_back(texel((x + 0.5) / size, (y + 0.5) / size));
  return pictures::writeTga(p);
}

// A checker of n x n cells: it tiles, so repeated pictures meet without seams.
std::vector<uint8_t> checker(int n, uint32_t a, uint32_t b) {
  // The parity of the cell's column plus row picks the colour. With n = 4, u = 0.3 and v = 0.6
  // fall in column 1, row 2, and the odd sum gives b. Tiling needs an even n, or the first and
  // last cells of a row would match.
  return picture(128, [=](double u, double v) { return ((int(floorD(u * n)) + int(floorD(v * n))) & 1) ? b : a; });
}

// A studio for chrome: dark floor, bright sky, a soft light above.
std::vector<uint8_t> studio() {
  return picture(128, [](double u, double v) {
    // The light is 1 at its centre and fades with the squared distance. Added to the sky it can
    // exceed 1 there, which rgb clamps to white.
    double dx = u - 0.5, dy = v - 0.3, spot = expD(-(dx * dx + dy * dy) * 30);
    // The sky runs from 0.55 at v = 0 down to 0.35 at the middle, then drops to 0.13 for the
    // floor, which gives reflections a hard horizon.
    double sky = v < 0.5 ? 0.35 + 0.4 * (0.5 - v) : 0.08 + 0.1 * v;
    return rgb(sky * 0.7 + spot, sky * 0.8 + spot, sky + spot);
  });
}

std::vector<uint8_t> glow() {
  return picture(64, [](double u, double v) {
    // At the middle of an edge the exponent is -0.25 * 40 = -10, which rounds to black, so the
    // glow fades out before the picture ends.
    double dx = u - 0.5, dy = v - 0.5, g = expD(-(dx * dx + dy * dy) * 40);
    return rgb(g, g * 0.85, g * 0.6);
  });
}

// The letters "A" and "O" as an outline, for the extrusion.
Outline letters() {
  Outline o;
  // The outer edge of the A, followed by its triangular hole. Holes run the same way round as
  // outer edges here, so winding does not tell them apart.
  o.contours.push_back({{0, 0}, {0.3, 0}, {0.42, 0.35}, {0.78, 0.35}, {0.9, 0}, {1.2, 0}, {0.75, 1.4}, {0.45, 1.4}});
  o.contours.push_back({{0.5, 0.58}, {0.7, 0.58}, {0.6, 0.98}});
  for (double r : {0.7, 0.42}) {
    std::vector<Point2> ring;
    // 24 points, 15 degrees apart, around (2.1, 0.7). The first point is not repeated at the end.
    // The outer ring spans 0 to 1.4 in height, the same as the A.
    for (int k = 0; k < 24; k++) ring.push_back({2.1 + r * cosD(kTwoPi * k / 24), 0.7 + r * sinD(kTwoPi * k / 24)});
    o.contours.push_back(ring);
  }
  return o;
}

// The name is also the stem of the mesh's member name, so two entries with the same name would
// replace each other in the archive.
struct Placed {
  const char* name;
  Mesh mesh;
  Vec3 at;
};

std::vector<Placed> shapes(const std::string& maps) {
  const std::string warm = maps + "\\WARM.TGA", cool = maps + "\\COOL.TGA", green = maps + "\\GREEN.TGA",
                    chrome = maps + "\\STUDIO.TGA";
  // Takes the mesh by value, so drawer and materials are set on a copy that goes straight into the
  // list.
  auto lit = [](Mesh m, const std::string& pic) {
    m.drawer = kDrawLit;
    m.materials = {pictureMaterial(pic, 0.18, 0.95)};
    return m;
  };
  auto flat = [](Mesh m, double r, double g, double b) {
    m.drawer = kDrawFlat;
    m.materials = {flatMaterial(r, g, b, 0.15, 0.95)};
    return m;
  };
  SplinePath bend({{-0.9, -0.8, 0}, {-0.6, 0.6, 0}, {0.4, 0.8, 0.2}, {0.9, -0.6, 0}}, false);
  std::vector<Vec3> wave;
  // 41 points, with x running from -1 to 1 in steps of 0.05.
  for (int k = 0; k <= 40; k++) wave.push_back({-1 + k * 0.05, 0.6 * sinD(k * 0.3), 0.3 * cosD(k * 0.25)});
  Mesh knot = torusKnot(2, 3, 0.75, 0.32, 0.17, 240, 12);
  knot.drawer = kDrawAffineLit;  // environment-mapped chrome
  knot.materials = {pictureMaterial(chrome, 0.25, 0.8)};
  Mesh text = extrude(letters(), 0.35);
  // Centres the 2.8 by 1.4 outline before scaling it. After scaling, the same shift would be too
  // large, since the text is then only 2.1 wide.
  translate(text, {-1.4, -0.7, 0});
  scale(text, {0.75, 0.75, 0.75});
  // Three rows in depth, at z 3.5, 0 and -3.5.
  return {
      {"SPHERE", lit(uvSphere(0.9, 32, 16, 2, 1), warm), {-6.4, 0, 3.5}},
      {"GEODE", lit(geodesicSphere(0.9, 3), cool), {-3.2, 0, 3.5}},
      {"BOX", lit(box(1.4, 1.4, 1.4, 2), green), {0, -0.2, 3.5}},
      {"CYLINDER", lit(cylinder(0.7, 1.6, 24, 2), warm), {3.2, -0.1, 3.5}},
      {"CONE", lit(cone(0.8, 1.7, 24, 2), cool), {6.4, -0.05, 3.5}},
      {"TORUS", lit(torus(0.7, 0.28, 36, 14, 2, 1), green), {-6.4, 0, 0}},
      {"KNOT", knot, {-3.2, 0, 0}},
      {"LETTERS", flat(text, 0.95, 0.75, 0.3), {0, 0, 0}},
      {"CRYSTAL", flat(crystal(6, 0.4, 1.1, 0.5, 3), 0.5, 0.8, 1.0), {3.2, 0, 0}},
      {"GEM", flat(gem(10, 0.8, 0.35, 0.8), 0.9, 0.3, 0.5), {6.4, 0, 0}},
      {"TETRA", flat(solid(Solid::Tetrahedron, 0.8), 1.0, 0.55, 0.2), {-6.4, -0.3, -3.5}},
      {"OCTA", flat(solid(Solid::Octahedron, 0.8), 0.3, 0.9, 0.5), {-4, -0.2, -3.5}},
      {"ICOSA", flat(solid(Solid::Icosahedron, 0.8), 0.4, 0.5, 1.0), {-1.6, -0.2, -3.5}},
      {"DODECA", flat(solid(Solid::Dodecahedron, 0.8), 0.95, 0.9, 0.4), {0.8, -0.2, -3.5}},
      {"RIBBON",
       lit(ribbon(
               wave, false, [](double) { return 0.18; }, [](double f) { return f * kPi; }, true, 2),
           warm),
       {3.4, 0, -3.5}},
      {"TUBE",
       lit(tube(
               bend, 24, 12, [](double f) { return 0.18 + 0.12 * f; }, false, 1, 4),
           cool),
       {6.2, 0, -3.5}},
  };
}

}  // namespace

// Adds everything to the caller's archive under folder and returns the scene's member name, which
// the caller needs to find it.
std::string buildDemoScene(Archive& archive, const std::string& folder) {
  const std::string maps = folder;
  archive.add(maps + "\\WARM.TGA", checker(4, rgb(0.95, 0.7, 0.35), rgb(0.75, 0.3, 0.2)));
  archive.add(maps + "\\COOL.TGA", checker(4, rgb(0.5, 0.75, 0.95), rgb(0.2, 0.3, 0.7)));
  archive.add(maps + "\\GREEN.TGA", checker(4, rgb(0.6, 0.9, 0.5), rgb(0.2, 0.5, 0.3)));
  archive.add(maps + "\\FLOOR.TGA", checker(2, rgb(0.55, 0.55, 0.6), rgb(0.3, 0.3, 0.36)));
  archive.add(maps + "\\STUDIO.TGA", studio());
  archive.add(maps + "\\GLOW.TGA", glow());

  Scene s;
  const int32_t end = s.seconds(8);
  // The loop takes each entry by reference because it narrows the row in place: an x of 6.4
  // becomes about 5.25.
  for (Placed& p : shapes(maps)) {
    std::string member = folder + "\\" + p.name + ".VEC";
    archive.add(member, p.mesh.vecFile());
    // Each turns once over the scene, tilted a little towards the camera.
    p.at.x *= 0.82;
    // Both keys share one position and differ by a full turn, so the repeat starts again without a
    // visible jump.
    s.object(member)
        .key(0, p.at, {0.35, 0, 0}, {0, 0, 0, true})
        .key(end, p.at, {0.35, kTwoPi, 0}, {0, 0, 0, true})
        .repeat();
  }
  Mesh floor = grid(24, 16, 48, 32, 6, 4);
  floor.drawer = kDrawLit;
  floor.materials = {pictureMaterial(maps + "\\FLOOR.TGA", 0.12, 0.9)};
  archive.add(folder + "\\FLOOR.VEC", floor.vecFile());
  s.object(folder + "\\FLOOR.VEC").key(0, {0, -1.1, 0});
  // The height function stays between 0.1 and 2.3, since the product of sine and cosine lies
  // within -1 and 1.
  Mesh hills = terrain(
      40, 14, 40, 14, [](double x, double z) { return 1.2 + sinD(x * 0.45) * cosD(z * 0.6) * 1.1; }, 8, 3);
  hills.drawer = kDrawLit;
  hills.materials = {pictureMaterial(maps + "\\GREEN.TGA", 0.12, 0.9)};
  archive.add(folder + "\\HILLS.VEC", hills.vecFile());
  s.object(folder + "\\HILLS.VEC").key(0, {0, -1.6, 15});
  Mesh sign = plane(3.2, 1.8, 4, 2, 2, 1);
  sign.drawer = kDrawLit;
  sign.materials = {pictureMaterial(maps + "\\WARM.TGA", 0.2, 0.9)};
  archive.add(folder + "\\SIGN.VEC", sign.vecFile());
  s.object(folder + "\\SIGN.VEC").key(0, {0, 3.6, 7});

  // An empty object that serves as the aim of both the spot and the camera. The reference is used
  // after more items have been added, so it depends on Scene keeping them in place.
  auto& centre = s.null().key(0, {0, 0, 0});
  s.distant({0.9, 0.85, 0.8}, 0.75).key(0, {}, {0.7, 0.5, 0});
  auto& lamp = s.point({1.0, 0.75, 0.45}, 1.6, 14)
                   .keys(orbit({0, 1.8, 0}, 5, 0, 0, 1, 0, end, 8))
                   .repeat()
                   .flare(maps + "\\GLOW.TGA", 0.03);
  // Starts and ends at 0.9 with the peak at half time, so the pulse repeats without a step.
  lamp.intensity(Envelope().key(0, 0.9).key(end / 2, 1.8).key(end, 0.9).repeat());
  s.spot({0.5, 0.7, 1.0}, 2.2, 30, 0.45, 0.15)
      .key(0, {-4, 9, -6})
      .key(end, {4, 9, -6})
      .target(centre)
      // A wide soft edge: faces take the light of one corner, so a narrow
      // edge would show their outlines on the floor.
      .coneAngle(Envelope().key(0, 0.5).key(end, 0.75))
      .innerAngle(Envelope().key(0, 0.12));
  // 0.7 / kTwoPi expresses 0.7 radians as about 0.11 of a turn, a short swing rather than a full
  // circle.
  s.camera()
      .keys(orbit({0, 0, 0}, 12.5, 4.5, -0.35, 0.7 / kTwoPi, 0, end, 6))
      .target(centre)
      .zoom(Envelope().key(0, 2.4).key(end, 2.7));
  const std::string member = folder + "\\DEMO.SCN";
  // Comes last, because the scene file has to be made after the objects, lights and camera are in
  // place.
  archive.add(member, s.scnFile());
  return member;
}

}  // namespace vvz::kit
