// The timeline engine: the CommandTable, the engine variables, RunTimeline and
// the engine's own small commands. Called by main and by every tool that runs
// a frame.

#include "engine/timeline.h"
#include "engine/commands.h"

Routine CommandTable[kCommandTableSize];

uintptr_t* ActiveTimeline = nullptr;
uintptr_t* ActiveLightList = nullptr;
TimelineEntry* CurrentEntry = nullptr;
intptr_t SlotArgument = 0;
void* SlotRecord = nullptr;
int32_t QuitFlag = 0;
int32_t TimeBase = 0;
int32_t FrameCounter = 0;

// Each reason keeps the DOS print-string terminator after its zero.
const char kQuitReasonNone[] = "SYS: No quitmessage.\r\n\0$";
const char kQuitReasonKey[] = "KEY: Key pressed. Terminating...\r\n\0$";
const char kQuitReasonBreak[] = "BRK: Breaking...\r\n\0$";
const char* QuitReason = kQuitReasonNone;

namespace {

// Runs the slots of one record (a Timeline entry or a light source): -1 ends
// the list, null is skipped.
inline void runSlots(EffectSlot* slots, void* record) {
  for (int i = 0; i < kSlotCount; i++) {
    Routine routine = slots[i].routine;
    if (routine == slotEndRoutine()) break;
    if (routine == nullptr) continue;
    SlotArgument = slots[i].argument;
    SlotRecord = record;
    routine();
  }
}

}  // namespace

void RunTimeline() {
  for (;;) {
    // A pass takes the Timeline that is active when it starts; a switch made
    // during the pass takes effect with the next one.
    uintptr_t* word = ActiveTimeline;
    FrameCounter++;
    for (;; word++) {
      uintptr_t value = *word;
      if (value == kTimelineEnd) break;  // the end marker does not look at QuitFlag
      if (value != 0) {
        CurrentEntry = EntryOfWord(value);
        runSlots(CurrentEntry->slots, CurrentEntry);
        CommandTable[CurrentEntry->command]();
      }
      if (QuitFlag != 0) return;
    }
  }
}

void CMD_None() {}

// LGT_RunList keeps the light list's prefix, the name of the CommandTable's
// row kCmdRunLights, but lives with the Timeline runner: the light list is a
// list of entries like a Timeline (ActiveLightList), run by the same slot
// walk; the scene layer only supplies the lights' slot routines.
void LGT_RunList() {
  for (uintptr_t* word = ActiveLightList; *word != kTimelineEnd; word++) {
    if (*word == 0) continue;
    // A light record has its slots where an entry has them; its first word
    // is the light type, not a command.
    TimelineEntry* light = EntryOfWord(*word);
    runSlots(light->slots, light);
  }
}

void BRK_Count() {
  int32_t* counter = EntryParams(CurrentEntry);
  // A counter that starts at 0 or below stops at once rather than running
  // on until it wraps; the lowest value stays put instead of overflowing.
  if (*counter > INT32_MIN) *counter -= 1;
  if (*counter <= 0) {
    QuitFlag = -1;
    QuitReason = kQuitReasonBreak;
  }
}

void CMD_InstallEngineCommands() {
  CommandTable[kCmdNone] = CMD_None;
  CommandTable[kCmdKeyCheck] = KEY_Check;
  CommandTable[kCmdRunLights] = LGT_RunList;
  CommandTable[kCmdBreakCount] = BRK_Count;
}

void CMD_ResetEngine() {
  ActiveTimeline = nullptr;
  ActiveLightList = nullptr;
  CurrentEntry = nullptr;
  SlotArgument = 0;
  SlotRecord = nullptr;
  QuitFlag = 0;
  TimeBase = 0;
  FrameCounter = 0;
  QuitReason = kQuitReasonNone;
}
