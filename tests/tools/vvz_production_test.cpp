// Productions in the toolbox: vvz make builds a production description into
// the archive beside its scenes and refuses one whose scenes the archive will
// not hold; vvz production prints the table of our production; vvz timeline
// draws one.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/tool_test.h"

namespace {

class VvzProductionTest : public vvz::ToolTest {
 protected:
  void write(const std::string& name, const std::string& text) { std::ofstream(tempPath(name)) << text; }
  void writeScene(const std::string& file, const std::string& member) {
    write(file, R"({"scene": ")" + member + R"(", "objects": [{"name": "x:\\o\\)" + file +
                    R"(.vec", "mesh": {"generator": "box", "drawer": "flat"}}],
      "camera": {"keys": [{"frame": 0, "position": [0, 0, -6]}]}})");
  }
  static std::string builtArchive() {
    const char* build = std::getenv("VVZ_BUILD_DIR");
    return std::string(build ? build : "..") + "/data/orb.kul";
  }
};

const char kProduction[] = R"({"parts": [{"scene": "x:\\s\\one.scn"},
    {"scene": "x:\\s\\two.scn", "effects": [{"effect": "glow", "start": 0.5, "length": 1}]}],
  "schedule": [{"at": 2, "action": "show", "part": 1}, {"at": 4, "action": "end"}]})";

TEST_F(VvzProductionTest, MakeBuildsTheDescriptionBesideItsScenes) {
  writeScene("one.json", "x:\\\\s\\\\one.scn");
  writeScene("two.json", "x:\\\\s\\\\two.scn");
  write("show.json", kProduction);
  ASSERT_EQ(run("make one.json show.json two.json -o demo.kul"), 0) << err;
  ASSERT_EQ(run("pak list demo.kul"), 0) << err;
  EXPECT_NE(out.find("X:\\PRODUCTION.JSON"), std::string::npos) << out;
  ASSERT_EQ(run("production demo.kul --json"), 0) << err;
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["source"], "x:\\production.json");
  ASSERT_EQ(j["parts"].size(), 2u);
  EXPECT_EQ(j["parts"][1]["effects"][0]["effect"], "glow");
  EXPECT_EQ(j["schedule"][0]["time"], 2.0);
  EXPECT_EQ(j["end"], 4.0);

  // A later add of a production alone finds its scenes in the archive.
  ASSERT_EQ(run("make show.json -o demo.kul --add"), 0) << err;

  // A scene that no description makes: refused, nothing written.
  write("lost.json", R"({"parts": [{"scene": "x:\\s\\one.scn"}, {"scene": "x:\\s\\three.scn"}],
    "schedule": [{"at": 4, "action": "end"}]})");
  EXPECT_EQ(run("make one.json lost.json -o lost.kul"), 1);
  EXPECT_NE(err.find("lost.json: \"x:\\s\\three.scn\" is not a member the archive will hold"), std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(tempPath("lost.kul")));
  // A mistake in the description: its path, and nothing written.
  write("bad.json", R"({"parts": [{"scene": "x:\\s\\one.scn"}], "schedule": [{"at": 1, "action": "stop"}]})");
  EXPECT_EQ(run("make one.json bad.json -o bad.kul"), 1);
  EXPECT_NE(err.find("bad.json: $.schedule[0].action: expected one of"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(tempPath("bad.kul")));
  EXPECT_EQ(run("make show.json -o show.scn"), 1);
}

TEST_F(VvzProductionTest, OurProductionListsItsTwelvePartsAndDrawsItsTimeline) {
  if (!std::filesystem::exists(builtArchive())) GTEST_SKIP() << "no built archive";
  ASSERT_EQ(run("production " + builtArchive() + " --json"), 0) << err;
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["source"], "x:\\production.json");
  ASSERT_EQ(j["parts"].size(), 12u);
  EXPECT_EQ(j["parts"][7]["name"], "tunnel");
  EXPECT_EQ(j["schedule"][0]["position"], "1:0");
  EXPECT_NEAR(j["end"].get<double>(), 140.027, 0.001);
  ASSERT_EQ(run("timeline " + builtArchive() + " -o timeline.png --width 800"), 0) << err;
  int w = 0, h = 0;
  EXPECT_FALSE(vvz::readPngWords(tempPath("timeline.png"), &w, &h).empty());
  EXPECT_EQ(w, 800);
}

}  // namespace
