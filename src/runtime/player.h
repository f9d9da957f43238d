// The player's run, from start-up to the farewell: main's, and the toolbox's
// for vvz play, which gives the production's members in place of orb.kul.
//
//   PlayerOptions options;  ... OPT_Parse, OPT_EnterDataFolder ...
//   return PLY_Run(options);                 // the exit status
#pragma once

#include <functional>
#include <string>

#include "runtime/options.h"

class itmodule;

struct PlayerHooks {
  // In place of opening orb.kul: the production's members put in place.
  // false after a report.
  std::function<bool()> openData;
  // Windowed runs, just before the first frame, with the loaded module and
  // a routine that loads the module file again between two frames and plays
  // it on from the same moment, held if it was (1; 0 with *error, the old
  // one playing on).
  std::function<void(itmodule&, const std::function<int(std::string*)>& reloadMusic)> starting;
  // After the last frame, with the music still playing.
  std::function<void()> stopping;
  // --dev: the overlay shown from the first frame (Tab hides it).
  bool overlay = false;
};

// The whole run, the options parsed and the data folder entered; the exit
// status (1 after a printed report).
int PLY_Run(PlayerOptions& options, const PlayerHooks& hooks = {});

// Standard input, output and error stay taken for the whole run: a closed
// one is held by a descriptor that cannot be written, so that no file the
// player opens takes its number and writes meant for the terminal fail
// instead of landing in that file. First thing in main.
void PLY_HoldStandardStreams();
// A run whose standard output could not be written has failed, whatever
// else went well: status 1 with the reason on standard error; else status.
int PLY_CheckedOutput(int status);
