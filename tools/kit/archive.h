// Archive builder: members collected by name in memory, then written as one
// archive through the archive module, in the order they were added.
//
//   vvz::kit::Archive a;
//   a.add("X:\\A03\\KNOT.VEC", knot.vecFile());
//   a.add("X:\\A03\\A03.SCN", scene.scnFile());
//   std::string error;
//   if (!a.write("orb.kul", "Vovevazer data", &error)) ...;   // stays open for the loaders
//
// Names compare as the archive compares them (letters a to z upper-cased); a
// later add under the same name replaces the bytes in place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assets/pak.h"

namespace vvz::kit {

class Archive {
 public:
  void add(const std::string& member, std::vector<uint8_t> bytes);
  // The bytes under that name, or null.
  const std::vector<uint8_t>* find(const std::string& member) const;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members() const { return list; }

  // Creates the archive file (an old one is replaced, once the new one is
  // whole) with every member. The members pass through the run's scratch
  // folder. Returns the open archive, or null with the reason in *error.
  PAK_Data* write(const std::string& path, const std::string& idString = "Vovevazer data",
                  std::string* error = nullptr) const;

 private:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> list;
};

// A member name as the archive keeps it.
std::string archiveName(const std::string& member);

}  // namespace vvz::kit
