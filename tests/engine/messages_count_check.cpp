// Compiled, not run, by the suite: AppendMessages must build with the right
// count and must not build with a wrong one (VVZ_WRONG_COUNT set).

#include "engine/messages.h"

void reportBoth(const char* name) {
  AppendMessages(1, "main: Could not open file\n");
  AppendMessages(3, "  ( ", name, " )\n");
#if VVZ_WRONG_COUNT == 1
  AppendMessages(2, "  ( ", name, " )\n");  // one text more than the count
#elif VVZ_WRONG_COUNT == 2
  AppendMessages(4, "  ( ", name, " )\n");  // one text fewer
#endif
}
