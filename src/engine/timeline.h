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
#include <type_traits>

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

// Typed access to what the Timeline hands over as bare words. Every cast
// between a word and a record lives here:
//
//   auto* scene = EntryRecord<SCN_Scene>(CurrentEntry);    // a closing command's record
//   auto* flare = ArgumentRecord<FLR_Data>(SlotArgument);   // a slot routine's argument
//   slot.argument = RecordArgument(flare);
//
// A record that stands in a Timeline is a plain struct that begins with its
// TimelineEntry head, so the entry's address is the record's.
template <class Record>
Record* EntryRecord(TimelineEntry* entry) {
  using Plain = std::remove_const_t<Record>;
  static_assert(std::is_standard_layout_v<Plain>, "a Timeline record is a plain struct");
  static_assert(std::is_same_v<decltype(Plain::head), TimelineEntry>, "a Timeline record has a TimelineEntry head");
  static_assert(offsetof(Plain, head) == 0, "a Timeline record begins with its head");
  return reinterpret_cast<Record*>(entry);
}

// The entry a Timeline or light-list word points at (neither 0 nor an end
// marker).
inline TimelineEntry* EntryOfWord(uintptr_t word) { return reinterpret_cast<TimelineEntry*>(word); }

// A slot's argument as the record it points at, and a record as an argument.
template <class Record>
Record* ArgumentRecord(intptr_t argument) {
  return reinterpret_cast<Record*>(argument);
}
template <class Record>
intptr_t RecordArgument(Record* record) {
  return reinterpret_cast<intptr_t>(record);
}

// param0 of the current entry, the first word after its slots.
inline int32_t* EntryParams(TimelineEntry* entry) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(entry) + sizeof(TimelineEntry));
}
