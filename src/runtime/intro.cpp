// The production's Timelines: its scenes, the fixed entries every part
// shares, each part's effects, the part schedule and the flash on the
// music's sync marks. main builds them before the music starts and runs them
// to the farewell.

#include "runtime/intro.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "platform/music.h"
#include "render/drawers.h"
#include "runtime/part_effects.h"
#include "runtime/scene_frame.h"

const char* const kPartSceneNames[kPartCount] = {
    "x:\\fast\\scenes\\bilde.scn", "x:\\fast\\scenes\\credits.scn", "x:\\fast\\scenes\\a03.scn",
    "x:\\fast\\scenes\\a04.scn",   "x:\\fast\\scenes\\a02.scn",     "x:\\fast\\scenes\\a06.scn",
    "x:\\fast\\scenes\\a01.scn",   "x:\\fast\\scenes\\tunnel.scn",  "x:\\fast\\scenes\\nn.scn",
    "x:\\fast\\scenes\\a09.scn",   "x:\\fast\\scenes\\a08.scn",     "x:\\fast\\scenes\\oioi.scn",
};

const char kFarewell[] = "KRW/VOP Vovevazer. Vote for us!\n";

// The built-in production until InitPart1 reads another.
ProductionTable Part1Production = PRD_BuiltIn();

namespace {

// An entry with every slot word -1: only its command runs.
TimelineEntry closingOnly(int32_t command) {
  TimelineEntry e{};
  e.command = command;
  for (EffectSlot& slot : e.slots) slot = kSlotListEnd;
  return e;
}

// The schedule's times, which PartSchedule points at, and each part's
// effect entries, which its Timeline holds.
std::vector<int32_t> scheduleTimes;
std::vector<std::vector<TimelineEntry*>> partEffects;
// The part on show, for the switches that restart it.
int shownPart = 0;

// The flash a sync mark restarts (the built-in one: 155 grey fading from
// full to nothing in 0.7 s).
void setFlashParameters() {
  const FlashSettings& f = Part1Production.flash;
  FlashEntry.start = f.start.time;
  FlashEntry.duration = f.duration;
  FlashEntry.startLevel = f.startLevel;
  FlashEntry.endLevel = f.endLevel;
  FlashEntry.red = f.red;
  FlashEntry.green = f.green;
  FlashEntry.blue = f.blue;
}

void setSchedule() {
  scheduleTimes.clear();
  for (const ScheduleRow& row : Part1Production.schedule) scheduleTimes.push_back(row.at.time);
  PartSchedule.count = int32_t(scheduleTimes.size());
  PartSchedule.times = scheduleTimes.data();
}

uintptr_t word(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }

// n + 12 words (one more per effect, one more with a break entry) in the
// order a frame runs them.
uintptr_t* buildTimeline(SCN_Scene& scene, const std::vector<TimelineEntry*>& effects) {
  PartWords w;
  w.time = &TimeEntry;
  w.faceBegin = &FaceBeginEntry;
  w.lights = &LightEntry;
  w.faceSort = &FaceSortEntry;
  w.faceDraw = &FaceDrawEntry;
  w.effects = &effects;
  w.flash = &FlashEntry.head;
  w.emptyWord = true;
  w.flip = &FlipEntry.head;
  w.key = &KeyEntry;
  w.control = &ControlEntry;
  w.last = Part1BreakEntry;
  std::size_t words = SCN_TimelineWords(scene, w);
  auto* t = static_cast<uintptr_t*>(std::malloc(words * sizeof(uintptr_t)));
  if (t == nullptr) return nullptr;
  SCN_FillTimeline(t, scene, w);
  return t;
}

uintptr_t* buildLightList(SCN_Scene& scene) {
  auto* list = static_cast<uintptr_t*>(std::malloc((std::size_t(scene.lightCount) + 1) * sizeof(uintptr_t)));
  if (list == nullptr) return nullptr;
  for (int32_t k = 0; k < scene.lightCount; k++) list[k] = word(scene.lights[k].source);
  list[scene.lightCount] = kTimelineEnd;
  return list;
}

void showPart(int part, int32_t switchTime, bool restart) {
  ActiveTimeline = Part1Timelines[std::size_t(part)];
  ActiveLightList = Part1LightLists[std::size_t(part)];
  if (restart && Part1Scenes[std::size_t(part)] != nullptr) Part1Scenes[std::size_t(part)]->startTime = switchTime;
  shownPart = part;
  PRT_ShowingStart = switchTime;
}

// The production the open archive (or a memory member) describes, else the
// built-in one. Null after a report.
std::optional<ProductionTable> describedProduction() {
  if (!PAK_Holds(kProductionMember)) return PRD_BuiltIn();
  uint32_t size = 0;
  unsigned char* data = PAK_ReadFile(kProductionMember, &size);
  if (data == nullptr) {
    AppendMessages(1, "InitPart1: Error reading production.\n");
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  std::free(data);
  std::string error;
  std::optional<ProductionTable> p = PRD_Parse(text, kProductionMember, &error);
  if (!p) {
    AppendMessages(1, "InitPart1: Error reading production.\n");
    AppendMessages(3, "  ( ", error.c_str(), " )\n");
  }
  return p;
}

bool readProduction() {
  std::optional<ProductionTable> p = describedProduction();
  if (!p) return false;
  Part1Production = std::move(*p);
  return true;
}

// What a reload replaced, freed at the next one, when no pass of RunTimeline
// can still be walking it.
struct Retired {
  std::vector<SCN_Scene*> scenes;
  std::vector<uintptr_t*> words;
};
Retired retired;

void freeRetired() {
  for (SCN_Scene* scene : retired.scenes) SCN_Free(scene);
  for (uintptr_t* w : retired.words) std::free(w);
  retired.scenes.clear();
  retired.words.clear();
}

}  // namespace

PartScheduleData PartSchedule = [] {
  PartScheduleData s{0, 0, 0, 0, nullptr};
  for (const ScheduleRow& row : Part1Production.schedule) scheduleTimes.push_back(row.at.time);
  s.count = int32_t(scheduleTimes.size());
  s.times = scheduleTimes.data();
  return s;
}();

TimelineEntry TimeEntry = [] {
  TimelineEntry e{};
  e.command = kCmdNone;
  e.slots[0] = {MUS_UpdateTime, 0};
  for (int i = 1; i < kSlotCount; i++) e.slots[i] = {nullptr, kNoArgument};
  return e;
}();
TimelineEntry FaceBeginEntry = closingOnly(kCmdFaceBegin);
TimelineEntry LightEntry = closingOnly(kCmdRunLights);
TimelineEntry FaceSortEntry = closingOnly(kCmdFaceSort);
TimelineEntry FaceDrawEntry = closingOnly(kCmdFaceDraw);
FX_FlashData FlashEntry;
// The depth buffer is cleared every frame (no aging).
TimelineEntryWithParams<1> FlipEntry = {closingOnly(kCmdFlip), {0}};
TimelineEntry KeyEntry = closingOnly(kCmdKeyCheck);
TimelineEntry ControlEntry = closingOnly(kCmdNone);

// Never destroyed: the parts other than part 0 are given back when the
// process ends, and these tables keep them reachable until then.
std::vector<SCN_Scene*>& Part1Scenes = *new std::vector<SCN_Scene*>;
std::vector<uintptr_t*>& Part1Timelines = *new std::vector<uintptr_t*>;
std::vector<uintptr_t*>& Part1LightLists = *new std::vector<uintptr_t*>;
TimelineEntry* Part1BreakEntry = nullptr;

int InitPart1() {
  glassPriority = 240;
  ControlEntry = closingOnly(kCmdNone);
  ControlEntry.slots[0] = {Part1Schedule, RecordArgument(&PartSchedule)};
  ControlEntry.slots[1] = {Part1SyncFlash, kNoArgument};
  ControlEntry.slots[2] = kSlotListEnd;
  PRT_ReleaseEffects();
  if (!readProduction()) return 0;
  std::size_t parts = Part1Production.parts.size();
  Part1Scenes.assign(parts, nullptr);
  Part1Timelines.assign(parts, nullptr);
  Part1LightLists.assign(parts, nullptr);
  partEffects.assign(parts, {});
  setSchedule();
  shownPart = 0;
  PRT_ShowingStart = 0;
  for (std::size_t p = 0; p < parts; p++) {
    Part1Scenes[p] = SCN_LoadFile(Part1Production.parts[p].scene.c_str());
    if (Part1Scenes[p] == nullptr) {
      AppendMessages(1, "InitPart1: Error loading scene.\n");
      return 0;
    }
    if (!PRT_BuildEffects(Part1Production.parts[p].effects, *Part1Scenes[p], partEffects[p])) return 0;
    Part1Timelines[p] = buildTimeline(*Part1Scenes[p], partEffects[p]);
    if (Part1Timelines[p] == nullptr) {
      AppendMessages(1, "InitPart1: Not enough memory for objectlist.\n");
      return 0;
    }
    Part1LightLists[p] = buildLightList(*Part1Scenes[p]);
    if (Part1LightLists[p] == nullptr) {
      AppendMessages(1, "InitPart1: Not enough memory for lightlist.\n");
      return 0;
    }
  }
  setFlashParameters();
  return 1;
}

int Part1ResolveTimes(itmodule& module) {
  std::string error;
  auto position = [&](int32_t order, int32_t row) { return module.positionTime(order, row); };
  if (!PRD_ResolveTimes(Part1Production, position, &error)) {
    AppendMessages(1, "Part1ResolveTimes: A music position is not in the module.\n");
    AppendMessages(3, "  ( ", error.c_str(), " )\n");
    return 0;
  }
  setSchedule();
  setFlashParameters();
  return 1;
}

void ExitPart1() {
  freeRetired();
  PRT_ReleaseEffects();
  if (Part1Timelines.empty()) return;
  std::free(Part1Timelines[0]);
  std::free(Part1LightLists[0]);
  Part1Timelines[0] = nullptr;
  Part1LightLists[0] = nullptr;
  if (Part1Scenes[0] != nullptr) SCN_Free(Part1Scenes[0]);
  Part1Scenes[0] = nullptr;
}

void Part1ReleaseAll() {
  freeRetired();
  PRT_ReleaseEffects();
  for (std::size_t p = 0; p < Part1Timelines.size(); p++) {
    std::free(Part1Timelines[p]);
    std::free(Part1LightLists[p]);
    if (Part1Scenes[p] != nullptr) SCN_Free(Part1Scenes[p]);
    Part1Timelines[p] = Part1LightLists[p] = nullptr;
    Part1Scenes[p] = nullptr;
  }
}

int Part1Reload(const std::function<bool(const std::string&)>& changed,
                const std::function<int32_t(int32_t, int32_t)>& position) {
  freeRetired();
  std::optional<ProductionTable> next = describedProduction();
  if (!next) return 0;
  std::string error;
  if (!PRD_ResolveTimes(*next, position, &error)) {
    AppendMessages(1, "Part1Reload: A music position is not in the module.\n");
    AppendMessages(3, "  ( ", error.c_str(), " )\n");
    return 0;
  }
  // The scenes: an unchanged one kept, the others loaded anew. Nothing of
  // the running production changes until every new one has loaded.
  std::size_t parts = next->parts.size();
  std::vector<SCN_Scene*> scenes(parts, nullptr);
  std::vector<bool> kept(Part1Scenes.size(), false), loaded(parts, false);
  for (std::size_t p = 0; p < parts; p++) {
    const std::string& name = next->parts[p].scene;
    if (!changed(name)) {
      for (std::size_t q = 0; q < Part1Scenes.size() && scenes[p] == nullptr; q++) {
        if (!kept[q] && Part1Scenes[q] != nullptr && q < Part1Production.parts.size() &&
            Part1Production.parts[q].scene == name) {
          kept[q] = true;
          scenes[p] = Part1Scenes[q];
        }
      }
    }
    if (scenes[p] == nullptr) {
      scenes[p] = SCN_LoadFile(name.c_str());
      loaded[p] = true;
    }
    if (scenes[p] == nullptr) {
      AppendMessages(1, "Part1Reload: Error loading scene.\n");
      for (std::size_t k = 0; k < p; k++) {
        if (loaded[k]) SCN_Free(scenes[k]);
      }
      return 0;
    }
  }
  // The moment on show, kept across the swap.
  int shown = Part1Active();
  std::string shownScene = shown >= 0 ? Part1Production.parts[std::size_t(shown)].scene : "";
  int32_t shownStart = shown >= 0 && Part1Scenes[std::size_t(shown)] != nullptr ? Part1Scenes[std::size_t(shown)]->startTime : 0;
  int32_t showingStart = PRT_ShowingStart, flashStart = FlashEntry.start;

  // The effects: on failure the old ones are made again over the old scenes.
  PRT_ReleaseEffects();
  std::vector<std::vector<TimelineEntry*>> effects(parts);
  bool built = true;
  for (std::size_t p = 0; p < parts && built; p++) built = PRT_BuildEffects(next->parts[p].effects, *scenes[p], effects[p]) != 0;
  std::vector<uintptr_t*> timelines(parts, nullptr), lights(parts, nullptr);
  for (std::size_t p = 0; p < parts && built; p++) {
    timelines[p] = buildTimeline(*scenes[p], effects[p]);
    lights[p] = buildLightList(*scenes[p]);
    if (timelines[p] == nullptr || lights[p] == nullptr) {
      AppendMessages(1, "Part1Reload: Not enough memory for objectlist.\n");
      built = false;
    }
  }
  if (!built) {
    PRT_ReleaseEffects();
    for (std::size_t p = 0; p < parts; p++) {
      std::free(timelines[p]);
      std::free(lights[p]);
      if (loaded[p]) SCN_Free(scenes[p]);
    }
    for (std::size_t p = 0; p < Part1Scenes.size(); p++) {
      partEffects[p].clear();
      if (Part1Scenes[p] != nullptr) PRT_BuildEffects(Part1Production.parts[p].effects, *Part1Scenes[p], partEffects[p]);
    }
    return 0;
  }

  // The swap. The pass that runs now still walks the old Timeline to its
  // end: the old words and scenes go at the next reload (or ExitPart1).
  for (std::size_t q = 0; q < Part1Scenes.size(); q++) {
    if (!kept[q] && Part1Scenes[q] != nullptr) retired.scenes.push_back(Part1Scenes[q]);
    if (Part1Timelines[q] != nullptr) retired.words.push_back(Part1Timelines[q]);
    if (Part1LightLists[q] != nullptr) retired.words.push_back(Part1LightLists[q]);
  }
  Part1Production = std::move(*next);
  Part1Scenes = std::move(scenes);
  Part1Timelines = std::move(timelines);
  Part1LightLists = std::move(lights);
  partEffects = std::move(effects);
  setSchedule();
  setFlashParameters();
  FlashEntry.start = flashStart;
  int32_t now = TimeBase < Part1EndTime() ? TimeBase : Part1EndTime() - 1;
  int part = Part1Start(now < 0 ? 0 : now);
  // The part on show keeps the moment its scene and its effects began.
  if (shown >= 0 && Part1Production.parts[std::size_t(part)].scene == shownScene) {
    Part1Scenes[std::size_t(part)]->startTime = shownStart;
    PRT_ShowingStart = showingStart;
  }
  return 1;
}

int Part1Count() { return int(Part1Production.parts.size()); }

const char* Part1SceneName(int part) {
  if (part < 0 || part >= Part1Count()) return "-";
  const std::string& name = Part1Production.parts[std::size_t(part)].scene;
  std::size_t slash = name.find_last_of("\\/");
  return name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

int Part1RowPart(int row) {
  if (row < 0 || row >= int(Part1Production.schedule.size())) return -1;
  const ScheduleRow& r = Part1Production.schedule[std::size_t(row)];
  if (r.action == RowAction::End) return kScheduleEnd;
  return r.action == RowAction::Show ? r.part : -1;
}

void Part1Schedule() {
  auto* s = ArgumentRecord<PartScheduleData>(SlotArgument);
  if (s->started == 0) {
    s->started = 1;
    s->index = 0;
  }
  if (s->index == s->count) s->index = -1;
  if (s->index == -1) return;
  int32_t row = s->index;
  // TimeBase runs from the start of playback; the difference stays in range
  // for the length of any module we play.
  if (TimeBase - s->baseTime < s->times[row]) return;
  const ScheduleRow& r = Part1Production.schedule[std::size_t(row)];
  switch (r.action) {
    case RowAction::End:
      QuitFlag = -1;
      AppendMessages(1, Part1Production.farewell.c_str());
      break;
    case RowAction::Show: showPart(r.part, s->times[row], r.restart); break;
    case RowAction::Restart: showPart(shownPart, s->times[row], true); break;
    case RowAction::None: break;
  }
  s->index = row + 1;
}

void Part1SyncFlash() {
  itplayerclass* player = imsActivePlayer();
  if (player == nullptr) return;
  const MarkTrigger& mark = Part1Production.flash.mark;
  if (mark.channel < 0) return;
  int32_t since = 0;
  int value = player->getsync(mark.channel, &since);
  if (since != -1 && value == mark.value) FlashEntry.start = TimeBase - since;
}

int32_t Part1FirstShowing(int part) {
  if (part <= 0) return 0;
  for (int row = 0; row < PartSchedule.count; row++) {
    if (Part1RowPart(row) == part) return PartSchedule.times[row];
  }
  return -1;
}

int32_t Part1EndTime() { return PRD_EndTime(Part1Production) < 0 ? 0 : PRD_EndTime(Part1Production); }

namespace {

// Where a run from 0 stands at `time`: the part shown, the switch its showing
// began with, when its scene started, and the next row to perform.
struct Showing {
  int part = 0;
  int32_t switchTime = 0;
  int32_t sceneStart = 0;
  int nextRow = 0;
};

Showing showingAt(int32_t time) {
  Showing s;
  for (; s.nextRow < PartSchedule.count && PartSchedule.times[s.nextRow] <= time; s.nextRow++) {
    const ScheduleRow& r = Part1Production.schedule[std::size_t(s.nextRow)];
    if (r.action == RowAction::Show) s.part = r.part;
    if (r.action == RowAction::Show || r.action == RowAction::Restart) s.switchTime = PartSchedule.times[s.nextRow];
  }
  // The last switch that started the shown part's animation anew; a part
  // shown again without a restart runs on from there.
  int shown = 0;
  for (int row = 0; row < s.nextRow; row++) {
    const ScheduleRow& r = Part1Production.schedule[std::size_t(row)];
    if (r.action == RowAction::Show) shown = r.part;
    bool restarts = (r.action == RowAction::Show && r.restart) || r.action == RowAction::Restart;
    if (restarts && shown == s.part) s.sceneStart = PartSchedule.times[row];
  }
  return s;
}

}  // namespace

void Part1Begin() {
  Part1Scenes[0]->startTime = 0;
  PartSchedule.baseTime = Part1Scenes[0]->startTime;
  ActiveTimeline = Part1Timelines[0];
  ActiveLightList = Part1LightLists[0];
  shownPart = 0;
  PRT_ShowingStart = 0;
}

int Part1Start(int32_t time) {
  PartSchedule.baseTime = 0;
  PartSchedule.started = 1;
  Showing s = showingAt(time);
  PartSchedule.index = s.nextRow;
  showPart(s.part, s.switchTime, false);
  if (Part1Scenes[std::size_t(s.part)] != nullptr) Part1Scenes[std::size_t(s.part)]->startTime = s.sceneStart;
  return s.part;
}

int32_t Part1ShowingStart(int32_t time) { return showingAt(time).switchTime; }

int32_t Part1ShowingEnd(int32_t time) {
  for (int row = 0; row < PartSchedule.count; row++) {
    if (PartSchedule.times[row] <= time) continue;
    if (Part1Production.schedule[std::size_t(row)].action != RowAction::None) return PartSchedule.times[row];
  }
  return Part1EndTime();
}

int Part1Active() {
  for (std::size_t p = 0; p < Part1Timelines.size(); p++) {
    if (ActiveTimeline != nullptr && ActiveTimeline == Part1Timelines[p]) return int(p);
  }
  return -1;
}
