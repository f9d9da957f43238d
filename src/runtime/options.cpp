// The player's command line (CLI11) and the choice of its data folder. Used by
// the player's main.

#include "runtime/options.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/messages.h"

namespace {

namespace fs = std::filesystem;

const char* const kArchiveName = "orb.kul";

// A whole number from low to high, with a message that says so; CLI11's own
// range check calls a word "not in range".
CLI::Validator wholeNumber(int64_t low, int64_t high) {
  std::string expected = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || stop != end || value < low || value > high) {
          return expected + " is expected, not \"" + text + "\"";
        }
        return std::string();
      },
      "whole number " + std::to_string(low) + " to " + std::to_string(high));
}

bool holdsArchive(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / kArchiveName, error);
}

// The folder of the running program, from the kernel's link to it.
std::string programFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::string();
  return exe.parent_path().string();
}

}  // namespace

int OPT_Parse(int argc, char** argv, PlayerOptions& options) {
  CLI::App app{std::string(kProductName) +
                   ": a real-time demo. Plays orb.kul and song2.it from the data folder: the one --data names, "
                   "else the current folder, else the folder \"data\" beside the program when the current one "
                   "has no orb.kul.",
               "vovevazer"};
  app.set_version_flag("--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("--data", options.dataFolder,
                 "Folder holding orb.kul and song2.it (default: the current folder; without orb.kul there, "
                 "the folder data beside the program)")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  app.add_option("--frames", options.frames, "End the run after N frames")
      ->type_name("N")
      ->check(wholeNumber(1, INT32_MAX));
  bool headless = false;
  app.add_flag("--headless", headless, "Show no window: frames go to memory only");
  app.add_option("--scale", options.display.scale,
                 "Window size in whole multiples of the frame, at most what fits the desktop "
                 "(default: the largest that fits)")
      ->type_name("N")
      ->check(wholeNumber(1, 16));
  CLI::Option* fullscreen =
      app.add_flag("--fullscreen", options.display.fullscreen, "Fill the screen, the frame scaled by a whole factor");
  bool windowed = false;
  app.add_flag("--windowed", windowed, "Show the frame in a window (the default)")->excludes(fullscreen);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (headless) options.display.kind = DisplayKind::Headless;
  return -1;
}

std::string OPT_ChooseDataFolder(const PlayerOptions& options, const std::string& exeFolder) {
  if (!options.dataFolder.empty()) return options.dataFolder;
  if (holdsArchive(".")) return ".";
  if (!exeFolder.empty()) {
    fs::path beside = fs::path(exeFolder) / "data";
    if (holdsArchive(beside)) return beside.string();
  }
  return ".";
}

int OPT_EnterDataFolder(PlayerOptions& options) {
  std::string folder = OPT_ChooseDataFolder(options, programFolder());
  if (folder != "." && chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "vovevazer: cannot enter the data folder %s\n", folder.c_str());
    return 0;
  }
  std::error_code error;
  fs::path current = fs::current_path(error);
  options.dataFolder = error ? folder : current.string();
  return 1;
}

void OPT_ReportDataFolder(const PlayerOptions& options) {
  std::fprintf(stderr, "vovevazer: looked for orb.kul and song2.it in %s; --data DIR chooses another folder\n",
               options.dataFolder.empty() ? "the current folder" : options.dataFolder.c_str());
}
