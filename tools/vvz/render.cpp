// vvz render: the scene previewer. Loads a scene as the player does, draws one
// frame of it into a headless Canvas and writes the picture as a PNG; on
// request a starfield over it and the depth buffer beside it.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "out_file.h"
#include "png_out.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"
#include "scene/starfield.h"
#include "scene_frame.h"
#include "vvz.h"

namespace {

struct RenderOptions {
  std::string scene;
  std::string pak;
  std::string size = "320x240";
  std::string output;
  std::string depthOutput;
  std::string stars;    // COUNT[,SEED]
  int32_t threads = 0;  // 0: every core above 640 x 480, else one
  SceneFrameOptions when;
};

struct StarsOption {
  int32_t count = 0;
  int32_t seed = 0;
};

StarsOption parseStars(const std::string& text) {
  StarsOption s;
  char tail = 0;
  int fields = std::sscanf(text.c_str(), "%d,%d%c", &s.count, &s.seed, &tail);
  bool plain = text.find(',') == std::string::npos;
  if (s.count < 0 || s.count > 1000000 || (plain ? fields != 1 : fields != 2)) {
    throw CLI::ValidationError("--stars", "expected COUNT[,SEED] with COUNT from 0 to 1000000");
  }
  return s;
}

// The depth buffer as raw little-endian 32-bit values, one per pixel.
void writeDepth(const std::string& path, int32_t width, int32_t height) {
  const size_t pixels = size_t(width) * size_t(height);
  std::vector<unsigned char> bytes(pixels * 4);
  for (size_t i = 0; i < pixels; i++) {
    const uint32_t d = TheCanvas.depthBuffer[i];
    for (int k = 0; k < 4; k++) bytes[i * 4 + size_t(k)] = static_cast<unsigned char>(d >> (8 * k));
  }
  std::string error;
  if (!vvzWriteFile(path, bytes.data(), bytes.size(), &error)) vvzFail(error);
}

// A starfield with the constructor's box drifting towards the camera, drawn
// once over the frame with the scene's camera at the same moment.
void drawStars(SCN_Scene& scene, const StarsOption& s, const RenderOptions& o) {
  if (scene.camera == nullptr) vvzFail("vvz render: --stars needs a scene with a camera");
  STR_StarField field;
  const int32_t timeBase = TimeBase;
  TimeBase = s.seed;
  if (!field.Init(s.count, &scene)) vvzFailWithMessages();
  TimeBase = timeBase;
  field.SetSpeed(0.0f, 0.0f, -0.2f);
  if (o.when.frame) {
    STR_DrawAtFrame(field, static_cast<float>(*o.when.frame));
  } else {
    STR_InstallCommands();
    CurrentEntry = &field.head;
    CommandTable[kStarFieldRow]();
  }
}

void render(const RenderOptions& o) {
  int32_t width = 0, height = 0;
  vvzParseSize(o.size, width, height);
  const StarsOption stars = o.stars.empty() ? StarsOption{} : parseStars(o.stars);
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
  BND_SetThreads(o.threads > 0 ? o.threads : BND_DefaultThreads(width, height));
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

  if (!o.stars.empty()) drawStars(*scene, stars, o);

  std::string error;
  if (!vvzWritePng(o.output, TheCanvas.frameBuffer, width, height, &error)) vvzFail(error + "\n");
  if (!o.depthOutput.empty()) writeDepth(o.depthOutput, width, height);
}

VvzCommand renderCommand("render", "Draw one frame of a scene into a PNG", [](CLI::App& app) {
  static RenderOptions options;  // read by the callback after parsing
  RenderOptions* o = &options;
  app.add_option("SCENE", o->scene, "Scene file (archive member or disk file)")->required();
  app.add_option("--pak", o->pak, "Archive to open first");
  addSceneFrameOptions(app, o->when, true);
  app.add_option("--size", o->size, "Canvas size WxH (default 320x240)");
  app.add_option("-o,--output", o->output, "PNG file to write")->required();
  app.add_option("--depth-out", o->depthOutput,
                 "Also write the depth buffer: raw little-endian 32-bit values, one per pixel");
  app.add_option("--stars", o->stars, "Draw COUNT stars over the frame, scattered with SEED (default 0)")
      ->type_name("COUNT[,SEED]");
  app.add_option("--threads", o->threads, "Draw with N threads (default: every core above 640x480, else 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 64));
  app.callback([o] {
    if (!o->when.wanted()) throw CLI::RequiredError("--frame or --time");
    render(*o);
  });
});

}  // namespace
