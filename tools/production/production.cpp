// Members of the production's archive, through the toolkit's writers.

#include "production.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "runtime/production.h"

namespace vvz::production {

std::string Production::object(const std::string& name, const Mesh& mesh) {
  std::string member = "x:\\fast\\objects\\" + name + ".vec";
  members.add(member, mesh.vecFile());
  return member;
}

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

void Production::description(const std::string& text) {
  members.add(kProductionMember, std::vector<uint8_t>(text.begin(), text.end()));
}

const Font& Production::font(bool bold) {
  Font& f = bold ? sansBold : sans;
  std::string error;
  if (!f.isOpen() && !f.open(bold ? kFontSansBold : kFontSans, &error)) throw std::runtime_error(error);
  return f;
}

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
  const char* name;
  void (*build)(Production&);
  std::vector<double> showings;  // in patterns
  const char* effects;
};

const PartEntry kParts[] = {
    {"bilde", buildBilde, {0}, "[]"},      // 0
    {"credits", buildCredits, {1}, "[]"},  // 1
    {"a03", buildA03, {2, 7}, "[]"},       // 2
    {"a04", buildA04, {3, 8}, "[]"},       // 3
    {"a02", buildA02, {4, 8.5}, "[]"},     // 4
    {"a06", buildA06, {5}, "[]"},          // 5
    {"a01", buildA01, {7.5}, "[]"},        // 6
    {"tunnel", buildTunnel, {9}, "[]"},    // 7
    {"nn", buildNn, {14}, "[]"},           // 8
    {"a09", buildA09, {16, 18}, "[]"},     // 9
    {"a08", buildA08, {17, 19}, "[]"},     // 10
    {"oioi", buildOioi, {20}, "[]"},       // 11
};

// The pattern at which the production ends, with its farewell.
constexpr double kEndPattern = 21;
const char kFarewellText[] = "KRW/VOP Vovevazer. Vote for us!\n";

}  // namespace

std::string productionDescription() {
  using Json = nlohmann::ordered_json;
  Json parts = Json::array();
  std::vector<std::pair<double, std::size_t>> showings;
  for (std::size_t i = 0; i < std::size(kParts); i++) {
    const PartEntry& e = kParts[i];
    Json effects = Json::parse(e.effects, nullptr, false);
    if (effects.is_discarded())
      throw std::runtime_error(std::string("the effects of part ") + e.name + " are not JSON");
    parts.push_back(
        Json{{"name", e.name}, {"scene", "x:\\fast\\scenes\\" + std::string(e.name) + ".scn"}, {"effects", effects}});
    for (double pattern : e.showings) {
      if (i == 0 && pattern == 0) continue;  // part 0 plays from the start
      showings.push_back({pattern, i});
    }
  }
  std::stable_sort(showings.begin(), showings.end());
  Json schedule = Json::array();
  for (const auto& [pattern, part] : showings)
    schedule.push_back(Json{{"at", pattern * kPatternSeconds}, {"action", "show"}, {"part", part}});
  schedule.push_back(Json{{"at", kEndPattern * kPatternSeconds}, {"action", "end"}});
  Json d{{"module", kDefaultModule}, {"farewell", kFarewellText}, {"parts", parts}, {"schedule", schedule}};
  std::string error;
  std::optional<ProductionTable> table = PRD_Parse(d.dump(2), "the production's part table", &error);
  if (!table) throw std::runtime_error(error);
  return PRD_Describe(*table);
}

void buildParts(Production& p) {
  std::string description = productionDescription();
  for (const PartEntry& e : kParts) e.build(p);
  p.description(description);
}

}  // namespace vvz::production
