// Shared test fixtures.

#include "support/support.h"

#include <unistd.h>
#include <fstream>
#include <iterator>

#include "engine/messages.h"
#include "engine/timeline.h"

namespace vvz {

// Gives each test a reset engine, working messages and an empty folder of its own, and deletes the
// folder afterwards. SetUp runs before the test body and fills tempDir, which tempPath and
// TearDown then rely on. The byte helpers at the end work on any path and keep no state.
void EngineTest::SetUp() {
  ASSERT_EQ(InitMessages(), 1);
  CMD_ResetEngine();
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid());
  for (char& c : leaf) {
    // Parameterised tests carry slashes in their names; left in, they would split the leaf into
    // nested folders.
    if (c == '/') c = '_';
  }
  tempDir = std::filesystem::temp_directory_path() / "vvz-tests" / leaf;
  std::filesystem::remove_all(tempDir);
  std::filesystem::create_directories(tempDir);
}

void EngineTest::TearDown() {
  // With an error code, a removal that fails is dropped instead of throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(tempDir, ignored);
}

std::string EngineTest::messages() const { return MessageBuffer ? MessageBuffer : ""; }

void EngineTest::clearMessages() {
  if (MessageBuffer) MessageBuffer[0] = 0;
}

std::string EngineTest::tempPath(const std::string& name) const { return (tempDir / name).string(); }

std::vector<unsigned char> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vvz
