// The IT module writer: file layout, what libopenmpt reads back, silent Zxx,
// and the modules it refuses.

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "itwriter/itwriter.h"
#include "support/support.h"

namespace {

// Builds small modules in memory, writes them with ITW_Write and checks the result as raw bytes at
// fixed offsets and as libopenmpt loads and renders it. markSong is the shared fixture; the
// refusal test spoils one thing in it per case. load and render turn written bytes into a module
// with its log and then into interleaved stereo floats.
class ItWriterTest : public vvz::EngineTest {};

ItwSample squareWave(int bits) {
  ItwSample s;
  s.name = "square";
  s.fileName = "SQUARE.RAW";
  s.bits = bits;
  // Half of full scale at either width, 64 of 128 or 16384 of 32768. The frames are 16-bit values
  // even for an 8-bit sample, so the level has to fit the chosen width.
  int high = bits == 8 ? 64 : 16384;
  for (int i = 0; i < 32; i++) s.frames.push_back(static_cast<std::int16_t>(i < 16 ? high : -high));
  s.loop = true;
  // The loop end is exclusive: 32 covers frames 0 to 31, and 33 is refused in the test further
  // down.
  s.loopEnd = 32;
  return s;
}

// One 64-row pattern at tempo 144, speed 6: a note on row 0, Z00 at row 16 and
// Z05 at row 32 on channel 0 (the sync-mark fixture of the music layer).
ItwModule markSong(bool withMarks) {
  ItwModule m;
  m.name = "example";
  m.speed = 6;
  m.tempo = 144;
  m.samples.push_back(squareWave(8));
  ItwPattern& p = m.patterns.emplace_back(64);
  p.at(0, 0).note = ItwNote(5, 0);
  // Cells count samples from 1, so this is samples[0]; 0 reads back as no sample.
  p.at(0, 0).sample = 1;
  if (withMarks) {
    // The parameter keeps its default, which reads back as Z00.
    p.at(16, 0).effect = ItwEffect('Z');
    p.at(32, 0).effect = ItwEffect('Z');
    p.at(32, 0).param = 5;
  }
  m.orders = {0};
  return m;
}

struct Loaded {
  std::string log;
  std::unique_ptr<openmpt::module> mod;
};

Loaded load(const std::vector<unsigned char>& bytes) {
  Loaded l;
  std::ostringstream log;
  // libopenmpt writes its loading messages to this stream, so an empty log means that it had
  // nothing to report. Data it cannot load makes the constructor throw, which fails the test.
  l.mod = std::make_unique<openmpt::module>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), log);
  l.log = log.str();
  return l;
}

std::vector<float> render(openmpt::module& mod) {
  // With this setting the read call returns 0 once the song is over, which is what ends the loop
  // below.
  mod.ctl_set_text("play.at_end", "stop");
  // Two floats per frame, so 1024 frames fill the chunk; a shorter last read copies only its own 2
  // * n values.
  std::vector<float> all, chunk(2 * 1024);
  while (std::size_t n = mod.read_interleaved_stereo(44100, 1024, chunk.data()))
    all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
  return all;
}

TEST_F(ItWriterTest, WritesTheReferenceLayout) {
  ItwModule m = markSong(false);
  m.patterns[0].at(16, 0).effect = ItwEffect('Z');
  std::vector<unsigned char> bytes;
  ASSERT_EQ(ITW_Write(m, bytes), 1);
  // One sample, one pattern, the MIDI block: 5290 bytes, blocks without gaps.
  ASSERT_EQ(bytes.size(), 5290u);
  // Reads four bytes, lowest first: EA 13 00 00 gives 0x13EA.
  auto u32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMPM");
  EXPECT_EQ(bytes[0xC0], 0);
  EXPECT_EQ(bytes[0xC1], 255);
  // The two order bytes at 0xC0 are followed by the sample offset and the pattern offset. The
  // sample header takes 80 bytes, so 0x13EA + 0x50 = 0x143A is where the pattern begins.
  EXPECT_EQ(u32(0xC2), 0x13EAu);
  EXPECT_EQ(u32(0xC6), 0x143Au);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x12A])), "9c n v");
  // These 0x1200 bytes are 144 macro strings of 32 bytes, 16 parametered and 128 fixed ones. All
  // zero means all empty, which is what keeps Zxx silent.
  for (std::size_t i = 0x1EA; i < 0x13EA; i++) ASSERT_EQ(bytes[i], 0) << "macro byte " << i;
  // The sample data follows the pattern: an 8-byte header and 72 packed bytes from 0x143A end at
  // 0x148A. The 32 sample bytes then end at 0x14AA, which is the 5290 checked above.
  EXPECT_EQ(u32(0x13EA + 0x48), 0x148Au);
  // 0x81 is the first channel with a new mask, mask 0x03 announces note and sample, 0x3C is note
  // 60 (C-5) and 0x01 the sample. The closing zero ends the row.
  const std::vector<unsigned char> row0 = {0x81, 0x03, 0x3C, 0x01, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 0x1442, bytes.begin() + 0x1447), row0);
  // Mask 0x08 announces an effect and its parameter; 0x1A is 26, for Z. Rows 1 to 15 are empty and
  // take one zero byte each, so row 16 starts at 0x1447 + 15 = 0x1456.
  const std::vector<unsigned char> row16 = {0x81, 0x08, 0x1A, 0x00, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 0x1456, bytes.begin() + 0x145B), row16);
}

TEST_F(ItWriterTest, LoadsWithoutWarningsAndReadsBack) {
  std::vector<unsigned char> bytes;
  ASSERT_EQ(ITW_Write(markSong(true), bytes), 1);
  Loaded l = load(bytes);
  openmpt::module& mod = *l.mod;
  EXPECT_EQ(l.log, "");
  EXPECT_EQ(mod.get_metadata("warnings"), "");
  EXPECT_EQ(mod.get_metadata("type"), "it");
  EXPECT_EQ(mod.get_metadata("title"), "example");
  EXPECT_EQ(mod.get_num_orders(), 1);
  // A tick lasts 2.5 / 144 s, which is 765.6 frames at this rate and is cut to 765; the leading 2
  // is for the stereo channels.
  EXPECT_EQ(mod.get_num_patterns(), 1);
  EXPECT_EQ(mod.get_num_samples(), 1);
  EXPECT_EQ(mod.get_num_channels(), 1);
  EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 144);
  EXPECT_EQ(mod.format_pattern_row_channel(0, 0, 0), "C-5 01 .. ...");
  EXPECT_EQ(mod.format_pattern_row_channel(0, 16, 0), "... .. .. Z00");
  EXPECT_EQ(mod.format_pattern_row_channel(0, 32, 0), "... .. .. Z05");
  // 64 rows of 6 ticks of 765 frames at 44.1 kHz.
  EXPECT_EQ(render(mod).size(), 2u * 64 * 6 * 765);
}

TEST_F(ItWriterTest, ZxxMarksAreSilent) {
  std::vector<unsigned char> with, without;
  ASSERT_EQ(ITW_Write(markSong(true), with), 1);
  ASSERT_EQ(ITW_Write(markSong(false), without), 1);
  Loaded a = load(with), b = load(without);
  std::vector<float> pa = render(*a.mod), pb = render(*b.mod);
  ASSERT_EQ(pa.size(), pb.size());
  EXPECT_EQ(pa, pb);
  double energy = 0;
  // Half of the 64 rows is row 32, where Z05 sits, so the sum covers only sound from the second
  // mark on.
  for (std::size_t i = pa.size() / 2; i < pa.size(); i++) energy += pa[i] * pa[i];
  EXPECT_GT(energy, 1.0);  // the looped sample still sounds after row 32

  // Without the silent block, Z00 is the default filter macro and muffles.
  ItwModule filtered = markSong(true);
  filtered.silentMacros = false;
  std::vector<unsigned char> fb;
  ASSERT_EQ(ITW_Write(filtered, fb), 1);
  Loaded f = load(fb);
  EXPECT_NE(render(*f.mod), pa);
}

// Every field kind, on several channels, with repeats that the packer folds
// into "same as last" bits: libopenmpt must read every cell back as written.
TEST_F(ItWriterTest, PackedCellsReadBack) {
  ItwModule m;
  m.tempo = 140;
  m.speed = 3;
  m.samples.push_back(squareWave(8));
  m.samples.push_back(squareWave(16));
  m.samples[1].loopBegin = 8;
  m.samples[1].pingPong = true;
  for (int pi = 0; pi < 2; pi++) {
    // The reference is taken anew in each pass, since adding the second pattern may move the first
    // in memory.
    ItwPattern& p = m.patterns.emplace_back(pi == 0 ? 64 : 32);
    unsigned seed = 7u + pi;
    for (int r = 0; r < p.rows; r++) {
      for (int c : {0, 1, 5, 63}) {
        // Unsigned arithmetic wraps, so the fixed seeds give the same cells on every run.
        seed = seed * 1103515245u + 12345u;
        unsigned k = (seed >> 16) % 8;  // repeats are likely: few distinct values
        ItwCell& cell = p.at(r, c);
        // k decides the fields: 0 leaves the cell empty, 3 gives note 51, sample 1 and Z03, 4
        // gives D04 alone, 6 gives sample 2, volume column 160 and D06, and 7 a note cut with
        // sample 2 and volume 39.
        if (k & 1) cell.note = static_cast<std::uint8_t>(k == 7 ? kItwNoteCut : 48 + k);
        if (k & 2) cell.sample = static_cast<std::uint8_t>(1 + (k >> 2));
        if (k != 4 && (k & 4)) cell.volume = static_cast<std::uint8_t>(k == 6 ? 160 : 32 + k);
        if (k == 3 || k == 4 || k == 6) {
          cell.effect = k == 3 ? ItwEffect('Z') : ItwEffect('D');
          cell.param = static_cast<std::uint8_t>(k);
        }
      }
    }
  }
  m.orders = {1, kItwSkipOrder, 0};
  std::vector<unsigned char> bytes;
  ASSERT_EQ(ITW_Write(m, bytes), 1);
  Loaded l = load(bytes);
  openmpt::module& mod = *l.mod;
  ASSERT_EQ(mod.get_metadata("warnings"), "");
  // Channel 63 is in use, so 64 channels are reported although only four hold cells.
  EXPECT_EQ(mod.get_num_channels(), 64);
  EXPECT_EQ(mod.get_current_speed(), 3);
  EXPECT_EQ(mod.get_current_tempo(), 140);
  // Position 1 holds the skip marker, which names no pattern, so only positions 0 and 2 are
  // compared.
  EXPECT_EQ(mod.get_order_pattern(0), 1);
  EXPECT_EQ(mod.get_order_pattern(2), 0);
  for (int pi = 0; pi < 2; pi++) {
    const ItwPattern& p = m.patterns[pi];
    ASSERT_EQ(mod.get_pattern_num_rows(pi), p.rows);
    for (int r = 0; r < p.rows; r++) {
      // Goes over all channels, not just the four written, so that a cell unpacked onto a wrong
      // channel is noticed.
      for (int c = 0; c < kItwChannels; c++) {
        const ItwCell& cell = p.at(r, c);
        SCOPED_TRACE("pattern " + std::to_string(pi) + " row " + std::to_string(r) + " channel " + std::to_string(c));
        int note = mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_note);
        // libopenmpt counts notes from 1 and uses 0 for none: 51 reads back as 52, while a note
        // cut lies above 119 and keeps its number.
        int expectNote = cell.note == kItwNoNote ? 0 : cell.note <= 119 ? cell.note + 1 : cell.note;
        ASSERT_EQ(note, expectNote);
        ASSERT_EQ(mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_instrument), cell.sample);
        int volCmd = mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_volumeffect);
        int vol = mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_volume);
        if (cell.volume == kItwNoVolume) {
          ASSERT_EQ(volCmd, 0);
        } else if (cell.volume <= 64) {
          ASSERT_EQ(volCmd, 1);
          ASSERT_EQ(vol, cell.volume);
        } else {
          ASSERT_EQ(volCmd, 2);  // panning
          // Panning is stored as 128 plus the position, so 160 reads back as 32.
          ASSERT_EQ(vol, cell.volume - 128);
        }
        int effect = mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_effect);
        // 31 and 11 are the numbers under which libopenmpt reports Zxx and Dxx.
        ASSERT_EQ(effect, cell.effect == 0 ? 0 : cell.effect == ItwEffect('Z') ? 31 : 11);
        ASSERT_EQ(mod.get_pattern_row_channel_command(pi, r, c, openmpt::module::command_parameter), cell.param);
      }
    }
  }
}

TEST_F(ItWriterTest, RefusesInvalidModules) {
  struct Case {
    const char* what;
    void (*spoil)(ItwModule&);
    const char* message;
  };
  // Several values lie one step past the limit: tempo 30, 128 in an 8-bit sample, loop end 33 of
  // 32 frames, sample 2 of 1, note 120, effect 27 and a name of 26 characters.
  const Case cases[] = {
      {"missing pattern",
       [](ItwModule& m) {
         m.orders = {0, 3};
       },
       "ITW_Write: order 3 names a missing pattern\n"},
      {"only skips", [](ItwModule& m) { m.orders = {kItwSkipOrder}; }, "ITW_Write: the order list plays no pattern\n"},
      {"tempo", [](ItwModule& m) { m.tempo = 30; }, "ITW_Write: tempo below 31\n"},
      {"8-bit range", [](ItwModule& m) { m.samples[0].frames[3] = 128; },
       "ITW_Write: sample 1: 8-bit value out of range\n"},
      {"loop", [](ItwModule& m) { m.samples[0].loopEnd = 33; }, "ITW_Write: sample 1: loop outside the sample\n"},
      {"sample number", [](ItwModule& m) { m.patterns[0].at(3, 2).sample = 2; },
       "ITW_Write: pattern 0 row 3 channel 2: missing sample\n"},
      {"note", [](ItwModule& m) { m.patterns[0].at(1, 0).note = 120; },
       "ITW_Write: pattern 0 row 1 channel 0: bad note\n"},
      {"effect", [](ItwModule& m) { m.patterns[0].at(1, 0).effect = 27; },
       "ITW_Write: pattern 0 row 1 channel 0: effect beyond Z\n"},
      {"name", [](ItwModule& m) { m.name = std::string(26, 'a'); }, "ITW_Write: song name longer than 25 characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages pile up in the buffer, and the comparison below is exact, so each case has to start
    // with an empty one.
    clearMessages();
    ItwModule m = markSong(true);
    c.spoil(m);
    // Filled beforehand to show that a refused write empties the output instead of leaving old
    // bytes in it.
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(ITW_Write(m, bytes), 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(messages(), c.message);
  }
}

TEST_F(ItWriterTest, WritesFiles) {
  std::string path = tempPath("song.it");
  ASSERT_EQ(ITW_WriteFile(markSong(true), path), 1);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(ITW_Write(markSong(true), bytes), 1);
  EXPECT_EQ(vvz::readFileBytes(path), bytes);
  // The folder is never created, so the file cannot be either.
  EXPECT_EQ(ITW_WriteFile(markSong(true), tempPath("missing/song.it")), 0);
  EXPECT_NE(messages().find("ITW_WriteFile: Could not create the file\n"), std::string::npos);
}

}  // namespace
