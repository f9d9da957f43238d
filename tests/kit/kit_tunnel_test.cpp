// A tunnel made with the toolkit, seen from inside as a part would fly
// through it: the camera on the tunnel's own path, looking ahead along it,
// sees wall in every direction. With VVZ_SHEET_PNG_DIR set, the sheet is kept.

#include <cstdlib>
#include <filesystem>

#include "assets/pak_build.h"
#include "assets/txt.h"
#include "kit/archive.h"
#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"
#include "kit/scene.h"
#include "pictures/tga_writer.h"
#include "support/tool_test.h"

namespace {

using namespace vvz::kit;

class KitTunnel : public vvz::ToolTest {
 protected:
  void TearDown() override {
    PAK_ResetArchives();
    TXT_FreeAll();
    ToolTest::TearDown();
  }
};

TEST_F(KitTunnel, CameraInsideSeesWallEverywhere) {
  SplinePath path({{0, 0, 0}, {0, 3, 30}, {25, 0, 55}, {50, -4, 30}, {40, 0, 0}, {20, 2, -10}}, true);
  Mesh tunnel = tube(
      path, 320, 16, [](double f) { return 3.5 + 1.2 * sinD(f * kTwoPi * 3); }, true, 1, 16);
  tunnel.drawer = kDrawLit;
  tunnel.materials = {pictureMaterial("X:\\T\\WALL.TGA", 0.2, 0.9)};
  vvz::pictures::TgaPicture wall;
  wall.width = wall.height = 64;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) wall.texels.push_back(((x / 8 + y / 8) & 1) ? 0x806040 : 0xE0C080);

  Scene s;
  const int32_t end = s.seconds(20);
  s.object("X:\\T\\TUNNEL.VEC").key(0, {});
  // The camera goes once round the loop; a point light travels a little
  // ahead of it.
  std::vector<Vec3> round = path.samples(40), ahead;
  for (size_t k = 0; k <= round.size(); k++) ahead.push_back(round[(k + 1) % round.size()]);
  round.push_back(round[0]);
  s.camera().keys(throughPoints(round, 0, end)).lookAhead(s.seconds(0.3)).repeat();
  s.point({1, 0.9, 0.7}, 1.5, 25).keys(throughPoints(ahead, 0, end)).repeat();
  s.distant({0.4, 0.5, 0.7}, 0.5).key(0, {}, {0.6, 0.3, 0});

  Archive a;
  a.add("X:\\T\\WALL.TGA", vvz::pictures::writeTga(wall));
  a.add("X:\\T\\TUNNEL.VEC", tunnel.vecFile());
  a.add("X:\\T\\TUNNEL.SCN", s.scnFile());
  std::string error;
  ASSERT_NE(a.write(tempPath("tunnel.pak"), "tunnel", &error), nullptr) << error;
  PAK_ResetArchives();

  ASSERT_EQ(run("sheet 'X:\\T\\TUNNEL.SCN' --pak tunnel.pak --times 1,5,9,13 --size 160x120 -o tunnel.png"), 0) << err;
  if (const char* dir = std::getenv("VVZ_SHEET_PNG_DIR")) {
    std::filesystem::copy_file(tempPath("tunnel.png"), std::filesystem::path(dir) / "tunnel.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  int width = 0, height = 0;
  std::vector<uint32_t> words = vvz::readPngWords(tempPath("tunnel.png"), &width, &height);
  ASSERT_EQ(width, 4 * 160 + 5 * 4);
  for (int k = 0; k < 4; k++) {
    int left = 4 + k * 164, black = 0;
    for (int y = 4; y < 124; y++)
      for (int x = left; x < left + 160; x++) black += words[size_t(y) * size_t(width) + size_t(x)] == 0;
    EXPECT_LT(black, 160 * 120 / 100) << "cell " << k;
  }
}

}  // namespace
