// One scene frame as a part's Timeline runs it: for the previewer, the
// whole-frame benchmark and the scene tests.

#include "runtime/scene_frame.h"

#include "display/canvas_setup.h"
#include "display/effects.h"
#include "engine/commands.h"
#include "render/drawers.h"
#include "render/facequeue.h"
#include "render/raster.h"
#include "scene/animate.h"
#include "scene/starfield.h"

namespace {

// Slot routine standing in for the scene command: the same steps at a given
// frame instead of the one TimeBase gives.
void animateAtFrame() {
  // The slot argument carries the SceneFrame's address, put there by SCN_BuildFrame.
  SceneFrame* f = reinterpret_cast<SceneFrame*>(SlotArgument);
  SCN_AnimateFrame(*f->scene, f->frame);
}

TimelineEntry entry(int32_t command) {
  TimelineEntry e{};
  e.command = command;
  e.slots[0] = kSlotListEnd;
  return e;
}

// Sets the break count back to 1 and clears QuitFlag before each run, so RunTimeline makes one
// pass and no earlier quit request carries over. The active pointers still point into f
// afterwards.
void run(SceneFrame& f, std::vector<uintptr_t>& timeline) {
  f.stop.params[0] = 1;
  QuitFlag = 0;
  ActiveTimeline = timeline.data();
  ActiveLightList = f.lights.data();
  RunTimeline();
}

}  // namespace

void SCN_InstallFrameCommands() {
  CMD_InstallEngineCommands();
  CNV_InstallCommands();
  SCN_InstallCommands();
  FQ_InstallCommands();
  RND_InstallDrawers();
  RND_InstallFillers();
  FX_InstallCommands();
  STR_InstallCommands();
}

// The lists hold addresses of entries inside f and scene, so neither may be moved or destroyed
// while they are in use; build again after the scene's objects or lights change.
void SCN_BuildFrame(SceneFrame& f, SCN_Scene& scene, bool flip) {
  f.scene = &scene;
  f.faceBegin = entry(kCmdFaceBegin);
  f.animateAt = entry(kCmdNone);
  f.animateAt.slots[0] = {animateAtFrame, reinterpret_cast<intptr_t>(&f)};
  // The routine took slot 0, where entry() had put the end mark, so the mark moves to slot 1.
  f.animateAt.slots[1] = kSlotListEnd;
  f.lightsEntry = entry(kCmdRunLights);
  f.faceSort = entry(kCmdFaceSort);
  f.faceDraw = entry(kCmdFaceDraw);
  f.flip.head = entry(kCmdFlip);
  f.flip.params[0] = 0;
  f.stop.head = entry(kCmdBreakCount);

  // The two Timelines differ only in their second entry: the fixed-frame routine or the scene's
  // own command.
  for (int pass = 0; pass < 2; pass++) {
    std::vector<uintptr_t>& t = pass == 0 ? f.timelineAtFrame : f.timelineAtTime;
    t.clear();
    t.push_back(reinterpret_cast<uintptr_t>(&f.faceBegin));
    t.push_back(pass == 0 ? reinterpret_cast<uintptr_t>(&f.animateAt) : reinterpret_cast<uintptr_t>(&scene.head));
    t.push_back(reinterpret_cast<uintptr_t>(&f.lightsEntry));
    for (int32_t i = 0; i < scene.objectCount; i++) {
      VEC_Object* mesh = scene.objects[i].object;
      // An object without a mesh keeps its place as 0, so object i stands at index 3 + i.
      t.push_back(mesh != nullptr ? reinterpret_cast<uintptr_t>(&mesh->head) : 0);
    }
    t.push_back(reinterpret_cast<uintptr_t>(&f.faceSort));
    t.push_back(reinterpret_cast<uintptr_t>(&f.faceDraw));
    if (flip) t.push_back(reinterpret_cast<uintptr_t>(&f.flip.head));
    t.push_back(reinterpret_cast<uintptr_t>(&f.stop.head));
    t.push_back(kTimelineEnd);
  }

  f.lights.clear();
  for (int32_t i = 0; i < scene.lightCount; i++) {
    f.lights.push_back(reinterpret_cast<uintptr_t>(scene.lights[i].source));
  }
  f.lights.push_back(kTimelineEnd);
}

void SCN_RunFrameAt(SceneFrame& f, float frame) {
  // Stored before the run because animateAtFrame reads it through f.
  f.frame = frame;
  run(f, f.timelineAtFrame);
}

void SCN_RunFrameAtTime(SceneFrame& f, int32_t timeBase) {
  TimeBase = timeBase;
  run(f, f.timelineAtTime);
}
