// Output files of the toolbox, whole or not at all: the content goes to a
// temporary file beside the file the name leads to (through links), is
// synced and renamed over it. A name that leads to a pipe, a terminal or
// another file that is not a regular one is written straight into it.
//
//   std::string error;
//   if (!vvzWriteFile("out.scn", bytes.data(), bytes.size(), &error)) vvzFail(error);
#pragma once

#include <cstddef>
#include <string>

// False with "cannot write PATH: reason" in *error.
bool vvzWriteFile(const std::string& path, const void* data, std::size_t size, std::string* error);

// The file a name leads to, following links (one that leads to nothing yet
// too).
std::string vvzLinkTarget(const std::string& path);

// "" when a new file can be made where path leads, else the reason (the
// folder is missing, read-only, not writable, or the name is a folder).
std::string vvzCannotCreate(const std::string& path);
