// The timeline engine: one loop that walks a Timeline of entries, each with up
// to eight effect slots and a closing command from the CommandTable. One pass
// over the Timeline is one frame.
//
//   static TimelineEntry clock = {kCmdNone, {{MUS_UpdateTime, 0}, kSlotListEnd}};
//   uintptr_t frame[] = {uintptr_t(&clock), uintptr_t(&keys), kTimelineEnd};
//   ActiveTimeline = frame; ActiveLightList = noLights;
//   RunTimeline();                     // returns once QuitFlag is nonzero
//
// Records that stand in a Timeline (scenes, meshes, effects) begin with the
// TimelineEntry head; their own fields follow the slots as the parameters of
// their command. Routines take no arguments: they read the engine variables.
#pragma once

#include <cstddef>
#include <cstdint>

using Routine = void (*)();

// Word values with fixed meanings in Timelines, slot lists and light lists.
constexpr uintptr_t kTimelineEnd = ~uintptr_t{0};
inline Routine slotEndRoutine() { return reinterpret_cast<Routine>(~uintptr_t{0}); }
constexpr intptr_t kNoArgument = -1;

struct EffectSlot {
  Routine routine;    // -1 ends the slot list, null is an empty slot
  intptr_t argument;  // handed to the routine in SlotArgument
};

#define kSlotListEnd \
  EffectSlot { slotEndRoutine(), kNoArgument }

constexpr int kSlotCount = 8;

struct TimelineEntry {
  int32_t command;  // CommandTable row called after the slots
  EffectSlot slots[kSlotCount];
};

// An entry followed by word-sized parameters (param0 first).
template <int N>
struct TimelineEntryWithParams {
  TimelineEntry head;
  int32_t params[N];
};

constexpr int kCommandTableSize = 41;
// Row of the filler entry of face kind k.
constexpr int kFillerRowBase = 30;

// Closing commands and filler entries, named in engine/commands.h. Rows are
// filled by the subsystems that own them; an unfilled row is never called.
extern Routine CommandTable[kCommandTableSize];

// Engine variables, one instance each.
extern uintptr_t* ActiveTimeline;
extern uintptr_t* ActiveLightList;
extern TimelineEntry* CurrentEntry;
extern intptr_t SlotArgument;
extern void* SlotRecord;
extern int32_t QuitFlag;
extern int32_t TimeBase;
extern int32_t FrameCounter;
// Why the loop stopped, with a '$' after its terminator. Not printed.
extern const char* QuitReason;

extern const char kQuitReasonNone[];
extern const char kQuitReasonKey[];
extern const char kQuitReasonBreak[];

// Runs passes until QuitFlag is nonzero.
void RunTimeline();

// Engine commands: rows kCmdNone, kCmdKeyCheck, kCmdRunLights and kCmdBreakCount.
void CMD_None();
void KEY_Check();
void LGT_RunList();
void BRK_Count();
// Slot routine: TimeBase = the music player's playback clock.
void MUS_UpdateTime();

// Fills those four rows of the CommandTable.
void CMD_InstallEngineCommands();

// Resets the engine variables to their start values (tests and tools that run
// more than one Timeline in one process).
void CMD_ResetEngine();

// param0 of the current entry, the first word after its slots.
inline int32_t* EntryParams(TimelineEntry* entry) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(entry) + sizeof(TimelineEntry));
}
