// vvz timeline: a picture of a production over time, for the demo maker who
// sets its sync: the music's loudness from an offline render, the parts as
// labelled bars, every frame effect as a span on its part's showings, the
// flash's restarts, every mark of the music as a tick in a row of its own
// (channel and value), and a line at every switch.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "label_font.h"
#include "platform/music.h"
#include "png_out.h"
#include "production.h"
#include "vvz.h"

namespace {

// Lays a production's schedule and its music out along one time axis. draw opens the archive,
// reads the production table, loads the module and resolves the table's times, which must happen
// before any of them is used; then it paints rows that share the mapping xOf from time to column.
// Times are counts of 1/65536 second. showingsOf and spansOf reduce the table to intervals,
// loudness renders the music to one level per column, and Picture holds the pixels until they are
// written. Without a module the picture is still drawn, with no loudness and no marks.
struct TimelineOptions {
  std::string archive;
  std::string music;
  std::string out;
  int width = 1600;
};

// One showing of a part: from its switch to the next one.
struct Showing {
  // Index into the production's parts; a part may have several showings.
  int part;
  // Half-open: a moment equal to "to" belongs to the next showing.
  int32_t from, to;
};

constexpr uint32_t kBackground = 0x101418, kAxis = 0x808890, kText = 0xE0E4E8, kSwitch = 0x343C44;
constexpr uint32_t kLoudness = 0x4C7CA8, kMark = 0xF0C040, kFlash = 0xFFFFFF;
constexpr uint32_t kPartColours[] = {0x3E6E9E, 0x9E5E3E, 0x4E8E5E, 0x8E4E8E, 0x8E8E3E, 0x3E8E8E,
                                     0xA04A5A, 0x5A5AA0, 0x6A8A3A, 0x9A6A2A, 0x2A7A9A, 0x7A5A9A};
// Indexed directly by the effect's kind, without wrapping round as the part colours do, so the
// order must follow that enum and a new kind needs a colour here.
constexpr uint32_t kEffectColours[] = {0x606060, 0xB0B0B0, 0x5090D0, 0xE0E070, 0x70A0A0, 0xD070D0, 0xF0F0F0};

class Picture {
 public:
  Picture(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * std::size_t(h), kBackground) {}
  // The right and bottom edges are not painted. Clipping lets callers pass boxes that run past the
  // picture, and an empty or reversed box paints nothing.
  void fill(int x0, int y0, int x1, int y1, uint32_t c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_), y1 = std::min(y1, h_);
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) px_[std::size_t(y) * std::size_t(w_) + std::size_t(x)] = c;
  }
  // Text inside a width: as many characters as fit.
  void text(int x, int y, const std::string& t, uint32_t c, int scale, int room = 1 << 20) {
    // A negative room ends with an empty string, so bars too narrow for a letter simply stay
    // blank.
    std::string fit = t;
    while (!fit.empty() && labelWidth(fit, scale) > room) fit.pop_back();
    drawLabel(px_.data(), w_, h_, x, y, fit, c, scale);
  }
  void write(const std::string& path) {
    std::string error;
    if (!vvzWritePng(path, px_.data(), w_, h_, &error)) vvzFail(error);
  }

 private:
  int w_, h_;
  std::vector<uint32_t> px_;
};

// Each row with an action closes the open showing and starts the next at the same moment. Part 0
// counts as shown from time 0. Show part 2 at 10 seconds and End at 25 give part 0 from 0 to 10
// and part 2 from 10 to 25.
std::vector<Showing> showingsOf(const ProductionTable& p) {
  std::vector<Showing> out;
  Showing now{0, 0, 0};
  for (const ScheduleRow& r : p.schedule) {
    if (r.action == RowAction::None) continue;
    now.to = r.at.time;
    // Rows at the same moment would leave a showing of no length, which is dropped.
    if (now.to > now.from) out.push_back(now);
    if (r.action == RowAction::End) return out;
    // Other actions keep the part but still open a new showing, from which its effects' relative
    // starts count afresh.
    if (r.action == RowAction::Show) now.part = r.part;
    now.from = r.at.time;
  }
  return out;
}

// The spans an effect runs in one showing: from each of its starts to its
// end, the next start or the end of the showing.
std::vector<std::pair<int32_t, int32_t>> spansOf(const PartEffect& e, const Showing& s,
                                                 const std::vector<MusicMark>& marks) {
  std::vector<int32_t> begins;
  // An effect tied to a mark has a start of its own only if one was given. A musical start is
  // already a time on the whole axis; any other counts from the showing, so 2 seconds in a showing
  // from 10 begins at 12.
  if (e.startGiven || e.mark.channel < 0) begins.push_back(e.start.music() ? e.start.time : s.from + e.start.time);
  if (e.mark.channel >= 0) {
    for (const MusicMark& m : marks) {
      // A mark exactly on a switch counts for the showing that begins there.
      if (m.channel == e.mark.channel && m.value == e.mark.value && m.time >= s.from && m.time < s.to)
        begins.push_back(m.time);
    }
  }
  // The loop relies on this order, both to cut a span at the next start and to stop at the first
  // start past the showing.
  std::sort(begins.begin(), begins.end());
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (std::size_t i = 0; i < begins.size(); i++) {
    int32_t b = begins[i];
    if (b >= s.to) break;
    // A musical length is the moment of the end itself, a negative one means until the showing
    // ends, and any other is added to the start, in 64 bits so that the sum cannot overflow. A
    // start at 12 seconds with length 5 ends at 17, or at 15 if the effect starts again there.
    int64_t end = e.length.music() ? e.length.time : e.length.time < 0 ? s.to : int64_t(b) + e.length.time;
    if (i + 1 < begins.size()) end = std::min<int64_t>(end, begins[i + 1]);
    end = std::min<int64_t>(end, s.to);
    // Of two starts at the same moment the first comes out empty and is dropped, leaving one span.
    if (end > b) spans.push_back({b, int32_t(end)});
  }
  return spans;
}

// The music's loudness: the root mean square of each column's stretch of an
// offline render, 0 to 1.
std::vector<double> loudness(itmodule& module, int32_t length, int columns) {
  std::vector<double> out(std::size_t(columns), 0.0);
  imsinitstruct init;
  imsFillDefaults(init);
  // On failure the levels stay zero, which draw shows as a flat line.
  if (!imsInitOffline(init)) return out;
  itplayerclass player;
  if (!player.play(module, 64)) {
    imsClose();
    return out;
  }
  // Converts the clock to sample frames at 44100 per second; the product needs 64 bits.
  const int64_t frames = int64_t(length) * 44100 / 65536;
  // Two floats per frame, left and right interleaved.
  std::vector<float> pcm(2 * 4096);
  int64_t done = 0;
  std::vector<double> sum(std::size_t(columns), 0.0);
  std::vector<int64_t> count(std::size_t(columns), 0);
  while (done < frames) {
    std::size_t n = std::size_t(std::min<int64_t>(4096, frames - done));
    // If the player stops early, the columns not reached have a count of 0 and get level 0.
    if (player.render(pcm.data(), n) == 0) break;
    for (std::size_t i = 0; i < n; i++) {
      // Spreads the frames evenly over the columns: of 80000 frames over 800 columns, frame 150
      // lands in column 1.
      std::size_t c = std::size_t(std::min<int64_t>(columns - 1, (done + int64_t(i)) * columns / frames));
      double l = pcm[2 * i], r = pcm[2 * i + 1];
      sum[c] += (l * l + r * r) / 2;
      count[c]++;
    }
    done += int64_t(n);
  }
  player.stop();
  imsClose();
  // The tiny floor avoids a division by zero for silent music. Levels are relative to the loudest
  // column: 0.1 and 0.4 become 0.25 and 1.
  double top = 1e-9;
  for (std::size_t c = 0; c < out.size(); c++) {
    out[c] = count[c] > 0 ? std::sqrt(sum[c] / double(count[c])) : 0;
    top = std::max(top, out[c]);
  }
  for (double& v : out) v /= top;
  return out;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char above 127 can
  // become.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void draw(const TimelineOptions& o) {
  if (PAK_Open(o.archive.c_str()) == nullptr) vvzFailWithMessages("vvz timeline: cannot open " + o.archive + "\n");
  bool fromArchive = false;
  ProductionTable p = vvzOpenProduction(&fromArchive);
  std::string musicPath = vvzProductionMusic(p, o.archive, o.music);
  sbinfile file;
  itmodule module;
  bool haveMusic = file.open(musicPath.c_str(), sbinfile::openro) && module.load(file) == 0;
  // A module that cannot be read is an error only when --music named it; otherwise the title says
  // it was not found.
  if (!haveMusic && !o.music.empty()) vvzFail("cannot read the module " + musicPath);
  std::string error;
  auto at = [&](int32_t order, int32_t row) { return haveMusic ? module.positionTime(order, row) : -1; };
  if (!PRD_ResolveTimes(p, at, &error)) vvzFail(musicPath + ": " + error);
  std::vector<MusicMark> marks = haveMusic ? module.marks() : std::vector<MusicMark>{};
  // At least one second, which keeps the division in xOf away from zero.
  const int32_t end = std::max(PRD_EndTime(p), 65536);
  // Done before the rows are made, so a kind of mark that comes only after the end gets no empty
  // row.
  marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const MusicMark& m) { return m.time > end; }),
              marks.end());

  // Rows from the top: title, axis, loudness, parts, effect lanes, flash,
  // one row per kind of mark.
  std::vector<Showing> showings = showingsOf(p);
  // Lane k holds effect k of whichever part is showing, so the part with the most effects sets the
  // number of lanes.
  std::size_t lanes = 0;
  for (const ProductionPart& part : p.parts) lanes = std::max(lanes, part.effects.size());
  // The map's order, by channel and then by value, is the order of the rows in the picture.
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> markRows;
  for (const MusicMark& m : marks) markRows[{m.channel, m.value}].push_back(m.time);
  const int left = 150, right = 16, width = std::max(o.width, left + right + 200);
  const int axisY = 34, loudY = 56, loudH = 90, partY = loudY + loudH + 12, partH = 34, laneH = 16;
  const int effectY = partY + partH + 6, flashY = effectY + int(lanes) * laneH + 6, markY = flashY + laneH + 6;
  const int height = markY + int(markRows.size()) * 14 + 24;
  const int plot = width - left - right;
  // The product needs 64 bits: 60 seconds is 3932160, and times the 1434 columns of the default
  // width it exceeds 32 bits. Of those 60 seconds, 30 falls at 150 + 717 = 867.
  auto xOf = [&](int32_t t) { return left + int(int64_t(t) * plot / end); };

  Picture pic(width, height);
  pic.text(8, 8,
           upper(o.archive + "  " + std::to_string(p.parts.size()) + " PARTS  " + std::to_string(end / 65536) +
                 " S  MUSIC " + p.module + (haveMusic ? "" : " (NOT FOUND)")),
           kText, 3);
  // The switches behind everything else.
  for (const ScheduleRow& r : p.schedule) {
    if (r.action != RowAction::None && r.at.time <= end)
      pic.fill(xOf(r.at.time), axisY, xOf(r.at.time) + 1, height - 16, kSwitch);
  }
  pic.fill(left, axisY, left + plot, axisY + 1, kAxis);
  for (int32_t s = 0; s * 65536 <= end; s += 10) {
    int x = xOf(s * 65536);
    pic.fill(x, axisY, x + 1, axisY + 6, kAxis);
    pic.text(x + 2, axisY + 6, std::to_string(s) + "S", kAxis, 2);
  }
  pic.text(8, loudY + loudH / 2 - 5, "LOUDNESS", kText, 2);
  if (haveMusic) {
    std::vector<double> level = loudness(module, end, plot);
    for (int c = 0; c < plot; c++) {
      // Half the row's height, as the bar grows both up and down from the middle; level 0 still
      // leaves a line one pixel high.
      int h = int(level[std::size_t(c)] * (loudH / 2));
      pic.fill(left + c, loudY + loudH / 2 - h, left + c + 1, loudY + loudH / 2 + h + 1, kLoudness);
    }
  }
  pic.text(8, partY + partH / 2 - 5, "PARTS", kText, 2);
  for (const Showing& s : showings) {
    int x0 = xOf(s.from), x1 = std::max(xOf(s.to), x0 + 1);
    // Starting one column late keeps the switch line visible between neighbouring bars. Colours
    // repeat after the last one in the table.
    pic.fill(x0 + 1, partY, x1, partY + partH, kPartColours[std::size_t(s.part) % std::size(kPartColours)]);
    pic.text(x0 + 4, partY + 4, std::to_string(s.part), kText, 2, x1 - x0 - 6);
    pic.text(x0 + 4, partY + 18, upper(p.parts[std::size_t(s.part)].name), kText, 2, x1 - x0 - 6);
  }
  for (std::size_t k = 0; k < lanes; k++) {
    int y = effectY + int(k) * laneH;
    pic.text(8, y + 3, "EFFECT " + std::to_string(k), kText, 2);
    for (const Showing& s : showings) {
      const std::vector<PartEffect>& effects = p.parts[std::size_t(s.part)].effects;
      if (k >= effects.size()) continue;
      const PartEffect& e = effects[k];
      uint32_t colour = kEffectColours[int(e.kind)];
      for (auto [from, to] : spansOf(e, s, marks)) {
        // At least two pixels wide, so that a very short effect can still be seen.
        int x0 = xOf(from), x1 = std::max(xOf(to), x0 + 2);
        pic.fill(x0, y + 1, x1, y + laneH - 1, colour);
        pic.text(x0 + 2, y + 3, upper(PRD_EffectName(e.kind)), 0x000000, 2, x1 - x0 - 3);
      }
    }
  }
  pic.text(8, flashY + 3, "FLASH", kText, 2);
  std::vector<int32_t> flashes;
  if (p.flash.start.time <= end) flashes.push_back(p.flash.start.time);
  for (const MusicMark& m : marks) {
    if (m.channel == p.flash.mark.channel && m.value == p.flash.mark.value) flashes.push_back(m.time);
  }
  for (int32_t t : flashes) {
    int x0 = xOf(t), x1 = std::max(xOf(t + p.flash.duration), x0 + 2);
    // The upright tick is the restart itself; the thin line after it shows how long the flash
    // lasts.
    pic.fill(x0, flashY + 2, x0 + 1, flashY + laneH - 2, kFlash);
    pic.fill(x0, flashY + laneH / 2 - 1, x1, flashY + laneH / 2 + 1, kFlash);
  }
  int row = 0;
  for (const auto& [key, times] : markRows) {
    int y = markY + row * 14;
    char name[32];
    // The value is in hexadecimal with at least two digits: channel 3 with value 26 reads "CH 3
    // Z1A".
    std::snprintf(name, sizeof name, "CH %d Z%02X", key.first, unsigned(key.second));
    pic.text(8, y + 2, name, kMark, 2);
    for (int32_t t : times) pic.fill(xOf(t), y + 1, xOf(t) + 2, y + 12, kMark);
    row++;
  }
  if (markRows.empty()) pic.text(left, markY + 2, haveMusic ? "NO MARKS" : "NO MUSIC: NO MARKS", kAxis, 2);
  pic.write(o.out);
}

VvzCommand timelineCommand(
    "timeline", "Draw a production over time: parts, effects, marks, loudness", [](CLI::App& app) {
      // Shared with the callback, which runs after this lambda has returned and keeps the options
      // alive through its own copy of the pointer.
      auto o = std::make_shared<TimelineOptions>();
      app.add_option("ARCHIVE", o->archive, "the archive (orb.kul)")->required();
      app.add_option("--music", o->music, "the module file (default: the production's, beside the archive)");
      app.add_option("-o,--output", o->out, "PNG file to write")->required();
      app.add_option("--width", o->width, "picture width in pixels (default 1600)")->check(CLI::Range(400, 8000));
      app.callback([o] { draw(*o); });
    });

}  // namespace
