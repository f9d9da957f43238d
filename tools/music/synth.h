// The production's instruments, synthesized in code: drums, basses, pad,
// lead, pluck, stab and noise, as IT samples that the song builder plays.
//
//   std::vector<ItwSample> kit = SNG_MakeSamples();   // index = kSmp... - 1
//   song.samples = kit;
//
// Every tonal sample is tuned so that pattern note n sounds MIDI note n
// (60 = middle C); drums play at their own rate on note 60. Loops hold a whole
// number of periods of every partial, so they join without a click.
#pragma once

#include <vector>

#include "itwriter/itwriter.h"

// 1-based sample numbers, as the pattern's instrument column holds them.
enum SngSample {
  kSmpKick = 1,
  kSmpSnare,
  kSmpClosedHat,
  kSmpOpenHat,
  kSmpCrash,
  kSmpBass,     // plucked saw bass, decays by itself
  kSmpSubBass,  // sustained sine bass, looped
  kSmpPad,      // three detuned saws, looped
  kSmpLead,     // two detuned saw/square voices, looped
  kSmpPluck,    // short bright pluck for arpeggios
  kSmpStab,     // root-fifth-octave chord stab
  kSmpNoise,    // looped 8-bit noise for risers and washes
  kSmpTom,
  kSmpCount = kSmpTom
};

std::vector<ItwSample> SNG_MakeSamples();
