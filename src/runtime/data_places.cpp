// The places the player's data are looked for in. Used by the player's
// options.

#include "runtime/data_places.h"

#include <filesystem>

// The installed data folder relative to the installed program, from the
// build's install layout (bin and share of one prefix by default).
#ifndef VVZ_INSTALLED_DATA
#define VVZ_INSTALLED_DATA "../share/vovevazer"
#endif

std::vector<DataPlace> DAT_Places(const std::string& currentFolder, const std::string& programFolder) {
  namespace fs = std::filesystem;
  std::vector<DataPlace> places{{currentFolder, "the current folder"}};
  if (!programFolder.empty()) {
    places.push_back({(fs::path(programFolder) / "data").string(), "beside the program"});
    places.push_back({(fs::path(programFolder) / VVZ_INSTALLED_DATA).lexically_normal().string(), "installed"});
  }
  return places;
}
