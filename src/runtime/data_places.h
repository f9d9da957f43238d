// The places the player looks for its data (orb.kul and song2.it) in, in
// order, when --data names no folder:
//   1. the current folder;
//   2. the folder "data" beside the program (the build folder's data, a
//      release folder's data);
//   3. the installed data: share/vovevazer of the program's prefix, so that
//      PREFIX/bin/vovevazer reads PREFIX/share/vovevazer wherever the prefix
//      was put (DESTDIR included).
//
//   for (const DataPlace& place : DAT_Places(currentFolder, programFolder)) ...
#pragma once

#include <string>
#include <vector>

struct DataPlace {
  std::string folder;  // absolute when the folders given are
  const char* what;    // "the current folder", "beside the program", "installed"
};

// The places in order; those of the program are left out when its folder is
// not known (empty).
std::vector<DataPlace> DAT_Places(const std::string& currentFolder, const std::string& programFolder);
