// Bad usage of the toolbox as a whole: every case ends with status 2 and a
// message on standard error that says what was wrong, before any work is
// done (the files named need not exist).

#include <string>

#include "support/tool_test.h"

namespace {

class VvzUsageTest : public vvz::ToolTest {};

TEST_F(VvzUsageTest, RefusedWithStatus2AndAMessageThatNamesTheFault) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"textur x", "vvz: unknown subcommand \"textur\"; the subcommands are: object, pak, render, scene, texture\n"},
      {"pak bogus t.pak", "vvz pak: unknown subcommand \"bogus\"; the subcommands are: create, add, list, extract, "
                          "verify\n"},
      {"pak", "vvz pak: a subcommand is required: create, add, list, extract, verify\n"},
      {"", "vvz: a subcommand is required: object, pak, render, scene, texture\n"},
      {"render S.SCN --frame nan -o f.png", "--frame: a finite number from -16777216 to 16777216 is expected, not \"nan\"\n"},
      {"render S.SCN --frame inf -o f.png", "--frame: a finite number from -16777216 to 16777216 is expected, not \"inf\"\n"},
      {"render S.SCN --frame -1e40 -o f.png",
       "--frame: a finite number from -16777216 to 16777216 is expected, not \"-1e40\"\n"},
      {"render S.SCN --time inf -o f.png", "--time: a finite number from -32768 to 32767.99998 is expected, not \"inf\"\n"},
      {"render S.SCN --time 1x -o f.png", "--time: a finite number from -32768 to 32767.99998 is expected, not \"1x\"\n"},
      {"scene S.SCN --frame nan", "--frame: a finite number from -16777216 to 16777216 is expected, not \"nan\"\n"},
      {"scene S.SCN --time -inf", "--time: a finite number from -32768 to 32767.99998 is expected, not \"-inf\"\n"},
      {"texture P.TGA", "-o (or --json) is required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments), 2);
    EXPECT_EQ(err, std::string(c.message) + "Run with --help for more information.\n");
  }
}

}  // namespace
