// The browser's side of the platform layer: what the page hands the engine
// (the audible position of the music, its sync marks, key presses, where the
// module's marks lie) and the frame as the display last showed it, in the
// page's RGBA bytes. The music tells the page of holds and moves through the
// page's vvzMusic function.
//
//   WEB_AddSeekMark(seconds, channel, value); // once per marked row, in order
//   WEB_SetAudible(frames);             // before each frame: frames audible now
//   WEB_PushMark(channel, frame, value); // each Zxx the audio worklet played
//   WEB_PressKey(kKeyRight);            // a key the production takes
//   const uint8_t* rgba = WEB_FrameRGBA();  // width x height x 4 bytes
#pragma once

#include <cstdint>

// The music's audible position in frames of the mixing rate, counted from the
// start of the song (a move's new moment counts as played). The clock never
// goes back: a smaller value holds it.
void WEB_SetAudible(double frames);
// A sync mark: the module's Zxx `value` on `channel`, heard from `frame` on.
void WEB_PushMark(int channel, double frame, int value);
// A row with a mark, at `seconds` into the song as the decoder puts it there,
// in the decoder's order of orders and rows: the marks a move to the middle
// starts with are the latest of each channel before it.
void WEB_AddSeekMark(double seconds, int channel, int value);
// A key press (kKey* of the keyboard layer) waits from now on.
void WEB_PressKey(int key);
// The last presented frame as R, G, B, 255 bytes, rows top to bottom; null
// before the first update.
const uint8_t* WEB_FrameRGBA();
