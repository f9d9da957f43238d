// The toolbox as a whole: bad usage ends with status 2 and a message on
// standard error that says what was wrong, before any work is done (the
// files named need not exist); output that is lost is a failure.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pictures/tga_writer.h"
#include "platform/cpu.h"
#include "support/tool_test.h"

namespace {

// Checks the command line handling that the subcommands share, from outside the process. One test
// runs a table of faulty command lines and demands status 2 with an exact message; the other sends
// the output of valid commands to a full device and demands status 1. New subcommands change the
// lists quoted in the table, so those texts must be kept in step with the toolbox.
class VvzUsageTest : public vvz::ToolTest {};

TEST_F(VvzUsageTest, RefusedWithStatus2AndAMessageThatNamesTheFault) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"textur x",
       "vvz: unknown subcommand \"textur\"; the subcommands are: effect, make, object, pak, pictures, play, "
       "production, render, scene, sheet, texture, timeline\n"},
      {"pak bogus t.pak",
       "vvz pak: unknown subcommand \"bogus\"; the subcommands are: create, add, list, extract, "
       "verify\n"},
      {"pak", "vvz pak: a subcommand is required: create, add, list, extract, verify\n"},
      {"",
       "vvz: a subcommand is required: effect, make, object, pak, pictures, play, production, render, scene, sheet, "
       "texture, timeline\n"},
      {"render S.SCN --frame nan -o f.png",
       "--frame: a finite number from -16777216 to 16777216 is expected, not \"nan\"\n"},
      {"render S.SCN --frame inf -o f.png",
       "--frame: a finite number from -16777216 to 16777216 is expected, not \"inf\"\n"},
      {"render S.SCN --frame -1e40 -o f.png",
       "--frame: a finite number from -16777216 to 16777216 is expected, not \"-1e40\"\n"},
      {"render S.SCN --time inf -o f.png",
       "--time: a finite number from -32768 to 32767.99998 is expected, not \"inf\"\n"},
      {"render S.SCN --time 1x -o f.png",
       "--time: a finite number from -32768 to 32767.99998 is expected, not \"1x\"\n"},
      {"scene S.SCN --frame nan", "--frame: a finite number from -16777216 to 16777216 is expected, not \"nan\"\n"},
      {"scene S.SCN --time -inf", "--time: a finite number from -32768 to 32767.99998 is expected, not \"-inf\"\n"},
      {"texture P.TGA", "-o (or --json) is required\n"},
      {"play --part 1", "vvz play: DESCRIPTION.json... expected (scene descriptions and one production description)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), 2);
    EXPECT_EQ(err, std::string(c.message) + "Run with --help for more information.\n");
  }
}

// An instruction set forced by the environment that is no path ends every
// command before it starts, with status 2.
TEST_F(VvzUsageTest, AnInstructionSetThatIsNoPathIsRefused) {
  setenv(kCpuIsaVariable, "avx1024", 1);
  const int status = run("render S.SCN -o f.png");
  unsetenv(kCpuIsaVariable);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "vvz: " + std::string(kCpuIsaVariable) + ": unknown path \"avx1024\" (plain, sse2, avx2 or avx512)\n");
}

// Standard output on a full device: the command fails instead of reporting
// success with its output lost.
TEST_F(VvzUsageTest, OutputThatCannotBeWrittenFailsTheCommand) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  vvz::pictures::TgaPicture p;
  p.width = 2;
  p.height = 1;
  p.texels = {0x102030, 0x405060};
  p.depth = 24;
  vvz::writeFileBytes(tempPath("P.TGA"), vvz::pictures::writeTga(p));
  for (const char* arguments : {"--help", "texture P.TGA --json"}) {
    SCOPED_TRACE(arguments);
    // The command first has to succeed with ordinary output, so that the failure below can only
    // come from the full device.
    ASSERT_EQ(run(arguments), 0) << err;
    std::string command = "cd '" + tempDir.string() + "' && '" + vvz + "' " + arguments + " >/dev/full 2>err";
    int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only for a process that exited normally, so this must be asserted
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::vector<unsigned char> text = vvz::readFileBytes(tempPath("err"));
    EXPECT_EQ(std::string(text.begin(), text.end()), "vvz: error writing standard output\n");
  }
}

// With --json standard output holds the JSON alone, whatever the command
// reports on the way (as a make into the same folder does).
TEST_F(VvzUsageTest, JsonOutputIsTheJsonAlone) {
  vvz::pictures::TgaPicture p;
  p.width = 2;
  p.height = 1;
  p.texels = {0x102030, 0x405060};
  p.depth = 24;
  vvz::writeFileBytes(tempPath("P.TGA"), vvz::pictures::writeTga(p));
  std::ofstream(tempPath("d.json")) << R"({"scene": "x:\\s.scn", "objects": [{"id": "b", "name": "x:\\b.vec",
    "mesh": {"generator": "box", "drawer": "flat"}}], "camera": {"target": "b", "keys": [{"position": [0, 0, -5]}]}})";
  ASSERT_EQ(run("make d.json -o d.pak"), 0) << err;
  for (const char* arguments :
       {"pak list d.pak --json", "object 'x:\\b.vec' --pak d.pak --json", "scene 'x:\\s.scn' --pak d.pak --json",
        "scene 'x:\\s.scn' --pak d.pak --json --time 0", "texture P.TGA --json", "texture P.TGA --json -o p.png"}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(run(arguments), 0) << err;
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
    EXPECT_EQ(err, "");
  }
}

// A failure no part of the toolbox foresaw still ends with a message and
// status 1, never an abort: a description that is a folder, an output in a
// folder that takes no files.
TEST_F(VvzUsageTest, NoFailureEndsInAnAbort) {
  std::filesystem::create_directories(tempPath("folder.json"));
  std::ofstream(tempPath("d.json")) << R"({"scene": "x:\\s.scn"})";
  for (const char* arguments : {"make folder.json -o x.pak", "make d.json -o /proc/x.pak", "make d.json -o /proc/x.scn",
                                "pak create /proc/x.pak", "pak extract /proc/x.pak m -o /proc/m"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(run(arguments), 1);
    EXPECT_NE(err, "");
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
  }
}

}  // namespace
