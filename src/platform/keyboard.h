// The keyboard: whether a key press is waiting, from the demo's window (SDL key
// events, a closed window counts as a key) and from a terminal on standard
// input. Nothing is read: the key stays waiting.
//
//   KBD_Open();                  // terminal: no echo, no line buffering
//   if (KBD_KeyWaiting()) ...;   // once per frame
//   KBD_Close();                 // terminal as it was (also at exit and on
//                                // SIGINT, SIGTERM, SIGHUP)
#pragma once

// Puts standard input, when it is a terminal, into non-blocking, non-echo,
// character-at-a-time mode. Safe to call more than once.
void KBD_Open();
// Restores the terminal's settings from before KBD_Open.
void KBD_Close();
// 1 when a key press (or a window close) is waiting, 0 otherwise. Never waits.
int KBD_KeyWaiting();
