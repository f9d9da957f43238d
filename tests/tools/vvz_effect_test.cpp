// `vvz effect` as its users run it: small PNGs through each effect with
// fields, times, runs and a depth file; its failures and bad usage; and the
// effects and the starfield over a frame of `vvz render`. With
// VVZ_EFFECT_PNG_DIR set, the pictures of the rendered frame are kept there
// to look at.

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/scene_fixture.h"
#include "support/tool_test.h"

namespace {

// Packs a colour as 0x00RRGGBB, the layout the PNG reader's words are compared in. Nothing is
// masked, so each part must be within 0 to 255 or it spills into its neighbour.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

class VvzEffectTest : public vvz::ToolTest {
 protected:
  // Archives opened by the render calls are state outside the fixture. They are dropped before the
  // base class tears down, so none stays open into the next test.
  void TearDown() override {
    PAK_ResetArchives();
    ToolTest::TearDown();
  }
  // Takes the words row by row from the top; there must be width * height of them, because libpng
  // reads that many pixels from the buffer whatever its length. The ASSERT leaves just this
  // helper, and the calling test goes on.
  void writePng(const std::string& leaf, int width, int height, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) bytes.insert(bytes.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed without padding.
    ASSERT_NE(png_image_write_to_file(&image, tempPath(leaf).c_str(), 0, bytes.data(), 0, nullptr), 0);
  }
  std::vector<uint32_t> readPng(const std::string& leaf, int* width = nullptr, int* height = nullptr) {
    int w = 0, h = 0;
    std::vector<uint32_t> words = vvz::readPngWords(tempPath(leaf), &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return words;
  }
  // Writes bare 32-bit values, low byte first on any host and with no header, so the file is
  // exactly four bytes per value. The failure cases rely on that to make files of a wrong length.
  void writeDepth(const std::string& leaf, const std::vector<uint32_t>& values) {
    std::ofstream out(tempPath(leaf), std::ios::binary);
    for (uint32_t v : values) {
      const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
      out.write(bytes, 4);
    }
  }
  // The inverse of writeDepth; one to three bytes left over at the end are dropped by the
  // division. The top byte is widened before its shift because 255 << 24 does not fit a signed
  // int.
  std::vector<uint32_t> readDepth(const std::string& leaf) {
    std::vector<unsigned char> bytes = vvz::readFileBytes(tempPath(leaf));
    std::vector<uint32_t> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); i++)
      values[i] = bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
    return values;
  }
  // Does nothing unless the variable is set. The folder must already exist, as copy_file throws
  // otherwise; pictures from an earlier run are replaced.
  void keep(const std::string& leaf) {
    if (const char* dir = std::getenv("VVZ_EFFECT_PNG_DIR")) {
      std::filesystem::copy_file(tempPath(leaf), std::filesystem::path(dir) / leaf,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

// One colour fills the whole input, and one colour is expected in every pixel of the output.
struct ToolCase {
  std::string arguments;  // after "effect", before -i/-o
  uint32_t in, out;
};

TEST_F(VvzEffectTest, EachEffectOnASmallPicture) {
  // The fade at 32768 goes halfway to white: 100, 150 and 200 give 177.5, 202.5 and 227.5, with
  // halves going to the even number. The plain flash adds 154 and stops at 255. With startLevel=3
  // blue gains 29, just short of 10 * 3. One blur run keeps a quarter, 252 / 4 = 63; the second
  // adds 63 / 4 = 15 three times to that 63, giving 108.
  const ToolCase cases[] = {
      {"fade startLevel=1 endLevel=1", rgb(10, 20, 30), 0},
      {"fade red=1 green=1 blue=1 --time 32768", rgb(100, 150, 200), rgb(178, 202, 228)},
      {"fade enabled=0 startLevel=1", rgb(10, 20, 30), rgb(10, 20, 30)},
      {"inversefade startLevel=1", rgb(30, 20, 10), rgb(225, 235, 245)},
      {"flash --time 1", rgb(0, 1, 200), rgb(154, 155, 255)},
      {"flash red=255 green=0 blue=10 startLevel=3 --time 1", rgb(1, 1, 1), rgb(255, 1, 30)},  // 764 is full
      {"fog red=1 green=0.5 blue=0", rgb(10, 100, 200), rgb(255, 128, 0)},
      {"fog16 red=1 green=0 blue=1", rgb(10, 100, 200), rgb(255, 0, 255)},
      {"blur", rgb(0, 0, 252), rgb(0, 0, 63)},
      {"blur --runs 2", rgb(0, 0, 252), rgb(0, 0, 63 / 4 * 3 + 63)},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    writePng("in.png", 3, 2, std::vector<uint32_t>(6, c.in));
    // This must be an ASSERT: out.png from the previous case is still there, and after a failed
    // run it would be read as this case's result.
    ASSERT_EQ(run("effect " + c.arguments + " -i in.png -o out.png"), 0) << err;
    int w = 0, h = 0;
    std::vector<uint32_t> out = readPng("out.png", &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(out, std::vector<uint32_t>(6, c.out));
  }
}

TEST_F(VvzEffectTest, DepthOverlayAndGlowRuns) {
  // Fog over a depth file: nothing drawn (0) takes the fog colour, a near
  // pixel stays, one in between is part fogged.
  writePng("in.png", 3, 1, std::vector<uint32_t>(3, rgb(10, 100, 200)));
  // Shifted right by 16, these are 0, 31 and 16. Larger means nearer, so 31 comes through unfogged
  // and 16 lies between.
  writeDepth("depth.raw", {0, 0x1F0000, 0x100000});
  ASSERT_EQ(run("effect fog16 red=1 green=1 blue=1 shift=16 --depth depth.raw -i in.png -o out.png"), 0) << err;
  std::vector<uint32_t> out = readPng("out.png");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], rgb(255, 255, 255));
  // 10 becomes 1 in five bits and 8 again; 100 becomes 25 in six bits and returns as 100 + 1; 200
  // becomes 25 in five bits and returns as 200 + 6, the top bits being repeated at the bottom.
  EXPECT_EQ(out[1], rgb(8, 101, 206));  // 10, 100, 200 as 5-6-5 and back
  EXPECT_NE(out[2], out[1]);

  // An overlay's black pixels leave the frame; what lies off it is cut.
  writePng("pic.png", 2, 2, {0, rgb(255, 0, 0), rgb(0, 255, 0), 0});
  writePng("in.png", 3, 2, std::vector<uint32_t>(6, rgb(9, 9, 9)));
  // At (2, -1) the picture's top row lies above the frame and its right column past the frame's
  // edge, so the green pixel, landing at (2, 0), is the one that shows.
  ASSERT_EQ(run("effect overlay picture=pic.png x=2 y=-1 -i in.png -o out.png"), 0) << err;
  EXPECT_EQ(readPng("out.png"), (std::vector<uint32_t>{rgb(9, 9, 9), rgb(9, 9, 9), rgb(0, 255, 0), rgb(9, 9, 9),
                                                       rgb(9, 9, 9), rgb(9, 9, 9)}));

  // Glow dust collects over runs: more of the frame is lit after many.
  writePng("in.png", 64, 48, std::vector<uint32_t>(64 * 48, 0));
  ASSERT_EQ(run("effect glow --runs 1 -i in.png -o one.png"), 0) << err;
  ASSERT_EQ(run("effect glow --runs 60 -i in.png -o many.png"), 0) << err;
  auto litCount = [](const std::vector<uint32_t>& words) {
    int n = 0;
    for (uint32_t w : words) n += w != 0;
    return n;
  };
  // Without a lit pixel after one run, the tenfold bound below would be met by a single pixel
  // after sixty.
  EXPECT_GT(litCount(readPng("one.png")), 0);
  EXPECT_GT(litCount(readPng("many.png")), litCount(readPng("one.png")) * 10);
}

TEST_F(VvzEffectTest, FailuresAndBadUsage) {
  writePng("in.png", 2, 2, std::vector<uint32_t>(4, 0));
  // Status 2 is for a command that is wrong in itself, 1 for a sound command whose file cannot be
  // used. An empty message is found in any text, so those rows check the status alone.
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"effect sharpen -i in.png -o out.png", 2, "sharpen"},
      {"effect fade x=3 -i in.png -o out.png", 2, "fade has no field x"},
      {"effect fade red=bright -i in.png -o out.png", 2, "expected a number"},
      {"effect fade red=1.5 -i in.png -o out.png", 2, "out of range"},
      {"effect fade duration=0 -i in.png -o out.png", 2, "out of range"},
      {"effect flash red=0.5 -i in.png -o out.png", 2, "expected an integer"},
      {"effect fog shift=28 -i in.png -o out.png", 2, "out of range"},
      {"effect fade red -i in.png -o out.png", 2, "FIELD=VALUE"},
      {"effect overlay -i in.png -o out.png", 2, "picture"},
      {"effect blur --runs 0 -i in.png -o out.png", 2, ""},
      {"effect blur -o out.png", 2, ""},
      {"effect blur -i missing.png -o out.png", 1, "missing.png"},
      {"effect overlay picture=missing.png -i in.png -o out.png", 1, "missing.png"},
      {"effect fog --depth missing.raw -i in.png -o out.png", 1, "missing.raw"},
      {"effect fog --depth short.raw -i in.png -o out.png", 1,
       "short.raw: 12 bytes, but a depth buffer for the 2 x 2 picture is 16 bytes (4 per pixel)"},
      {"effect fog --depth long.raw -i in.png -o out.png", 1,
       "long.raw: 20 bytes, but a depth buffer for the 2 x 2 picture is 16 bytes (4 per pixel)"},
      {"effect fog --depth . -i in.png -o out.png", 1, ".: not a regular file; a depth buffer for the 2 x 2"},
  };
  // Three and five values make 12 and 20 bytes, one value either side of the 16 that a 2 x 2
  // picture needs.
  writeDepth("short.raw", {1, 2, 3});
  writeDepth("long.raw", {1, 2, 3, 4, 5});
  std::ofstream(tempPath("bad.png")) << "not a picture";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), c.status) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // No case here succeeds, so nothing earlier can have left an out.png behind; if it exists, a
    // failing command wrote it.
    EXPECT_FALSE(std::filesystem::exists(tempPath("out.png")));
  }
  EXPECT_EQ(run("effect blur -i bad.png -o out.png"), 1);
}

// Every effect over a rendered frame of the mixed scene, the fog over its
// depth buffer, and stars over it at two moments.
TEST_F(VvzEffectTest, EffectsAndStarsOverARenderedFrame) {
  vvz::fixture::Content content;
  vvz::content::ScnPlan plan = vvz::fixture::mixedScene(content);
  // Added in upper case and asked for below in lower case, so the lookup has to ignore case.
  content.add("X:\\SCN\\MIXED.SCN", vvz::content::writeScn(plan));
  ASSERT_NE(content.writeArchive(tempDir.string(), tempPath("mixed.pak")), nullptr) << messages();

  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 40 -o frame.png --depth-out frame.depth"), 0)
      << err;
  keep("frame.png");
  std::vector<uint32_t> frame = readPng("frame.png");
  std::vector<uint32_t> depth = readDepth("frame.depth");
  ASSERT_EQ(frame.size(), 320u * 240u);
  ASSERT_EQ(depth.size(), frame.size());
  int drawn = 0;
  // Depth 0 marks a pixel where nothing was drawn. Requiring more than 9600 drawn pixels, an
  // eighth of the frame, keeps the later comparisons from passing on an empty picture.
  for (uint32_t d : depth) drawn += d != 0;
  EXPECT_GT(drawn, 320 * 240 / 8);

  // Each pair is the output file and the effect's arguments. The fog rows read the frame.depth
  // written by the render above, so that render has to come first.
  const char* runs[][2] = {
      {"fade-half.png", "fade red=0.1 green=0.1 blue=0.3 --time 32768"},
      {"negative.png", "inversefade red=1 green=0.9 blue=0.7 --time 65536"},
      {"flash.png", "flash --time 11000"},
      {"blur10.png", "blur --runs 10"},
      {"glow200.png", "glow --runs 200"},
      {"fog.png", "fog red=0.55 green=0.6 blue=0.7 shift=16 --depth frame.depth"},
      {"fog16.png", "fog16 red=0.55 green=0.6 blue=0.7 shift=16 --depth frame.depth"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r[1]);
    ASSERT_EQ(run(std::string("effect ") + r[1] + " -i frame.png -o " + r[0]), 0) << err;
    keep(r[0]);
    EXPECT_NE(readPng(r[0]), frame);
  }
  // The fog colour where nothing was drawn; near the camera less of it.
  std::vector<uint32_t> fog = readPng("fog.png");
  for (size_t i = 0; i < frame.size(); i++) {
    // Undrawn pixels take the full fog colour: 0.55, 0.6 and 0.7 of 255 are 140.25, 153 and 178.5,
    // stored as 140, 153 and 178.
    if (depth[i] == 0) {
      ASSERT_EQ(fog[i], rgb(140, 153, 178)) << i;
    }
  }

  // Stars: white points only where nothing nearer was drawn; the depth
  // buffer stays the scene's.
  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 40 --stars 5000,7 -o stars.png "
                "--depth-out stars.depth"),
            0)
      << err;
  keep("stars.png");
  // Equal depth files show that the stars test against the scene's depth without writing their
  // own.
  EXPECT_EQ(readDepth("stars.depth"), depth);
  std::vector<uint32_t> withStars = readPng("stars.png");
  int added = 0;
  for (size_t i = 0; i < frame.size(); i++) {
    // Any pixel that differs from the starless frame must be pure white, so the stars neither
    // blend with nor tint what is under them.
    if (withStars[i] != frame[i]) {
      added++;
      EXPECT_EQ(withStars[i], 0x00FFFFFFu);
    }
  }
  EXPECT_GT(added, 30);
  // At a music time the starfield runs as its closing command, at the same
  // moment as the scene: the same stars.
  ASSERT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --time 1.3333333333 --stars 5000,7 -o t.png"), 0) << err;
  std::vector<uint32_t> atTime = readPng("t.png");
  int same = 0;
  for (size_t i = 0; i < frame.size(); i++) same += atTime[i] == 0x00FFFFFFu && withStars[i] == 0x00FFFFFFu;
  EXPECT_GT(same, added / 2);

  // The same stars seen from a camera that moves sideways: they shift.
  plan.chunks.back() = vvz::content::camrChunk([] {
    // This camera replaces the plan's last chunk, which relies on mixedScene putting its camera
    // last; another chunk there would be lost and the old camera kept. Between keys 0 and 100 only
    // x changes, from -2 to 2.
    vvz::content::ScnCamera camera;
    camera.keys = {vvz::content::motionKey(0, -2, 0, -15), vvz::content::motionKey(100, 2, 0, -15)};
    return camera;
  }());
  vvz::fixture::Content moving;
  // Called for the files it adds to the new content. The plan it returns is not used, since the
  // scene written next is the edited one.
  vvz::fixture::mixedScene(moving);
  moving.add("X:\\SCN\\MOVING.SCN", vvz::content::writeScn(plan));
  ASSERT_NE(moving.writeArchive(tempDir.string(), tempPath("moving.pak")), nullptr) << messages();
  // Kept as text because each value goes into both the command and the file name.
  for (const char* at : {"10", "90"}) {
    ASSERT_EQ(run(std::string("render 'x:\\scn\\moving.scn' --pak moving.pak --stars 5000,7 --frame ") + at +
                  " -o moving" + at + ".png"),
              0)
        << err;
    keep(std::string("moving") + at + ".png");
  }
  EXPECT_NE(readPng("moving10.png"), readPng("moving90.png"));
  // A second value that is no number and a negative count are both bad usage, status 2, although
  // the scene and archive are good.
  EXPECT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 1 --stars 5,x -o s.png"), 2);
  EXPECT_EQ(run("render 'x:\\scn\\mixed.scn' --pak mixed.pak --frame 1 --stars -1 -o s.png"), 2);
}

}  // namespace
