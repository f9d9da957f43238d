// Members of the production's archive, through the toolkit's writers.

#include "production.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "runtime/production.h"

namespace vvz::production {

// Collects the archive's members and turns the part table into the description the player runs.
// The storing methods encode one mesh, picture or scene, add the bytes under a path made from a
// short name, and return that path for others to refer to. buildParts serialises the table through
// productionDescription, lets each entry's builder fill the same Production, and adds the
// description last. writeArchive packs what has been added so far, so it belongs after buildParts.
// A bad table or font throws, while a failed write comes back as false.
std::string Production::object(const std::string& name, const Mesh& mesh) {
  std::string member = "x:\\fast\\objects\\" + name + ".vec";
  members.add(member, mesh.vecFile());
  return member;
}

// Only depth and run-length packing are the caller's choice; row order and dithering are fixed
// here, so every TGA member shares them.
std::string Production::tga(const std::string& name, const Picture& p, int depth, bool runLength) {
  std::string member = "x:\\fast\\maps\\" + name + ".tga";
  TgaOptions o;
  o.depth = depth;
  o.runLength = runLength;
  o.topDown = true;
  o.dither = false;  // an ordered pattern shows on a picture drawn larger than its texels
  members.add(member, encodeTga(p, o));
  return member;
}

std::string Production::jpeg(const std::string& name, const Picture& p, int quality) {
  std::string member = "x:\\fast\\maps\\" + name + ".jpg";
  members.add(member, encodeJpeg(p, quality));
  return member;
}

std::string Production::scene(const std::string& name, const Scene& s) {
  std::string member = "x:\\fast\\scenes\\" + name + ".scn";
  members.add(member, s.scnFile());
  return member;
}

// The text goes in byte for byte with no terminating zero. The member name is fixed, so there is
// nothing to return.
void Production::description(const std::string& text) {
  members.add(kProductionMember, std::vector<uint8_t>(text.begin(), text.end()));
}

// The regular and the bold face open independently, each on the first call that asks for it. The
// reference points into this Production, so it must not be kept longer than the object.
const Font& Production::font(bool bold) {
  Font& f = bold ? sansBold : sans;
  std::string error;
  // isOpen is tested first, so a face already open is not opened again. The error text becomes the
  // exception's message.
  if (!f.isOpen() && !f.open(bold ? kFontSansBold : kFontSans, &error)) throw std::runtime_error(error);
  return f;
}

// Success is judged only by the returned pointer being non-null. The error pointer is passed on as
// it came, null by default.
bool Production::writeArchive(const std::string& archivePath, std::string* error) const {
  PAK_Data* pak = members.write(archivePath, "Vovevazer data", error);
  return pak != nullptr;
}

namespace {

// One pattern of the music: the parts change on whole and half patterns.
constexpr double kPatternSeconds = 436992.0 / 65536.0;

// The production, one part to an entry, in the order the player numbers
// them: the part's name (its scene is x:\fast\scenes\NAME.scn, which its
// builder makes), the patterns of the music at which the schedule shows it
// (part 0 plays from the start; a part shown again starts its animation
// anew), and its frame effects as a production description writes them
// (docs/production-format.md), for example
//   R"([{"effect": "glow", "start": 2, "length": 1.5, "mark": {"channel": 1, "value": 2}}])"
struct PartEntry {
  // Serves as the part's name in the description, as the stem of its scene path and in the error
  // message. The builder must store its scene under the same name, or the description points at a
  // member that is not there.
  const char* name;
  void (*build)(Production&);
  // Fractions are allowed: 8.5 means 8.5 * 6.66796875 s, about 56.68 s. The order inside the list
  // does not matter, since all showings are sorted together later.
  std::vector<double> showings;  // in patterns
  // Times in here are tuned to how long the part stays on screen, so moving a showing may mean
  // retiming them. The tunnel holds from pattern 9 to 14, about 33.34 s, and its last fade begins
  // at 32.72 and lasts 0.6, ending at 33.32.
  const char* effects;
};

// The effects that answer the music restart on the song's accent marks,
// channel 17: 1 the backbeat's snare, 2 a tom, 3 a stab, 4 a new chord
// without a kick, 5 a bar's first kick (music/song.h).
const PartEntry kParts[] = {
    {"bilde", buildBilde, {0},
     R"([{"effect": "fade", "startLevel": 1, "endLevel": 0, "duration": 1.2, "length": 1.3},
          {"effect": "stars", "count": 400, "seed": 11, "boxMin": [-34, -26, 44], "boxMax": [34, 26, 60]},
          {"effect": "stars", "count": 160, "seed": 12, "boxMin": [-30, -22, 40], "boxMax": [30, 22, 58],
           "velocity": [0, 0, -0.2], "length": 0.45, "mark": {"channel": 17, "value": 4}}])"},
    {"credits", buildCredits, {1},
     R"([{"effect": "overlay", "picture": "x:\\fast\\maps\\creditline.tga", "x": 8, "y": 8, "start": 1.4, "length": 5},
          {"effect": "fade", "red": 0.4, "green": 0.95, "blue": 0.9, "startLevel": 0.22, "endLevel": 0, "duration": 0.3,
           "length": 0.3, "mark": {"channel": 17, "value": 4}}])"},
    {"a03", buildA03, {2, 7},
     R"([{"effect": "fade", "red": 1, "green": 0.6, "blue": 0.2, "startLevel": 0.22, "endLevel": 0, "duration": 0.25,
           "length": 0.25, "mark": {"channel": 17, "value": 5}},
          {"effect": "fade", "red": 1, "green": 0.9, "blue": 0.7, "startLevel": 0.18, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}},
          {"effect": "inverseFade", "red": 0.5, "green": 0.7, "blue": 1, "startLevel": 0.5, "endLevel": 0, "duration": 0.15,
           "length": 0.15, "mark": {"channel": 17, "value": 3}}])"},
    {"a04", buildA04, {3, 8},
     R"([{"effect": "fade", "red": 1, "green": 0.95, "blue": 0.85, "startLevel": 0.2, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}},
          {"effect": "fade", "red": 0.9, "green": 0.25, "blue": 0.65, "startLevel": 0.2, "endLevel": 0, "duration": 0.3,
           "length": 0.3, "mark": {"channel": 17, "value": 5}}])"},
    {"a02", buildA02, {4, 8.5},
     R"([{"effect": "fade", "red": 1, "green": 0.35, "blue": 0.6, "startLevel": 0.22, "endLevel": 0, "duration": 0.25,
           "length": 0.25, "mark": {"channel": 17, "value": 1}},
          {"effect": "inverseFade", "red": 0.6, "green": 0.8, "blue": 1, "startLevel": 0.45, "endLevel": 0, "duration": 0.12,
           "length": 0.12, "mark": {"channel": 17, "value": 2}},
          {"effect": "fade", "red": 0.3, "green": 0.4, "blue": 1, "startLevel": 0.2, "endLevel": 0, "duration": 0.3,
           "length": 0.3, "mark": {"channel": 17, "value": 5}}])"},
    {"a06", buildA06, {5},
     R"([{"effect": "fog", "red": 0.86, "green": 0.52, "blue": 0.42, "shift": 13, "length": 3.34},
          {"effect": "fog", "red": 0.9, "green": 0.6, "blue": 0.45, "shift": 12, "start": 3.34, "length": 3.33},
          {"effect": "fade", "red": 1, "green": 0.75, "blue": 0.45, "startLevel": 0.18, "endLevel": 0, "duration": 0.25,
           "length": 0.25, "mark": {"channel": 17, "value": 1}}])"},
    {"a01", buildA01, {7.5},
     R"([{"effect": "fade", "red": 0.3, "green": 0.9, "blue": 1, "startLevel": 0.25, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 3}}])"},
    {"tunnel", buildTunnel, {9},
     R"([{"effect": "blur", "start": 26.68},
          {"effect": "fade", "red": 1, "green": 0.95, "blue": 0.8, "startLevel": 0.2, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}},
          {"effect": "inverseFade", "red": 0.8, "green": 0.6, "blue": 1, "startLevel": 0.35, "endLevel": 0, "duration": 0.12,
           "length": 0.12, "mark": {"channel": 17, "value": 2}},
          {"effect": "fade", "startLevel": 0, "endLevel": 1, "duration": 0.6, "start": 32.72}])"},
    {"nn", buildNn, {14},
     R"([{"effect": "fade", "startLevel": 1, "endLevel": 0, "duration": 1.6, "length": 1.7},
          {"effect": "fade", "red": 0.75, "green": 0.65, "blue": 0.9, "startLevel": 0.16, "endLevel": 0, "duration": 0.5,
           "length": 0.5, "mark": {"channel": 17, "value": 4}}])"},
    {"a09", buildA09, {16, 18},
     R"([{"effect": "stars", "count": 600, "seed": 21, "boxMin": [-40, -30, 4], "boxMax": [40, 30, 70],
           "velocity": [0, 0, -0.05]},
          {"effect": "glow", "length": 0.35, "mark": {"channel": 17, "value": 5}},
          {"effect": "inverseFade", "startLevel": 1, "endLevel": 0, "duration": 0.45, "length": 0.45},
          {"effect": "fade", "red": 0.5, "green": 0.9, "blue": 1, "startLevel": 0.15, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}}])"},
    {"a08", buildA08, {17, 19},
     R"([{"effect": "fade", "red": 0.35, "green": 0.5, "blue": 1, "startLevel": 0.22, "endLevel": 0, "duration": 0.25,
           "length": 0.25, "mark": {"channel": 17, "value": 3}},
          {"effect": "fade", "red": 1, "green": 0.4, "blue": 0.3, "startLevel": 0.16, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}}])"},
    {"oioi", buildOioi, {20},
     R"([{"effect": "fade", "red": 1, "green": 0.8, "blue": 0.4, "startLevel": 0.2, "endLevel": 0, "duration": 0.2,
           "length": 0.2, "mark": {"channel": 17, "value": 1}},
          {"effect": "fade", "red": 1, "green": 1, "blue": 1, "startLevel": 0, "endLevel": 1, "duration": 0.9, "start": 5.75}])"},
};

// The pattern at which the production ends, with its farewell.
constexpr double kEndPattern = 21;
const char kFarewellText[] = "KRW/VOP Vovevazer. Vote for us!\n";

}  // namespace

// Makes the JSON from kParts, reads it back with PRD_Parse and returns what PRD_Describe writes
// from the parsed table. A table the parser refuses therefore throws here instead of reaching the
// archive.
std::string productionDescription() {
  using Json = nlohmann::ordered_json;
  Json parts = Json::array();
  // The pattern comes first in the pair so that sorting compares times before part numbers.
  std::vector<std::pair<double, std::size_t>> showings;
  for (std::size_t i = 0; i < std::size(kParts); i++) {
    const PartEntry& e = kParts[i];
    // With exceptions turned off, a syntax error yields a discarded value, which lets the message
    // below name the part at fault.
    Json effects = Json::parse(e.effects, nullptr, false);
    if (effects.is_discarded())
      throw std::runtime_error(std::string("the effects of part ") + e.name + " are not JSON");
    parts.push_back(
        Json{{"name", e.name}, {"scene", "x:\\fast\\scenes\\" + std::string(e.name) + ".scn"}, {"effects", effects}});
    for (double pattern : e.showings) {
      // Only the start of part 0 is dropped; a later showing of it would still be scheduled.
      if (i == 0 && pattern == 0) continue;  // part 0 plays from the start
      showings.push_back({pattern, i});
    }
  }
  // The table is ordered by part number, not by time: a03 returns at 7 and a01 first shows at 7.5,
  // although a04, a02 and a06 stand between them. Sorting puts the showings in playing order.
  std::stable_sort(showings.begin(), showings.end());
  Json schedule = Json::array();
  for (const auto& [pattern, part] : showings)
    schedule.push_back(Json{{"at", pattern * kPatternSeconds}, {"action", "show"}, {"part", part}});
  // Appended after sorting, so it stays last only while kEndPattern is later than every showing.
  // Pattern 21 falls at about 140.03 s.
  schedule.push_back(Json{{"at", kEndPattern * kPatternSeconds}, {"action", "end"}});
  Json d{{"module", kDefaultModule}, {"farewell", kFarewellText}, {"parts", parts}, {"schedule", schedule}};
  std::string error;
  std::optional<ProductionTable> table = PRD_Parse(d.dump(2), "the production's part table", &error);
  if (!table) throw std::runtime_error(error);
  return PRD_Describe(*table);
}

// The description is made before any builder runs, so a faulty table throws before the slower work
// starts. Entries are built in table order into the one Production.
void buildParts(Production& p) {
  std::string description = productionDescription();
  for (const PartEntry& e : kParts) e.build(p);
  p.description(description);
}

}  // namespace vvz::production
