// The player: brings the system up in its fixed order, runs the production's
// Timeline until it stops, and takes the system down again.

#include <cstdio>

#include "runtime/base/messages.h"
#include "runtime/base/timeline.h"

int main() {
  if (!InitSystem(1)) return 0;
  std::fputs(MessageBuffer, stdout);
  return 0;
}
