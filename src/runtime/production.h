// A production as data: its parts (each a scene member with frame effects),
// the schedule that switches them, the flash on the music's marks, the
// farewell and the module it plays. The player runs the one an archive holds
// as kProductionMember, else the built-in one; vvz make and vvz production
// read descriptions with the same reader.
//
//   std::string error;
//   std::optional<ProductionTable> p = PRD_Parse(text, "demo.json", &error);
//   if (!p) ... error: "demo.json: $.schedule[2].part: expected ..." ...
//   ProductionTable builtIn = PRD_BuiltIn();
//   std::string text = PRD_Describe(*p);       // the description again, every field filled
//
// Times are TimeBase units (1/65536 s); a time the description gives as a
// music position {"order": O, "row": R} is resolved against the module once
// it is loaded (PRD_ResolveTimes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The archive member that holds a production description.
constexpr const char* kProductionMember = "x:\\production.json";
// The module a production plays unless it names another.
constexpr const char* kDefaultModule = "song2.it";

// A moment: TimeBase units, or a music position once resolved into them.
struct ProductionTime {
  int32_t time = 0;
  int32_t order = -1;  // >= 0: given as a music position
  int32_t row = 0;
  bool music() const { return order >= 0; }
};

// A sync mark that restarts what names it: the module's Zxx with this value
// on this channel. channel -1: none.
struct MarkTrigger {
  int32_t channel = -1;
  int32_t value = 0;
};

enum class EffectKind { Fade, InverseFade, Blur, Glow, Fog, Overlay, Stars };

// One frame effect of a part, drawn after the scene and before the flash
// from start for length (or to the end of the showing).
struct PartEffect {
  EffectKind kind = EffectKind::Fade;
  // Seconds given: from the start of the part's showing; a music position:
  // that moment of the music. With a mark and no start given, the effect
  // waits for its first mark.
  ProductionTime start;
  bool startGiven = false;
  // Seconds given: how long it lasts (time -1: to the end of the showing);
  // a music position: the moment it ends.
  ProductionTime length{-1};
  MarkTrigger mark;
  // The records' own fields (those the kind has).
  float red = 0, green = 0, blue = 0;
  float startLevel = 0, endLevel = 1;
  int32_t enabled = 1;
  int32_t duration = 65536;  // the fades' change, TimeBase units
  int32_t shift = 16;        // fog
  int32_t x = 0, y = 0;      // overlay
  std::string picture;       // overlay: a picture member
  int32_t count = 500;       // stars
  int32_t seed = 1;
  float boxMin[3] = {-10, -10, -10};
  float boxMax[3] = {10, 10, 10};
  float velocity[3] = {0, 0, 0};
};

struct ProductionPart {
  std::string name;   // for messages, titles and the schedule's references
  std::string scene;  // the scene member
  std::vector<PartEffect> effects;
};

enum class RowAction { Show, Restart, End, None };

struct ScheduleRow {
  ProductionTime at;  // from the start of the music
  RowAction action = RowAction::Show;
  int32_t part = 0;     // Show
  bool restart = true;  // Show: the part's animation starts anew at the switch
};

struct FlashSettings {
  ProductionTime start{2683904};
  int32_t duration = 45875;
  float startLevel = 1.0f, endLevel = 0.0f;
  int32_t red = 155, green = 155, blue = 155;
  MarkTrigger mark{0, 0};
};

struct ProductionTable {
  std::vector<ProductionPart> parts;  // part 0 plays from the start
  std::vector<ScheduleRow> schedule;  // in order of time
  FlashSettings flash;
  std::string farewell;
  std::string module = kDefaultModule;
};

const char* PRD_EffectName(EffectKind kind);

// The built-in production: twelve parts and eighteen switches.
ProductionTable PRD_BuiltIn();

// Reads a description; on failure null and *error names the file, the JSON
// path and what was expected.
std::optional<ProductionTable> PRD_Parse(const std::string& text, const std::string& file, std::string* error);

// The description of a production, every field written.
std::string PRD_Describe(const ProductionTable& production);

// Every time given as a music position turned into TimeBase units by
// `position` (order, row -> time, or -1 when the music has no such
// position), then the schedule checked to run forward. false with *error
// naming the position or the row.
bool PRD_ResolveTimes(ProductionTable& production, const std::function<int32_t(int32_t, int32_t)>& position,
                      std::string* error);

// The time of the row that ends the production; -1 when none does.
int32_t PRD_EndTime(const ProductionTable& production);
