// Reading the picture fixtures of tests/data/pictures (found through
// VVZ_TEST_DATA) and their PPM/PGM sources.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"

namespace vvz::test {

inline std::string pictureFixture(const std::string& name) {
  const char* root = std::getenv("VVZ_TEST_DATA");
  return std::string(root ? root : "tests/data") + "/pictures/" + name;
}

// A binary PPM (3 channels) or PGM (1 channel) as written by the fixture
// script: no comments, maximum 255.
struct Netpbm {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> samples;
};

inline Netpbm readNetpbm(const std::string& path) {
  std::vector<unsigned char> bytes = vvz::readFileBytes(path);
  Netpbm p;
  std::string text(bytes.begin(), bytes.end());
  size_t pos = 0;
  auto field = [&]() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) pos++;
    size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) pos++;
    return text.substr(start, pos - start);
  };
  std::string magic = field();
  p.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  p.width = std::atoi(field().c_str());
  p.height = std::atoi(field().c_str());
  field();
  pos++;
  if (pos <= bytes.size()) p.samples.assign(bytes.begin() + long(pos), bytes.end());
  return p;
}

}  // namespace vvz::test
