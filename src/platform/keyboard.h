// The keyboard: whether a key press is waiting, from the demo's window (SDL key
// events, a closed window counts as a key) and from a terminal on standard
// input. Nothing is read: the key stays waiting.
//
//   KBD_Open();                  // terminal: no echo, no line buffering
//   if (KBD_KeyWaiting()) ...;   // once per frame
//   KBD_Close();                 // terminal as it was (also at exit), the
//                                // keys typed meanwhile dropped
//   KBD_RaiseCaughtSignal();     // last: a run a signal ended ends by it
//
// The demo maker's mode reads the presses instead, one at a time:
//   for (int key; (key = KBD_ReadKey()) != kKeyNone;) ...;
//
// SIGINT, SIGTERM and SIGHUP count as a key from KBD_Open on, so that the
// demo ends at the end of the frame; a second one, or a run that has not
// ended three seconds later, ends the program at once (by that signal).
// Ctrl-Z gives the terminal its own settings back until fg.
#pragma once

#include <cstddef>

// Keys of KBD_ReadKey: characters as themselves (' ', 'q', 'r', Escape 27),
// the keys without a character above 255.
enum : int {
  kKeyNone = 0,
  kKeyEscape = 27,
  kKeyLeft = 0x100,
  kKeyRight = 0x101,
  kKeyHome = 0x102,
  kKeyOther = 0x103,  // a key the demo has no use for
  kKeyQuit = 0x1FF,   // the window was closed, or an ending signal came
};

// Takes SIGINT, SIGTERM and SIGHUP, and puts standard input, when it is a
// terminal, into non-blocking, non-echo, character-at-a-time mode. Safe to
// call more than once.
void KBD_Open();
// Restores the terminal's settings from before KBD_Open and drops the input
// that is still waiting.
void KBD_Close();
// 1 when a key press (or a window close, or an ending signal) is waiting, 0
// otherwise. Never waits.
int KBD_KeyWaiting();
// The next key press, taken from the window's events or the terminal, or
// kKeyNone when none is waiting. Never waits. A key held down repeats only
// for the arrows and the steps (',', '.', '[', ']'); Tab is '\t', a digit
// with Shift the character a US keyboard types for it (')' for 0, '!' for 1).
int KBD_ReadKey();
// One key from the start of bytes a terminal sent: arrows and Home as the
// escape sequences terminals send for them, Escape alone when no sequence
// follows it. Stores the bytes it took in *used (0 when count is 0).
int KBD_ParseTerminalKey(const unsigned char* bytes, std::size_t count, std::size_t* used);
// The ending signal that was caught, or 0.
int KBD_CaughtSignal();
// When an ending signal was caught: flushes the standard streams and ends the
// program by that signal. Returns otherwise.
void KBD_RaiseCaughtSignal();
