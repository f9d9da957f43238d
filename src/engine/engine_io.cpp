// The engine commands that ask the platform: the key check and the music
// clock. Used through the CommandTable and Timeline slots.

#include "engine/timeline.h"
#include "platform/keyboard.h"
#include "platform/music.h"

// KEY_Check keeps the keyboard's prefix, the name the CommandTable's row
// kCmdKeyCheck is known by, but lives in the engine: the row is one of the
// engine's own commands that every Timeline may run before any layer above
// installs its rows, and it only asks the platform.
void KEY_Check() {
  if (KBD_KeyWaiting()) {
    QuitFlag = -1;
    QuitReason = kQuitReasonKey;
  }
}

// MUS_UpdateTime keeps the music's prefix, the name a part's clock slot is
// known by, but lives in the engine beside KEY_Check: TimeBase is the
// engine's, and the slot needs nothing above the platform's player. With no
// music playing the clock is left as it is, so that a tool can set TimeBase
// itself and still run a Timeline that reads the clock.
void MUS_UpdateTime() {
  if (itplayerclass* player = imsActivePlayer()) TimeBase = player->gettime();
}
