// One scene drawn as a part draws it: a Timeline of face list begin, the
// scene, the lights, every object, face sort and face draw (and, on request,
// the flip), run for one frame at a chosen scene frame or music time. The
// previewer (vvz render), the whole-frame benchmark and the scene tests use it.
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

#include <cstdint>
#include <vector>

#include "engine/timeline.h"
#include "scene/scn.h"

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
