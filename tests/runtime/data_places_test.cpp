// The places the player looks for its data in: their order, the installed
// data of the program's own prefix, and the choice among them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/data_places.h"
#include "runtime/options.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

class DataPlacesTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fs::create_directories(tempDir / "here");
    fs::create_directories(tempDir / "prefix/bin/data");
    fs::create_directories(tempDir / "prefix/share/vovevazer");
    before = fs::current_path();
    fs::current_path(tempDir / "here");
  }
  void TearDown() override {
    fs::current_path(before);
    EngineTest::TearDown();
  }
  void archiveIn(const std::string& folder) { std::ofstream(tempDir / folder / "orb.kul") << "x"; }
  std::string bin() const { return (tempDir / "prefix/bin").string(); }
  fs::path before;
};

TEST_F(DataPlacesTest, CurrentFolderThenBesideTheProgramThenItsPrefix) {
  std::vector<DataPlace> places = DAT_Places("/work/here", "/opt/demo/bin");
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].folder, "/work/here");
  EXPECT_EQ(places[1].folder, "/opt/demo/bin/data");
  EXPECT_EQ(places[2].folder, "/opt/demo/share/vovevazer");
  EXPECT_STREQ(places[0].what, "the current folder");
  EXPECT_STREQ(places[1].what, "beside the program");
  EXPECT_STREQ(places[2].what, "installed");
  // A program whose folder is not known has the current folder alone.
  EXPECT_EQ(DAT_Places("/work/here", "").size(), 1u);
}

// The first place that holds orb.kul wins; the places looked in are named in
// order, up to the one chosen, or all of them when none holds it.
TEST_F(DataPlacesTest, TheFirstPlaceWithTheArchiveIsChosen) {
  std::string here = fs::current_path().string();
  std::string beside = bin() + "/data", installed = (tempDir / "prefix/share/vovevazer").string();
  struct Case {
    std::vector<std::string> holding;
    std::string chosen;
    size_t looked;
  } cases[] = {
      {{}, ".", 3},
      {{"prefix/share/vovevazer"}, installed, 3},
      {{"prefix/share/vovevazer", "prefix/bin/data"}, beside, 2},
      {{"prefix/share/vovevazer", "prefix/bin/data", "here"}, here, 1},
  };
  for (const Case& c : cases) {
    for (const std::string& f : c.holding) archiveIn(f);
    PlayerOptions options;
    std::vector<std::string> looked;
    EXPECT_EQ(OPT_ChooseDataFolder(options, bin(), &looked), c.chosen);
    ASSERT_EQ(looked.size(), c.looked);
    EXPECT_EQ(looked[0], here + " (the current folder)");
    if (c.looked == 3) {
      EXPECT_EQ(looked[2], installed + " (installed)");
    }
    for (const std::string& f : c.holding) fs::remove(tempDir / f / "orb.kul");
  }
  // --data is taken as it stands, and nothing else is looked at.
  PlayerOptions given;
  given.dataFolder = "/some/where";
  std::vector<std::string> looked;
  EXPECT_EQ(OPT_ChooseDataFolder(given, bin(), &looked), "/some/where");
  EXPECT_TRUE(looked.empty());
}

}  // namespace
