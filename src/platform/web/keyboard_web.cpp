// The keyboard in the page: the page hands over the keys the production
// takes (kKey* codes), kept in order as a keyboard buffer keeps them. Used by
// the engine's key check and the demo maker's controls, which the page uses.

#include "platform/keyboard.h"
#include "platform/web/web_platform.h"

namespace {

// More presses than arrive between two frames; a press beyond them is dropped.
constexpr unsigned kBuffered = 16;

int buffer[kBuffered];
unsigned first = 0, count = 0;

}  // namespace

void KBD_Open() {}

void KBD_Close() { first = count = 0; }

int KBD_KeyWaiting() { return count > 0 ? 1 : 0; }

int KBD_ReadKey() {
  if (count == 0) return kKeyNone;
  int key = buffer[first];
  first = (first + 1) % kBuffered;
  count--;
  return key;
}

void WEB_PressKey(int key) {
  if (key == kKeyNone || count == kBuffered) return;
  buffer[(first + count) % kBuffered] = key;
  count++;
}
