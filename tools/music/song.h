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
// The channel that carries the accent marks, one value per kind of accent;
// it holds no notes. Z00 stays the flash's alone, on its own channel (every
// crash goes with a flash).
constexpr int kSngAccentChannel = 17;
enum SngAccent {
  kSngAccentSnare = 0x01,   // the backbeat's snare (beats two and four)
  kSngAccentTom = 0x02,     // each hit of a tom fill
  kSngAccentStab = 0x03,    // a loud chord stab
  kSngAccentChord = 0x04,   // a bar's new chord where no kick plays (the intro, the breakdown)
  kSngAccentKick = 0x05,    // a bar's first kick, where nothing stronger falls
  kSngAccentHardest = 0x10  // the hardest hit: the groove's return after the breakdown
};

void SNG_Compose(ItwModule& song);
