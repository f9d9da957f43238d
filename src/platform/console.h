// The console: the plain text state that the program starts from and returns
// to. The banner, the loading line and the collected messages go to the
// console's stream: standard output, or standard error when standard output
// carries something else (one JSON object).
//
//   CON_UseStandardError(true);   // before the banner, when stdout is data
//   CON_TextMode();               // at start-up and again when the demo ends
//   std::fputs("Loading...\n", CON_Stream());
#pragma once

#include <cstdio>

// The terminal is the user's, shared with the shell: nothing on it is cleared
// or moved, at the start or at the end. Flushes the console's stream.
void CON_TextMode();
// Sends the console's text to standard error (true) or standard output.
void CON_UseStandardError(bool use);
// Where the console's text goes now.
std::FILE* CON_Stream();
