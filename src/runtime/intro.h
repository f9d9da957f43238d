// The production: twelve parts, each one scene with the same frame, switched
// by a schedule at fixed music times, with a white flash on every sync mark.
//
//   if (!InitPart1()) ...;                    // loads the scenes, builds the Timelines
//   Part1Start(0);                            // part 0 from the beginning (or any time)
//   ActiveTimeline = Part1Timelines[Part1Active()];  ActiveLightList = ...;
//   RunTimeline();                            // ends with the farewell, a key or a break
//   ExitPart1();
//
// The fixed entries are shared by all twelve Timelines; a part's Timeline is
// the time, the face list begin, its scene, the lights, its objects, sort,
// draw, flash, flip, key and the schedule.
#pragma once

#include <cstdint>

#include "display/effects.h"
#include "engine/timeline.h"
#include "scene/scn.h"

constexpr int kPartCount = 12;
constexpr int kScheduleCount = 18;

extern const char* const kPartSceneNames[kPartCount];

struct PartScheduleData {
  int32_t started;
  int32_t baseTime;
  int32_t count;
  int32_t index;  // next switch to perform; -1 when all are done
  int32_t times[kScheduleCount];
};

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

extern SCN_Scene* Part1Scenes[kPartCount];
extern uintptr_t* Part1Timelines[kPartCount];
extern uintptr_t* Part1LightLists[kPartCount];

// The farewell the schedule leaves in the message buffer at the end.
extern const char kFarewell[];

// When set before InitPart1, every Timeline ends with this entry (a break
// counter shared by all parts), just before its end marker.
extern TimelineEntry* Part1BreakEntry;

// Loads the twelve scenes and builds their Timelines and LightLists.
// 1 = built; 0 after a report.
int InitPart1();
// Releases part 0's Timeline, LightList and scene.
void ExitPart1();

// Slot routines of ControlEntry.
void Part1Schedule();
void Part1SyncFlash();

// The part that the schedule row `row` shows, -1 for none; kScheduleEnd for
// the row that ends the production.
constexpr int kScheduleEnd = -2;
int Part1RowPart(int row);

// The moment part p is first shown, in TimeBase units.
int32_t Part1FirstShowing(int part);
// The production's length: the time of the row that ends it.
int32_t Part1EndTime();

// Puts the schedule where it would be had the production played from 0 to
// `time` (0 <= time < Part1EndTime()): the schedule's base time 0, its index
// the first switch after `time`, the active part the one the last passed
// switch selected, with its scene starting at that switch's time. Sets
// ActiveTimeline and ActiveLightList. Returns the active part.
int Part1Start(int32_t time);
// The time of the part switch that the showing playing at `time` began with:
// the last one at or before it, 0 during the first showing of part 0.
int32_t Part1ShowingStart(int32_t time);
// The part whose Timeline is active, -1 when none is.
int Part1Active();
