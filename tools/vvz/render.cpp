// vvz render: the scene previewer. Loads a scene as the player does, draws one
// frame of it into a headless Canvas and writes the picture as a PNG.

#include <cmath>
#include <memory>
#include <cstdio>
#include <string>

#include "assets/pak.h"
#include "display/canvas_setup.h"
#include "png_out.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"
#include "scene_frame.h"
#include "vvz.h"

namespace {

struct RenderOptions {
  std::string scene;
  std::string pak;
  std::string size = "320x240";
  std::string output;
  SceneFrameOptions when;
};

void parseSize(const std::string& text, int32_t& width, int32_t& height) {
  unsigned w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 ||
      w > static_cast<unsigned>(kDisplayMaxSide) || h > static_cast<unsigned>(kDisplayMaxSide)) {
    throw CLI::ValidationError("--size", "expected WxH with sides from 1 to " + std::to_string(kDisplayMaxSide));
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
}

void render(const RenderOptions& o) {
  int32_t width = 0, height = 0;
  parseSize(o.size, width, height);
  if (!o.pak.empty() && PAK_Open(o.pak.c_str()) == nullptr) vvzFailWithMessages();

  // The scene is loaded before the Canvas is set up: loading glass raises the
  // flag that makes the set-up allocate the frame copy.
  std::unique_ptr<SCN_Scene, void (*)(SCN_Scene*)> scene(SCN_LoadFile(o.scene.c_str()), SCN_Free);
  if (scene == nullptr) vvzFailWithMessages();
  struct CanvasRelease {
    ~CanvasRelease() { CNV_Release(); }
  } releaseCanvas;

  TheCanvas.width = width;
  TheCanvas.height = height;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  if (!CNV_Setup()) vvzFailWithMessages();
  if (TheCanvas.width != width || TheCanvas.height != height) {
    vvzFail("vvz render: the headless display did not open " + o.size + "\n");
  }

  SceneFrame frame;
  SCN_BuildFrame(frame, *scene, false);
  if (o.when.frame) {
    SCN_RunFrameAt(frame, static_cast<float>(*o.when.frame));
  } else {
    // As the player computes it: TimeBase in 1/65536 s, the scene started at 0.
    scene->startTime = 0;
    SCN_RunFrameAtTime(frame, roundNearest(*o.when.seconds * 65536.0));
  }

  std::string error;
  if (!vvzWritePng(o.output, TheCanvas.frameBuffer, width, height, &error)) vvzFail(error + "\n");
}

VvzCommand renderCommand("render", "Draw one frame of a scene into a PNG", [](CLI::App& app) {
  static RenderOptions options;  // read by the callback after parsing
  RenderOptions* o = &options;
  app.add_option("SCENE", o->scene, "Scene file (archive member or disk file)")->required();
  app.add_option("--pak", o->pak, "Archive to open first");
  addSceneFrameOptions(app, o->when, true);
  app.add_option("--size", o->size, "Canvas size WxH (default 320x240)");
  app.add_option("-o,--output", o->output, "PNG file to write")->required();
  app.callback([o] {
    if (!o->when.wanted()) throw CLI::RequiredError("--frame or --time");
    render(*o);
  });
});

}  // namespace
