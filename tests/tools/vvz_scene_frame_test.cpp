// vvz scene --frame/--time: the evaluated matrices of simple scenes, checked
// against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "scene/content_fixture.h"

using namespace vvz::content;

namespace {

class VvzSceneFrameTest : public vvz::ContentTest {
 protected:
  void SetUp() override {
    // ctest starts the suite in the build's tests folder, beside the toolbox.
    vvz = std::filesystem::absolute("../vvz").string();
    vvz::ContentTest::SetUp();
    writeScene();
  }
  int run(const std::string& arguments, std::string* out) {
    std::string command = "'" + vvz + "' " + arguments + " 2>stderr.txt";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  nlohmann::json evaluate(const std::string& when) {
    std::string out;
    EXPECT_EQ(run("scene PART.SCN --json " + when, &out), 0) << out;
    return nlohmann::json::parse(out);
  }

  // Object 0 rests at (1, 2, 3) unturned; object 1 moves along +x; the camera
  // stands behind and looks at object 1; one distant light without keys.
  void writeScene() {
    ScnObject still;
    still.keys = {motionKey(0, 1, 2, 3)};
    ScnObject moving;
    moving.keys = {motionKey(0, 4, -2, 10), motionKey(50, 54, -2, 10)};
    moving.keys[1].linear = 1;
    ScnLight light;
    light.intensity = 2.0f;
    light.range = 8.0f;
    ScnCamera camera;
    camera.target = 1;
    camera.keys = {motionKey(0, 0, 0, -5)};
    ScnEnvelope zoom;
    zoom.tag = "ZOOM";
    zoom.keys = {envelopeKey(0, 1.6f)};
    ScnPlan plan;
    plan.framesPerSecond = 25;
    plan.chunks = {vobjChunk(still), vobjChunk(moving), lghtChunk(light), camrChunk(camera), envelopeChunk(zoom)};
    vvz::writeFileBytes("PART.SCN", writeScn(plan));
  }

  std::string vvz;
};

float at(const nlohmann::json& list, size_t i) { return list[i].get<float>(); }

TEST_F(VvzSceneFrameTest, MatricesAtAFrame) {
  nlohmann::json j = evaluate("--frame 10");
  EXPECT_EQ(j["frame"], 10.0);
  const nlohmann::json expected = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
  EXPECT_EQ(j["objects"][0]["world"], expected);
  EXPECT_EQ(j["objects"][1]["world"][3], 14.0);

  // The targeted object is on the +z axis of view space.
  const nlohmann::json& seen = j["objects"][1]["toCamera"];
  EXPECT_NEAR(at(seen, 3), 0, 1e-5);
  EXPECT_NEAR(at(seen, 7), 0, 1e-5);
  EXPECT_NEAR(at(seen, 11), std::sqrt(14.0f * 14.0f + 4.0f + 15.0f * 15.0f), 1e-4);

  // The zoom envelope sets the projection scale.
  EXPECT_EQ(j["camera"]["zoom"].get<float>(), 1.6f);
  EXPECT_EQ(j["scaleX"].get<float>(), 192.0f);
  EXPECT_EQ(j["scaleY"].get<float>(), -192.0f);

  // A distant light at the origin: its light vector is the view's negated +z
  // column.
  const nlohmann::json& light = j["lights"][0];
  EXPECT_EQ(light["world"], (nlohmann::json{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(at(light["lightVector"], size_t(r)), -at(j["camera"]["view"], size_t(r * 4 + 2)));
  }
  EXPECT_EQ(light["intensity"], 2.0);
  EXPECT_EQ(light["range"], 8.0);
  EXPECT_FLOAT_EQ(light["coneCos"].get<float>(), std::cos(0.5f));
}

TEST_F(VvzSceneFrameTest, TimeCountsFromTheSceneStart) {
  nlohmann::json j = evaluate("--time 1.5");
  EXPECT_EQ(j["frame"], 37.5);
  EXPECT_EQ(j["objects"][1]["world"][3], 41.5);
}

TEST_F(VvzSceneFrameTest, TextFormAndUsage) {
  std::string out;
  ASSERT_EQ(run("scene PART.SCN --frame 0", &out), 0);
  EXPECT_NE(out.find("object 0 world: 1 0 0 1 | 0 1 0 2 | 0 0 1 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("camera view: "), std::string::npos);
  EXPECT_NE(out.find("light 0: light vector "), std::string::npos);
  out.clear();
  EXPECT_EQ(run("scene PART.SCN --frame 1 --time 2", &out), 2);
}

}  // namespace
