// The one builder of a part's Timeline (SCN_FillTimeline), and one scene
// drawn as a part draws it: a Timeline of face list begin, the scene, the
// lights, every object, face sort and face draw (and, on request, the flip),
// run for one frame at a chosen scene frame or music time. The production's
// parts, the previewer (vvz render), the whole-frame benchmark and the scene
// tests use it.
//
//   PartWords w;  w.faceBegin = &begin; ... w.effects = &effectHeads; w.flash = &flash.head;
//   std::vector<uintptr_t> t(SCN_TimelineWords(*scene, w));
//   SCN_FillTimeline(t.data(), *scene, w);
//
//   SceneFrame f;
//   SCN_BuildFrame(f, *scene, /*flip=*/false);
//   SCN_RunFrameAt(f, 12.5f);              // or SCN_RunFrameAtTime(f, TimeBase)
//   ... TheCanvas.frameBuffer holds the picture until the next flip ...
//
// Needs the CommandTable rows of the engine, the scene command, the face queue,
// the drawers and the fillers (SCN_InstallFrameCommands fills them) and a
// Canvas that is set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/timeline.h"
#include "scene/scn.h"

// The words of a part's frame in the order it runs them. A null entry has no
// word; objects without a mesh are empty words (0).
struct PartWords {
  TimelineEntry* time = nullptr;       // the music clock
  TimelineEntry* faceBegin = nullptr;  // empties the face lists
  TimelineEntry* animate = nullptr;    // null: the scene's own entry (command 19)
  TimelineEntry* lights = nullptr;     // runs the light list
  // ... one word per scene object, in the scene's order ...
  TimelineEntry* faceSort = nullptr;
  TimelineEntry* faceDraw = nullptr;
  const std::vector<TimelineEntry*>* effects = nullptr;  // frame effects, under the flash
  TimelineEntry* flash = nullptr;
  bool emptyWord = false;  // an empty word after the flash
  TimelineEntry* flip = nullptr;
  TimelineEntry* key = nullptr;
  TimelineEntry* control = nullptr;  // schedule and marks
  TimelineEntry* last = nullptr;     // a break counter, just before the end marker
};

// The length of the Timeline, end marker included: with time, face begin,
// lights, sort, draw, flash, the empty word, flip, key and control, n + 12
// words for a scene of n objects, and one more per effect.
std::size_t SCN_TimelineWords(const SCN_Scene& scene, const PartWords& words);
// Writes the Timeline into out (SCN_TimelineWords words).
void SCN_FillTimeline(uintptr_t* out, SCN_Scene& scene, const PartWords& words);

struct SceneFrame {
  SCN_Scene* scene = nullptr;
  float frame = 0;  // the scene frame of SCN_RunFrameAt
  TimelineEntry faceBegin{};
  TimelineEntry animateAt{};  // evaluates the scene at `frame`
  TimelineEntry lightsEntry{};
  TimelineEntry faceSort{};
  TimelineEntry faceDraw{};
  TimelineEntryWithParams<1> flip{};
  TimelineEntryWithParams<1> stop{};  // ends the loop after one pass
  std::vector<uintptr_t> timelineAtFrame;
  std::vector<uintptr_t> timelineAtTime;
  std::vector<uintptr_t> lights;
};

// Fills every CommandTable row a scene frame uses: engine commands, flip,
// scene command, face queue, drawers and fillers.
void SCN_InstallFrameCommands();

// Builds the Timelines and the LightList of the scene. With flip, the frame
// ends with a flip that clears the buffers (depth aging off).
void SCN_BuildFrame(SceneFrame& f, SCN_Scene& scene, bool flip);

// One pass with the scene evaluated at a scene frame.
void SCN_RunFrameAt(SceneFrame& f, float frame);
// One pass with the scene command itself, at the given TimeBase.
void SCN_RunFrameAtTime(SceneFrame& f, int32_t timeBase);
