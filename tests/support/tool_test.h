// Tests of the toolbox as its users run it: the built vvz binary in the
// test's temporary folder, and the PNGs it writes read back.
//
//   class VvzPakTest : public vvz::ToolTest {};
//   TEST_F(VvzPakTest, Lists) { ASSERT_EQ(run("pak list t.pak"), 0) << err; ... out ... }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/support.h"

namespace vvz {

class ToolTest : public EngineTest {
 protected:
  // Finds the toolbox beside the tests (ctest starts them in build/tests);
  // the test is skipped when it is not there.
  void SetUp() override;
  // Runs vvz with the arguments in the temporary folder; the exit status, and
  // its standard output and error in out and err.
  int run(const std::string& arguments);
  std::string vvz, out, err;
};

// A PNG file as 0x00RRGGBB words, top row first; empty when it cannot be read.
std::vector<uint32_t> readPngWords(const std::string& path, int* width, int* height);

}  // namespace vvz
