// The demo maker's mode (--dev): at the end of every frame the keys hold,
// move and restart the production, and the window's title shows where it is.
//
//   DEV_Start(player);        // KeyEntry runs DEV_Keys in place of KEY_Check
//   RunTimeline();            // Escape, q, a closed window or the farewell end it
//
// Keys (kDevKeysHelp): space holds and releases music and clock together, the
// arrows move by one pattern of the music, ',' and '.' by one row, '[' and ']'
// by one frame of the scene on show while held, Home goes to the beginning, r
// to the switch that began the part on show, the digits to the first showing
// of parts 0-9 (with Shift, 10-19), l loops the part on show, Tab shows and
// hides the overlay, Escape and q end the run. Every move puts the part
// schedule where a run from 0 would stand at the new moment.
//
// The overlay, drawn into the window's frames after the frame effects: the
// music time in seconds and as order:row, the part and its scene, the frame
// rate, held or playing, a loop, and the last reload's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/music.h"


// One pattern of the music: the step of the arrows.
constexpr int32_t kDevPatternTime = 436992;

// What the keys act on: the music whose clock the frames follow. The player
// is one; the tests give a clock of their own.
class DevMusic {
 public:
  virtual ~DevMusic() = default;
  // 1 holds music and clock, 0 lets them run on.
  virtual void pause(int held) = 0;
  // Plays on from `time` (1/65536 s), held if it was. 1 = playing.
  virtual int seek(int32_t time) = 0;
};

// Puts the controls in place of the key check for the music `music` (kept
// by the caller for the run), not paused.
void DEV_Install(DevMusic* music);
// DEV_Install over the player.
void DEV_Start(itplayerclass& player);

// The keys as --help and the README list them.
extern const char kDevKeysHelp[];

// The song's rows (itmodule::rows, taken before it plays): the order:row of
// the overlay and the step of ',' and '.'. Without them the overlay shows
// "-:-" and those keys do nothing.
void DEV_SetRows(std::vector<MusicRow> rows);
// The row that plays at `time`, null before the first.
const MusicRow* DEV_RowAt(int32_t time);

// Shows (1) or hides (0) the overlay; it draws only once DEV_Install ran.
void DEV_ShowOverlay(int shown);
int DEV_OverlayShown();
// The last reload's outcome for the overlay: ok, and a line (an error may
// span lines); "" for none yet.
void DEV_SetReload(int ok, const char* text);
// Runs at the start of every DEV_Keys, between one frame's flip and the next
// frame (vvz play's swap); null for nothing.
void DEV_SetBetweenFrames(void (*routine)());
// 1 while the part on show loops.
int DEV_Looping();

// The overlay's text for a moment: "53.34 s  12:34  part 3 a04.scn\n60 fps
// playing" and the reload's lines.
void DEV_FormatOverlay(char* out, std::size_t size, int32_t time, int part, double fps, int paused);
// Draws the overlay of the frame's moment into pixels (the Canvas hook).
void DEV_DrawOverlay(uint32_t* pixels, int width, int height);

// Slot routine of KeyEntry: the move asked for, every key that waits, then
// the title.
void DEV_Keys();
// A move to `time` (1/65536 s, from 0 to the end) that the next key check
// makes as a key's move would: the web page's progress line seeks with it.
void DEV_RequestMove(int32_t time);
// What one key does at the frame's TimeBase (kKey* of the keyboard layer).
void DEV_HandleKey(int key);
// 1 while held.
int DEV_Paused();

// The title: the time, the part with its scene, the frame rate, and whether
// the production is held. "Vovevazer  53.34 s  part 3 a04.scn  60 fps".
void DEV_FormatTitle(char* out, std::size_t size, int32_t time, int part, double fps, int paused);
