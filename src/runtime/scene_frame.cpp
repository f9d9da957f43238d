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
  SceneFrame* f = ArgumentRecord<SceneFrame>(SlotArgument);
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

std::size_t SCN_TimelineWords(const SCN_Scene& scene, const PartWords& w) {
  std::size_t n = std::size_t(scene.objectCount) + 1;  // the objects and the end marker
  const TimelineEntry* animate = w.animate != nullptr ? w.animate : &scene.head;
  const TimelineEntry* const entries[] = {w.time,  w.faceBegin, animate, w.lights,  w.faceSort, w.faceDraw,
                                          w.flash, w.flip,      w.key,   w.control, w.last};
  for (const TimelineEntry* e : entries) {
    if (e != nullptr) n++;
  }
  if (w.emptyWord) n++;
  if (w.effects != nullptr) n += w.effects->size();
  return n;
}

void SCN_FillTimeline(uintptr_t* out, SCN_Scene& scene, const PartWords& w) {
  std::size_t i = 0;
  auto put = [&](const TimelineEntry* e) {
    if (e != nullptr) out[i++] = reinterpret_cast<uintptr_t>(e);
  };
  put(w.time);
  put(w.faceBegin);
  put(w.animate != nullptr ? w.animate : &scene.head);
  put(w.lights);
  for (int32_t k = 0; k < scene.objectCount; k++) {
    VEC_Object* mesh = scene.objects[k].object;
    out[i++] = mesh != nullptr ? reinterpret_cast<uintptr_t>(&mesh->head) : 0;
  }
  put(w.faceSort);
  put(w.faceDraw);
  if (w.effects != nullptr) {
    for (const TimelineEntry* e : *w.effects) put(e);
  }
  put(w.flash);
  if (w.emptyWord) out[i++] = 0;
  put(w.flip);
  put(w.key);
  put(w.control);
  put(w.last);
  out[i++] = kTimelineEnd;
}

void SCN_BuildFrame(SceneFrame& f, SCN_Scene& scene, bool flip) {
  // The scene's prefix says what this builds, a scene's frame; it lives in
  // the runtime because the Timeline it builds runs commands of every layer
  // (the scene's animation, the renderer's sort and draw, the display's flip).
  f.scene = &scene;
  f.faceBegin = entry(kCmdFaceBegin);
  f.animateAt = entry(kCmdNone);
  f.animateAt.slots[0] = {animateAtFrame, reinterpret_cast<intptr_t>(&f)};
  f.animateAt.slots[1] = kSlotListEnd;
  f.lightsEntry = entry(kCmdRunLights);
  f.faceSort = entry(kCmdFaceSort);
  f.faceDraw = entry(kCmdFaceDraw);
  f.flip.head = entry(kCmdFlip);
  f.flip.params[0] = 0;
  f.stop.head = entry(kCmdBreakCount);

  PartWords w;
  w.faceBegin = &f.faceBegin;
  w.lights = &f.lightsEntry;
  w.faceSort = &f.faceSort;
  w.faceDraw = &f.faceDraw;
  w.flip = flip ? &f.flip.head : nullptr;
  w.last = &f.stop.head;
  for (int pass = 0; pass < 2; pass++) {
    std::vector<uintptr_t>& t = pass == 0 ? f.timelineAtFrame : f.timelineAtTime;
    w.animate = pass == 0 ? &f.animateAt : nullptr;
    t.assign(SCN_TimelineWords(scene, w), 0);
    SCN_FillTimeline(t.data(), scene, w);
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
