// Flares through the toolbox: `vvz scene --frame F --json` gives each flare's
// projection, `vvz render` draws them. A light flare comes nearer, then passes
// behind the camera; another sits behind the edge of a wall; an object has a
// white one. With VVZ_RENDER_PNG_DIR set, the pictures are kept there.

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "render/scene_fixture.h"
#include "support/tool_test.h"

namespace {

using namespace vvz::content;

// A round glow of 33 x 33 texels: white in the middle, black at the rim.
std::vector<uint8_t> glowTga() {
  vvz::pictures::TgaPicture p;
  p.width = p.height = 33;
  for (int y = 0; y < 33; y++)
    for (int x = 0; x < 33; x++) {
      const double r = std::hypot(x - 16, y - 16) / 16;
      const uint32_t v = r >= 1 ? 0 : uint32_t((1 - r) * (1 - r) * 255 + 0.5);
      p.texels.push_back(v << 16 | v << 8 | v);
    }
  return vvz::pictures::writeTga(p);
}

class VvzFlareTest : public vvz::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (IsSkipped()) return;
    vvz::fixture::Content content;
    content.add("X:\\MAPS\\GLOW.TGA", glowTga());
    content.add("X:\\MAPS\\CHECK.TGA", vvz::fixture::checkerTga(64, 64));
    ScnPlan plan;
    // Object 0: a checked wall left of the centre at depth 6, its right edge
    // on the view axis. Object 1: a small tile low on the right with a white
    // flare.
    addSquare(content, plan, "X:\\OBJ\\WALL.VEC", 4, {-2, 0, 6});
    addSquare(content, plan, "X:\\OBJ\\TILE.VEC", 0.4f, {1.2f, -0.8f, 6});
    plan.chunks.push_back(flareChunk(flare("OFLR", 0, 0.05f)));
    // Light 0: warm, far, just left of the wall's edge; light 1: blue, from
    // depth 10 at frame 0 to 4 at frame 30 and behind the camera at 60.
    ScnLight warm;
    warm.colour[1] = 0.6f;
    warm.colour[2] = 0.3f;
    warm.keys = {motionKey(0, -0.1f, 0.8f, 14)};
    plan.chunks.push_back(lghtChunk(warm));
    plan.chunks.push_back(flareChunk(flare("LFLR", 1, 0.08f)));
    ScnLight blue;
    blue.colour[0] = 0.4f;
    blue.colour[1] = 0.7f;
    blue.keys = {motionKey(0, 1.0f, 0.6f, 10), motionKey(30, 0.4f, 0.24f, 4), motionKey(60, 0.4f, 0.24f, -3)};
    for (SCN_MotionKey& k : blue.keys) k.linear = 1;
    plan.chunks.push_back(lghtChunk(blue));
    plan.chunks.push_back(flareChunk(flare("LFLR", 1, 0.05f)));
    ScnCamera camera;
    camera.keys = {motionKey(0)};
    plan.chunks.push_back(camrChunk(camera));
    content.add("X:\\SCN\\FLARES.SCN", writeScn(plan));
    ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("flares.pak")), nullptr) << messages();
  }
  void TearDown() override {
    PAK_ResetArchives();
    ToolTest::TearDown();
  }

  static ScnFlare flare(const char* tag, int32_t flags, float size) {
    ScnFlare f;
    f.tag = tag;
    f.flags = flags;
    f.size = size;
    f.picture = "X:\\MAPS\\GLOW.TGA";
    return f;
  }
  static void addSquare(vvz::fixture::Content& c, ScnPlan& plan, const std::string& name, float size,
                        std::array<float, 3> at) {
    VecPlan square;
    square.kind = 3;
    const float h = size / 2;
    square.vertices = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    square.faces = {{0, 2, 1, {0, 1, 1, 0, 1, 1}, 0}, {0, 3, 2, {0, 1, 0, 0, 1, 0}, 0}};
    square.materials.resize(1);
    square.materials[0].kind = 1;
    square.materials[0].pictures[0] = "X:\\MAPS\\CHECK.TGA";
    c.add(name, writeVec(square));
    ScnObject o;
    o.name = name;
    o.keys = {motionKey(0, at[0], at[1], at[2])};
    plan.chunks.push_back(vobjChunk(o));
  }

  nlohmann::json frameJson(int frame) {
    EXPECT_EQ(run("scene 'x:\\scn\\flares.scn' --pak flares.pak --json --frame " + std::to_string(frame)), 0) << err;
    return nlohmann::json::parse(out);
  }
};

TEST_F(VvzFlareTest, SceneFrameGivesEachFlaresProjection) {
  nlohmann::json j = frameJson(0);
  const nlohmann::json& blue = j["lights"][1]["flare"];
  ASSERT_TRUE(blue.is_object()) << j.dump(2);
  EXPECT_EQ(blue["queued"], true);
  EXPECT_EQ(blue["flags"], 1);
  EXPECT_EQ(blue["size"], 0.05);
  // At (1, 0.6, 10): centre 160 + 38.4, 120 - 23.04; 32 texels * 0.05 * 38.4.
  EXPECT_EQ(blue["centreColumn"], 198);
  EXPECT_EQ(blue["centreRow"], 96);
  EXPECT_NEAR(blue["right"].get<double>() - blue["left"].get<double>(), 61.44, 1e-3);
  EXPECT_NEAR(blue["left"].get<double>(), 198.4 - 30.72, 1e-3);
  EXPECT_NEAR(blue["top"].get<double>(), 96.96 - 30.72, 1e-3);
  EXPECT_EQ(blue["intensity"], 1.0);
  // trunc(0.1 * 16777215) and the inverted key from 1.1.
  EXPECT_EQ(blue["depthValue"], 1677721);
  EXPECT_EQ(blue["depthKey"], 4294967295u - 18454936u);
  const nlohmann::json& tile = j["objects"][1]["flare"];
  EXPECT_EQ(tile["queued"], true);
  EXPECT_EQ(tile["flags"], 0);
  EXPECT_TRUE(j["objects"][0]["flare"].is_null());

  // Nearer at frame 30, larger by the depth ratio; behind the camera at 60.
  nlohmann::json nearer = frameJson(30)["lights"][1]["flare"];
  EXPECT_EQ(nearer["queued"], true);
  EXPECT_NEAR(nearer["right"].get<double>() - nearer["left"].get<double>(), 61.44 * 10 / 4, 1e-3);
  EXPECT_EQ(frameJson(60)["lights"][1]["flare"]["queued"], false);

  // The text form names the flares too.
  ASSERT_EQ(run("scene 'x:\\scn\\flares.scn' --pak flares.pak --frame 60"), 0) << err;
  EXPECT_NE(out.find("light 1 flare: not queued"), std::string::npos) << out;
  EXPECT_NE(out.find("light 0 flare: left "), std::string::npos) << out;
}

TEST_F(VvzFlareTest, RenderDrawsTheFlaresOfTheScene) {
  auto render = [&](int frame) {
    const std::string leaf = "flares" + std::to_string(frame) + ".png";
    EXPECT_EQ(run("render 'x:\\scn\\flares.scn' --pak flares.pak --frame " + std::to_string(frame) + " -o " + leaf), 0)
        << err;
    if (const char* dir = std::getenv("VVZ_RENDER_PNG_DIR")) {
      std::filesystem::copy_file(tempPath(leaf), std::filesystem::path(dir) / leaf,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    int w = 0, h = 0;
    std::vector<uint32_t> words = vvz::readPngWords(tempPath(leaf), &w, &h);
    EXPECT_EQ(w, 320);
    return words;
  };
  std::vector<uint32_t> first = render(0), near = render(30), gone = render(60);
  ASSERT_EQ(first.size(), 320u * 240u);
  ASSERT_EQ(gone.size(), first.size());
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 320 + size_t(x)]; };
  // The blue flare at its centre (198, 96): blue strongest, red weakest.
  const uint32_t b = at(first, 198, 96);
  EXPECT_GT(b & 0xFF, (b >> 16) & 0xFF);
  EXPECT_GT(b & 0xFF, 0x80u);
  // At frame 30 it is centred at (198, 96) again and reaches farther out.
  EXPECT_GT(at(near, 198 + 60, 96) & 0xFF, 0u);
  EXPECT_EQ(at(first, 198 + 60, 96) & 0xFF, 0u);
  // Behind the camera it is gone: the open sky there is black again.
  EXPECT_EQ(at(gone, 198, 96), 0u);
  // The warm flare is mostly hidden by the wall: dimmer beside its centre
  // than the blue one at the same distance from its own.
  EXPECT_LT((at(first, 161, 98) >> 16) & 0xFF, at(first, 198 + 2, 96) & 0xFF);
}

}  // namespace
