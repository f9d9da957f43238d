// The player `vovevazer`: its options, its data folder, and the run.

#include <cstdio>
#include <exception>

#include "runtime/options.h"
#include "runtime/player.h"

// No exception reaches the top: whatever escapes the run is reported as a
// failure of the run.
int main(int argc, char** argv) {
  PLY_HoldStandardStreams();
  try {
    PlayerOptions options;
    if (int status = OPT_Parse(argc, argv, options); status >= 0) return PLY_CheckedOutput(status);
    if (!OPT_EnterDataFolder(options)) return PLY_CheckedOutput(1);
    return PLY_CheckedOutput(PLY_Run(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vovevazer: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vovevazer: an unexpected failure\n");
  }
  return 1;
}
