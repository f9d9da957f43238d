// The player's command line and the folder it plays its data from.
//
//   PlayerOptions options;
//   if (int status = OPT_Parse(argc, argv, options); status >= 0) return status;
//   OPT_EnterDataFolder(options);       // orb.kul and song2.it are read from there
//   ...
//   OPT_ReportDataFolder(options);      // after a start-up failure that lacked data
//
// With no arguments the data are in the first place of data_places.h that
// holds orb.kul: the current folder, the folder "data" beside the program (so
// that build/vovevazer plays from the source tree), the installed data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "runtime/capture.h"

struct PlayerOptions {
  int32_t frames = 0;     // > 0: the run ends after this many frames
  int32_t startTime = 0;  // --start, --part: TimeBase at which the production starts
  std::string startText;  // --start as given
  int32_t part = 0;       // --part as given
  bool haveStart = false, havePart = false;
  int32_t width = 320, height = 240;
  bool sized = false;   // --size given: square pixels at any shape
  bool dev = false;     // --dev: the demo maker's keys and title
  int32_t threads = 0;  // --threads; 0: every core above 640 x 480, else one
  DisplayOptions display;
  OfflineOptions offline;                 // --capture, --video, --y4m, --benchmark
  std::string dataFolder;                 // --data; empty: chosen by OPT_EnterDataFolder
  std::vector<std::string> dataLookedIn;  // without --data: each place looked in, with what it is
};

// Parses the command line. Returns -1 to go on, otherwise the exit status:
// 0 after --help or --version, 2 for bad usage (message on standard error).
int OPT_Parse(int argc, char** argv, PlayerOptions& options);

// --start and --part against the production InitPart1 built, its times
// resolved: sets startTime. Returns -1 to go on, otherwise the exit status 2
// (message on standard error).
int OPT_ChooseStart(PlayerOptions& options);

// The folder that holds orb.kul and song2.it: --data when given; else the
// first place of DAT_Places that holds orb.kul; else the current folder.
// exeFolder is the program's own folder (empty: not known); lookedIn, when
// given, gets each place looked in.
std::string OPT_ChooseDataFolder(const PlayerOptions& options, const std::string& exeFolder,
                                 std::vector<std::string>* lookedIn = nullptr);

// Chooses the data folder, makes it the current one and keeps its absolute
// name in options.dataFolder. 1 = done.
int OPT_EnterDataFolder(PlayerOptions& options);

// One line on standard error: the folder the data were looked for in, and
// the option that chooses another.
void OPT_ReportDataFolder(const PlayerOptions& options);
