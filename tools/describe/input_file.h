// Input files of a description (pictures, models and what they refer to) are
// read only when they are regular files no larger than a limit: a FIFO would
// block for ever, a device such as /dev/urandom never ends, a folder is no
// picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vvz::describe {

// The largest picture file that is read.
constexpr uint64_t kPictureFileLimit = 64ull << 20;

// Whether `path` names a regular file of at most `limit` bytes; else false
// with the whole message ("x.png: a folder, not a file").
bool checkInputFile(const std::string& path, uint64_t limit, std::string* error);

// The whole file, under the same conditions.
bool readInputFile(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace vvz::describe
