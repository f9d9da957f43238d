// Writes sample-mode Impulse Tracker modules from code: samples, packed
// patterns, orders, speed and tempo, and silent Zxx sync marks.
//
//   ItwModule song;
//   song.speed = 6; song.tempo = 144;
//   ItwSample& s = song.samples.emplace_back();
//   s.frames = {64, 64, -64, -64}; s.loop = true; s.loopEnd = 4;  // 16-bit
//   ItwPattern& p = song.patterns.emplace_back(64);
//   p.at(0, 0) = {ItwNote(4, 0), 1, 64, 0, 0};          // C-4, sample 1, v64
//   p.at(16, 0).effect = ItwEffect('Z');                // Z00: a sync mark
//   song.orders = {0};                                  // the end mark is added
//   std::vector<unsigned char> bytes;
//   if (!ITW_Write(song, bytes)) ... MessageBuffer says why ...
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kItwChannels = 64;

// Note column: 0-119 are C-0 to B-9 (C-5 = 60); the others are actions.
constexpr std::uint8_t kItwNoNote = 253;
constexpr std::uint8_t kItwNoteCut = 254;
constexpr std::uint8_t kItwNoteOff = 255;
constexpr std::uint8_t kItwNoteFade = 246;
// Volume column left empty; 0-64 set the volume, the other ranges are IT's.
constexpr std::uint8_t kItwNoVolume = 255;
// Order-list entry that players skip.
constexpr std::uint8_t kItwSkipOrder = 254;

constexpr std::uint8_t ItwNote(int octave, int semitone) { return static_cast<std::uint8_t>(12 * octave + semitone); }
constexpr std::uint8_t ItwEffect(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

// One pattern cell. effect 0 = none, 1-26 = A-Z.
struct ItwCell {
  std::uint8_t note = kItwNoNote;
  std::uint8_t sample = 0;  // 1-based sample number, 0 = none
  std::uint8_t volume = kItwNoVolume;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct ItwPattern {
  explicit ItwPattern(int rowCount = 64);
  ItwCell& at(int row, int channel);
  const ItwCell& at(int row, int channel) const;
  int rows;
  std::vector<ItwCell> cells;  // rows x kItwChannels, row by row
};

// Mono sample. An 8-bit sample keeps its values in -128..127.
struct ItwSample {
  std::string name;      // up to 25 characters
  std::string fileName;  // up to 12 characters
  int bits = 16;         // 8 or 16
  std::vector<std::int16_t> frames;
  bool loop = false;
  bool pingPong = false;
  std::uint32_t loopBegin = 0;
  std::uint32_t loopEnd = 0;  // the frame after the last looped one
  std::uint32_t c5Speed = 8363;
  std::uint8_t globalVolume = 64;
  std::uint8_t defaultVolume = 64;
  int defaultPan = -1;  // 0-64, or -1 to leave the channel's pan
};

inline std::array<std::uint8_t, kItwChannels> ItwFilled(std::uint8_t value) {
  std::array<std::uint8_t, kItwChannels> a{};
  a.fill(value);
  return a;
}

struct ItwModule {
  std::string name;  // up to 25 characters
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  std::uint8_t globalVolume = 128;
  std::uint8_t mixVolume = 48;
  std::uint8_t separation = 128;
  // Empty macros make every Zxx silent, so that Zxx only marks the pattern.
  bool silentMacros = true;
  std::array<std::uint8_t, kItwChannels> channelPan = ItwFilled(32);
  std::array<std::uint8_t, kItwChannels> channelVolume = ItwFilled(64);
  std::vector<std::uint8_t> orders;  // pattern numbers or kItwSkipOrder; 255 is appended
  std::vector<ItwPattern> patterns;
  std::vector<ItwSample> samples;
};

// Checks the module and writes the file image into out. 1 on success; 0 with
// a report in MessageBuffer ("ITW_Write: ...") when the module cannot be
// written as a valid file.
int ITW_Write(const ItwModule& module, std::vector<unsigned char>& out);

// ITW_Write into a file. 1 on success, 0 with a report.
int ITW_WriteFile(const ItwModule& module, const std::string& path);
