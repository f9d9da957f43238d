// Real models through `vvz make` as a new user brings them in: pictures held
// in a glTF, picture paths with backslashes and in another letter case,
// pictures too large for one member, a mesh too large for one, a piece
// placed by a mirror, a picture that repeats; each built, loaded as the
// engine loads it and rendered. And, where assimp-testmodels is installed,
// every model of its common formats: each imports, or fails with a message
// naming the file and why.

#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "scene/vec.h"
#include "support/tool_test.h"

namespace {

class VvzImportTest : public vvz::ToolTest {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::filesystem::path p(tempPath(name));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A scene of one object `name` made by `mesh` (JSON), lit and looked at.
  std::string scene(const std::string& mesh, const std::string& rotation = "[20, 30, 0]") {
    return R"({"scene": "x:\\s.scn", "objects": [{"id": "m", "name": "x:\\m.vec", "mesh": )" + mesh +
           R"(, "keys": [{"frame": 0, "rotation": )" + rotation + R"(}]}],
      "lights": [{"keys": [{"frame": 0, "position": [3, 4, -6]}]}],
      "camera": {"target": "m", "keys": [{"frame": 0, "position": [0, 1, -5]}]}})";
  }
  // The red and green pixels of the rendered scene.
  void countColours(size_t* red, size_t* green, size_t* lit) {
    *red = *green = *lit = 0;
    ASSERT_EQ(run("render 'x:\\s.scn' --pak t.pak --time 0 -o t.png"), 0) << err;
    int w = 0, h = 0;
    for (uint32_t p : vvz::readPngWords(tempPath("t.png"), &w, &h)) {
      uint32_t r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
      *red += r > 2 * g + 16 && r > 2 * b + 16;
      *green += g > 2 * r + 16 && g > 2 * b + 16;
      *lit += (p & 0xFFFFFF) != 0;
    }
  }
  // A member of t.pak as its bytes.
  std::vector<uint8_t> member(const std::string& name) {
    std::string file = std::to_string(extracted_++);
    file += ".bin";
    EXPECT_EQ(run("pak extract t.pak '" + name + "' -o " + file), 0) << err;
    std::ifstream in(tempPath(file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int extracted_ = 0;
};

// A picture of w x h texels: a checker of pure red and green squares of
// `cell` texels.
std::vector<uint8_t> checkerRgb(int w, int h, int cell) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      bool red = (x / cell + y / cell) % 2 != 0;
      rgb.push_back(red ? 255 : 0);
      rgb.push_back(red ? 0 : 255);
      rgb.push_back(0);
    }
  }
  return rgb;
}

std::vector<uint8_t> pngBytes(int w, int h, int cell) {
  std::vector<uint8_t> rgb = checkerRgb(w, h, cell);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// The material of `vvz object --json` that has a picture.
nlohmann::json pictured(const std::string& json) {
  nlohmann::json all = nlohmann::json::parse(json);
  for (const nlohmann::json& m : all["materials"]) {
    if (!m["picture"].is_null()) return m;
  }
  return {};
}

std::string bytesText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string base64(const std::vector<uint8_t>& buffer) {
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data;
  for (size_t i = 0; i < buffer.size(); i += 3) {
    uint32_t n = uint32_t(buffer[i]) << 16 | (i + 1 < buffer.size() ? buffer[i + 1] << 8 : 0) |
                 (i + 2 < buffer.size() ? buffer[i + 2] : 0);
    data += b64[(n >> 18) & 63];
    data += b64[(n >> 12) & 63];
    data += i + 1 < buffer.size() ? b64[(n >> 6) & 63] : '=';
    data += i + 2 < buffer.size() ? b64[n & 63] : '=';
  }
  return data;
}

// A unit quad facing the camera (-z in our space, +z in the file's), its
// texture coordinates running 0...u and 0...v.
std::string quadObj(double u, double v, const std::string& material = "") {
  std::ostringstream s;
  if (!material.empty()) s << "mtllib q.mtl\nusemtl " << material << "\n";
  s << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n";
  s << "vt 0 0\nvt " << u << " 0\nvt " << u << " " << v << "\nvt 0 " << v << "\n";
  s << "f 1/1 2/2 3/3 4/4\n";
  return s.str();
}

// Cube corners and quads wound counter-clockwise from outside.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// A glTF of `nodes` (JSON) over one cube mesh with texture coordinates and,
// when `picture` is given, a material whose picture is held in the file.
std::string cubeGltf(const std::string& nodes, const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> buffer;
  auto put = [&](const void* p, size_t n) { buffer.insert(buffer.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  // Four corners of its own per side, so that every side maps the picture.
  const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (auto& q : kQuads) {
    for (int k = 0; k < 4; k++) put(kCorners[q[k]], 12);
  }
  for (int s = 0; s < 6; s++) {
    for (auto& t : uv) put(t, 8);
  }
  std::vector<uint16_t> indices;
  for (int s = 0; s < 6; s++) {
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(4 * s + k));
  }
  put(indices.data(), indices.size() * 2);
  std::string material = picture.empty() ? "" : R"(, "material": 0)";
  std::string images =
      picture.empty() ? ""
                      : R"(, "materials": [{"name": "checker", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}], "images": [{"uri": "data:image/png;base64,)" +
                            base64(picture) + R"("}])";
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}], "nodes": )" + nodes + R"(,
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2)" +
         material + R"(}]}],
  "buffers": [{"byteLength": )" +
         std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + base64(buffer) +
         R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 288}, {"buffer": 0, "byteOffset": 288, "byteLength": 192},
                  {"buffer": 0, "byteOffset": 480, "byteLength": 72}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 24, "type": "VEC3", "min": [-1, -1, -1], "max": [1, 1, 1]},
                {"bufferView": 1, "componentType": 5126, "count": 24, "type": "VEC2"},
                {"bufferView": 2, "componentType": 5123, "count": 36, "type": "SCALAR"}])" +
         images + "}";
}

// A glTF whose picture is held in the file, not on disk: loaded and drawn.
TEST_F(VvzImportTest, AnEmbeddedPictureIsDrawn) {
  std::string nodes = R"([{"mesh": 0}, {"translation": [0, 0, 0]}])";
  write("cube.gltf", cubeGltf(nodes, pngBytes(8, 8, 1)));
  write("d.json", scene(R"({"file": "cube.gltf"})"));
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  ASSERT_EQ(run("object 'x:\\m.vec' --pak t.pak --json"), 0) << err;
  nlohmann::json m = pictured(out);
  EXPECT_EQ(m["picture"], "X:\\MAPS\\CUBE_0.TGA") << out;
  EXPECT_EQ(m["width"], 8);
  size_t red = 0, green = 0, lit = 0;
  countColours(&red, &green, &lit);
  EXPECT_GT(red, lit / 5);
  EXPECT_GT(green, lit / 5);
}

// Picture paths as models write them: backslashes, another letter case, a
// folder that is not there, a Windows path; a picture that is nowhere is a
// warning under the flat drawer and an error naming every place looked
// under a textured one.
TEST_F(VvzImportTest, PicturePathsAreFoundAsModelsWriteThem) {
  write("models/maps/check.png", bytesText(pngBytes(8, 8, 1)));
  write("models/check2.png", bytesText(pngBytes(8, 8, 1)));
  struct Case {
    std::string path;  // as the MTL names it
    bool found;
  };
  const Case cases[] = {
      {".\\maps\\check.png", true},  {"MAPS\\CHECK.PNG", true},       {"Maps/Check.png", true},
      {"textures\\check2.png", true}, {"C:\\art\\ship\\CHECK2.PNG", true}, {"\\maps\\check.png", true},
      {"D:\\work\\ship\\Maps\\check.png", true},
      {"nowhere\\gone.png", false},
  };
  for (const Case& c : cases) {
    write("models/q.obj", quadObj(1, 1, "m"));
    write("models/q.mtl", "newmtl m\nKd 1 1 1\nmap_Kd " + c.path + "\n");
    write("d.json", scene(R"({"file": "models/q.obj"})", "[0, 0, 0]"));
    if (c.found) {
      ASSERT_EQ(run("make d.json -o t.pak"), 0) << c.path << err;
      size_t red = 0, green = 0, lit = 0;
      countColours(&red, &green, &lit);
      EXPECT_GT(red, lit / 5) << c.path;
      EXPECT_GT(green, lit / 5) << c.path;
      continue;
    }
    EXPECT_EQ(run("make d.json -o t.pak"), 1) << c.path;
    EXPECT_NE(err.find("models/q.obj: material \"m\" names the picture \"nowhere\\gone.png\", which is not at "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("models/nowhere/gone.png"), std::string::npos) << err;
    EXPECT_NE(err.find("models/gone.png"), std::string::npos) << err;
    write("d.json", scene(R"({"file": "models/q.obj", "drawer": "flat"})"));
    EXPECT_EQ(run("make d.json -o t.pak"), 0) << err;
    EXPECT_NE(err.find("warning: "), std::string::npos) << err;
    EXPECT_NE(err.find("the flat drawer draws without it"), std::string::npos) << err;
  }
}

// A picture whose TGA passes the member limit becomes a JPEG; one beyond
// 4096 a side is scaled down; the output says so.
TEST_F(VvzImportTest, LargePicturesBecomeMembersThatFit) {
  write("big.png", bytesText(pngBytes(1100, 1100, 100)));
  write("q.obj", quadObj(1, 1, "m"));
  write("q.mtl", "newmtl m\nmap_Kd big.png\n");
  write("wide.png", bytesText(pngBytes(5000, 8, 4)));
  write("d.json", R"({"scene": "x:\\s.scn", "pictures": [{"name": "x:\\maps\\wide.tga", "file": "wide.png"}],
    "objects": [{"id": "m", "name": "x:\\m.vec", "mesh": {"file": "q.obj", "ambient": 0.6}}],
    "lights": [{"keys": [{"frame": 0, "position": [0, 0, -6]}]}],
    "camera": {"target": "m", "keys": [{"frame": 0, "position": [0, 0, -3]}]}})");
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  EXPECT_NE(err.find("big.png: 1100x1100 is too large for a TGA member, made X:\\MAPS\\BIG.JPG, a JPEG of quality 90"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("wide.png: scaled down from 5000x8 to 4096x6"), std::string::npos) << err;
  ASSERT_EQ(run("object 'x:\\m.vec' --pak t.pak --json"), 0) << err;
  nlohmann::json m = pictured(out);
  EXPECT_EQ(m["picture"], "X:\\MAPS\\BIG.JPG") << out;
  EXPECT_EQ(m["width"], 1100);
  size_t red = 0, green = 0, lit = 0;
  countColours(&red, &green, &lit);
  EXPECT_GT(red, lit / 5);
  EXPECT_GT(green, lit / 5);
}

// A mesh too large for one member comes in as pieces under the first, all
// drawn where the object is; maxFaces makes it small instead.
TEST_F(VvzImportTest, LargeMeshesComeInPiecesOrSimplified) {
  std::ostringstream s;
  const int n = 200;  // 80,000 triangles
  for (int y = 0; y <= n; y++) {
    for (int x = 0; x <= n; x++) {
      s << "v " << 2.0 * x / n - 1 << " " << 2.0 * y / n - 1 << " " << 0.05 * std::sin(x * 0.3) * std::cos(y * 0.2)
        << "\n";
    }
  }
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      int a = y * (n + 1) + x + 1;
      s << "f " << a << " " << a + 1 << " " << a + n + 2 << " " << a + n + 1 << "\n";
    }
  }
  write("grid.obj", s.str());
  write("d.json", scene(R"({"file": "grid.obj", "drawer": "flat", "colour": [1, 0, 0]})", "[0, 0, 0]"));
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  EXPECT_NE(err.find("80000 faces are too many for one member, made 2 pieces"), std::string::npos) << err;
  int32_t faces = 0;
  for (const char* name : {"x:\\m.vec", "x:\\m_1.vec"}) {
    std::vector<uint8_t> bytes = member(name);
    VEC_Object* o = VEC_Load(bytes.data(), bytes.size());
    ASSERT_NE(o, nullptr) << name;
    faces += o->faceCount;
    VEC_Free(o);
  }
  EXPECT_EQ(faces, 80000);
  // The piece follows the object: both halves of the grid are drawn, in red.
  size_t red = 0, green = 0, lit = 0;
  countColours(&red, &green, &lit);
  ASSERT_EQ(run("scene 'x:\\s.scn' --pak t.pak --export back.json"), 0) << err;
  nlohmann::json back = nlohmann::json::parse(std::ifstream(tempPath("back.json")));
  ASSERT_EQ(back["objects"].size(), 2u);
  EXPECT_EQ(back["objects"][1]["name"], "x:\\m_1.vec");
  EXPECT_EQ(back["objects"][1]["parent"], 0);
  size_t whole = red;
  EXPECT_GT(whole, lit * 9 / 10);
  write("d.json", scene(R"({"file": "grid.obj", "drawer": "flat", "colour": [1, 0, 0], "maxFaces": 2000})",
                        "[0, 0, 0]"));
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  EXPECT_NE(err.find("grid.obj: simplified from 80000 to "), std::string::npos) << err;
  std::vector<uint8_t> bytes = member("x:\\m.vec");
  VEC_Object* o = VEC_Load(bytes.data(), bytes.size());
  ASSERT_NE(o, nullptr);
  EXPECT_LE(o->faceCount, 2200);
  EXPECT_GE(o->faceCount, 2);
  VEC_Free(o);
  // The outline stays: about as many pixels are drawn.
  countColours(&red, &green, &lit);
  EXPECT_GT(red, whole * 95 / 100);
}

// Two cubes of one mesh, the second placed by a mirror: every face of both
// faces out; "flip" turns them all in.
TEST_F(VvzImportTest, MirroredPiecesFaceOut) {
  std::string nodes = R"([{"mesh": 0, "translation": [-3, 0, 0]}, {"mesh": 0, "translation": [3, 0, 0], "scale": [-1, 1, 1]}])";
  write("two.gltf", cubeGltf(nodes, {}));
  for (bool flip : {false, true}) {
    write("d.json", scene(std::string(R"({"file": "two.gltf", "drawer": "flat", "flip": )") +
                          (flip ? "true" : "false") + "}"));
    ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
    std::vector<uint8_t> bytes = member("x:\\m.vec");
    VEC_Object* o = VEC_Load(bytes.data(), bytes.size());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->faceCount, 24);
    int outward = 0;
    for (int32_t i = 0; i < o->faceCount; i++) {
      const VEC_Face& f = o->faces[i];
      const ScreenVertex *a = f.corners[0], *b = f.corners[1], *c = f.corners[2];
      double centre[3] = {(a->ox + b->ox + c->ox) / 3.0, (a->oy + b->oy + c->oy) / 3.0,
                          (a->oz + b->oz + c->oz) / 3.0};
      centre[0] -= centre[0] < 0 ? -3 : 3;
      outward += centre[0] * f.normal[0] + centre[1] * f.normal[1] + centre[2] * f.normal[2] > 0;
    }
    EXPECT_EQ(outward, flip ? 0 : 24) << flip;
    VEC_Free(o);
  }
}

// A quad whose picture repeats 3 x 2.5 times is cut at the picture's edges:
// every piece maps inside the picture, the pieces cover the quad, and the
// picture is seen repeated. clampUV keeps the two faces.
TEST_F(VvzImportTest, RepeatingTextureCoordinatesCutFaces) {
  write("check.png", bytesText(pngBytes(2, 2, 1)));
  write("q.obj", quadObj(3, 2.5, "m"));
  write("q.mtl", "newmtl m\nmap_Kd check.png\n");
  for (bool clamp : {false, true}) {
    write("d.json", scene(std::string(R"({"file": "q.obj", "ambient": 0.5, "clampUV": )") + (clamp ? "true" : "false") +
                              "}",
                          "[0, 0, 0]"));
    ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
    // Loaded as the engine loads it, its picture from the archive.
    ASSERT_NE(PAK_Open(tempPath("t.pak").c_str()), nullptr);
    std::vector<uint8_t> bytes = member("x:\\m.vec");
    VEC_Object* o = VEC_Load(bytes.data(), bytes.size());
    PAK_ResetArchives();
    ASSERT_NE(o, nullptr);
    double area = 0;
    for (int32_t i = 0; i < o->faceCount; i++) {
      const VEC_Face& f = o->faces[i];
      for (int k = 0; k < 6; k++) {
        EXPECT_GE(f.uv[k], 0.0f);
        EXPECT_LE(f.uv[k], 1.0f);
      }
      const ScreenVertex *a = f.corners[0], *b = f.corners[1], *c = f.corners[2];
      double ux = b->ox - a->ox, uy = b->oy - a->oy, vx = c->ox - a->ox, vy = c->oy - a->oy;
      area += std::fabs(ux * vy - uy * vx) / 2;
    }
    EXPECT_NEAR(area, 4.0, 1e-4);
    // 3 x 3 cells, each cut from two triangles, some cells cut once more.
    if (clamp) {
      EXPECT_EQ(o->faceCount, 2);
    } else {
      EXPECT_GE(o->faceCount, 18);
    }
    VEC_Free(o);
    // Drawn, the middle row crosses red and green three times each, as the
    // picture repeats; clamped, it shows the picture once.
    ASSERT_EQ(run("render 'x:\\s.scn' --pak t.pak --time 0 -o t.png"), 0) << err;
    int w = 0, h = 0;
    std::vector<uint32_t> px = vvz::readPngWords(tempPath("t.png"), &w, &h);
    int changes = 0, last = 0;
    for (int x = 0; x < w; x++) {
      uint32_t p = px[std::size_t(h / 2) * std::size_t(w) + std::size_t(x)];
      uint32_t r = p >> 16 & 255, g = p >> 8 & 255;
      int colour = r > 2 * g + 16 ? 1 : g > 2 * r + 16 ? 2 : 0;
      if (colour != 0 && colour != last) changes++, last = colour;
    }
    if (clamp) {
      EXPECT_LE(changes, 2);
    } else {
      EXPECT_GE(changes, 5);
    }
  }
}

// Materials set from the description; an ambient of 1 is warned about.
TEST_F(VvzImportTest, MaterialsAreSetFromTheDescription) {
  write("q.obj", quadObj(1, 1, "m"));
  write("q.mtl", "newmtl m\nKa 1 1 1\nKd 1 1 1\n");
  write("d.json", scene(R"({"file": "q.obj", "drawer": "flat"})"));
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  EXPECT_NE(err.find("warning: q.obj: material \"m\": ambient 1.00 leaves the lighting next to nothing to show"),
            std::string::npos)
      << err;
  write("d.json", scene(R"({"file": "q.obj", "drawer": "flat", "colour": [0.2, 0.4, 0.6], "ambient": 0.1,
    "diffuse": 0.8, "transparency": 0.25})"));
  ASSERT_EQ(run("make d.json -o t.pak"), 0) << err;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  ASSERT_EQ(run("object 'x:\\m.vec' --pak t.pak --json"), 0) << err;
  nlohmann::json m = nlohmann::json::parse(out)["materials"][0];
  EXPECT_NEAR(m["colour"][0].get<double>(), 0.2, 1e-6) << m;
  EXPECT_NEAR(m["colour"][2].get<double>(), 0.6, 1e-6) << m;
  EXPECT_NEAR(m["ambient"].get<double>(), 0.1, 1e-6) << m;
  EXPECT_NEAR(m["diffuse"].get<double>(), 0.8, 1e-6) << m;
  EXPECT_NEAR(m["transparency"].get<double>(), 0.25, 1e-6) << m;
}

// The generators' documented parameters are the ones they read, with the
// defaults they use: each built with all of them given as documented is the
// same as without them.
TEST_F(VvzImportTest, GeneratorsReadTheirDocumentedParameters) {
  ASSERT_EQ(run("make --list-generators"), 0) << err;
  nlohmann::json list = nlohmann::json::parse(out);
  ASSERT_GE(list["generators"].size(), 12u);
  for (const nlohmann::json& g : list["generators"]) {
    std::string name = g["name"];
    std::string given = R"({"generator": ")" + name + R"(", "drawer": "flat")";
    for (const nlohmann::json& p : g["parameters"]) given += ", \"" + p["name"].get<std::string>() + "\": " +
                                                             p["default"].get<std::string>();
    given += "}";
    std::map<bool, std::vector<uint8_t>> made;
    for (bool all : {false, true}) {
      write("d.json", scene(all ? given : R"({"generator": ")" + name + R"(", "drawer": "flat"})"));
      ASSERT_EQ(run("make d.json -o t.pak"), 0) << given << err;
      made[all] = member("x:\\m.vec");
    }
    EXPECT_EQ(made[false], made[true]) << name;
  }
  ASSERT_EQ(run("make --help"), 0) << err;
  EXPECT_NE(out.find("torus: major=2 (scene units), minor=0.6 (scene units)"), std::string::npos) << out;
}

// assimp-testmodels' glTF 2, OBJ, 3DS, Collada, PLY, STL and FBX models
// under the flat drawer: each imports, or fails with its name and a reason;
// none crashes or takes long. The textured ones also import textured.
TEST_F(VvzImportTest, TheTestModelsImportOrSayWhy) {
  std::filesystem::path root = "/usr/share/assimp/models";
  if (!std::filesystem::exists(root / "OBJ")) GTEST_SKIP() << "assimp-testmodels is not installed";
  const std::vector<std::string> reasons = {"cannot be read as a mesh (", "holds no triangles"};
  int imported = 0, failed = 0;
  for (const char* folder : {"glTF2", "OBJ", "3DS", "Collada", "PLY", "STL", "FBX"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
      std::string ext = e.path().extension().string();
      for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (!e.is_regular_file() ||
          (ext != ".gltf" && ext != ".glb" && ext != ".obj" && ext != ".3ds" && ext != ".dae" && ext != ".ply" &&
           ext != ".stl" && ext != ".fbx"))
        continue;
      std::string file = e.path().string();
      nlohmann::json mesh = {{"file", file}, {"drawer", "flat"}};
      write("d.json", scene(mesh.dump()));
      int status = run("make d.json -o t.pak");
      ASSERT_TRUE(status == 0 || status == 1) << file << err;
      if (status == 0) {
        imported++;
        continue;
      }
      failed++;
      bool named = err.find(file + ": ") != std::string::npos;
      bool reason = false;
      for (const std::string& r : reasons) reason |= err.find(r) != std::string::npos;
      EXPECT_TRUE(named && reason) << err;
    }
  }
  EXPECT_GT(imported, 90);
  // The textured ones, textured.
  for (const char* file : {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
                           "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", "OBJ/spider.obj",
                           "3DS/cube_with_diffuse_texture.3DS", "Collada/duck.dae", "Collada/earthCylindrical.DAE",
                           "FBX/embedded_ascii/box.FBX"}) {
    nlohmann::json mesh = {{"file", (root / file).string()}};
    write("d.json", scene(mesh.dump()));
    EXPECT_EQ(run("make d.json -o t.pak"), 0) << file << err;
  }
}

}  // namespace
