// Productions as data: the built-in production, the strict reader of
// production descriptions (every field has a default; a wrong type or an
// unknown key names the file, the JSON path and what was expected), the
// writer of descriptions and the resolution of music positions. The player,
// vvz make and vvz production use them.

#include "runtime/production.h"

#include "runtime/intro.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Seconds as TimeBase units are kept within what int32 TimeBase can count.
constexpr double kLongestSeconds = 32767.0;
// Effects of one part: the blur and the glow keep a frame of their own each.
constexpr std::size_t kMostEffects = 16;

// The part each switch shows (-2 ends the production, -1 does nothing) and
// when: the parts change on whole and half patterns of the music (436992
// units, 6.67 s, each). The second showing of part 3 (the eighth switch)
// restarts its animation like every other part shown again.
constexpr int kBuiltInRowParts[] = {1, 2, 3, 4, 5, 2, 6, 3, 4, 7, 8, 9, 10, 9, 10, 11, -2, -1};
// Read in step with kBuiltInRowParts by index, so both lists must keep the same length. The times
// must not fall, or PRD_ResolveTimes refuses the table. The eighth, 3495936, is 8 patterns of
// 436992 and shows part 3.
constexpr int32_t kBuiltInTimes[] = {
    436992,  873984,  1310976, 1747968, 2184960, 3058944, 3277440, 3495936, 3714432,
    3932928, 6117888, 6991872, 7428864, 7865856, 8302848, 8739840, 9176832, 9613824,
};

// The position of a name is the number of its EffectKind: choice turns the name into that number
// and PRD_EffectName goes back. A new kind needs its name at the matching place, or descriptions
// read as another effect.
const char* const kEffectNames[] = {"fade", "inverseFade", "blur", "glow", "fog", "overlay", "stars"};
// In the order of RowAction, for the same reason: PRD_Parse casts the index and PRD_Describe
// indexes with the action.
const char* const kActionNames[] = {"show", "restart", "end", "none"};

// The member's last part without its ending: "bilde" of "x:\fast\scenes\bilde.scn".
std::string baseName(const std::string& member) {
  std::size_t slash = member.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? member : member.substr(slash + 1);
  // Searched in the last part alone, so a dot in a folder's name cuts nothing off. A name that
  // begins with its only dot, such as ".scn", stays whole rather than becoming empty.
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The first error wins; later reads are harmless.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}
  void fail(const std::string& path, const std::string& what) {
    // Reading goes on after an error with fallback values, and a later complaint may just follow
    // from the first, so it is dropped. A loop or check that needs good values asks ok() first.
    if (error_.empty()) error_ = file_ + ": " + path + ": " + what;
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string file_, error_;
};

// The fields of one JSON object, read by name; done() finds unknown keys.
class Fields {
 public:
  // A value that is not an object is reported once. The null j_ then makes each read return its
  // fallback and done() find nothing, so callers need no check of their own. The JSON value is
  // pointed to, not copied, and must outlive this object.
  Fields(Reader& r, const Json* j, std::string path) : r_(r), j_(j), path_(std::move(path)) {
    if (j_ != nullptr && !j_->is_object()) {
      r_.fail(path_, "expected an object");
      j_ = nullptr;
    }
  }
  std::string pathOf(const std::string& key) const { return path_ + "." + key; }
  const Json* raw(const std::string& key) {
    // The key counts as known even when it is absent. What has been asked for here is the whole
    // list of permitted keys, so a reader must ask for every key it allows before done().
    used_.insert(key);
    if (j_ == nullptr || !j_->contains(key)) return nullptr;
    return &(*j_)[key];
  }
  void bad(const std::string& key, const std::string& what) { r_.fail(pathOf(key), what); }

  // Both bounds are allowed values. A number written as 3.0 is refused, since the library holds it
  // as floating point. The fallback is returned without a range check.
  int64_t integer(const std::string& key, int64_t fallback, int64_t lo, int64_t hi) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_number_integer() || v->get<int64_t>() < lo || v->get<int64_t>() > hi) {
      bad(key, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
      return fallback;
    }
    return v->get<int64_t>();
  }
  double number(const std::string& key, double fallback, double lo, double hi, const std::string& what) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo || v->get<double>() > hi) {
      bad(key, "expected " + what);
      return fallback;
    }
    return v->get<double>();
  }
  std::string text(const std::string& key, const std::string& fallback) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    // bad() returns nothing, so the comma lets one statement report and still give the fallback.
    // An empty string passes; callers that need a name test for it.
    if (!v->is_string()) return bad(key, "expected a string"), fallback;
    return v->get<std::string>();
  }
  void vector3(const std::string& key, float out[3]) {
    const Json* v = raw(key);
    if (v == nullptr) return;
    bool good = v->is_array() && v->size() == 3;
    // All three numbers are checked before one is stored, so a refused list leaves the defaults in
    // out untouched.
    for (std::size_t i = 0; good && i < 3; i++) good = (*v)[i].is_number() && std::isfinite((*v)[i].get<double>());
    if (!good) return bad(key, "expected a list of 3 numbers");
    for (std::size_t i = 0; i < 3; i++) out[i] = (*v)[i].get<float>();
  }
  // Call it after the last read. Because the first error wins, a required key that is misspelled
  // is reported as missing: "scen" in a part gives the complaint about "scene", not an unknown
  // key.
  void done() {
    if (j_ == nullptr) return;
    for (auto it = j_->begin(); it != j_->end(); ++it) {
      if (used_.count(it.key()) == 0) r_.fail(pathOf(it.key()), "unknown key");
    }
  }

 private:
  Reader& r_;
  const Json* j_;
  std::string path_;
  std::set<std::string> used_;
};

// Rounds to the nearest unit: 0.4 s is 26214.4 and becomes 26214. The longest time let in, 32767
// s, is 2147418112 units and still fits in int32_t.
int32_t unitsOf(double seconds) { return int32_t(std::lround(seconds * 65536.0)); }

// The shortest decimal that reads back as these units: 0.4, not the
// 0.399993896484375 that 26214 units are.
double secondsOf(int32_t units) {
  char text[40];
  for (int digits = 1; digits <= 17; digits++) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(units) / 65536.0);
    double d = std::strtod(text, nullptr);
    // Tested with the same rounding that readTime applies, so a time that is written and read
    // again keeps its units. For 436992 the tries 7, 6.7, 6.67 and 6.668 miss, and 6.66797 gives
    // 436992.08, which rounds to it.
    if (unitsOf(d) == units) return d;
  }
  return double(units) / 65536.0;
}

// The shortest decimal that reads back as this float: 0.08, not 0.0799999982.
double decimalOf(float value) {
  char text[40];
  // Nine significant digits are enough to tell any finite float from its neighbours, so the loop
  // finds a match for every finite value.
  for (int digits = 1; digits <= 9; digits++) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(value));
    if (std::strtof(text, nullptr) == value) return std::strtod(text, nullptr);
  }
  return double(value);
}

const std::string kTimeWhat = "a time in seconds from 0 to 32767 or a music position {\"order\": O, \"row\": R}";

// A moment: seconds, or {"order": O, "row": R}.
ProductionTime readTime(Reader& r, const Json& j, const std::string& path) {
  // A time in seconds is complete at once. A music position gets just its order and row here; its
  // time is not valid until PRD_ResolveTimes has run.
  ProductionTime t;
  if (j.is_number()) {
    double s = j.get<double>();
    if (!std::isfinite(s) || s < 0 || s > kLongestSeconds)
      r.fail(path, "expected " + kTimeWhat);
    else
      t.time = unitsOf(s);
    return t;
  }
  // Tested before Fields is made, whose own report would say "expected an object" and not mention
  // that seconds are accepted too.
  if (!j.is_object()) {
    r.fail(path, "expected " + kTimeWhat);
    return t;
  }
  Fields f(r, &j, path);
  // The order is required, and integer() would quietly take a missing one as 0. A missing row does
  // mean row 0.
  if (f.raw("order") == nullptr) f.bad("order", "expected the music position's order (an integer from 0 to 255)");
  t.order = int32_t(f.integer("order", 0, 0, 255));
  t.row = int32_t(f.integer("row", 0, 0, 255));
  f.done();
  return t;
}

// Seconds above 0, as TimeBase units.
int32_t readLength(Fields& f, const std::string& key, int32_t fallback) {
  // The fallback passes through seconds and comes back as the same units, because secondsOf
  // returns a value that unitsOf maps to them. The lower bound is one unit; the max below also
  // lifts a fallback of 0 to 1.
  double s = f.number(key, secondsOf(fallback), 1.0 / 65536.0, kLongestSeconds, "a length in seconds above 0");
  return std::max(unitsOf(s), 1);
}

// A missing mark keeps the fallback, while null replaces it with a default MarkTrigger. So a
// description can take away a mark that the fallback would supply. In an object, a channel or
// value left out is 0.
MarkTrigger readMark(Reader& r, Fields& owner, MarkTrigger fallback) {
  const Json* j = owner.raw("mark");
  if (j == nullptr) return fallback;
  if (j->is_null()) return MarkTrigger{};
  Fields f(r, j, owner.pathOf("mark"));
  MarkTrigger m;
  m.channel = int32_t(f.integer("channel", 0, 0, 63));
  m.value = int32_t(f.integer("value", 0, 0, 255));
  f.done();
  return m;
}

// Returns the index of the word, which callers cast to an enum. A missing key gives the fallback
// without a report; a value that is not a string ends in the same report as an unknown word.
template <std::size_t N>
int choice(Fields& f, const std::string& key, const char* const (&words)[N], int fallback) {
  const Json* v = f.raw(key);
  if (v == nullptr) return fallback;
  for (std::size_t i = 0; i < N; i++) {
    if (v->is_string() && v->get<std::string>() == words[i]) return int(i);
  }
  std::string list;
  for (std::size_t i = 0; i < N; i++) list += std::string(i == 0 ? "\"" : ", \"") + words[i] + "\"";
  f.bad(key, "expected one of " + list);
  return fallback;
}

// The colour already in e serves as the fallback, so a caller with other defaults must set them
// first.
void readColour(Fields& f, PartEffect& e) {
  e.red = float(f.number("red", e.red, 0, 1, "a number from 0 to 1"));
  e.green = float(f.number("green", e.green, 0, 1, "a number from 0 to 1"));
  e.blue = float(f.number("blue", e.blue, 0, 1, "a number from 0 to 1"));
}

// A level may leave 0...1 (a fade beyond its target) but stays finite.
void readLevels(Fields& f, float& start, float& end) {
  start = float(f.number("startLevel", start, -1e6, 1e6, "a number"));
  end = float(f.number("endLevel", end, -1e6, 1e6, "a number"));
}

// Reads the keys common to the effects, then those of its kind. A key that belongs to another kind
// is never asked for, so done() refuses it: "red" on a blur is an unknown key.
PartEffect readEffect(Reader& r, const Json& j, const std::string& path) {
  Fields f(r, &j, path);
  PartEffect e;
  // Asked for separately because choice would take a missing name as its fallback, index 0, a
  // fade.
  if (f.raw("effect") == nullptr) f.bad("effect", "expected the effect's name");
  e.kind = EffectKind(choice(f, "effect", kEffectNames, 0));
  if (const Json* s = f.raw("start")) {
    e.start = readTime(r, *s, f.pathOf("start"));
    // Recorded apart from the time, since a given start of 0 differs from none: PRT_EffectGate
    // lets an effect with a mark open at its start only when the start was given.
    e.startGiven = true;
  }
  if (const Json* l = f.raw("length")) {
    // The two forms mean different things to the gate. Seconds count from the moment the effect
    // began; a music position is the moment at which it ends. Seconds go through readLength
    // because readTime would accept 0.
    if (l->is_number()) {
      e.length.time = readLength(f, "length", 1);
    } else {
      e.length = readTime(r, *l, f.pathOf("length"));
      if (r.ok() && !e.length.music()) f.bad("length", "expected a length in seconds above 0 or a music position");
    }
  }
  e.mark = readMark(r, f, MarkTrigger{});
  switch (e.kind) {
    case EffectKind::Fade:
    case EffectKind::InverseFade:
      // White is the inverse fade's default and must be in place before readColour uses e's colour
      // as its fallback.
      if (e.kind == EffectKind::InverseFade) e.red = e.green = e.blue = 1;
      readColour(f, e);
      readLevels(f, e.startLevel, e.endLevel);
      e.enabled = int32_t(f.integer("enabled", 1, 0, 1));
      e.duration = readLength(f, "duration", e.duration);
      break;
    case EffectKind::Fog:
      readColour(f, e);
      e.shift = int32_t(f.integer("shift", e.shift, 0, 27));
      break;
    case EffectKind::Overlay:
      e.picture = f.text("picture", "");
      if (e.picture.empty()) f.bad("picture", "expected the name of a picture member");
      e.x = int32_t(f.integer("x", 0, -65536, 65536));
      e.y = int32_t(f.integer("y", 0, -65536, 65536));
      break;
    case EffectKind::Stars:
      e.count = int32_t(f.integer("count", e.count, 1, 100000));
      e.seed = int32_t(f.integer("seed", e.seed, INT32_MIN, INT32_MAX));
      f.vector3("boxMin", e.boxMin);
      f.vector3("boxMax", e.boxMax);
      f.vector3("velocity", e.velocity);
      // Checked after both corners are read, as either may come from the description or from the
      // defaults. Equal sides are refused too.
      for (int a = 0; a < 3 && r.ok(); a++) {
        if (!(e.boxMin[a] < e.boxMax[a])) f.bad("boxMax", "expected a box whose maximum lies above its minimum");
      }
      break;
    case EffectKind::Blur:
    case EffectKind::Glow: break;
  }
  f.done();
  return e;
}

// A part named by its index or by its name.
int32_t readPartReference(Reader& r, Fields& f, const std::vector<ProductionPart>& parts) {
  const Json* v = f.raw("part");
  std::string what = "expected a part index from 0 to " + std::to_string(int(parts.size()) - 1) + " or a part's name";
  if (v == nullptr) return f.bad("part", what), 0;
  // A number is an index and a string is a name, so "2" in quotes looks for a part called 2. Where
  // parts share a name, the first one is taken; the others can be reached by index.
  if (v->is_number_integer() && v->get<int64_t>() >= 0 && v->get<int64_t>() < int64_t(parts.size()))
    return int32_t(v->get<int64_t>());
  if (v->is_string()) {
    for (std::size_t p = 0; p < parts.size(); p++) {
      if (parts[p].name == v->get<std::string>()) return int32_t(p);
    }
  }
  (void)r;
  f.bad("part", what);
  return 0;
}

Json timeJson(const ProductionTime& t) {
  // The test for a position comes first because a resolved one holds a time as well. Writing the
  // order and row keeps it tied to the music. The library makes an object of a list whose elements
  // are pairs that begin with a string.
  if (t.music()) return Json{{"order", t.order}, {"row", t.row}};
  return secondsOf(t.time);
}

// The keys written for a kind must be among those readEffect asks for, or the description would be
// refused when read back.
Json effectJson(const PartEffect& e) {
  Json j;
  j["effect"] = PRD_EffectName(e.kind);
  // Written only when it was given. Reading any start sets startGiven, and an effect that waits
  // for its mark would then open at that start as well.
  if (e.startGiven) j["start"] = timeJson(e.start);
  // A negative length in seconds means no end, as in PRT_EffectGate. It is left out because the
  // reader accepts no such number.
  if (e.length.music() || e.length.time >= 0) j["length"] = timeJson(e.length);
  if (e.mark.channel >= 0) j["mark"] = Json{{"channel", e.mark.channel}, {"value", e.mark.value}};
  auto colour = [&] {
    j["red"] = decimalOf(e.red);
    j["green"] = decimalOf(e.green);
    j["blue"] = decimalOf(e.blue);
  };
  switch (e.kind) {
    case EffectKind::Fade:
    case EffectKind::InverseFade:
      colour();
      j["startLevel"] = decimalOf(e.startLevel);
      j["endLevel"] = decimalOf(e.endLevel);
      j["enabled"] = e.enabled;
      j["duration"] = secondsOf(e.duration);
      break;
    case EffectKind::Fog:
      colour();
      j["shift"] = e.shift;
      break;
    case EffectKind::Overlay:
      j["picture"] = e.picture;
      j["x"] = e.x;
      j["y"] = e.y;
      break;
    case EffectKind::Stars:
      j["count"] = e.count;
      j["seed"] = e.seed;
      j["boxMin"] = {decimalOf(e.boxMin[0]), decimalOf(e.boxMin[1]), decimalOf(e.boxMin[2])};
      j["boxMax"] = {decimalOf(e.boxMax[0]), decimalOf(e.boxMax[1]), decimalOf(e.boxMax[2])};
      j["velocity"] = {decimalOf(e.velocity[0]), decimalOf(e.velocity[1]), decimalOf(e.velocity[2])};
      break;
    case EffectKind::Blur:
    case EffectKind::Glow: break;
  }
  return j;
}

}  // namespace

const char* PRD_EffectName(EffectKind kind) { return kEffectNames[int(kind)]; }

ProductionTable PRD_BuiltIn() {
  ProductionTable p;
  // The parts keep the order of kPartSceneNames, which the numbers in kBuiltInRowParts index from
  // 0, and start without effects.
  for (const char* scene : kPartSceneNames) p.parts.push_back({baseName(scene), scene, {}});
  for (std::size_t i = 0; i < std::size(kBuiltInTimes); i++) {
    ScheduleRow row;
    row.at.time = kBuiltInTimes[i];
    int part = kBuiltInRowParts[i];
    row.action = part == -2 ? RowAction::End : part == -1 ? RowAction::None : RowAction::Show;
    // Rows that show nothing get part 0 in place of -1 or -2, so that the field never holds a
    // negative index.
    row.part = part >= 0 ? part : 0;
    p.schedule.push_back(row);
  }
  p.farewell = kFarewell;
  return p;
}

// Gives a table only when the whole text passed; otherwise nullopt, with the first error in *error
// unless that is null. Music positions in the result still need PRD_ResolveTimes.
std::optional<ProductionTable> PRD_Parse(const std::string& text, const std::string& file, std::string* error) {
  // The false turns the library's exceptions off: text that is not JSON comes back as a discarded
  // value, tested below.
  Json json = Json::parse(text, nullptr, false);
  Reader r(file);
  if (json.is_discarded()) {
    // Where the text stops being JSON: parse again with exceptions for the
    // byte offset the library reports.
    std::string why = "not JSON";
    try {
      Json again = Json::parse(text);
      (void)again;
    } catch (const Json::parse_error& e) {
      why = "not JSON (byte " + std::to_string(e.byte) + ")";
    }
    if (error != nullptr) *error = file + ": " + why;
    return std::nullopt;
  }
  ProductionTable p;
  Fields top(r, &json, "$");
  p.module = top.text("module", kDefaultModule);
  if (p.module.empty()) top.bad("module", "expected the module file's name");
  p.farewell = top.text("farewell", "");
  const Json* parts = top.raw("parts");
  if (parts == nullptr || !parts->is_array() || parts->empty() || parts->size() > 256) {
    top.bad("parts", "expected a list of 1 to 256 parts");
  } else {
    // Stops at the first bad part. The schedule is read only while r.ok() holds, so
    // readPartReference always searches the complete list.
    for (std::size_t i = 0; i < parts->size() && r.ok(); i++) {
      std::string path = "$.parts[" + std::to_string(i) + "]";
      Fields f(r, &(*parts)[i], path);
      ProductionPart part;
      part.scene = f.text("scene", "");
      if (part.scene.empty()) f.bad("scene", "expected the name of a scene member");
      part.name = f.text("name", baseName(part.scene));
      if (const Json* effects = f.raw("effects")) {
        if (!effects->is_array() || effects->size() > kMostEffects)
          f.bad("effects", "expected a list of at most " + std::to_string(kMostEffects) + " frame effects");
        for (std::size_t k = 0; r.ok() && effects->is_array() && k < effects->size(); k++)
          part.effects.push_back(readEffect(r, (*effects)[k], f.pathOf("effects") + "[" + std::to_string(k) + "]"));
      }
      f.done();
      p.parts.push_back(std::move(part));
    }
  }
  // Asked for before the tests of r.ok(), so the key counts as known either way. In the second
  // branch it is certain to be a list, since an error or a wrong type would have ended in the
  // first branch or in neither.
  const Json* schedule = top.raw("schedule");
  if (r.ok() && (schedule == nullptr || !schedule->is_array())) {
    top.bad("schedule", "expected a list of switches, the last one {\"at\": T, \"action\": \"end\"}");
  } else if (r.ok()) {
    bool ended = false;
    for (std::size_t i = 0; i < schedule->size() && r.ok(); i++) {
      std::string path = "$.schedule[" + std::to_string(i) + "]";
      Fields f(r, &(*schedule)[i], path);
      ScheduleRow row;
      const Json* at = f.raw("at");
      if (at == nullptr)
        f.bad("at", "expected " + kTimeWhat);
      else
        row.at = readTime(r, *at, f.pathOf("at"));
      row.action = RowAction(choice(f, "action", kActionNames, 0));
      // Part and restart are asked for only here, so either of them on a restart, end or none
      // switch is reported as an unknown key.
      if (row.action == RowAction::Show) {
        row.part = readPartReference(r, f, p.parts);
        const Json* restart = f.raw("restart");
        if (restart != nullptr && !restart->is_boolean())
          f.bad("restart", "expected true or false");
        else if (restart != nullptr)
          row.restart = restart->get<bool>();
      }
      f.done();
      // The end may stand anywhere in the list: the built-in schedule has one more switch after
      // it.
      if (row.action == RowAction::End) ended = true;
      p.schedule.push_back(row);
    }
    if (r.ok() && !ended) top.bad("schedule", "expected a switch with \"action\": \"end\" that ends the production");
  }
  if (const Json* flash = top.raw("flash"); flash != nullptr && r.ok()) {
    Fields f(r, flash, "$.flash");
    // Each field's present value is its fallback, so a flash that gives just "red" changes that
    // and keeps the rest of the defaults.
    FlashSettings& fl = p.flash;
    if (const Json* s = f.raw("start")) fl.start = readTime(r, *s, f.pathOf("start"));
    fl.duration = readLength(f, "duration", fl.duration);
    readLevels(f, fl.startLevel, fl.endLevel);
    fl.red = int32_t(f.integer("red", fl.red, 0, 255));
    fl.green = int32_t(f.integer("green", fl.green, 0, 255));
    fl.blue = int32_t(f.integer("blue", fl.blue, 0, 255));
    fl.mark = readMark(r, f, fl.mark);
    f.done();
  }
  top.done();
  // Times in seconds must run forward now; music positions are checked
  // when they are resolved.
  for (std::size_t i = 1; i < p.schedule.size() && r.ok(); i++) {
    // Compares neighbours that are both in seconds; equal times pass. With 10 s, a music position
    // and then 5 s, neither pair can be judged yet, and the disorder is found by PRD_ResolveTimes.
    const ProductionTime &a = p.schedule[i - 1].at, &b = p.schedule[i].at;
    if (!a.music() && !b.music() && b.time < a.time)
      r.fail("$.schedule[" + std::to_string(i) + "].at", "expected a time not before the switch above it");
  }
  if (!r.ok()) {
    if (error != nullptr) *error = r.error();
    return std::nullopt;
  }
  return p;
}

// Writes defaults out as well, in the order the keys are set here, so that PRD_Parse can read the
// text back. The table's strings must be valid UTF-8, since dump throws on others.
std::string PRD_Describe(const ProductionTable& p) {
  Json j;
  j["module"] = p.module;
  j["farewell"] = p.farewell;
  Json parts = Json::array();
  for (const ProductionPart& part : p.parts) {
    Json e = Json::array();
    for (const PartEffect& effect : part.effects) e.push_back(effectJson(effect));
    parts.push_back(Json{{"name", part.name}, {"scene", part.scene}, {"effects", e}});
  }
  j["parts"] = parts;
  Json rows = Json::array();
  for (const ScheduleRow& row : p.schedule) {
    Json r{{"at", timeJson(row.at)}, {"action", kActionNames[int(row.action)]}};
    if (row.action == RowAction::Show) {
      // Written as the index, which stays right even when two parts have the same name.
      r["part"] = row.part;
      if (!row.restart) r["restart"] = false;
    }
    rows.push_back(r);
  }
  j["schedule"] = rows;
  const FlashSettings& f = p.flash;
  // A flash without a mark is written with null. If the key were left out, readMark would put the
  // default mark of FlashSettings back.
  j["flash"] =
      Json{{"start", timeJson(f.start)},
           {"duration", secondsOf(f.duration)},
           {"startLevel", decimalOf(f.startLevel)},
           {"endLevel", decimalOf(f.endLevel)},
           {"red", f.red},
           {"green", f.green},
           {"blue", f.blue},
           {"mark", f.mark.channel >= 0 ? Json{{"channel", f.mark.channel}, {"value", f.mark.value}} : Json(nullptr)}};
  return j.dump(2) + "\n";
}

// position gives the TimeBase of an order and row, or a negative number when the music lacks it.
// Order and row are kept, so the table can be resolved again against another module. After a false
// return some times may already be replaced.
bool PRD_ResolveTimes(ProductionTable& p, const std::function<int32_t(int32_t, int32_t)>& position,
                      std::string* error) {
  auto resolve = [&](ProductionTime& t, const std::string& what) {
    if (!t.music()) return true;
    int32_t time = position(t.order, t.row);
    if (time < 0) {
      if (error != nullptr)
        *error = what + ": the music has no order " + std::to_string(t.order) + " row " + std::to_string(t.row);
      return false;
    }
    t.time = time;
    return true;
  };
  for (std::size_t i = 0; i < p.schedule.size(); i++) {
    if (!resolve(p.schedule[i].at, "$.schedule[" + std::to_string(i) + "].at")) return false;
  }
  for (std::size_t i = 0; i < p.parts.size(); i++) {
    for (std::size_t k = 0; k < p.parts[i].effects.size(); k++) {
      std::string path = "$.parts[" + std::to_string(i) + "].effects[" + std::to_string(k) + "]";
      PartEffect& e = p.parts[i].effects[k];
      // A length that resolves to a moment before the effect begins is not refused; the gate then
      // finds TimeBase past the end and keeps the effect closed.
      if (!resolve(e.start, path + ".start") || !resolve(e.length, path + ".length")) return false;
    }
  }
  if (!resolve(p.flash.start, "$.flash.start")) return false;
  // Now every switch has a time, so seconds and music positions can be compared with each other,
  // which PRD_Parse could not do. Equal times are allowed.
  for (std::size_t i = 1; i < p.schedule.size(); i++) {
    if (p.schedule[i].at.time < p.schedule[i - 1].at.time) {
      if (error != nullptr)
        *error = "$.schedule[" + std::to_string(i) + "].at: the switch comes before the one above it";
      return false;
    }
  }
  return true;
}

// The time of the first end in the list, valid once music positions are resolved. For the built-in
// production it is 9176832, although a switch at 9613824 follows. A table without an end gives -1.
int32_t PRD_EndTime(const ProductionTable& p) {
  for (const ScheduleRow& row : p.schedule) {
    if (row.action == RowAction::End) return row.at.time;
  }
  return -1;
}
