// The engine commands that ask the platform: the key check and the music
// clock. Used through the CommandTable and Timeline slots.

#include "engine/timeline.h"
#include "platform/keyboard.h"
#include "platform/music.h"

void KEY_Check() {
  if (KBD_KeyWaiting()) {
    QuitFlag = -1;
    QuitReason = kQuitReasonKey;
  }
}

// With no music playing the clock is left as it is, so that a tool can set
// TimeBase itself and still run a Timeline that reads the clock.
void MUS_UpdateTime() {
  if (itplayerclass* player = imsActivePlayer()) TimeBase = player->gettime();
}
