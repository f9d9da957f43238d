// The browser's side of the platform layer: what the page hands the engine
// each frame (the audible position of the music, its sync marks, key presses)
// and the frame as the display last showed it, in the page's RGBA bytes.
//
//   WEB_SetAudible(frames);             // before each frame: frames audible now
//   WEB_PushMark(channel, frame, value); // each Zxx the audio worklet played
//   WEB_PressKey();                     // a key or a click on the page
//   const uint8_t* rgba = WEB_FrameRGBA();  // width x height x 4 bytes
#pragma once

#include <cstdint>

// The music's audible position in frames of the mixing rate, since playback
// started. The clock never goes back: a smaller value holds it.
void WEB_SetAudible(double frames);
// A sync mark: the module's Zxx `value` on `channel`, heard from `frame` on.
void WEB_PushMark(int channel, double frame, int value);
// A key press is waiting from now on.
void WEB_PressKey();
// The last presented frame as R, G, B, 255 bytes, rows top to bottom; null
// before the first update.
const uint8_t* WEB_FrameRGBA();
