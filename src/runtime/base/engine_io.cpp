// The engine commands that ask the platform: the key check and the music
// clock. Placeholder until the keyboard and music layers exist: no key is ever
// waiting and the clock stands still.

#include "runtime/base/timeline.h"

void KEY_Check() {}

void MUS_UpdateTime() {}
