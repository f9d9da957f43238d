// vvz sheet: contact sheets. One scene drawn at several moments, or one cell
// from the middle of every scene of an archive, laid out in a grid with each
// cell's time (and scene) printed under it, written as one PNG.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "display/canvas_setup.h"
#include "engine/numbers.h"
#include "label_font.h"
#include "png_out.h"
#include "runtime/scene_frame.h"
#include "scene/animate.h"
#include "scene/scn.h"
#include "vvz.h"

namespace {

// Turns the command's options into a list of cells, each a scene, a moment and a label, and draws
// them one after another through the engine's single global canvas, copying every finished picture
// into one large pixel buffer. sheetCommand sets the order: options are checked, the archive is
// opened, the scenes are loaded, and only then is the canvas set up at the cell size. The cells
// borrow scenes that sheetCommand owns, so its handles must live until drawing is done. Times stay
// in seconds until drawSheet converts them to the engine's clock.
struct SheetOptions {
  std::string scene;
  std::string pak;
  std::string partList;
  std::vector<double> times;
  std::optional<int> count;
  std::string size = "320x240";
  int columns = 4;
  std::string output;
};

constexpr int kGap = 4;
constexpr int kLabelScale = 2;
// 10 pixels for the text and 6 around it, 16 in all; drawSheet starts the text 3 pixels below the
// picture, which leaves 3 beneath it.
constexpr int kLabelHeight = 5 * kLabelScale + 6;
constexpr uint32_t kBackground = 0x202020;
constexpr uint32_t kLabelColour = 0xF0F0F0;

// The scene is borrowed from a handle in sheetCommand, and several cells may share one.
struct Cell {
  SCN_Scene* scene;
  double seconds;  // from the scene's start
  std::string label;
};

// The last frame any track or envelope of the scene has a key on.
int32_t lastKeyFrame(const SCN_Scene& s) {
  // Starting from the first frame gives a scene without keys a span of zero, and keys lying before
  // it never make the span negative.
  int32_t last = s.firstFrame;
  // Looks at the final key of a list alone, so the keys must be in ascending frame order.
  auto see = [&](int32_t count, const auto* keys) {
    if (count > 0 && keys != nullptr && keys[count - 1].frame > last) last = keys[count - 1].frame;
  };
  for (int32_t i = 0; i < s.objectCount; i++) see(s.objects[i].keyCount, s.objects[i].keys);
  for (int32_t i = 0; i < s.lightCount; i++) see(s.lights[i].keyCount, s.lights[i].keys);
  if (s.camera != nullptr) see(s.camera->keyCount, s.camera->keys);
  for (int32_t i = 0; i < s.envelopeCount; i++) see(s.envelopes[i].keyCount, s.envelopes[i].keys);
  return last;
}

double sceneSeconds(const SCN_Scene& s) {
  if (s.framesPerSecond <= 0) return 0;
  // Keys up to frame 300 in a scene that starts at frame 0 and runs at 30 frames per second give
  // 10 seconds.
  return double(lastKeyFrame(s) - s.firstFrame) / double(s.framesPerSecond);
}

std::string timeLabel(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fS", seconds);
  return text;
}

// The name of a member without its folders and extension.
std::string shortName(const std::string& member) {
  // Backslash, slash and colon all end a folder part, and only the last dot is cut at:
  // "ROOMS\HALL.B.SCN" gives "HALL.B".
  size_t slash = member.find_last_of("\\/:");
  std::string leaf = slash == std::string::npos ? member : member.substr(slash + 1);
  size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

// The size is compared again after the set-up because drawSheet reads the frame buffer with the
// cell width as its row length; a canvas of another size would give skewed rows.
void openCanvas(int32_t width, int32_t height) {
  TheCanvas.width = width;
  TheCanvas.height = height;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  if (!CNV_Setup()) vvzFailWithMessages();
  if (TheCanvas.width != width || TheCanvas.height != height) {
    vvzFail("vvz sheet: the headless display did not open the cell size\n");
  }
}

// Draws every cell into the sheet: the scene as the player shows it at that
// time, started at 0.
std::vector<uint32_t> drawSheet(const std::vector<Cell>& cells, int32_t width, int32_t height, int columns,
                                int& sheetWidth, int& sheetHeight) {
  const int count = static_cast<int>(cells.size());
  // Needs at least one cell, as zero columns would divide by zero; sheetCommand sees to that. Rows
  // round up: 10 cells in 4 columns make (10 + 3) / 4 = 3 rows.
  const int cols = std::min(columns, count), rows = (count + cols - 1) / cols;
  // The gaps also run along the outer edges, hence one more than there are columns: four cells of
  // 320 make 4 * 320 + 5 * 4 = 1300 pixels.
  sheetWidth = cols * width + (cols + 1) * kGap;
  sheetHeight = rows * (height + kLabelHeight) + (rows + 1) * kGap;
  std::vector<uint32_t> sheet(size_t(sheetWidth) * size_t(sheetHeight), kBackground);

  std::deque<SceneFrame> frames;  // the entries' addresses stand in their Timelines
  std::vector<SCN_Scene*> built;
  for (int k = 0; k < count; k++) {
    const Cell& c = cells[size_t(k)];
    // built and frames grow in step, so one index serves both, and a scene with many cells has its
    // frame built once.
    size_t which = 0;
    while (which < built.size() && built[which] != c.scene) which++;
    if (which == built.size()) {
      built.push_back(c.scene);
      frames.emplace_back();
      SCN_BuildFrame(frames.back(), *c.scene, false);
    }
    // Cells may ask for moments in any order, so the start and the cache are reset for each cell,
    // not once per scene.
    c.scene->startTime = 0;
    SCN_ResetCache(*c.scene);
    // The clock counts 1/65536 seconds: 1.5 seconds becomes 98304.
    SCN_RunFrameAtTime(frames[which], roundNearest(c.seconds * 65536.0));

    // Cells fill the grid row by row. With 320x240 cells in 4 columns, cell 5 is in column 1 of
    // row 1: left 4 + 324 = 328, top 4 + 260 = 264.
    const int left = kGap + (k % cols) * (width + kGap), top = kGap + (k / cols) * (height + kLabelHeight + kGap);
    for (int y = 0; y < height; y++) {
      std::memcpy(&sheet[size_t(top + y) * size_t(sheetWidth) + size_t(left)],
                  TheCanvas.frameBuffer + size_t(y) * size_t(width), size_t(width) * 4);
    }
    drawLabel(sheet.data(), sheetWidth, sheetHeight, left + 2, top + height + 3, c.label, kLabelColour, kLabelScale);
    // The next cell starts from empty buffers, as after a flip.
    std::memset(TheCanvas.frameBuffer, 0, size_t(TheCanvas.frameBytes));
    std::memset(TheCanvas.depthBuffer, 0, size_t(TheCanvas.depthBytes));
  }
  return sheet;
}

using SceneHandle = std::unique_ptr<SCN_Scene, void (*)(SCN_Scene*)>;

// A failed load ends the command here, so callers use the handle without a null check; SCN_Free
// runs when the handle goes.
SceneHandle loadScene(const std::string& name) {
  SceneHandle scene(SCN_LoadFile(name.c_str()), SCN_Free);
  if (scene == nullptr) vvzFailWithMessages();
  return scene;
}

void sheetCommand(const SheetOptions& o) {
  // Equal emptiness means that both were given or neither was, and both cases are refused.
  if (o.scene.empty() == o.partList.empty()) {
    throw CLI::ValidationError("SCENE", "give a scene or --part-list ARCHIVE, not both");
  }
  if (o.count && (*o.count < 1 || *o.count > 256)) throw CLI::ValidationError("--count", "from 1 to 256");
  if (o.columns < 1) throw CLI::ValidationError("--columns", "at least 1");
  int32_t width = 0, height = 0;
  vvzParseSize(o.size, width, height);
  // With --part-list its archive is the one opened, and --pak has no effect.
  const std::string archive = o.partList.empty() ? o.pak : o.partList;
  PAK_Data* pak = nullptr;
  if (!archive.empty() && (pak = PAK_Open(archive.c_str())) == nullptr) vvzFailWithMessages();

  // Every scene loads before the Canvas set-up: glass raises the flag that
  // makes it allocate the frame copy.
  std::vector<SceneHandle> scenes;
  std::vector<Cell> cells;
  if (!o.partList.empty()) {
    for (PAK_FileEntry* e = pak->first; e != nullptr; e = e->next) {
      std::string name = e->name;
      // The length is tested first because the subtraction would wrap around for shorter names.
      // The match is case-sensitive.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".SCN") != 0) continue;
      scenes.push_back(loadScene(name));
      double middle = sceneSeconds(*scenes.back()) / 2;
      // The raw pointer stays good while the vector grows, since only the handles move.
      cells.push_back({scenes.back().get(), middle, shortName(name) + " " + timeLabel(middle)});
    }
    if (cells.empty()) vvzFail("vvz sheet: no scenes (.SCN members) in " + o.partList + "\n");
  } else {
    scenes.push_back(loadScene(o.scene));
    SCN_Scene* s = scenes.back().get();
    std::vector<double> times = o.times;
    if (times.empty()) {
      int n = o.count.value_or(8);
      double span = sceneSeconds(*s);
      // Both ends of the span get a cell: 14 seconds in 8 cells give 0, 2, 4 up to 14. A single
      // cell would divide by zero, so it takes the middle.
      for (int k = 0; k < n; k++) times.push_back(n == 1 ? span / 2 : span * k / (n - 1));
    }
    for (double t : times) cells.push_back({s, t, timeLabel(t)});
  }

  // Declared after the scenes and therefore destroyed before them: the canvas is released while
  // they still exist, also when an exception leaves the function.
  struct CanvasRelease {
    ~CanvasRelease() { CNV_Release(); }
  } releaseCanvas;
  openCanvas(width, height);
  int sheetWidth = 0, sheetHeight = 0;
  std::vector<uint32_t> sheet = drawSheet(cells, width, height, o.columns, sheetWidth, sheetHeight);
  std::string error;
  if (!vvzWritePng(o.output, sheet.data(), sheetWidth, sheetHeight, &error)) vvzFail(error + "\n");
}

VvzCommand sheet(
    "sheet", "Draw a contact sheet of a scene, or of every scene in an archive, into a PNG", [](CLI::App& app) {
      static SheetOptions options;  // read by the callback after parsing
      SheetOptions* o = &options;
      app.add_option("SCENE", o->scene, "Scene file (archive member or disk file)");
      app.add_option("--pak", o->pak, "Archive to open first");
      auto* list =
          app.add_option("--part-list", o->partList, "One cell from the middle of every scene of this archive");
      auto* times =
          app.add_option("--times", o->times, "Times in seconds from the scene's start, T1,T2,...")->delimiter(',');
      auto* count = app.add_option("--count", o->count, "Cells evenly spaced over the scene's keys (default 8)");
      times->excludes(count);
      // An archive sheet has one fixed moment per scene, so neither a list of times nor a count
      // applies to it.
      list->excludes(times)->excludes(count);
      app.add_option("--size", o->size, "Cell size WxH (default 320x240)");
      app.add_option("--columns", o->columns, "Cells per row (default 4)");
      app.add_option("-o,--output", o->output, "PNG file to write")->required();
      app.callback([o] { sheetCommand(*o); });
    });

}  // namespace
