// Paths of files that are written: an output given as a symbolic link is
// written through to the file it leads to, so that the link stays.
//
//   std::string target = FIL_LinkTarget("demo.pak");   // "archives/demo.pak"
//   std::string folder = FIL_FolderOf(target);          // "archives"
#pragma once

#include <string>

// The folder of a path: "." for a bare name, "/" for one right under the root.
std::string FIL_FolderOf(const std::string& path);
// The file a name leads to, following up to 40 links (the last may lead to
// nothing yet); the name itself when it is no link.
std::string FIL_LinkTarget(const std::string& path);
