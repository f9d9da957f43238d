// The music start-up that the player and the web page share.

#include "runtime/music_start.h"

Music::Step Music::start(const char* moduleName, bool offline, int& loadCode) {
  // One second of output buffer, refilled at 15/16.
  imsFillDefaults(init);
  init.bufferLength = 65536;
  init.bufferRefill = 61440;
  if (!(offline ? imsInitOffline(init) : imsInit(init))) return Step::Init;
  kitOpen = true;
  if (!file.open(moduleName, sbinfile::openro)) return Step::Open;
  if (int code = module.load(file); code != 0) {
    loadCode = code;
    return Step::Load;
  }
  loaded = true;
  file.close();
  if (!module.uploadSamples()) return Step::Upload;
  return Step::Started;
}

void Music::release() {
  if (playing) player.stop();
  if (loaded) module.free();
  if (kitOpen) imsClose();
  playing = loaded = kitOpen = false;
}
