// The production's music: composes song2.it from the synthesized kit, in
// step with the part schedule (every part switch falls on a whole or half
// pattern of 436992/65536 s, marked by Z00 on channel 0).
//
//   ItwModule song;
//   SNG_Compose(song);                        // the same module on every call
//   ITW_WriteFile(song, "data/song2.it");
//
// The module plays at tempo 144, speed 6, 64-row patterns. A player that
// renders whole ticks at 44100 Hz (765 frames at tempo 144) would fall behind
// the schedule, so a few rows of every half pattern run at tempo 143.
#pragma once

#include "itwriter/itwriter.h"

// Patterns in the order list, one per 436992/65536 s.
constexpr int kSngPatterns = 22;
// The channel that carries the flash marks (Z00).
constexpr int kSngMarkChannel = 0;

void SNG_Compose(ItwModule& song);
