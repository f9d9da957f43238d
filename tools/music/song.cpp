// The song itself: 22 patterns of A-minor electronic music in sections that
// follow the part schedule, the flash marks on channel 0, the tempo
// corrections on channel 1 and the accent marks on their own channel. Used by
// the song builder and its tests.

#include "music/song.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "music/synth.h"

namespace {

constexpr int kRows = 64;
constexpr int kBarRows = 16;
constexpr int kSongRows = kSngPatterns * kRows;

// Channel 0 carries only the marks and channel 1 only the tempo commands, so
// neither ever competes with an instrument's effect.
enum Channel {
  kChMark = kSngMarkChannel,
  kChTempo,
  kChKick,
  kChSnare,
  kChHat,
  kChOpenHat,
  kChCrash,
  kChBass,
  kChPad,  // three voices: kChPad, +1, +2
  kChLead = kChPad + 3,
  kChArp,
  kChEcho,
  kChFx,
  kChStab,
  kChTom,
  kChAccent = kSngAccentChannel
};
static_assert(kChTom < kChAccent, "the accent channel holds no notes");

struct Chord {
  int bass;
  int pad[3];
  int arp[4];
  int stab;
};
// Voicings chosen so that the pad moves by steps from chord to chord.
const Chord kAm{33, {57, 60, 64}, {69, 72, 76, 81}, 57};
const Chord kF{41, {57, 60, 65}, {65, 69, 72, 77}, 53};
const Chord kC{36, {55, 60, 64}, {67, 72, 76, 79}, 60};
const Chord kG{43, {55, 59, 62}, {67, 71, 74, 79}, 55};
const Chord kEm{40, {55, 59, 64}, {64, 67, 71, 76}, 52};
const std::array<const Chord*, 4> kProgA{&kAm, &kF, &kC, &kG};
const std::array<const Chord*, 4> kProgB{&kF, &kG, &kEm, &kAm};
const std::array<const Chord*, 4> kProgBuild{&kF, &kF, &kG, &kG};

// Melodies, a bar of sixteenth steps per string: a note name (C4 = 60),
// "." holds, "^" stops the note.
const char* const kMelody1[4] = {
    "E5 . A5 . E5 . C6 . . . B5 . A5 . E5 .",
    "F5 . A5 . F5 . C6 . . . A5 . . . G5 .",
    "E5 . G5 . E5 . C6 . . . D6 . E6 . . .",
    "D6 . . . B5 . G5 . D5 . . . G5 . B5 .",
};
const char* const kMelody2[4] = {
    "C6 . . . B5 . A5 . . . E5 . A5 . C6 .",
    "A5 . . . . . C6 . F6 . . . E6 . C6 .",
    "E6 . . . D6 . C6 . G5 . . . C6 . E6 .",
    "D6 . . . . . . . B5 . . . G5 . ^ .",
};
const char* const kMelody3[4] = {
    "A5 . C6 . A5 . F5 . A5 . C6 . F6 . E6 .",
    "D6 . B5 . G5 . B5 . D6 . . . G6 . . .",
    "E6 . . . B5 . . . G5 . . . E5 . G5 .",
    "A5 . . . . . . . . . . . ^ . . .",
};
const char* const kMelodyBreak[4] = {
    "A5 . . . . . . . C6 . . . . . . .",
    "B5 . . . . . . . D6 . . . . . . .",
    "B5 . . . . . G5 . . . . . E5 . . .",
    "A5 . . . . . . . . . . . . . . .",
};

constexpr int kHold = -1;
constexpr int kStop = -2;

std::array<int, kBarRows> parseBar(const char* text) {
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  std::array<int, kBarRows> steps;
  steps.fill(kHold);
  int i = 0;
  const char* p = text;
  while (*p && i < kBarRows) {
    while (*p == ' ') p++;
    if (!*p) break;
    if (*p == '.') {
      p++;
    } else if (*p == '^') {
      steps[i] = kStop;
      p++;
    } else {
      int n = kSemitone[*p - 'A'];
      p++;
      if (*p == '#') n++, p++;
      if (*p == 'b') n--, p++;
      n += 12 * (*p - '0' + 1);
      p++;
      steps[i] = n;
    }
    i++;
  }
  return steps;
}

// Balance of the parts against the kick and bass, found by measuring stems.
constexpr double kSnareGain = 1.25;
constexpr double kHatGain = 1.5;
constexpr double kOpenHatGain = 1.4;
constexpr double kArpGain = 1.15;
constexpr double kLeadGain = 1.15;

int scaled(int volume, double factor) {
  int v = static_cast<int>(volume * factor + 0.5);
  return v < 0 ? 0 : v > 64 ? 64 : v;
}

struct Score {
  ItwModule& m;
  int leadHeld = 0;
  int padNote[3] = {-1, -1, -1};  // what each pad voice holds now

  ItwCell* cell(int row, int ch) {
    if (row < 0 || row >= kSongRows) return nullptr;
    return &m.patterns[row / kRows].at(row % kRows, ch);
  }
  void note(int row, int ch, int note, int sample, int volume) {
    if (ItwCell* c = cell(row, ch)) {
      c->note = static_cast<std::uint8_t>(note);
      c->sample = static_cast<std::uint8_t>(sample);
      c->volume = static_cast<std::uint8_t>(volume);
    }
  }
  void volume(int row, int ch, int volume) {
    if (ItwCell* c = cell(row, ch)) c->volume = static_cast<std::uint8_t>(volume);
  }
  void effect(int row, int ch, char letter, int param) {
    if (ItwCell* c = cell(row, ch)) {
      c->effect = ItwEffect(letter);
      c->param = static_cast<std::uint8_t>(param);
    }
  }
  void stop(int row, int ch) {
    if (ItwCell* c = cell(row, ch)) c->note = kItwNoteCut;
  }
  bool empty(int row, int ch) {
    ItwCell* c = cell(row, ch);
    return c && c->note == kItwNoNote;
  }

  // One-shot hits from a step string: 'x' loud, 'o' soft, anything else rests.
  void hits(int bar, int ch, int sample, int note, const char* steps, int loud, int soft) {
    for (int i = 0; i < kBarRows && steps[i]; i++) {
      if (steps[i] == 'x') this->note(bar * kBarRows + i, ch, note, sample, loud);
      if (steps[i] == 'o') this->note(bar * kBarRows + i, ch, note, sample, soft);
    }
  }

  // -- drums --
  void kick(int bar, const char* steps = "x...x...x...x...", int vol = 60) {
    hits(bar, kChKick, kSmpKick, 60, steps, vol, vol * 3 / 4);
  }
  void snare(int bar, const char* steps = "....x.......x...", int vol = 44) {
    hits(bar, kChSnare, kSmpSnare, 60, steps, scaled(vol, kSnareGain), scaled(vol, kSnareGain * 2 / 3));
  }
  // A roll of `every` steps whose volume rises from a to b across the bar.
  void roll(int bar, int every, int a, int b) {
    for (int i = 0; i < kBarRows; i += every)
      note(bar * kBarRows + i, kChSnare, 60, kSmpSnare, scaled(a + (b - a) * i / kBarRows, kSnareGain));
  }
  // Sixteenths around the open hat's off-beat places, or the off-beats alone.
  void hats(int bar, bool sixteenths, int vol = 20) {
    for (int i = 0; i < kBarRows; i++) {
      if (sixteenths == (i % 4 == 2)) continue;
      note(bar * kBarRows + i, kChHat, 60, kSmpClosedHat, scaled(vol, i % 4 == 1 ? kHatGain * 0.65 : kHatGain));
    }
  }
  void openHats(int bar, int vol = 20) {
    for (int i = 2; i < kBarRows; i += 4) {
      note(bar * kBarRows + i, kChOpenHat, 60, kSmpOpenHat, scaled(vol, kOpenHatGain));
      stop(bar * kBarRows + i + 2, kChOpenHat);  // choked by the next beat
    }
  }
  void crash(int row, int vol = 36) { note(row, kChCrash, 60, kSmpCrash, vol); }
  void toms(int bar, const char* steps, int vol = 40) {
    static const int kPitch[4] = {64, 60, 55, 50};
    int k = 0;
    for (int i = 0; i < kBarRows; i++) {
      if (steps[i] == 'x') note(bar * kBarRows + i, kChTom, kPitch[k++ % 4], kSmpTom, vol);
    }
  }

  // -- bass --
  enum BassStyle { kSub, kOffbeat, kRolling, kEighths };
  void bass(int bar, const Chord& c, BassStyle style, int vol = 46) {
    int r = bar * kBarRows;
    switch (style) {
      case kSub: note(r, kChBass, c.bass, kSmpSubBass, vol); break;
      case kOffbeat:
        for (int i = 2; i < kBarRows; i += 4) {
          note(r + i, kChBass, c.bass, kSmpBass, vol);
          if (i + 2 < kBarRows) stop(r + i + 2, kChBass);
        }
        break;
      case kRolling:
        // Off the kick: the three sixteenths after every beat.
        for (int i = 0; i < kBarRows; i++) {
          if (i % 4 == 0) continue;
          int n = (i == 15) ? c.bass + 12 : c.bass;
          note(r + i, kChBass, n, kSmpBass, i % 4 == 2 ? vol : scaled(vol, 0.78));
        }
        break;
      case kEighths:
        for (int i = 0; i < kBarRows; i += 2) note(r + i, kChBass, c.bass, kSmpBass, i % 4 ? vol : scaled(vol, 0.8));
        break;
    }
  }

  // -- pads: three voices; a voice is struck again only when its note
  // changes, so a held note never restarts its attack. `pump` ducks them
  // under every kick.
  void pad(int bar, const Chord& c, int from, int to, bool pump, bool retrigger) {
    static const double kDuck[4] = {0.45, 0.72, 0.9, 1.0};
    for (int i = 0; i < kBarRows; i++) {
      int row = bar * kBarRows + i;
      int v = from + (to - from) * i / kBarRows;
      if (pump) v = scaled(v, kDuck[i % 4]);
      for (int k = 0; k < 3; k++) {
        if (i == 0 && retrigger && c.pad[k] != padNote[k]) {
          note(row, kChPad + k, c.pad[k], kSmpPad, v);
          padNote[k] = c.pad[k];
        } else if (pump || from != to || i == 0) {
          volume(row, kChPad + k, v);
        }
      }
    }
  }

  // -- arpeggio on the pluck --
  void arp(int bar, const Chord& c, int vol, int transpose = 0, bool eighths = false) {
    static const int kOrder[kBarRows] = {0, 1, 2, 1, 3, 1, 2, 1, 0, 1, 2, 1, 3, 2, 1, 2};
    for (int i = 0; i < kBarRows; i += eighths ? 2 : 1) {
      note(bar * kBarRows + i, kChArp, c.arp[kOrder[i]] + transpose, kSmpPluck,
           scaled(vol, i % 4 == 0 ? kArpGain : kArpGain * 0.75));
    }
  }

  void stabs(int bar, const Chord& c, const char* steps = "x..x..x...x..x..", int vol = 30) {
    hits(bar, kChStab, kSmpStab, c.stab, steps, vol, scaled(vol, 0.7));
  }

  // -- lead, with an echo a dotted eighth later on its own channel (or, with
  // echoOctave, a second voice an octave below) --
  void lead(int bar, const char* text, int vol, int transpose = 0, bool echoOctave = false) {
    std::array<int, kBarRows> steps = parseBar(text);
    vol = scaled(vol, kLeadGain);
    for (int i = 0; i < kBarRows; i++) {
      int row = bar * kBarRows + i;
      int echoRow = echoOctave ? row : row + 3;
      if (steps[i] >= 0) {
        note(row, kChLead, steps[i] + transpose, kSmpLead, vol);
        if (echoOctave) {
          note(echoRow, kChEcho, steps[i] + transpose - 12, kSmpLead, scaled(vol, 0.6));
        } else {
          note(echoRow, kChEcho, steps[i] + transpose, kSmpLead, scaled(vol, 0.42));
        }
        leadHeld = 0;
      } else if (steps[i] == kStop) {
        stop(row, kChLead);
        stop(echoRow, kChEcho);
        leadHeld = -1000;
      } else if (++leadHeld >= 4) {
        // Vibrato only once a note has been held for a beat.
        effect(row, kChLead, 'H', 0x42);
      }
    }
  }
  void leadOff(int row) {
    stop(row, kChLead);
    stop(row + 3, kChEcho);
    leadHeld = -1000;
  }

  // Looped noise: a riser when `slide` raises its pitch, else a quiet wash.
  void noise(int bar, int noteValue, int from, int to, int slide, bool start) {
    for (int i = 0; i < kBarRows; i++) {
      int row = bar * kBarRows + i;
      int v = from + (to - from) * i / kBarRows;
      if (i == 0 && start) {
        note(row, kChFx, noteValue, kSmpNoise, v);
      } else {
        volume(row, kChFx, v);
      }
      if (slide && !(i == 0 && start)) effect(row, kChFx, 'F', slide);
    }
  }
};

// The sections, bar by bar.

void groove(Score& s, int bar, const Chord& c, Score::BassStyle bass, bool openHats = true) {
  s.kick(bar);
  s.snare(bar);
  s.hats(bar, true);
  if (openHats) s.openHats(bar);
  s.bass(bar, c, bass);
}

void intro(Score& s) {
  // Pattern 0: the pad and a wash of noise rise out of silence.
  for (int b = 0; b < 4; b++) {
    const Chord& c = *kProgA[b];
    s.pad(b, c, b == 0 ? 2 : 18 + b, b == 0 ? 18 : 19 + b, false, true);
    s.noise(b, 43, 2 + 3 * b, 5 + 3 * b, 0, b == 0);
    if (b >= 2) {
      s.bass(b, c, Score::kSub, 26 + 4 * (b - 2));
      s.arp(b, c, 10 + 3 * (b - 2), 0, true);
    }
  }
  // Pattern 1: the arpeggio in sixteenths, soft hats, a sub bass.
  for (int b = 4; b < 8; b++) {
    const Chord& c = *kProgA[b % 4];
    s.pad(b, c, 24, 24, false, true);
    s.bass(b, c, Score::kSub, 34);
    s.arp(b, c, 18);
    s.hats(b, false, 12 + b - 4);
  }
  s.noise(4, 43, 14, 0, 0, false);
  s.stop(5 * kBarRows, kChFx);
  s.crash(4 * kBarRows, 22);
  for (int i = 12; i < 16; i++) s.note(7 * kBarRows + i, kChSnare, 60, kSmpSnare, 14 + 4 * (i - 12));
  // Pattern 2: kick and offbeat bass join, the pad starts to breathe.
  for (int b = 8; b < 12; b++) {
    const Chord& c = *kProgA[b % 4];
    s.kick(b);
    s.hats(b, true, 18);
    s.bass(b, c, Score::kOffbeat);
    s.pad(b, c, 24, 24, true, true);
    s.arp(b, c, 18);
  }
  // Pattern 3: snare, open hats and the first phrase of the lead.
  for (int b = 12; b < 16; b++) {
    const Chord& c = *kProgA[b % 4];
    groove(s, b, c, Score::kOffbeat);
    s.pad(b, c, 24, 24, true, true);
    s.arp(b, c, 16);
    s.lead(b, kMelody1[b % 4], 28);
  }
  // Pattern 4: the answer, stabs in the last bar, a fill of toms.
  for (int b = 16; b < 20; b++) {
    const Chord& c = *kProgA[b % 4];
    groove(s, b, c, Score::kOffbeat);
    s.pad(b, c, 24, 24, true, true);
    s.arp(b, c, 16);
    s.lead(b, kMelody2[b % 4], 30);
  }
  s.stabs(19, kG, "x..x..x.........", 28);
  s.toms(19, "............x.xx");
}

void build(Score& s) {
  // Patterns 5 and 6: over F and G the roll tightens and the noise rises.
  for (int b = 20; b < 28; b++) {
    const Chord& c = *kProgBuild[b % 4];
    int k = b - 20;
    if (b < 27) s.kick(b, "x...x...x...x...", 52);
    if (k < 4) {
      s.roll(b, 4, 16 + 4 * k, 20 + 4 * k);
    } else if (k < 6) {
      s.roll(b, 2, 28 + 3 * (k - 4), 34 + 3 * (k - 4));
    } else {
      s.roll(b, 1, 34 + 10 * (k - 6), 44 + 12 * (k - 6));
    }
    s.hats(b, true, 16 + k);
    if (b < 27) s.bass(b, c, Score::kEighths, 42);
    s.pad(b, c, 22 + k, 23 + k, b < 27, b % 2 == 0);
    s.arp(b, c, 14 + k, k >= 4 ? 12 : 0);
    // The riser: a slow slide up (F01), every other row at first, then
    // every row, about two and a half octaves in all.
    s.noise(b, 48, 4 + 3 * k, 7 + 3 * k, k < 4 ? 0 : 1, b == 20);
    if (k < 4) {
      for (int i = 1; i < kBarRows; i += 2) s.effect(b * kBarRows + i, kChFx, 'F', 1);
    }
  }
  s.leadOff(20 * kBarRows);
  s.crash(24 * kBarRows, 30);
  s.stop(28 * kBarRows, kChFx);
}

void quickCuts(Score& s) {
  // Four halves of two bars, one per picture.
  for (int b = 28; b < 36; b++) {
    const Chord& c = *kProgA[b % 4];
    int half = (b - 28) / 2;
    s.pad(b, c, 24, 24, true, true);
    switch (half) {
      case 0:
        groove(s, b, c, Score::kRolling);
        s.stabs(b, c);
        break;
      case 1:
        s.kick(b, "x.........x.....");
        s.snare(b, "........x.......", 46);
        s.hats(b, true, 18);
        s.bass(b, c, Score::kOffbeat);
        s.stabs(b, c, "x..x..x...x..x..", 30);
        s.arp(b, c, 16);
        s.lead(b, kMelody2[b % 4], 30);
        break;
      case 2:
        groove(s, b, c, Score::kRolling);
        s.arp(b, c, 18, 12);
        s.lead(b, kMelody1[b % 4], 32);
        break;
      default:
        groove(s, b, c, Score::kRolling);
        s.lead(b, kMelody1[b % 4], 32);
        s.arp(b, c, 16);
        break;
    }
  }
  for (int i = 0; i < 12; i++) {
    if (!s.empty(35 * kBarRows + i, kChSnare)) continue;
    s.note(35 * kBarRows + i, kChSnare, 60, kSmpSnare, 24 + i);
  }
  s.toms(35, "............xxxx", 44);
}

void tunnel(Score& s) {
  // Patterns 9 to 13: the long drive.
  for (int b = 36; b < 56; b++) {
    int p = b / 4;
    // The middle pattern turns to the other progression for a while.
    const Chord& c = p == 11 ? *kProgB[b % 4] : *kProgA[b % 4];
    groove(s, b, c, Score::kRolling);
    s.pad(b, c, 24, 24, true, true);
    switch (p) {
      case 9:
        s.lead(b, kMelody1[b % 4], 34);
        s.arp(b, c, 14);
        break;
      case 10:
        s.lead(b, kMelody2[b % 4], 34);
        s.arp(b, c, 14);
        break;
      case 11:
        if (b == 44) s.leadOff(b * kBarRows);
        s.arp(b, c, 20, 12);
        s.stabs(b, c);
        break;
      case 12:
        s.lead(b, kMelody1[b % 4], 32, 0, true);
        s.arp(b, c, 14);
        break;
      default:
        s.lead(b, kMelody2[b % 4], 34);
        s.stabs(b, c, "x.....x.....x...", 26);
        s.arp(b, c, 14);
        break;
    }
  }
  s.toms(46, "..........x.x.xx", 38);
  for (int i = 8; i < 16; i++) s.note(55 * kBarRows + i, kChSnare, 60, kSmpSnare, 30 + 3 * (i - 8));
  s.toms(55, "............xxxx", 46);
}

void breakdown(Score& s) {
  // Patterns 14 and 15: no drums, long chords, the lead sings; then a build.
  s.kick(56, "x...............", 60);
  s.leadOff(56 * kBarRows);
  for (int b = 56; b < 64; b++) {
    const Chord& c = *kProgB[b % 4];
    s.pad(b, c, 28, 28, false, true);
    s.bass(b, c, Score::kSub, b < 62 ? 34 : 30);
    s.lead(b, kMelodyBreak[b % 4], 30);
    s.arp(b, c, 12, 0, b < 60);
    if (b >= 60) s.hats(b, b >= 62, 12 + (b - 60) * 2);
  }
  s.roll(62, 2, 22, 32);
  s.roll(63, 1, 32, 52);
  s.kick(63, "x...x...x...x...", 48);
  s.noise(62, 55, 4, 10, 0, true);
  s.noise(63, 55, 10, 18, 2, false);
  s.stop(64 * kBarRows, kChFx);
}

void alternation(Score& s) {
  // Patterns 16 to 19: two grooves take turns, as the pictures do.
  for (int b = 64; b < 80; b++) {
    int p = b / 4;
    bool a = p % 2 == 0;
    const Chord& c = a ? *kProgA[b % 4] : *kProgB[b % 4];
    groove(s, b, c, a ? Score::kRolling : Score::kOffbeat);
    s.pad(b, c, 24, 24, true, true);
    if (a) {
      s.lead(b, p == 16 ? kMelody1[b % 4] : kMelody2[b % 4], 34);
      s.arp(b, c, 14);
    } else {
      s.lead(b, kMelody3[b % 4], 32);
      s.stabs(b, c);
      s.arp(b, c, 16, 12);
    }
  }
  s.toms(79, "..........x.xxxx", 44);
}

void finale(Score& s) {
  // Pattern 20: everything, the lead doubled an octave below.
  for (int b = 80; b < 84; b++) {
    const Chord& c = *kProgA[b % 4];
    groove(s, b, c, Score::kRolling);
    s.pad(b, c, 26, 26, true, true);
    s.lead(b, kMelody1[b % 4], 34, 0, true);
    s.stabs(b, c, "x..x..x...x..x..", 26);
    s.arp(b, c, 14, 12);
  }
  s.toms(83, "........x.x.xxxx", 46);
  // Pattern 21: one last hit on A minor, then everything rings out.
  const int r = 84 * kBarRows;
  s.kick(84, "x...............", 60);
  s.note(r, kChStab, kAm.stab, kSmpStab, 34);
  s.note(r, kChBass, kAm.bass, kSmpSubBass, 40);
  s.note(r, kChLead, 81, kSmpLead, 32);
  s.note(r, kChEcho, 69, kSmpLead, 20);
  for (int k = 0; k < 3; k++) s.note(r, kChPad + k, kAm.pad[k], kSmpPad, 28);
  for (int b = 84; b < 86; b++) s.arp(b, kAm, 14 - 5 * (b - 84), 12, true);
  for (int i = 1; i < 4 * kBarRows; i++) {
    int row = r + i;
    double left = 1.0 - static_cast<double>(i) / (4 * kBarRows - 4);
    if (left < 0) left = 0;
    for (int k = 0; k < 3; k++) s.volume(row, kChPad + k, scaled(28, left * left));
    s.volume(row, kChBass, scaled(40, left * left * left));
    s.volume(row, kChLead, scaled(32, left * left * left));
    s.volume(row, kChEcho, scaled(20, left * left));
    if (i >= 4) s.effect(row, kChLead, 'H', 0x32);
  }
}

// The flash marks: every part switch, and the crashes that carry the main
// accents. Part switches: patterns 1 to 5, 7, 7.5, 8, 8.5, 9, 14, 16 to 21.
void marks(Score& s) {
  static const int kHalves[] = {0,  2,  4,  6,  8,  10, 12, 14, 15, 16, 17, 18, 20,
                                21, 22, 24, 25, 26, 28, 32, 34, 36, 38, 40, 41, 42};
  for (int h : kHalves) {
    int row = h * 32;
    s.effect(row, kChMark, 'Z', 0x00);
    // The crash that the flash goes with (the very start stays soft).
    if (row > 0 && s.empty(row, kChCrash)) s.crash(row);
  }
}

// The accent marks, found in the finished score: one per row at most, the
// strongest kind of the row taking it. Crashes are the flash's; the hardest
// hit shares its row with a switch.
void accents(Score& s) {
  auto struck = [&](int row, int ch) { return !s.empty(row, ch) && s.cell(row, ch)->note < 120 ? 1 : 0; };
  const int hardest = 32 * 32;  // 106.69 s: the drums' return
  for (int row = 0; row < kSongRows; row++) {
    int step = row % kBarRows;
    int value = 0;
    if (row == hardest) {
      value = kSngAccentHardest;
    } else if (!s.empty(row, kChTom) && s.cell(row, kChTom)->note < 120) {
      value = kSngAccentTom;
    } else if ((step == 4 || step == 12) && !s.empty(row, kChSnare) && s.cell(row, kChSnare)->note < 120) {
      value = kSngAccentSnare;
    } else if (!s.empty(row, kChStab) && s.cell(row, kChStab)->note < 120 && s.cell(row, kChStab)->volume >= 30) {
      value = kSngAccentStab;
    } else if (step == 0 && !s.empty(row, kChKick)) {
      value = kSngAccentKick;
    } else if (step == 0 && struck(row, kChPad) + struck(row, kChPad + 1) + struck(row, kChPad + 2) > 0) {
      value = kSngAccentChord;
    }
    if (value != 0) s.effect(row, kChAccent, 'Z', value);
  }
}

// At 44100 Hz a tick lasts a whole number of frames: 765 at tempo 144, so a
// 32-row half pattern plays 146880 frames where the schedule has
// 436992/65536/2 s = 147028.71 frames. A row at tempo 143 lasts 6 x 770
// frames, 30 more: four or five such rows per half, chosen so that the total
// stays nearest the schedule, keep every half within a third of a
// millisecond. The slow rows sit on off-beat sixteenths, one at a time.
void tempoCorrections(Score& s) {
  const double halfFrames = 436992.0 / 65536.0 / 2.0 * 44100.0;
  double played = 0;
  for (int h = 0; h < 2 * kSngPatterns; h++) {
    double target = (h + 1) * halfFrames;
    double four = played + 32 * 4590 + 4 * 30, five = four + 30;
    int slow = std::abs(five - target) < std::abs(four - target) ? 5 : 4;
    played = slow == 5 ? five : four;
    static const int kFive[5] = {3, 9, 15, 21, 27};
    static const int kFour[4] = {3, 11, 19, 27};
    for (int k = 0; k < slow; k++) {
      int row = h * 32 + (slow == 5 ? kFive[k] : kFour[k]);
      s.effect(row, kChTempo, 'T', 143);
      s.effect(row + 1, kChTempo, 'T', 144);
    }
  }
}

}  // namespace

void SNG_Compose(ItwModule& m) {
  m = ItwModule{};
  m.name = "Vovevazer";
  m.speed = 6;
  m.tempo = 144;
  m.globalVolume = 128;
  m.mixVolume = 64;
  m.samples = SNG_MakeSamples();
  m.patterns.assign(kSngPatterns, ItwPattern(kRows));
  for (int p = 0; p < kSngPatterns; p++) m.orders.push_back(static_cast<std::uint8_t>(p));
  // A little width: hats and the arpeggio to the sides, echo to the right.
  m.channelPan[kChHat] = 40;
  m.channelPan[kChOpenHat] = 24;
  m.channelPan[kChPad] = 18;
  m.channelPan[kChPad + 2] = 46;
  m.channelPan[kChArp] = 20;
  m.channelPan[kChEcho] = 48;
  m.channelPan[kChStab] = 28;
  m.channelPan[kChTom] = 38;

  Score s{m};
  intro(s);
  build(s);
  quickCuts(s);
  tunnel(s);
  breakdown(s);
  alternation(s);
  finale(s);
  marks(s);
  accents(s);
  tempoCorrections(s);
}
