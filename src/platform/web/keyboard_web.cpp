// The keyboard in the page: a key or a click on the page leaves a press
// waiting, as a key in the keyboard buffer does. Used by the engine's key check.

#include "platform/keyboard.h"
#include "platform/web/web_platform.h"

namespace {

bool keyWaiting = false;

}  // namespace

void KBD_Open() {}

void KBD_Close() {}

int KBD_KeyWaiting() { return keyWaiting ? 1 : 0; }

void WEB_PressKey() { keyWaiting = true; }
