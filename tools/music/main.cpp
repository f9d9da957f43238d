// songbuild: writes the production's music module (song2.it). Run by the
// build for the data folder; the same bytes on every run.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "engine/messages.h"
#include "itwriter/itwriter.h"
#include "music/song.h"

int main(int argc, char** argv) {
  CLI::App app{"Composes the production's music and writes it as an Impulse Tracker module"};
  std::string output = "song2.it";
  app.add_option("output", output, "The module to write")->capture_default_str();
  app.set_version_flag("--version", std::string(kProductName) + " songbuild " + kProductVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!InitMessages()) {
    std::fputs("songbuild: Could not create the message buffer\n", stderr);
    return 1;
  }
  ItwModule song;
  SNG_Compose(song);
  if (!ITW_WriteFile(song, output)) {
    std::fputs(MessageBuffer, stderr);
    return 1;
  }
  return 0;
}
