// Tests of `vvz pak` as its users run it: the built toolbox binary, its exit
// statuses, its listing and the reports it passes on.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/tool_test.h"

namespace {

class VvzPakTest : public vvz::ToolTest {};

TEST_F(VvzPakTest, BuildsListsExtractsAndVerifies) {
  vvz::writeFileBytes(tempPath("one.txt"), {'o', 'n', 'e'});
  std::vector<unsigned char> scene(20000);
  for (std::size_t i = 0; i < scene.size(); i++) scene[i] = static_cast<unsigned char>(i * i % 251);
  vvz::writeFileBytes(tempPath("scene.bin"), scene);

  ASSERT_EQ(run("pak create t.pak --id 'Test data'"), 0) << err;
  ASSERT_EQ(run("pak add t.pak one.txt"), 0) << err;
  ASSERT_EQ(run("pak add t.pak scene.bin --as 'x:\\fast\\scenes\\bilde.scn'"), 0) << err;
  ASSERT_EQ(run("pak verify t.pak"), 0) << err;
  EXPECT_EQ(out, "t.pak: 2 members, 20003 bytes unpacked, " + std::to_string(std::filesystem::file_size(tempPath("t.pak"))) +
                     " bytes, sound\n");

  ASSERT_EQ(run("pak list t.pak --json"), 0) << err;
  nlohmann::json list = nlohmann::json::parse(out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "ONE.TXT");
  EXPECT_EQ(list[0]["size"], 3);
  EXPECT_EQ(list[0]["offset"], 276);
  EXPECT_EQ(list[1]["name"], "X:\\FAST\\SCENES\\BILDE.SCN");
  EXPECT_EQ(list[1]["size"], 20000);
  EXPECT_EQ(list[1]["offset"], 276 + list[0]["packedSize"].get<int>());
  ASSERT_EQ(run("pak list t.pak"), 0) << err;
  EXPECT_EQ(out.substr(0, out.find('\n')), "ONE.TXT\t3\t" + std::to_string(list[0]["packedSize"].get<int>()) + "\t276");

  ASSERT_EQ(run("pak extract t.pak 'x:\\FAST\\scenes\\bilde.SCN' -o got.bin"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("got.bin")), scene);
  ASSERT_EQ(run("pak extract t.pak one.txt"), 0) << err;
  EXPECT_EQ(out, "one");

  // One byte of the scene's packed data changed.
  std::vector<unsigned char> bytes = vvz::readFileBytes(tempPath("t.pak"));
  bytes[list[1]["offset"].get<int>() + 10] ^= 0x40;
  vvz::writeFileBytes(tempPath("t.pak"), bytes);
  std::string report = "PAK_ReadFile: Corrupt data (checksum error)\n  (extracting X:\\FAST\\SCENES\\BILDE.SCN from T.PAK)\n";
  EXPECT_EQ(run("pak verify t.pak"), 1);
  EXPECT_NE(err.find(report), std::string::npos) << err;
  EXPECT_EQ(run("pak extract t.pak 'x:\\fast\\scenes\\bilde.scn' -o bad.bin"), 1);
  EXPECT_EQ(err, report);
  EXPECT_EQ(run("pak extract t.pak one.txt"), 0) << err;
}

TEST_F(VvzPakTest, BadUsageAndFailedWork) {
  EXPECT_EQ(run("pak list"), 2);
  EXPECT_EQ(run("pak add t.pak a b --as x"), 2);
  EXPECT_EQ(run("pak list missing.pak"), 1);
  EXPECT_EQ(err, "PAK_Verify: Couldn't open PAK-file\n  (missing.pak)\nPAK_OpenFile: PAK_Verify() returned an error\n  (missing.pak)\n");
  ASSERT_EQ(run("pak create t.pak"), 0);
  EXPECT_EQ(run("pak extract t.pak nothing"), 1);
  EXPECT_EQ(run("pak --help"), 0);
}

}  // namespace
