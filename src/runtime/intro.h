// The production: its parts, each one scene with the same frame and frame
// effects of its own, switched by a schedule at music times, with a flash on
// the music's sync marks. The production is the one the open archive holds
// as a description (kProductionMember), else the built-in one of twelve parts.
//
//   if (!InitPart1()) ...;                    // the production, its scenes and Timelines
//   ... the module loaded ...
//   if (!Part1ResolveTimes(module)) ...;      // music positions into times
//   Part1Begin();                             // part 0 from the beginning (Part1Start: any time)
//   RunTimeline();                            // ends with the farewell, a key or a break
//   ExitPart1();
//
// The fixed entries are shared by every part's Timeline; a part's Timeline is
// the time, the face list begin, its scene, the lights, its objects, sort,
// draw, its effects, flash, flip, key and the schedule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/effects.h"
#include "engine/timeline.h"
#include "runtime/production.h"
#include "scene/scn.h"

class itmodule;

// The built-in production's parts and switches.
constexpr int kPartCount = 12;
constexpr int kScheduleCount = 18;

extern const char* const kPartSceneNames[kPartCount];

struct PartScheduleData {
  int32_t started;
  int32_t baseTime;
  int32_t count;
  int32_t index;   // next switch to perform; -1 when all are done
  int32_t* times;  // count switch times, kept by the module (the production's)
};

// The production InitPart1 built: the archive's description or the built-in.
extern ProductionTable Part1Production;
// Its number of parts.
int Part1Count();
// The last part of part p's scene member, "a04.scn"; "-" for none.
const char* Part1SceneName(int part);

extern PartScheduleData PartSchedule;
extern TimelineEntry TimeEntry;
extern TimelineEntry FaceBeginEntry;
extern TimelineEntry LightEntry;
extern TimelineEntry FaceSortEntry;
extern TimelineEntry FaceDrawEntry;
extern FX_FlashData FlashEntry;
extern TimelineEntryWithParams<1> FlipEntry;
extern TimelineEntry KeyEntry;
extern TimelineEntry ControlEntry;

extern std::vector<SCN_Scene*>& Part1Scenes;
extern std::vector<uintptr_t*>& Part1Timelines;
extern std::vector<uintptr_t*>& Part1LightLists;

// The built-in production's farewell, which the schedule leaves in the
// message buffer at the end.
extern const char kFarewell[];

// When set before InitPart1, every Timeline ends with this entry (a break
// counter shared by all parts), just before its end marker.
extern TimelineEntry* Part1BreakEntry;

// Reads the production (the archive's description, else the built-in one),
// loads its scenes and builds their Timelines, LightLists and effects.
// 1 = built; 0 after a report.
int InitPart1();
// The times the production gives as music positions, from the loaded module;
// the schedule set to them. 1, or 0 after a report.
int Part1ResolveTimes(itmodule& module);
// Between two frames (a slot of KeyEntry): the production read again from
// the archive and the memory members, its times resolved by `position`
// (order, row -> time), the scenes whose members `changed` names loaded anew
// and the others kept, and everything swapped in at TimeBase: the schedule
// where a run from 0 stands, the part on show keeping its start and the
// flash its moment. 1; 0 after a report, the production as it was.
int Part1Reload(const std::function<bool(const std::string&)>& changed,
                const std::function<int32_t(int32_t, int32_t)>& position);
// Releases part 0's Timeline, LightList and scene, and the parts' effects.
void ExitPart1();
// Releases every part's Timeline, LightList and scene (tests).
void Part1ReleaseAll();

// Slot routines of ControlEntry.
void Part1Schedule();
void Part1SyncFlash();

// The part that the schedule row `row` shows, -1 for none (nothing, or the
// part on show restarted); kScheduleEnd for the row that ends the production.
constexpr int kScheduleEnd = -2;
int Part1RowPart(int row);

// The moment part p is first shown, in TimeBase units.
int32_t Part1FirstShowing(int part);
// The production's length: the time of the row that ends it.
int32_t Part1EndTime();

// The frame the first part begins with: part 0 from time 0.
void Part1Begin();
// Puts the schedule where it would be had the production played from 0 to
// `time` (0 <= time < Part1EndTime()): the schedule's base time 0, its index
// the first switch after `time`, the active part the one the last passed
// switch selected, with its scene starting at that switch's time. Sets
// ActiveTimeline and ActiveLightList. Returns the active part.
int Part1Start(int32_t time);
// The time of the part switch that the showing playing at `time` began with:
// the last one at or before it, 0 during the first showing of part 0.
int32_t Part1ShowingStart(int32_t time);
// The time of the next switch after `time` that shows a part, restarts one or
// ends the production: where the showing playing at `time` ends.
int32_t Part1ShowingEnd(int32_t time);
// The part whose Timeline is active, -1 when none is.
int Part1Active();
