// vvz production: the production an archive holds, as the player will run
// it: its parts with their effects, each switch's time in seconds and as the
// music's order:row, the flash and the farewell. And what vvz make and vvz
// timeline share about productions.

#include "production.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "platform/music.h"
#include "vvz.h"

namespace {

using Json = nlohmann::ordered_json;

struct ProductionOptions {
  std::string archive;
  // Empty when --music is not given. The path then comes from the archive's folder, and show
  // tolerates a file that cannot be opened there.
  std::string music;
  bool json = false;
};

// Times are in 1/65536 s, so 98304 gives "1.500".
std::string seconds(int32_t units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(units) / 65536.0);
  return text;
}

// The module, loaded for its positions; null when its file is missing.
struct Module {
  sbinfile file;
  itmodule module;
  bool loaded = false;
};

std::unique_ptr<Module> loadModule(const std::string& path) {
  auto m = std::make_unique<Module>();
  if (!m->file.open(path.c_str(), sbinfile::openro)) return nullptr;
  // Only a file that cannot be opened yields null. One that opens but does not load as a module
  // ends the command here.
  if (m->module.load(m->file) != 0) vvzFail(path + ": not a module the player can play");
  m->loaded = true;
  return m;
}

// Gives "-" both without a module and when the module has no position for that time; otherwise
// order 2, row 16 reads "2:16".
std::string position(Module* m, int32_t time) {
  int32_t order = 0, row = 0;
  if (m == nullptr || !m->module.positionAt(time, &order, &row)) return "-";
  return std::to_string(order) + ":" + std::to_string(row);
}

// The switch has no default, which lets a compiler warn when a RowAction is added without a name;
// the last return answers for values outside the enumeration.
const char* actionName(RowAction a) {
  switch (a) {
    case RowAction::Show: return "show";
    case RowAction::Restart: return "restart";
    case RowAction::End: return "end";
    case RowAction::None: return "none";
  }
  return "none";
}

// Each effect's fields as the description writes them.
Json effectsOf(const ProductionTable& p) { return Json::parse(PRD_Describe(p))["parts"]; }

// The effect's name goes first wherever it stands in the object, and the other fields follow in
// their own order, which ordered_json keeps. Values are dumped as JSON, so strings stay quoted: an
// effect "x" with a field "from" of 0.5 gives "x  from 0.5".
std::string effectLine(const Json& e) {
  std::string line = e["effect"].get<std::string>();
  for (auto it = e.begin(); it != e.end(); ++it) {
    if (it.key() == "effect") continue;
    line += "  " + it.key() + " " + it.value().dump();
  }
  return line;
}

void show(const ProductionOptions& o) {
  // The archive must be open before vvzOpenProduction, which looks through the open archives and
  // falls back to the built-in production when none has the member.
  if (PAK_Open(o.archive.c_str()) == nullptr) vvzFailWithMessages("vvz production: cannot open " + o.archive + "\n");
  bool fromArchive = false;
  ProductionTable p = vvzOpenProduction(&fromArchive);
  std::string musicPath = vvzProductionMusic(p, o.archive, o.music);
  std::unique_ptr<Module> m = loadModule(musicPath);
  // A missing module is an error only when the user named it. With the default path the listing
  // goes on and shows "-" for the positions.
  if (m == nullptr && !o.music.empty()) vvzFail("cannot read " + musicPath);
  std::string error;
  // Without a module every position answers -1. If resolving then fails, the message below points
  // to --music, since the missing module may be the cause.
  auto at = [&](int32_t order, int32_t row) { return m != nullptr ? m->module.positionTime(order, row) : -1; };
  // Resolving comes before any output because both the JSON and the text listing read the times of
  // the schedule and the flash from p.
  if (!PRD_ResolveTimes(p, at, &error)) {
    if (m == nullptr) vvzFail(error + " (the music positions need " + musicPath + ": --music FILE)");
    vvzFail(musicPath + ": " + error);
  }
  // Runs parallel to p.parts: the same index i is used on both below.
  Json parts = effectsOf(p);
  if (o.json) {
    Json j;
    j["archive"] = o.archive;
    j["source"] = fromArchive ? kProductionMember : "built-in";
    j["module"] = p.module;
    j["end"] = double(PRD_EndTime(p)) / 65536.0;
    Json list = Json::array();
    for (std::size_t i = 0; i < p.parts.size(); i++)
      list.push_back(
          Json{{"part", i}, {"name", p.parts[i].name}, {"scene", p.parts[i].scene}, {"effects", parts[i]["effects"]}});
    j["parts"] = list;
    Json rows = Json::array();
    for (std::size_t i = 0; i < p.schedule.size(); i++) {
      const ScheduleRow& r = p.schedule[i];
      Json row{{"row", i},
               {"time", double(r.at.time) / 65536.0},
               {"position", position(m.get(), r.at.time)},
               {"action", actionName(r.action)}};
      // The comma joins both assignments under the one condition, so rows with another action
      // carry neither "part" nor "restart".
      if (r.action == RowAction::Show) row["part"] = r.part, row["restart"] = r.restart;
      rows.push_back(row);
    }
    j["schedule"] = rows;
    j["flash"] = Json::parse(PRD_Describe(p))["flash"];
    j["farewell"] = p.farewell;
    std::printf("%s\n", j.dump(2).c_str());
    return;
  }
  std::printf("%s: %s, %zu parts, music %s%s, ends at %s s\n", o.archive.c_str(),
              fromArchive ? kProductionMember : "the built-in production", p.parts.size(), p.module.c_str(),
              m == nullptr ? " (not found: no order:row)" : "", seconds(PRD_EndTime(p)).c_str());
  std::printf("\nparts:\n");
  for (std::size_t i = 0; i < p.parts.size(); i++) {
    std::printf("  %-3zu %-12s %s\n", i, p.parts[i].name.c_str(), p.parts[i].scene.c_str());
    for (const Json& e : parts[i]["effects"]) std::printf("        %s\n", effectLine(e).c_str());
  }
  std::printf("\nschedule:\n  %-4s %10s %9s  %s\n", "row", "seconds", "order:row", "action");
  // The schedule holds only the later switches, so the opening state, part 0 at time 0, is printed
  // as a line of its own with "-" for its row number. It needs at least one part in the
  // production.
  std::printf("  %-4s %10s %9s  show 0 (%s)\n", "-", "0.000", position(m.get(), 0).c_str(), p.parts[0].name.c_str());
  for (std::size_t i = 0; i < p.schedule.size(); i++) {
    const ScheduleRow& r = p.schedule[i];
    std::string action = actionName(r.action);
    if (r.action == RowAction::Show) {
      // The row's part is an index into p.parts and must lie within it.
      action += " " + std::to_string(r.part) + " (" + p.parts[std::size_t(r.part)].name + ")";
      if (!r.restart) action += ", running on";
    }
    std::printf("  %-4zu %10s %9s  %s\n", i, seconds(r.at.time).c_str(), position(m.get(), r.at.time).c_str(),
                action.c_str());
  }
  const FlashSettings& f = p.flash;
  std::printf("\nflash: from %s s for %s s, level %g to %g, colour %d %d %d", seconds(f.start.time).c_str(),
              seconds(f.duration).c_str(), double(f.startLevel), double(f.endLevel), f.red, f.green, f.blue);
  // A negative channel means that no mark restarts the flash.
  if (f.mark.channel >= 0) std::printf(", restarted by mark %d on channel %d", f.mark.value, f.mark.channel);
  // Dumped as JSON so that quotes and line breaks in the text show escaped.
  std::printf("\nfarewell: %s\n", Json(p.farewell).dump().c_str());
}

VvzCommand productionCommand("production", "Show the production an archive plays", [](CLI::App& app) {
  // The set-up function returns before the arguments are parsed, so the options are shared with
  // the callback, whose copy of the pointer keeps them alive.
  auto o = std::make_shared<ProductionOptions>();
  app.add_option("ARCHIVE", o->archive, "the archive (orb.kul)")->required();
  app.add_option("--music", o->music, "the module file (default: the production's, beside the archive)");
  app.add_flag("--json", o->json, "print one JSON object");
  app.footer("The description's fields are in docs/production-format.md.");
  app.callback([o] { show(*o); });
});

}  // namespace

std::optional<ProductionTable> vvzReadProductionFile(const std::string& file) {
  // Only a regular file is read here (a pipe would never end); for anything
  // else the scene reader says what is wrong.
  std::error_code status;
  if (!std::filesystem::is_regular_file(file, status)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off turns malformed JSON into a discarded value, which is handled
  // below like any other file that is not a production.
  Json j = Json::parse(text.str(), nullptr, false);
  // Past this test the file counts as a production description, so an error from PRD_Parse ends
  // the command, whereas nullopt leaves the caller free to read the file as something else.
  if (j.is_discarded() || !j.is_object() || !j.contains("parts")) return std::nullopt;
  std::string error;
  std::optional<ProductionTable> p = PRD_Parse(text.str(), file, &error);
  if (!p) vvzFail(error);
  return p;
}

// Names come in part order, each part's scene before its overlay pictures. Duplicates are kept:
// two parts using one scene list it twice.
std::vector<std::string> vvzProductionNeeds(const ProductionTable& p) {
  std::vector<std::string> names;
  for (const ProductionPart& part : p.parts) {
    names.push_back(part.scene);
    for (const PartEffect& e : part.effects) {
      if (e.kind == EffectKind::Overlay) names.push_back(e.picture);
    }
  }
  return names;
}

ProductionTable vvzOpenProduction(bool* fromArchive) {
  *fromArchive = false;
  // This walk only finds out whether some open archive has the member; the reading is left to
  // PAK_ReadFile.
  for (PAK_Data* pak = PAK_FirstArchive(); pak != nullptr; pak = pak->next) {
    if (PAK_FindFile(pak, kProductionMember) != nullptr) *fromArchive = true;
  }
  if (!*fromArchive) return PRD_BuiltIn();
  uint32_t size = 0;
  unsigned char* data = PAK_ReadFile(kProductionMember, &size);
  // The member was found above, so null here means it could not be read, and the built-in
  // production is not used in its place.
  if (data == nullptr) vvzFailWithMessages();
  // The text is built from the size, not up to a terminator, and is a copy, so the buffer can be
  // freed before parsing.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::free(data);
  std::string error;
  std::optional<ProductionTable> p = PRD_Parse(text, kProductionMember, &error);
  if (!p) vvzFail(error);
  return *p;
}

// A given music path is returned untouched. Otherwise "out/orb.kul" with module "a.it" gives
// "out/a.it", and an archive named without a folder gives "a.it", relative to the current folder.
std::string vvzProductionMusic(const ProductionTable& p, const std::string& archive, const std::string& music) {
  if (!music.empty()) return music;
  return (std::filesystem::path(archive).parent_path() / p.module).string();
}
