// The production's music as the player and the web page start it: the sound
// kit with one second of output buffer, the module file, the module and its
// samples, in that order; release() undoes whatever was started. The caller
// says why a step failed in its own words.
//
//   Music music;
//   int code = 0;
//   if (Music::Step failed = music.start("song2.it", offline, code); failed != Music::Step::Started) ...
//   ... music.player.play(music.module, 64, startTime) ...; music.playing = true;
//   music.release();
#pragma once

#include "platform/music.h"

struct Music {
  imsinitstruct init;
  sbinfile file;
  itmodule module;
  itplayerclass player;
  bool kitOpen = false;
  bool loaded = false;
  bool playing = false;

  enum class Step { Started, Init, Open, Load, Upload };
  // Opens the kit (offline: no device), the file moduleName, loads the
  // module (closing the file) and uploads its samples; stops at the first
  // step that fails and returns it, with the module's error code in loadCode
  // for Load.
  Step start(const char* moduleName, bool offline, int& loadCode);
  // Stops playback, frees the module, closes the kit: whatever was started.
  void release();
};
