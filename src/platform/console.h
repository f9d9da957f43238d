// The console: the plain text state that the program starts from and returns
// to. Standard output carries the banner and the messages.
//
//   CON_TextMode();   // at start-up and again when the demo ends
#pragma once

// Clears the terminal when standard output is one; output that goes to a file
// or a pipe is left alone.
void CON_TextMode();
