// The console layer: a cleared terminal stands in for the text mode the demo
// starts from and returns to. Used by the start-up services and main.

#include "platform/console.h"

#include <unistd.h>
#include <cstdio>

void CON_TextMode() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
}
