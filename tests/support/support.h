// Shared test fixtures: a fresh message buffer and engine for every test, and
// a temporary folder that the test may fill and that is removed afterwards.
//
//   class PakTest : public vvz::EngineTest {};
//   TEST_F(PakTest, Opens) { auto path = tempPath("a.pak"); ... messages() ... }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vvz {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The text collected in MessageBuffer so far.
  std::string messages() const;
  void clearMessages();
  // A path inside this test's own temporary folder.
  std::string tempPath(const std::string& name) const;
  std::filesystem::path tempDir;
};

std::vector<unsigned char> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace vvz
