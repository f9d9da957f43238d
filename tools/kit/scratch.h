// Scratch space of one tool run: one folder per process below the temporary
// folder, made when first asked for and removed when the process ends,
// normally, after an error, or on SIGINT, SIGTERM or SIGHUP. Folders that
// runs whose process is gone left behind are removed at the first request.
//
//   std::string error;
//   std::string folder = vvz::kit::scratchFolder(&error);  // "" after an error
//   ... files below folder ...
//   vvz::kit::holdTemporary(path);     // a temporary file elsewhere that a
//   ...                                // signal should remove as well
//   vvz::kit::releaseTemporary(path);
#pragma once

#include <string>

namespace vvz::kit {

// The run's folder (made on the first call), or "" with the reason in *error.
std::string scratchFolder(std::string* error);

// Removes the run's folder now (it is made again when next asked for).
void removeScratchFolder();

// Temporary files outside the folder (a few at a time) that the signal
// cleanup removes too, until released.
void holdTemporary(const std::string& path);
void releaseTemporary(const std::string& path);

// Installs the signal cleanup (once; scratchFolder does it too), for tools
// that write temporary files before they ask for the folder.
void installScratchCleanup();

// The prefix of every run folder's name, followed by the process id.
constexpr char kScratchPrefix[] = "vvz-run-";

}  // namespace vvz::kit
