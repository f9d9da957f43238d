// The IT module writer: header, offset tables, MIDI configuration, sample
// headers, packed patterns and sample data. Used by the music builder and the
// tests' fixtures.

#include "itwriter/itwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/messages.h"

namespace {

// Turns an ItwModule into the bytes of one IT file. ITW_Write first has checkModule reject values
// the file cannot hold, then packs the patterns, because their packed sizes decide the offsets of
// what follows. Once each block has its place, the buffer is allocated full of zeros and the put
// helpers fill it at those offsets. The helpers check no bounds, so checking, packing and layout
// must come before them. A failure leaves a report in the message buffer and returns 0.
constexpr std::size_t kHeaderSize = 0xC0;
constexpr std::size_t kSampleHeaderSize = 80;
constexpr std::size_t kPatternHeaderSize = 8;
constexpr std::size_t kMacroSize = 32;
constexpr std::size_t kMidiBlockSize = (9 + 16 + 128) * kMacroSize;
// IT 2.14: the version whose MIDI block players read and whose Zxx they keep.
constexpr std::uint16_t kTrackerVersion = 0x0214;

// Returns 0 so that a check can report and leave in one statement.
int fail(const std::string& why) {
  std::string text = "ITW_Write: " + why + "\n";
  AppendMessages(1, text.c_str());
  return 0;
}

void put8(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<unsigned char>(value);
}
// Low byte first, as the format stores its numbers: 0x0214 becomes 14 02. Bits above the low 16
// are dropped, so the caller has to make sure the value fits.
void put16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<unsigned char>(value & 0xFF);
  out[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}
// Writes no terminator. The buffer is zeroed beforehand and checkModule keeps each name shorter
// than its field (25 characters in 26 bytes, 12 in 13), so a zero is left after the text.
void putText(std::vector<unsigned char>& out, std::size_t at, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), text.size());
}

// Values 120 to 245 and 247 to 252 are refused, being neither notes nor one of the four special
// values.
bool validNote(std::uint8_t note) {
  return note <= 119 || note == kItwNoNote || note == kItwNoteCut || note == kItwNoteOff || note == kItwNoteFade;
}

// Set volume, fine/plain slides, pitch slides, pan, portamento, vibrato: the
// ranges Impulse Tracker itself defines (OpenMPT's extra ones are left out).
bool validVolume(std::uint8_t v) { return v <= 124 || (v >= 128 && v <= 212) || v == kItwNoVolume; }

std::string cellName(std::size_t pattern, int row, int channel) {
  return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " + std::to_string(channel);
}

// Packs one pattern the way Impulse Tracker does: a channel's mask byte only
// when it changes, and "same as last" bits for repeated values.
bool packPattern(const ItwPattern& p, std::vector<unsigned char>& data) {
  // What a reader remembers for each channel while unpacking. The -1 equals no mask, so a
  // channel's first used cell writes its mask byte, and the has flags keep a "same as last" bit
  // from pointing at a value that was never sent.
  std::array<int, kItwChannels> lastMask;
  std::array<ItwCell, kItwChannels> last;
  lastMask.fill(-1);
  std::array<bool, kItwChannels> hasNote{}, hasSample{}, hasVolume{}, hasEffect{};
  for (int r = 0; r < p.rows; r++) {
    for (int c = 0; c < kItwChannels; c++) {
      const ItwCell& cell = p.at(r, c);
      // The low four mask bits announce bytes that follow, the high four repeat the remembered
      // value. Note 60 with sample 1 on channel 0 for three rows gives 81 03 3C 01, then 81 30,
      // then just 01, each row closed by a zero.
      unsigned mask = 0;
      if (cell.note != kItwNoNote) mask |= (hasNote[c] && last[c].note == cell.note) ? 0x10 : 0x01;
      if (cell.sample != 0) mask |= (hasSample[c] && last[c].sample == cell.sample) ? 0x20 : 0x02;
      if (cell.volume != kItwNoVolume) mask |= (hasVolume[c] && last[c].volume == cell.volume) ? 0x40 : 0x04;
      // Effect and parameter travel as a pair: if either differs from the last one, both are sent
      // again. A parameter without an effect is kept too.
      if (cell.effect != 0 || cell.param != 0) {
        mask |= (hasEffect[c] && last[c].effect == cell.effect && last[c].param == cell.param) ? 0x80 : 0x08;
      }
      // An empty cell costs no bytes and leaves the memory alone, so repeats still work across a
      // gap of rows.
      if (mask == 0) continue;
      if (static_cast<int>(mask) == lastMask[c]) {
        data.push_back(static_cast<unsigned char>(c + 1));
      } else {
        // Channels count from 1 because a zero byte ends the row. The top bit says that a mask
        // byte follows.
        data.push_back(static_cast<unsigned char>((c + 1) | 0x80));
        data.push_back(static_cast<unsigned char>(mask));
        lastMask[c] = static_cast<int>(mask);
      }
      if (mask & 0x01) {
        data.push_back(cell.note);
        last[c].note = cell.note;
        hasNote[c] = true;
      }
      if (mask & 0x02) {
        data.push_back(cell.sample);
        last[c].sample = cell.sample;
        hasSample[c] = true;
      }
      if (mask & 0x04) {
        data.push_back(cell.volume);
        last[c].volume = cell.volume;
        hasVolume[c] = true;
      }
      if (mask & 0x08) {
        data.push_back(cell.effect);
        data.push_back(cell.param);
        last[c].effect = cell.effect;
        last[c].param = cell.param;
        hasEffect[c] = true;
      }
    }
    // Written for empty rows as well, so an empty 64-row pattern packs to 64 zero bytes.
    data.push_back(0);
  }
  // The block's length field is 16 bits, header included.
  return data.size() + kPatternHeaderSize <= 0xFFFF;
}

int checkModule(const ItwModule& m) {
  if (m.name.size() > 25) return fail("song name longer than 25 characters");
  if (m.speed == 0) return fail("speed 0");
  if (m.tempo < 31) return fail("tempo below 31");
  if (m.globalVolume > 128 || m.mixVolume > 128 || m.separation > 128)
    return fail("global volume, mix volume or separation above 128");
  for (int c = 0; c < kItwChannels; c++) {
    // The top bit marks a disabled channel and is left out of the range test, though it is written
    // to the file. 100 stands for surround, so 0xA0 passes as a disabled channel panned to 32.
    std::uint8_t pan = m.channelPan[c] & 0x7F;
    if ((pan > 64 && pan != 100) || m.channelVolume[c] > 64) return fail("bad channel pan or volume");
  }
  if (m.samples.size() > 99) return fail("more than 99 samples");
  if (m.patterns.size() > 200) return fail("more than 200 patterns");
  if (m.orders.empty() || m.orders.size() > 255) return fail("the order list needs 1 to 255 entries");
  bool playable = false;
  for (std::uint8_t o : m.orders) {
    // Tested before the pattern range, which 254 would fail. An end mark of 255 inside the list is
    // refused by that range test, since there are at most 200 patterns.
    if (o == kItwSkipOrder) continue;
    if (o >= m.patterns.size()) return fail("order " + std::to_string(o) + " names a missing pattern");
    playable = true;
  }
  if (!playable) return fail("the order list plays no pattern");
  for (std::size_t i = 0; i < m.samples.size(); i++) {
    const ItwSample& s = m.samples[i];
    std::string which = "sample " + std::to_string(i + 1);
    if (s.name.size() > 25 || s.fileName.size() > 12) return fail(which + ": name too long");
    if (s.bits != 8 && s.bits != 16) return fail(which + ": 8 or 16 bits");
    if (s.frames.empty()) return fail(which + ": no frames");
    if (s.frames.size() > 0x7FFFFFFF) return fail(which + ": too long");
    // The writer narrows these values to one byte, which would wrap anything outside the range.
    if (s.bits == 8) {
      for (std::int16_t v : s.frames) {
        if (v < -128 || v > 127) return fail(which + ": 8-bit value out of range");
      }
    }
    // The end is exclusive, so a loop over the whole sample ends at frames.size(). Without the
    // loop flag both bounds are ignored here and written as 0.
    if (s.loop && (s.loopBegin >= s.loopEnd || s.loopEnd > s.frames.size()))
      return fail(which + ": loop outside the sample");
    if (s.c5Speed < 256 || s.c5Speed > 9999999) return fail(which + ": C-5 speed outside 256-9999999");
    // A negative defaultPan passes, since it means that the sample sets no pan.
    if (s.globalVolume > 64 || s.defaultVolume > 64 || s.defaultPan > 64)
      return fail(which + ": volume or pan above 64");
  }
  for (std::size_t pi = 0; pi < m.patterns.size(); pi++) {
    const ItwPattern& p = m.patterns[pi];
    // rows and cells are public and can drift apart. Testing them against each other keeps the
    // cell loops here and in packPattern inside the vector.
    if (p.rows < 1 || p.rows > 200 || p.cells.size() != static_cast<std::size_t>(p.rows) * kItwChannels) {
      return fail("pattern " + std::to_string(pi) + ": rows outside 1-200");
    }
    for (int r = 0; r < p.rows; r++) {
      for (int c = 0; c < kItwChannels; c++) {
        const ItwCell& cell = p.at(r, c);
        if (!validNote(cell.note)) return fail(cellName(pi, r, c) + ": bad note");
        // Sample numbers are 1-based, so a number equal to the sample count is still valid and 0
        // means none.
        if (cell.sample > m.samples.size()) return fail(cellName(pi, r, c) + ": missing sample");
        if (!validVolume(cell.volume)) return fail(cellName(pi, r, c) + ": bad volume column");
        if (cell.effect > 26) return fail(cellName(pi, r, c) + ": effect beyond Z");
      }
    }
  }
  return 1;
}

}  // namespace

// A negative count gives no cells but stays in rows, where checkModule refuses it.
ItwPattern::ItwPattern(int rowCount)
    : rows(rowCount), cells(static_cast<std::size_t>(rowCount > 0 ? rowCount : 0) * kItwChannels) {}

// Throws std::out_of_range when the combined index lies outside the cells. Only that sum is
// checked, so channel has to stay within 0 to 63.
ItwCell& ItwPattern::at(int row, int channel) {
  return cells.at(static_cast<std::size_t>(row) * kItwChannels + channel);
}
const ItwCell& ItwPattern::at(int row, int channel) const {
  return cells.at(static_cast<std::size_t>(row) * kItwChannels + channel);
}

// out is cleared first and sized only after the last check, so it is empty whenever 0 is returned.
int ITW_Write(const ItwModule& m, std::vector<unsigned char>& out) {
  out.clear();
  if (!checkModule(m)) return 0;

  std::vector<std::vector<unsigned char>> packed(m.patterns.size());
  for (std::size_t i = 0; i < m.patterns.size(); i++) {
    // The limit leaves 65527 bytes of packed data beside the 8-byte header.
    if (!packPattern(m.patterns[i], packed[i]))
      return fail("pattern " + std::to_string(i) + " packs to 64 KiB or more");
  }

  // Counts the end mark that is appended after the caller's orders.
  const std::size_t ordNum = m.orders.size() + 1;
  const std::size_t smpNum = m.samples.size();
  const std::size_t patNum = m.patterns.size();
  // The first pointed-to block follows the tables (and the MIDI block) with no
  // gap: players read any bytes in between as extension chunks.
  const std::size_t sampleTable = kHeaderSize + ordNum;
  const std::size_t patternTable = sampleTable + 4 * smpNum;
  const std::size_t midiBlock = patternTable + 4 * patNum;
  // From here at is a running file offset. With one order, one sample, one pattern and silent
  // macros, the tables start at 194 and 198, the MIDI block at 202, the sample header at 202 +
  // 4896 = 5098 and the pattern at 5178.
  std::size_t at = midiBlock + (m.silentMacros ? kMidiBlockSize : 0);
  const std::size_t sampleHeaders = at;
  at += kSampleHeaderSize * smpNum;
  std::vector<std::size_t> patternAt(patNum);
  for (std::size_t i = 0; i < patNum; i++) {
    patternAt[i] = at;
    at += kPatternHeaderSize + packed[i].size();
  }
  std::vector<std::size_t> dataAt(smpNum);
  for (std::size_t i = 0; i < smpNum; i++) {
    dataAt[i] = at;
    at += m.samples[i].frames.size() * (m.samples[i].bits / 8);
  }
  // The tables and sample headers hold 32-bit offsets, so this has to be settled before they are
  // narrowed.
  if (at > 0xFFFFFFFFu) return fail("module larger than 4 GiB");
  // Fields that are never written below, text terminators and empty macros all rely on this zero
  // fill.
  out.assign(at, 0);

  // IMPM header.
  putText(out, 0, "IMPM");
  putText(out, 0x04, m.name);
  put8(out, 0x1E, 4);
  put8(out, 0x1F, 16);
  put16(out, 0x20, static_cast<unsigned>(ordNum));
  // No instruments: in sample mode a cell's number names a sample directly.
  put16(out, 0x22, 0);
  put16(out, 0x24, static_cast<unsigned>(smpNum));
  put16(out, 0x26, static_cast<unsigned>(patNum));
  put16(out, 0x28, kTrackerVersion);
  put16(out, 0x2A, kTrackerVersion);
  // Stereo, linear slides, sample mode; highlights valid; the MIDI block
  // announced by both bits, as trackers write it.
  put16(out, 0x2C, m.silentMacros ? 0x0089 : 0x0009);
  // 0x04 marks the highlights and 0x08 the MIDI block. This condition must stay the same as the
  // one that reserves the block's space.
  put16(out, 0x2E, m.silentMacros ? 0x000C : 0x0004);
  put8(out, 0x30, m.globalVolume);
  put8(out, 0x31, m.mixVolume);
  put8(out, 0x32, m.speed);
  put8(out, 0x33, m.tempo);
  put8(out, 0x34, m.separation);
  put8(out, 0x35, 0);
  for (int c = 0; c < kItwChannels; c++) {
    put8(out, 0x40 + c, m.channelPan[c]);
    put8(out, 0x80 + c, m.channelVolume[c]);
  }
  for (std::size_t i = 0; i < m.orders.size(); i++) put8(out, kHeaderSize + i, m.orders[i]);
  put8(out, kHeaderSize + m.orders.size(), 255);
  for (std::size_t i = 0; i < smpNum; i++)
    put32(out, sampleTable + 4 * i, static_cast<std::uint32_t>(sampleHeaders + kSampleHeaderSize * i));
  for (std::size_t i = 0; i < patNum; i++) put32(out, patternTable + 4 * i, static_cast<std::uint32_t>(patternAt[i]));

  if (m.silentMacros) {
    // The global macros keep their usual strings (they only matter for MIDI
    // output); every SFx and Zxx macro stays empty, so Zxx does nothing.
    static const char* const kGlobals[9] = {"FF", "FC", "", "9c n v", "9c n 0", "", "", "", "Cc p"};
    // Each macro owns a 32-byte slot, so the last of the nine starts 256 bytes into the block.
    for (int g = 0; g < 9; g++) putText(out, midiBlock + kMacroSize * g, kGlobals[g]);
  }

  for (std::size_t i = 0; i < smpNum; i++) {
    const ItwSample& s = m.samples[i];
    std::size_t h = sampleHeaders + kSampleHeaderSize * i;
    putText(out, h, "IMPS");
    putText(out, h + 0x04, s.fileName);
    put8(out, h + 0x11, s.globalVolume);
    // 0x01 says that sample data is present. A looped 16-bit ping-pong sample ends up with 0x53;
    // pingPong has no effect without loop.
    unsigned flags = 0x01;
    if (s.bits == 16) flags |= 0x02;
    if (s.loop) flags |= 0x10 | (s.pingPong ? 0x40 : 0);
    put8(out, h + 0x12, flags);
    put8(out, h + 0x13, s.defaultVolume);
    putText(out, h + 0x14, s.name);
    put8(out, h + 0x2E, 0x01);  // signed
    // The top bit makes players use the sample's pan: 48 is stored as 0xB0. Without that bit the
    // 32 is only a centred placeholder.
    put8(out, h + 0x2F, s.defaultPan >= 0 ? (0x80 | static_cast<unsigned>(s.defaultPan)) : 32);
    // Length and loop points count frames, not bytes, whatever the bit depth.
    put32(out, h + 0x30, static_cast<std::uint32_t>(s.frames.size()));
    put32(out, h + 0x34, s.loop ? s.loopBegin : 0);
    put32(out, h + 0x38, s.loop ? s.loopEnd : 0);
    put32(out, h + 0x3C, s.c5Speed);
    put32(out, h + 0x48, static_cast<std::uint32_t>(dataAt[i]));
    std::size_t d = dataAt[i];
    for (std::int16_t v : s.frames) {
      if (s.bits == 16) {
        put16(out, d, static_cast<std::uint16_t>(v));
        d += 2;
      } else {
        // Signed values keep their two's complement bits, so -64 is stored as 0xC0.
        put8(out, d++, static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
      }
    }
  }

  for (std::size_t i = 0; i < patNum; i++) {
    // The stored length covers the packed bytes alone, without the 8 header bytes before them.
    put16(out, patternAt[i], static_cast<unsigned>(packed[i].size()));
    put16(out, patternAt[i] + 2, static_cast<unsigned>(m.patterns[i].rows));
    std::memcpy(out.data() + patternAt[i] + kPatternHeaderSize, packed[i].data(), packed[i].size());
  }
  return 1;
}

// The image is complete before the file is opened, so an invalid module leaves an existing file
// untouched.
int ITW_WriteFile(const ItwModule& module, const std::string& path) {
  std::vector<unsigned char> bytes;
  if (!ITW_Write(module, bytes)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    AppendMessages(3, "ITW_WriteFile: Could not create the file\n  ( ", path.c_str(), " )\n");
    return 0;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close counts too because buffered
  // bytes may only reach the disk then.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    AppendMessages(3, "ITW_WriteFile: Could not write the file\n  ( ", path.c_str(), " )\n");
    return 0;
  }
  return 1;
}
