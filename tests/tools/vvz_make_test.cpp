// `vvz make` and `vvz scene --export` as a demo maker uses them: scene
// descriptions with every chunk kind made and exported back to the same
// bytes, descriptions with errors refused with their path, and cubes from
// OBJ and glTF files of our own coming in with outward faces and with their
// pictures loaded and drawn.

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "describe/mesh_import.h"
#include "describe/scene_description.h"
#include "scene/vec.h"
#include "support/tool_test.h"

namespace {

using namespace vvz::content;

// The tests work through files: each writes its input into the temporary directory, runs the tool
// there with run(), then checks the exit status, the text in out or err, and the files left
// behind. Because out and err hold the text of the latest run, they must be read before the next
// one. Scenes go to JSON and back to bytes, while meshes go from a description into an archive and
// are then checked as an extracted object, as listed materials or as rendered pixels.
class VvzMakeTest : public vvz::ToolTest {
 protected:
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // run reads it. Writing an existing name replaces its content, which lets the loops below reuse
  // d.json.
  void write(const std::string& name, const std::string& text) { std::ofstream(tempPath(name)) << text; }
  // An 8 x 8 checker of pure red and pure green.
  void writeChecker(const std::string& name) {
    std::vector<uint8_t> rgb;
    // Adding the row number i / 8 shifts each row by one texel. Texel 0 is green, and texel 8
    // below it gives 8 + 1 = 9, odd, so red; without the shift the even width would make vertical
    // stripes.
    for (int i = 0; i < 64; i++)
      rgb.insert(rgb.end(), {uint8_t((i + i / 8) % 2 ? 255 : 0), uint8_t((i + i / 8) % 2 ? 0 : 255), 0});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 8;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed, here 8 * 3 = 24 bytes each. The
    // call returns 0 on failure.
    ASSERT_NE(png_image_write_to_file(&image, tempPath(name).c_str(), 0, rgb.data(), 0, nullptr), 0);
  }
};

// A scene with every chunk kind, some keys with tension, continuity, bias and
// linear segments, negative zeros where a description leaves out zeros and
// where it writes them, and its chunks out of the order a description writes.
std::vector<uint8_t> everyChunkScene(bool reordered) {
  ScnPlan plan;
  plan.firstFrame = -5;
  plan.framesPerSecond = 25;
  ScnObject a;
  a.name = "x:\\objects\\a.vec";
  a.pivot[1] = 0.25f;
  a.endBehaviour = 2;
  a.lookAhead = 3;
  // Values such as 0.1f have no short exact decimal form, so the exported text must carry enough
  // digits to read back as the very same float.
  a.keys = {motionKey(0, 1, 2, 3, 0.1f, 0.2f, 0.3f), motionKey(40, -1, 0.5f, 7, 1.5f, -2.25f, 0)};
  a.keys[1].tension = 0.5f;
  a.keys[1].continuity = -0.25f;
  a.keys[1].bias = 0.125f;
  a.keys[1].linear = 1;
  ScnObject b;
  // Indices count the objects in chunk order. Both layouts below put a before b, so 0 means a, and
  // the light's target 1 means b, in either of them.
  b.parent = 0;
  b.target = 0;
  // Negative zero compares equal to zero but differs in its sign bit. An exporter that dropped it
  // as a plain zero would pass a numeric comparison and fail the byte comparison.
  b.pivot[2] = -0.0f;
  b.keys = {motionKey(0, -0.0f, 1, 2, -0.0f), motionKey(10, 0, 0, 0, 0, -0.0f)};
  b.keys[0].tension = -0.0f;
  b.keys[1].bias = -0.0f;
  ScnLight l;
  l.type = 3;
  l.colour[0] = 0.3f;
  l.coneAngle = 0.7f;
  l.edgeAngle = 0.05f;
  l.target = 1;
  l.endBehaviour = 1;
  l.keys = {motionKey(0, 0, 5, -5)};
  ScnCamera c;
  c.zoom = 2.5f;
  c.target = 0;
  c.keys = {motionKey(0, 0, 0, -10), motionKey(50, 2, 0, -8)};
  ScnFlare of;
  of.tag = "OFLR";
  of.flags = 5;
  of.size = 0.75f;
  of.picture = "x:\\maps\\glow.tga";
  // The copy shares size and picture and differs in tag and flags. 5 sets bits 0 and 2, and 2 sets
  // bit 1, so the two flares together use each of the three low bits once.
  ScnFlare lf = of;
  lf.tag = "LFLR";
  lf.flags = 2;
  std::vector<Chunk> envelopes;
  // The four envelopes have the same keys and differ only in their tag, so a mix-up between them
  // shows in the tags alone.
  for (const char* tag : {"LINT", "LRNG", "LCON", "LEDG"}) {
    ScnEnvelope e;
    e.tag = tag;
    e.keys = {envelopeKey(0, 1.0f), envelopeKey(30, 0.6f), envelopeKey(40, -0.0f)};
    e.keys[1].linear = 1;
    envelopes.push_back(envelopeChunk(e));
  }
  ScnEnvelope zoom;
  zoom.tag = "ZOOM";
  zoom.endBehaviour = 2;
  zoom.keys = {envelopeKey(0, 3.2f), envelopeKey(20, 4.0f)};
  // Both layouts hold the same eleven chunks. Reordering also changes what the object flare
  // follows: b here, a in the other layout. The light's envelopes are scattered among other
  // chunks, but still come after the light.
  if (reordered) {
    plan.chunks = {camrChunk(c),   envelopeChunk(zoom), vobjChunk(a),   lghtChunk(l), envelopes[0], vobjChunk(b),
                   flareChunk(of), envelopes[1],        flareChunk(lf), envelopes[2], envelopes[3]};
  } else {
    plan.chunks = {vobjChunk(a), flareChunk(of), vobjChunk(b), lghtChunk(l), flareChunk(lf),     envelopes[0],
                   envelopes[1], envelopes[2],   envelopes[3], camrChunk(c), envelopeChunk(zoom)};
  }
  return writeScn(plan);
}

TEST_F(VvzMakeTest, ExportThenMakeGivesTheSameBytes) {
  for (bool reordered : {false, true}) {
    std::vector<uint8_t> scene = everyChunkScene(reordered);
    vvz::writeFileBytes(tempPath("s.scn"), scene);
    ASSERT_EQ(run("scene s.scn --export s.json"), 0) << err;
    ASSERT_EQ(run("make s.json -o back.scn"), 0) << err;
    EXPECT_EQ(vvz::readFileBytes(tempPath("back.scn")), scene) << (reordered ? "reordered" : "in order");
    std::ifstream in(tempPath("s.json"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The order is exported only when the chunks depart from the one a description writes by
    // itself. The in-order scene checks that the key is then left out, the reordered one that it
    // is there.
    EXPECT_EQ(text.find("\"order\"") != std::string::npos, reordered);
  }
}

TEST_F(VvzMakeTest, ErrorsNameThePathAndLeaveNoArchive) {
  struct Case {
    std::string description;
    std::string message;
    std::string detail = "";  // a further line of the message
  };
  // This mesh exists and can be read but names no material, as the addTexture case needs. The file
  // none.obj is deliberately never written, for the case of an unreadable mesh.
  write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // Messages are looked for as substrings, so the generator case checks only the start of the
  // list. The parent case has a single object, so the highest index it allows is 0. In the raw
  // strings the double backslash is JSON's escape, in the plain ones C++'s; both mean one
  // backslash.
  const Case cases[] = {
      {R"({"objects": [{"keys": [{"frame": 1.5}]}]})", "d.json: $.objects[0].keys[0].frame: expected an integer"},
      {R"({"lights": [{"type": "torch"}]})",
       "d.json: $.lights[0].type: expected one of \"distant\", \"point\", \"spot\""},
      {R"({"camera": {"zoom": "near"}})", "d.json: $.camera.zoom: expected a number"},
      {R"({"objects": [{"nmae": "x"}]})", "d.json: $.objects[0].nmae: unknown key"},
      {R"({"objects": [{"parent": 3}]})", "d.json: $.objects[0].parent: expected an object index from -1 to 0"},
      {R"({"objects": [{"name": "x:\\a.vec", "mesh": {"file": "none.obj"}}]})", "none.obj: cannot be read as a mesh"},
      {R"({"lights": [{"flare": {"flags": ["bright"], "picture": "p.tga"}}]})",
       "d.json: $.lights[0].flare.flags[0]: expected \"occlusion\", \"angleFade\" or \"facing\""},
      {R"({"objects": [)", "d.json: not valid JSON"},
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"generator": "torus", "major": "big"}}]})",
       "d.json: $.objects[0].mesh.major: expected a number"},
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"generator": "teapot"}}]})",
       "d.json: $.objects[0].mesh.generator: expected one of the generators: box, cone, crystal"},
      // Textured drawers, the default one too, draw every face's picture.
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"generator": "torus"}}]})",
       "d.json: $.objects[0].mesh: the litTexture drawer needs a picture"},
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"generator": "box", "drawer": "glass"}}]})",
       "d.json: $.objects[0].mesh: the glass drawer needs a picture"},
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"file": "tri.obj", "drawer": "addTexture"}}]})",
       "d.json: $.objects[0].mesh: the addTexture drawer needs a picture, and tri.obj gives material"},
      // Objects the engine cannot load: their picture is nowhere.
      {R"({"objects": [{"name": "x:\\t.vec", "mesh": {"generator": "box", "picture": "x:\\maps\\no.tga"}}]})",
       "vvz make: x:\\t.vec: the engine cannot load this object", "VEC_Load: Error loading texture."},
  };
  for (const Case& c : cases) {
    write("d.json", c.description);
    EXPECT_EQ(run("make d.json -o out.pak"), 1) << c.description;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find(c.detail), std::string::npos) << err;
    // The cases share one directory and nothing is deleted between them, so an archive left by one
    // case would fail the later ones too. The .new name is checked so that no partly made archive
    // stays behind either.
    EXPECT_FALSE(std::filesystem::exists(tempPath("out.pak")));
    EXPECT_FALSE(std::filesystem::exists(tempPath("out.pak.new")));
  }
}

// The scene format's page sends the reader to the help for these lists.
TEST_F(VvzMakeTest, TheHelpListsTheGeneratorsAndDrawers) {
  ASSERT_EQ(run("make --help"), 0) << err;
  // The names come from the library's own lists, so a generator or drawer added there must appear
  // in the help as well. The leading space asks for the name at the start of a word.
  for (const std::string& name : vvz::describe::meshGeneratorNames())
    EXPECT_NE(out.find(" " + name), std::string::npos) << name;
  for (const std::string& name : vvz::describe::drawerNames())
    EXPECT_NE(out.find(" " + name), std::string::npos) << name;
}

// An object the engine refuses, added to an archive, leaves it as it was.
TEST_F(VvzMakeTest, AnAddTheEngineRefusesLeavesTheArchive) {
  write("a.json", R"({"objects": [{"name": "x:\\a.vec", "mesh": {"generator": "box", "drawer": "flat"}}]})");
  ASSERT_EQ(run("make a.json -o out.pak"), 0) << err;
  std::vector<unsigned char> before = vvz::readFileBytes(tempPath("out.pak"));
  // The description gets past the tool's own checks, and the refusal comes from VEC_Load. That
  // makes it a late failure, when the archive to be added to already exists.
  write("b.json", R"({"scene": "x:\\b.scn",
    "objects": [{"name": "x:\\b.vec", "mesh": {"generator": "box", "kind": 0, "picture": "x:\\maps\\p.tga"}}]})");
  EXPECT_EQ(run("make b.json -o out.pak --add"), 1);
  EXPECT_NE(err.find("VEC_Load: Face of a textured object kind has a material without picture."), std::string::npos)
      << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("out.pak")), before);
  EXPECT_FALSE(std::filesystem::exists(tempPath("out.pak.new")));
}

// The faces of a loaded cube all face away from its centre, and it has the
// vertices its file shares.
void expectOutwardCube(const std::string& path, int32_t vertices, bool textured) {
  // The cube is centred on the origin, so a triangle's centroid is also the direction outwards
  // from the cube's centre. On the side z = -1 with the unit normal (0, 0, -1) the dot product is
  // 1; a reversed winding would give -1.
  std::vector<unsigned char> bytes = vvz::readFileBytes(path);
  VEC_Object* cube = VEC_Load(bytes.data(), bytes.size());
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->vertexCount, vertices);
  // Six quads, each split into two triangles.
  EXPECT_EQ(cube->faceCount, 12);
  for (int32_t i = 0; i < cube->faceCount; i++) {
    const VEC_Face& f = cube->faces[i];
    const ScreenVertex *a = f.corners[0], *b = f.corners[1], *c = f.corners[2];
    double centre[3] = {(a->ox + b->ox + c->ox) / 3.0, (a->oy + b->oy + c->oy) / 3.0, (a->oz + b->oz + c->oz) / 3.0};
    double dot = centre[0] * f.normal[0] + centre[1] * f.normal[1] + centre[2] * f.normal[2];
    EXPECT_GT(dot, 0) << "face " << i;
    if (textured) {
      // Coordinates all left at one value give 0. Two differences are added because one may vanish
      // on a good face: with uv 0, 0, 0, 1, 1, 1 the first is 0 and the second is 1.
      float spread = std::fabs(f.uv[0] - f.uv[2]) + std::fabs(f.uv[1] - f.uv[5]);
      EXPECT_GT(spread, 0.0f) << "face " << i;
    }
  }
  VEC_Free(cube);
}

// Eight corners, six quads wound counter-clockwise seen from outside, as
// right-handed formats store them.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// The order carries the winding: in {0, 3, 2, 1} the path goes along +y and then +x, whose cross
// product points to -z, out of that side. The position within a quad also picks the texture
// coordinate in cubeObj, so rotating a row changes the vertex count of the textured cube.
const int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

std::string cubeObj(bool textured) {
  std::ostringstream s;
  for (auto& v : kCorners) s << "v " << v[0] << " " << v[1] << " " << v[2] << "\n";
  if (textured) s << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (auto& q : kQuads) {
    s << "f";
    for (int k = 0; k < 4; k++) {
      // OBJ counts from 1, hence the added ones. The first quad becomes "f 1/1 4/2 3/3 2/4" when
      // textured, and every quad uses the same four texture coordinates.
      s << " " << q[k] + 1;
      if (textured) s << "/" << k + 1;
    }
    s << "\n";
  }
  return s.str();
}

// A glTF 2.0 cube with its buffer inline: positions and triangle indices.
std::string cubeGltf() {
  std::vector<uint8_t> buffer;
  // Copies memory as it stands, so the values have the little-endian order glTF asks for when the
  // host is little-endian too.
  auto put = [&](const void* p, size_t n) { buffer.insert(buffer.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  for (auto& v : kCorners) put(v, 12);
  std::vector<uint16_t> indices;
  for (auto& q : kQuads) {
    // Splits the quad along its diagonal and keeps the winding: 4, 5, 6, 7 gives 4, 5, 6 and 4, 6,
    // 7.
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(q[k]));
  }
  put(indices.data(), indices.size() * 2);
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data;
  // Base64 turns three bytes into four characters; the size checks keep a short last group from
  // reading past the end. The buffer here has 168 bytes, so it fills 56 groups exactly and needs
  // no padding.
  for (size_t i = 0; i < buffer.size(); i += 3) {
    uint32_t n = uint32_t(buffer[i]) << 16 | (i + 1 < buffer.size() ? buffer[i + 1] << 8 : 0) |
                 (i + 2 < buffer.size() ? buffer[i + 2] : 0);
    data += b64[(n >> 18) & 63];
    data += b64[(n >> 12) & 63];
    data += i + 1 < buffer.size() ? b64[(n >> 6) & 63] : '=';
    data += i + 2 < buffer.size() ? b64[n & 63] : '=';
  }
  // The view sizes are written out and must follow the data above: 8 corners * 12 bytes = 96,
  // where the indices start, and 36 indices * 2 bytes = 72. The buffer's own length is computed.
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"byteLength": )" +
         std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + data + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96}, {"buffer": 0, "byteOffset": 96, "byteLength": 72}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3", "min": [-1, -1, -1], "max": [1, 1, 1]},
                {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"}]})";
}

TEST_F(VvzMakeTest, MeshFilesComeInWithOutwardFaces) {
  write("cube.obj", cubeObj(false));
  write("tex.obj", cubeObj(true));
  write("cube.gltf", cubeGltf());
  // The flat drawer lets tex.obj in without a picture although it has texture coordinates.
  write("d.json", R"({"scene": "x:\\s.scn", "objects": [
    {"name": "x:\\obj.vec", "mesh": {"file": "cube.obj", "drawer": "flat"}},
    {"name": "x:\\tex.vec", "mesh": {"file": "tex.obj", "drawer": "flat"}},
    {"name": "x:\\gltf.vec", "mesh": {"file": "cube.gltf", "drawer": "flat"}}]})");
  ASSERT_EQ(run("make d.json -o cubes.pak"), 0) << err;
  for (const char* m : {"x:\\obj.vec", "x:\\tex.vec", "x:\\gltf.vec"}) {
    // The quotes keep the backslash in the member name, and substr(3) drops the drive prefix to
    // give a local file name such as obj.vec.
    ASSERT_EQ(run(std::string("pak extract cubes.pak '") + m + "' -o " + std::string(m).substr(3)), 0) << err;
  }
  expectOutwardCube(tempPath("obj.vec"), 8, false);
  expectOutwardCube(tempPath("gltf.vec"), 8, false);
  // Corners joined only where position and texture coordinates both agree.
  std::set<std::pair<int, int>> corners;
  // The 24 quad corners give 20 distinct pairs: positions 0 and 6 have the same k in all three of
  // their quads and count once, the other six have three different ones and count three times.
  for (auto& q : kQuads) {
    for (int k = 0; k < 4; k++) corners.insert({q[k], k});
  }
  expectOutwardCube(tempPath("tex.vec"), int32_t(corners.size()), true);
}

// A textured OBJ (its MTL names a PNG) comes in with a material that loads
// its picture under the textured drawers, the default one too, and draws it.
TEST_F(VvzMakeTest, MaterialPicturesAreLoadedAndDrawn) {
  writeChecker("check.png");
  // The usemtl line has to stand before the faces, since it applies to those that follow it.
  write("tex.obj", "mtllib tex.mtl\nusemtl checker\n" + cubeObj(true));
  write("tex.mtl", "newmtl checker\nKd 1 1 1\nmap_Kd check.png\n");
  struct Case {
    std::string drawer;  // "" for the default
    int kind;            // of the material with the picture
    bool drawsPicture;   // glass draws what lies behind it
  };
  const Case cases[] = {{"", 1, true}, {"affineTexture", 1, true}, {"mixed", 1, true}, {"glass", 5, false}};
  for (const Case& c : cases) {
    // The fragment brings its own leading comma because it follows the file entry. For the default
    // case the key is left out altogether.
    std::string drawer = c.drawer.empty() ? "" : R"(, "drawer": ")" + c.drawer + "\"";
    write("d.json", R"({"scene": "x:\\s.scn", "objects": [{"id": "cube", "name": "x:\\tex.vec",
      "mesh": {"file": "tex.obj")" +
                        drawer + R"(}, "keys": [{"frame": 0, "rotation": [30, 40, 0]}]}],
      "lights": [{"keys": [{"frame": 0, "position": [3, 4, -6]}]}],
      "camera": {"target": "cube", "keys": [{"frame": 0, "position": [0, 1, -6]}]}})");
    ASSERT_EQ(run("make d.json -o t.pak"), 0) << c.drawer << err;
    ASSERT_EQ(run("object 'x:\\tex.vec' --pak t.pak --json"), 0) << c.drawer << err;
    nlohmann::json materials = nlohmann::json::parse(out)["materials"];
    bool found = false;
    for (const nlohmann::json& m : materials) {
      // The PNG is listed under this archive name, not its own file name. Other materials are
      // skipped, and found keeps the loop from passing when none matches.
      if (m["picture"] != "X:\\MAPS\\CHECK.TGA") continue;
      found = true;
      EXPECT_EQ(m["kind"], c.kind) << c.drawer;
      EXPECT_EQ(m["width"], 8) << c.drawer;
    }
    EXPECT_TRUE(found) << c.drawer << out;
    if (!c.drawsPicture) continue;
    ASSERT_EQ(run("render 'x:\\s.scn' --pak t.pak --time 0 -o t.png"), 0) << c.drawer << err;
    int w = 0, h = 0;
    size_t red = 0, green = 0;
    for (uint32_t p : vvz::readPngWords(tempPath("t.png"), &w, &h)) {
      uint32_t r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
      // A pixel counts as red only if it clearly outweighs both other channels, whatever the
      // shading: 60, 10, 0 passes as 60 > 36, while black fails as 0 is not above 16. Yellow
      // blends count for neither colour.
      red += r > 2 * g + 16 && r > 2 * b + 16;
      green += g > 2 * r + 16 && g > 2 * b + 16;
    }
    // Each colour must cover more than a twentieth of the picture, 3840 pixels at 320 x 240.
    // Needing both shows the checker itself rather than one flat colour.
    EXPECT_GT(red, size_t(w * h / 20)) << c.drawer;
    EXPECT_GT(green, size_t(w * h / 20)) << c.drawer;
  }
}

}  // namespace

namespace {

// The README's examples (and the scene format's glass example) as a new user
// runs them: each builds and renders a picture with something in it.
TEST_F(VvzMakeTest, TheExamplesBuildAndRender) {
  const char* data = std::getenv("VVZ_TEST_DATA");
  ASSERT_NE(data, nullptr);
  std::filesystem::path examples = std::filesystem::path(data) / ".." / ".." / "examples";
  for (const char* name : {"torus", "cube", "glass"}) {
    std::string description = (examples / (std::string(name) + ".json")).string();
    ASSERT_EQ(run("make '" + description + "' -o ex.pak"), 0) << err;
    ASSERT_EQ(run(std::string("render 'x:\\scenes\\") + name + ".scn' --pak ex.pak --time 1 -o ex.png"), 0) << err;
    int w = 0, h = 0;
    std::vector<uint32_t> px = vvz::readPngWords(tempPath("ex.png"), &w, &h);
    size_t lit = 0;
    for (uint32_t p : px) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, px.size() / 10) << name;
  }
}

}  // namespace

namespace {

class VvzMakeAddTest : public VvzMakeTest {
 protected:
  // A box and a scene whose camera stands at x.
  void writeScene(const std::string& name, double x) {
    write(name, R"({"scene": "x:\\s.scn", "objects": [{"id": "box", "name": "x:\\box.vec",
      "mesh": {"generator": "box", "drawer": "flat"}}],
      "camera": {"target": "box", "keys": [{"frame": 0, "position": [)" +
                    std::to_string(x) + R"(, 1, -6]}]}})");
  }
  std::string memberNames(const std::string& archive) {
    EXPECT_EQ(run("pak list " + archive), 0) << err;
    std::string names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) names += line.substr(0, line.find('\t')) + " ";
    return names;
  }
};

// An edited description added to its archive replaces the members it makes,
// in their places, and names each; the scene then is the edited one.
TEST_F(VvzMakeAddTest, AddReplacesTheMembersItMakes) {
  writeScene("a.json", 0);
  write("other.json", R"({"scene": "x:\\other.scn"})");
  ASSERT_EQ(run("make a.json other.json -o demo.pak"), 0) << err;
  writeScene("a.json", 3);
  write("new.json", R"({"scene": "x:\\new.scn"})");
  ASSERT_EQ(run("make a.json new.json -o demo.pak --add"), 0) << err;
  EXPECT_EQ(out,
            "vvz make: replaced X:\\BOX.VEC in demo.pak\n"
            "vvz make: replaced X:\\S.SCN in demo.pak\n");
  EXPECT_EQ(memberNames("demo.pak"), "X:\\BOX.VEC X:\\S.SCN X:\\OTHER.SCN X:\\NEW.SCN ");
  ASSERT_EQ(run("make a.json -o edited.scn"), 0) << err;
  ASSERT_EQ(run("pak extract demo.pak 'x:\\s.scn' -o got.scn"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("got.scn")), vvz::readFileBytes(tempPath("edited.scn")));
  ASSERT_EQ(run("pak verify demo.pak"), 0) << err;
  for (const auto& entry : std::filesystem::directory_iterator(tempDir)) {
    EXPECT_EQ(entry.path().filename().string().find("demo.pak."), std::string::npos) << entry.path();
  }
}

// --keep-existing adds only the new names, names each member it kept, and
// fails; the members kept are as they were.
TEST_F(VvzMakeAddTest, KeepExistingKeepsAndFails) {
  writeScene("a.json", 0);
  ASSERT_EQ(run("make a.json -o demo.pak"), 0) << err;
  ASSERT_EQ(run("pak extract demo.pak 'x:\\s.scn' -o before.scn"), 0) << err;
  writeScene("a.json", 3);
  write("new.json", R"({"scene": "x:\\new.scn"})");
  EXPECT_EQ(run("make a.json new.json -o demo.pak --add --keep-existing"), 1);
  EXPECT_NE(err.find("vvz make: kept X:\\BOX.VEC, already in demo.pak\n"
                     "vvz make: kept X:\\S.SCN, already in demo.pak\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(memberNames("demo.pak"), "X:\\BOX.VEC X:\\S.SCN X:\\NEW.SCN ");
  ASSERT_EQ(run("pak extract demo.pak 'x:\\s.scn' -o after.scn"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("after.scn")), vvz::readFileBytes(tempPath("before.scn")));
  // Nothing kept, nothing failed.
  write("more.json", R"({"scene": "x:\\more.scn"})");
  EXPECT_EQ(run("make more.json -o demo.pak --add --keep-existing"), 0) << err;
  EXPECT_EQ(run("make more.json -o demo.pak --keep-existing"), 2);
  EXPECT_EQ(run("make more.json -o none.pak --add"), 1);
  EXPECT_NE(err.find("none.pak: --add needs an archive there"), std::string::npos) << err;
}

// An output name that is a symbolic link is written through: the link stays
// and the file it leads to takes the content, for archives, adds and scenes.
TEST_F(VvzMakeAddTest, LinksAreWrittenThrough) {
  writeScene("a.json", 0);
  std::filesystem::create_directories(tempPath("real"));
  std::filesystem::create_symlink("real/demo.pak", tempPath("demo.pak"));
  std::filesystem::create_symlink("real/s.scn", tempPath("s.scn"));
  ASSERT_EQ(run("make a.json -o demo.pak"), 0) << err;
  ASSERT_EQ(run("make a.json -o s.scn"), 0) << err;
  write("new.json", R"({"scene": "x:\\new.scn"})");
  ASSERT_EQ(run("make new.json -o demo.pak --add"), 0) << err;
  for (const char* link : {"demo.pak", "s.scn"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(tempPath(link))) << link;
    EXPECT_TRUE(std::filesystem::is_regular_file(tempPath(std::string("real/") + link))) << link;
  }
  EXPECT_EQ(memberNames("real/demo.pak"), "X:\\BOX.VEC X:\\S.SCN X:\\NEW.SCN ");
  ASSERT_EQ(run("pak extract real/demo.pak 'x:\\s.scn' -o got.scn"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("got.scn")), vvz::readFileBytes(tempPath("real/s.scn")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tempPath("real")), {}), 2);
  // A pipe behind the name is written straight into.
  ASSERT_EQ(run("make a.json -o /dev/stdout | dd of=piped.pak status=none"), 0) << err;
  ASSERT_EQ(run("make a.json -o fresh.pak"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("piped.pak")), vvz::readFileBytes(tempPath("fresh.pak")));
  ASSERT_EQ(run("pak verify piped.pak"), 0) << err;
}

// Parent and target links that come round to where they began are refused
// at make, with the path of every link in the loop; chains are not loops.
TEST_F(VvzMakeTest, LoopsOfLinksAreRefusedWithTheirPaths) {
  const struct {
    std::string objects;
    std::string loop;  // "" when the description is sound
  } cases[] = {
      {R"({"id": "a", "parent": "a"})", "$.objects[0].parent"},
      {R"({"id": "a", "target": 0})", "$.objects[0].target"},
      {R"({"id": "a", "target": "b"}, {"id": "b", "parent": "c"}, {"id": "c", "target": "a"})",
       "$.objects[0].target, $.objects[1].parent, $.objects[2].target"},
      {R"({"id": "a"}, {"id": "b", "parent": "c", "target": "a"}, {"id": "c", "parent": "b"})",
       "$.objects[1].parent, $.objects[2].parent"},
      {R"({"id": "a"}, {"id": "b", "parent": "a", "target": "a"}, {"id": "c", "parent": "b", "target": "a"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.objects);
    write("d.json", R"({"objects": [)" + c.objects + R"(], "camera": {"target": 0}})");
    if (c.loop.empty()) {
      EXPECT_EQ(run("make d.json -o d.scn"), 0) << err;
      continue;
    }
    EXPECT_EQ(run("make d.json -o d.scn"), 1);
    EXPECT_EQ(err, "d.json: the parent and target links form a loop, which the engine refuses: " + c.loop + "\n");
    EXPECT_FALSE(std::filesystem::exists(tempPath("d.scn")));
  }
}

// Outputs and inputs that cannot be used end the run with a message that
// names them and the reason, status 1, and nothing written.
TEST_F(VvzMakeTest, UnusableOutputsAndInputsFailWithAMessage) {
  write("d.json", R"({"scene": "x:\\s.scn"})");
  std::filesystem::create_directories(tempPath("folder.pak"));
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"make d.json -o /proc/x.pak", "vvz make: cannot write /proc/x.pak: cannot make a file in /proc ("},
      {"make d.json -o /proc/x.scn", "vvz make: cannot write /proc/x.scn: cannot make a file in /proc ("},
      {"make d.json -o missing/x.pak", "vvz make: cannot write missing/x.pak: no folder missing"},
      {"make d.json -o folder.pak", "vvz make: cannot write folder.pak: it is a folder"},
      {"make folder.pak -o x.pak", "folder.pak: is a folder, not a description"},
      {"make /dev/null -o x.pak", "/dev/null: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), 1);
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
    EXPECT_FALSE(std::filesystem::exists(tempPath("x.pak")));
  }
  ASSERT_EQ(run("make d.json -o x.scn"), 0) << err;
  EXPECT_EQ(run("scene x.scn --export /proc/x.json"), 1);
  EXPECT_EQ(err.substr(0, 36), "vvz scene: cannot write /proc/x.json") << err;
}

// Scratch folders live in one folder per run below TMPDIR, gone when the run
// ends; those of runs whose process is gone are removed by the next run.
TEST_F(VvzMakeTest, ScratchFoldersOfRunsThatAreGoneAreRemoved) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  std::string dead = std::to_string(child), alive = std::to_string(getpid());
  std::filesystem::create_directories(tempPath("tmp/vvz-run-" + dead + "/make"));
  vvz::writeFileBytes(tempPath("tmp/vvz-run-" + dead + "/make/m0"), {1, 2});
  std::filesystem::create_directories(tempPath("tmp/vvz-make-" + dead));
  std::filesystem::create_directories(tempPath("tmp/vvz-run-" + alive));
  write("d.json", R"({"scene": "x:\\s.scn", "objects": [{"name": "x:\\b.vec", "mesh": {"generator": "box",
    "drawer": "flat"}}]})");
  const char* saved = std::getenv("TMPDIR");
  std::string before = saved != nullptr ? saved : "";
  setenv("TMPDIR", tempPath("tmp").c_str(), 1);
  int status = run("make d.json -o d.pak");
  if (saved != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_EQ(status, 0) << err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tempPath("tmp")))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vvz-run-" + alive});
}

}  // namespace
