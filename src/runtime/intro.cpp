// The production's Timelines: the twelve scenes, the fixed entries every part
// shares, the part schedule and the flash on the music's sync marks. main
// builds them before the music starts and runs them to the farewell.

#include "runtime/intro.h"

#include <cstdlib>

#include "engine/commands.h"
#include "engine/messages.h"
#include "platform/music.h"
#include "render/drawers.h"

const char* const kPartSceneNames[kPartCount] = {
    "x:\\fast\\scenes\\bilde.scn", "x:\\fast\\scenes\\credits.scn", "x:\\fast\\scenes\\a03.scn",
    "x:\\fast\\scenes\\a04.scn",   "x:\\fast\\scenes\\a02.scn",     "x:\\fast\\scenes\\a06.scn",
    "x:\\fast\\scenes\\a01.scn",   "x:\\fast\\scenes\\tunnel.scn",  "x:\\fast\\scenes\\nn.scn",
    "x:\\fast\\scenes\\a09.scn",   "x:\\fast\\scenes\\a08.scn",     "x:\\fast\\scenes\\oioi.scn",
};

const char kFarewell[] = "KRW/VOP Vovevazer. Vote for us!\n";

namespace {

// An entry with every slot word -1: only its command runs.
TimelineEntry closingOnly(int32_t command) {
  TimelineEntry e{};
  e.command = command;
  for (EffectSlot& slot : e.slots) slot = kSlotListEnd;
  return e;
}

// The part each schedule row shows. The second showing of part 3 (row 7)
// restarts its animation like every other part shown again.
constexpr int kRowParts[kScheduleCount] = {1, 2, 3, 4, 5, 2, 6, 3, 4, 7, 8, 9, 10, 9, 10, 11, kScheduleEnd, -1};

// Switch times: the parts change on whole and half patterns of the music
// (436992 units, 6.67 s, each).
constexpr int32_t kScheduleTimes[kScheduleCount] = {
    436992,  873984,  1310976, 1747968, 2184960, 3058944, 3277440, 3495936, 3714432,
    3932928, 6117888, 6991872, 7428864, 7865856, 8302848, 8739840, 9176832, 9613824,
};

// The flash a sync mark restarts: 155 grey fading from full to nothing in
// 0.7 s.
void setFlashParameters() {
  FlashEntry.start = 2683904;
  FlashEntry.duration = 45875;
  FlashEntry.startLevel = 1.0f;
  FlashEntry.endLevel = 0.0f;
  FlashEntry.red = FlashEntry.green = FlashEntry.blue = 155;
}

uintptr_t word(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }

// n + 12 words (one more with a break entry) in the order a frame runs them.
uintptr_t* buildTimeline(SCN_Scene& scene) {
  int32_t n = scene.objectCount;
  std::size_t words = std::size_t(n) + 12 + (Part1BreakEntry != nullptr ? 1 : 0);
  auto* t = static_cast<uintptr_t*>(std::malloc(words * sizeof(uintptr_t)));
  if (t == nullptr) return nullptr;
  std::size_t i = 0;
  t[i++] = word(&TimeEntry);
  t[i++] = word(&FaceBeginEntry);
  t[i++] = word(&scene.head);
  t[i++] = word(&LightEntry);
  for (int32_t k = 0; k < n; k++) t[i++] = word(&scene.objects[k].object->head);
  t[i++] = word(&FaceSortEntry);
  t[i++] = word(&FaceDrawEntry);
  t[i++] = word(&FlashEntry.head);
  t[i++] = 0;
  t[i++] = word(&FlipEntry.head);
  t[i++] = word(&KeyEntry);
  t[i++] = word(&ControlEntry);
  if (Part1BreakEntry != nullptr) t[i++] = word(Part1BreakEntry);
  t[i++] = kTimelineEnd;
  return t;
}

uintptr_t* buildLightList(SCN_Scene& scene) {
  auto* list = static_cast<uintptr_t*>(std::malloc((std::size_t(scene.lightCount) + 1) * sizeof(uintptr_t)));
  if (list == nullptr) return nullptr;
  for (int32_t k = 0; k < scene.lightCount; k++) list[k] = word(scene.lights[k].source);
  list[scene.lightCount] = kTimelineEnd;
  return list;
}

void showPart(int part, int32_t switchTime) {
  ActiveTimeline = Part1Timelines[part];
  ActiveLightList = Part1LightLists[part];
  if (Part1Scenes[part] != nullptr) Part1Scenes[part]->startTime = switchTime;
}

}  // namespace

PartScheduleData PartSchedule = [] {
  PartScheduleData s{0, 0, kScheduleCount, 0, {}};
  for (int i = 0; i < kScheduleCount; i++) s.times[i] = kScheduleTimes[i];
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

SCN_Scene* Part1Scenes[kPartCount];
uintptr_t* Part1Timelines[kPartCount];
uintptr_t* Part1LightLists[kPartCount];
TimelineEntry* Part1BreakEntry = nullptr;

int InitPart1() {
  glassPriority = 240;
  ControlEntry = closingOnly(kCmdNone);
  ControlEntry.slots[0] = {Part1Schedule, reinterpret_cast<intptr_t>(&PartSchedule)};
  ControlEntry.slots[1] = {Part1SyncFlash, kNoArgument};
  ControlEntry.slots[2] = kSlotListEnd;
  for (int p = 0; p < kPartCount; p++) {
    Part1Scenes[p] = SCN_LoadFile(kPartSceneNames[p]);
    if (Part1Scenes[p] == nullptr) {
      AppendMessages(1, "InitPart1: Error loading scene.\n");
      return 0;
    }
    Part1Timelines[p] = buildTimeline(*Part1Scenes[p]);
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

void ExitPart1() {
  std::free(Part1Timelines[0]);
  std::free(Part1LightLists[0]);
  Part1Timelines[0] = nullptr;
  Part1LightLists[0] = nullptr;
  if (Part1Scenes[0] != nullptr) SCN_Free(Part1Scenes[0]);
  Part1Scenes[0] = nullptr;
}

int Part1RowPart(int row) { return row >= 0 && row < kScheduleCount ? kRowParts[row] : -1; }

void Part1Schedule() {
  auto* s = reinterpret_cast<PartScheduleData*>(SlotArgument);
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
  int part = Part1RowPart(row);
  if (part == kScheduleEnd) {
    QuitFlag = -1;
    AppendMessages(1, kFarewell);
  } else if (part >= 0) {
    showPart(part, s->times[row]);
  }
  s->index = row + 1;
}

void Part1SyncFlash() {
  itplayerclass* player = imsActivePlayer();
  if (player == nullptr) return;
  int32_t since = 0;
  int value = player->getsync(0, &since);
  if (since != -1 && value == 0) FlashEntry.start = TimeBase - since;
}

int32_t Part1FirstShowing(int part) {
  if (part <= 0) return 0;
  for (int row = 0; row < kScheduleCount; row++) {
    if (kRowParts[row] == part) return kScheduleTimes[row];
  }
  return -1;
}

int32_t Part1EndTime() {
  for (int row = 0; row < kScheduleCount; row++) {
    if (kRowParts[row] == kScheduleEnd) return kScheduleTimes[row];
  }
  return 0;
}

namespace {

// Where a run from 0 stands at `time`: the part shown, the switch its showing
// began with, and the next row to perform.
struct Showing {
  int part = 0;
  int32_t switchTime = 0;
  int nextRow = 0;
};

Showing showingAt(int32_t time) {
  Showing s;
  for (; s.nextRow < PartSchedule.count && PartSchedule.times[s.nextRow] <= time; s.nextRow++) {
    if (kRowParts[s.nextRow] >= 0) {
      s.part = kRowParts[s.nextRow];
      s.switchTime = PartSchedule.times[s.nextRow];
    }
  }
  return s;
}

}  // namespace

int Part1Start(int32_t time) {
  PartSchedule.baseTime = 0;
  PartSchedule.started = 1;
  Showing s = showingAt(time);
  PartSchedule.index = s.nextRow;
  showPart(s.part, s.switchTime);
  return s.part;
}

int32_t Part1ShowingStart(int32_t time) { return showingAt(time).switchTime; }

int Part1Active() {
  for (int p = 0; p < kPartCount; p++) {
    if (ActiveTimeline != nullptr && ActiveTimeline == Part1Timelines[p]) return p;
  }
  return -1;
}
