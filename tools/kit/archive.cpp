// Archive builder of the content toolkit: members in memory, written through
// one PAK_CreateFiles.

#include "kit/archive.h"

#include <cstdio>
#include <filesystem>

#include "assets/pak_build.h"
#include "engine/messages.h"
#include "kit/scratch.h"

namespace vvz::kit {

// Keeps members in a list in memory, matched by upper-cased name, and passes them to the archive
// module through temporary files. Archive::write puts each member in a numbered file, creates the
// archive, then adds them in one call that pairs disk names with member names.
std::string archiveName(const std::string& member) {
  std::string out = member;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Replacing keeps the member's position and its first spelling.
void Archive::add(const std::string& member, std::vector<uint8_t> bytes) {
  const std::string key = archiveName(member);
  for (auto& [name, data] : list) {
    if (archiveName(name) == key) {
      data = std::move(bytes);
      return;
    }
  }
  list.emplace_back(member, std::move(bytes));
}

// The pointer leads into the list, so a later add can invalidate it.
const std::vector<uint8_t>* Archive::find(const std::string& member) const {
  const std::string key = archiveName(member);
  for (const auto& [name, data] : list) {
    if (archiveName(name) == key) return &data;
  }
  return nullptr;
}

namespace {

// Adds the archive module's own report, which is why some callers pass an empty text.
PAK_Data* fail(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
    if (MessageBuffer != nullptr) *error += MessageBuffer;
  }
  return nullptr;
}

}  // namespace

PAK_Data* Archive::write(const std::string& path, const std::string& idString, std::string* error) const {
  namespace fs = std::filesystem;
  std::string scratchError;
  std::string scratch = scratchFolder(&scratchError);
  if (scratch.empty()) return fail(error, scratchError + "\n");
  // A folder of its own in the run's scratch folder, for the member files
  // the archive module adds.
  static int writes = 0;
  const fs::path folder = fs::path(scratch) / ("archive-" + std::to_string(writes++));
  std::error_code ec;
  if (!fs::create_directories(folder, ec)) return fail(error, "cannot make " + folder.string() + "\n");
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};

  std::vector<std::string> disk;
  for (size_t i = 0; i < list.size(); i++) {
    std::string file = "m";  // appended rather than added: GCC 12 warns falsely on "m" + text
    file += std::to_string(i);
    disk.push_back((folder / file).string());
    std::FILE* out = std::fopen(disk.back().c_str(), "wb");
    if (out == nullptr) return fail(error, "cannot write " + disk.back() + "\n");
    const auto& bytes = list[i].second;
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) return fail(error, "cannot write " + disk.back() + "\n");
  }
  std::vector<const char*> diskNames, memberNames;
  for (size_t i = 0; i < list.size(); i++) {
    diskNames.push_back(disk[i].c_str());
    memberNames.push_back(list[i].first.c_str());
  }
  // One write of the whole archive: an old one stays until the new one is
  // complete.
  PAK_Data* pak = PAK_CreateFiles(path.c_str(), idString.c_str(), static_cast<int>(list.size()), diskNames.data(),
                                  memberNames.data());
  if (pak == nullptr) return fail(error, "");
  return pak;
}

}  // namespace vvz::kit
