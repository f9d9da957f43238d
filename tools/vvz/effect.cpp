// vvz effect: applies one frame effect to a picture as if it were the
// finished frame. The Canvas takes the picture's size; --depth gives it a
// depth buffer; --runs repeats the effect on successive frames, each starting
// from the picture again, with the blur's history and the glow carried over.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/canvas_setup.h"
#include "display/effects.h"
#include "png_in.h"
#include "png_out.h"
#include "vvz.h"

namespace {

// Runs one frame effect on a PNG picture and writes the resulting frame. The command's options are
// parsed into one static record, and its callback hands that to run, which fills the effect's
// parameter record from FIELD=VALUE texts, loads the pictures and opens a headless Canvas of the
// same size. Each pass then restores frame and depth, sets the time and calls the effect through
// the command table. Field errors are thrown as CLI11 errors and end as bad usage; failed work
// goes through vvzFail and ends with status 1.
struct EffectOptions {
  std::string name;
  std::string input;
  std::string output;
  // Start time in TimeBase units, so 32768 is half a second.
  int32_t time = 0;
  int32_t runs = 1;
  // Empty means no file was given, and the depth buffer is filled with zeros.
  std::string depth;
  std::vector<std::string> fields;
};

// One frame at 60 frames per second, in TimeBase units (65536 / 60).
constexpr int32_t kRunStep = 1092;

// Every record the tool can run, with the defaults it starts from: the fades
// go from nothing to their full level over one second from time 0, the flash
// from full white-grey to nothing as the production's does.
struct Records {
  FX_OverlayData overlay;
  FX_FadeData fade;
  FX_FogData fog16{kFog16Row};
  FX_FogData fog{kFogRow};
  FX_InverseFadeData inverse;
  MBL_Data blur;
  BLN2_Data glow;
  FX_FlashData flash;
  // The overlay record points into this vector, so it must stay alive and unresized until the last
  // run is over.
  std::vector<uint32_t> picture;  // the overlay's
  std::string picturePath;

  Records() {
    fade.enabled = 1, fade.duration = 65536, fade.endLevel = 1;
    inverse.enabled = 1, inverse.duration = 65536, inverse.endLevel = 1;
    // The three colours must be set here because the inverse fade starts from full white, unlike
    // the fade above.
    inverse.red = inverse.green = inverse.blue = 1;
    flash.duration = 65536, flash.startLevel = 1, flash.red = flash.green = flash.blue = 155;
  }
};

// A parameter FIELD=VALUE may set: its record field, its type and its range.
struct Field {
  const char* name;
  // Exactly one of the two pointers is set, and setField picks the type by testing this one. Both
  // point into a Records object, which must outlive the Field.
  float* real;     // a float field, or
  int32_t* whole;  // an integer field
  double low, high;
};

// A double holds every 32-bit integer exactly, so comparing whole fields against these limits
// loses nothing.
constexpr double kIntLow = std::numeric_limits<int32_t>::min(), kIntHigh = std::numeric_limits<int32_t>::max();
constexpr double kLevelLimit = 1e6;  // levels may leave 0...1 (a flash above full), but stay finite

// Lists what may be set for the named effect, with pointers into r. An effect without parameters
// gets an empty list, so every field given to it is refused as unknown.
std::vector<Field> fieldsOf(const std::string& name, Records& r) {
  auto colour = [](const char* n, float* f) { return Field{n, f, nullptr, 0, 1}; };
  auto level = [](const char* n, float* f) { return Field{n, f, nullptr, -kLevelLimit, kLevelLimit}; };
  // The default range admits any 32-bit value. Durations pass 1 as their lower bound, so zero and
  // negative lengths are refused.
  auto whole = [](const char* n, int32_t* i, double low = kIntLow, double high = kIntHigh) {
    return Field{n, nullptr, i, low, high};
  };
  // The overlay's picture field is missing here because it is a path, not a number; applyFields
  // takes it out first.
  if (name == "overlay") return {whole("x", &r.overlay.x), whole("y", &r.overlay.y)};
  if (name == "fade") {
    FX_FadeData& f = r.fade;
    return {colour("red", &f.red),          colour("green", &f.green),
            colour("blue", &f.blue),        level("startLevel", &f.startLevel),
            level("endLevel", &f.endLevel), whole("enabled", &f.enabled),
            whole("start", &f.start),       whole("duration", &f.duration, 1)};
  }
  if (name == "inversefade") {
    FX_InverseFadeData& f = r.inverse;
    return {whole("enabled", &f.enabled),       whole("start", &f.start),
            whole("duration", &f.duration, 1),  colour("red", &f.red),
            colour("green", &f.green),          colour("blue", &f.blue),
            level("startLevel", &f.startLevel), level("endLevel", &f.endLevel)};
  }
  if (name == "fog16" || name == "fog") {
    FX_FogData& f = name == "fog" ? r.fog : r.fog16;
    return {colour("red", &f.red), colour("green", &f.green), colour("blue", &f.blue), whole("shift", &f.shift, 0, 27)};
  }
  if (name == "flash") {
    // The flash keeps its colours as integers from 0 to 255, where the other effects use floats
    // from 0 to 1.
    FX_FlashData& f = r.flash;
    return {whole("start", &f.start),       whole("duration", &f.duration, 1), level("startLevel", &f.startLevel),
            level("endLevel", &f.endLevel), whole("red", &f.red, 0, 255),      whole("green", &f.green, 0, 255),
            whole("blue", &f.blue, 0, 255)};
  }
  return {};  // blur, glow: no parameters
}

// Any name not listed falls through to the flash, so this relies on the option's IsMember check
// having limited the names.
TimelineEntry* headOf(const std::string& name, Records& r) {
  if (name == "overlay") return &r.overlay.head;
  if (name == "fade") return &r.fade.head;
  if (name == "fog16") return &r.fog16.head;
  if (name == "fog") return &r.fog.head;
  if (name == "inversefade") return &r.inverse.head;
  if (name == "blur") return &r.blur.head;
  if (name == "glow") return &r.glow.head;
  return &r.flash.head;
}

[[noreturn]] void badField(const std::string& text, const std::string& why) { throw CLI::ValidationError(text, why); }

// The whole text must be the number, finite and inside the field's range.
void setField(const Field& f, const std::string& text, const std::string& value) {
  const char* first = value.data();
  const char* last = first + value.size();
  double number = 0;
  if (f.real != nullptr) {
    float v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    // Comparing end with last refuses trailing characters, as in "1.5x". The finite test is needed
    // because from_chars also reads "inf" and "nan".
    if (ec != std::errc() || end != last || value.empty() || !std::isfinite(v)) badField(text, "expected a number");
    number = v;
    // The range is checked before the store, so a refused value leaves the record unchanged.
    if (number < f.low || number > f.high) badField(text, "out of range");
    *f.real = v;
  } else {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    // "1.5" stops at the point and is refused, and a number too large for 32 bits is reported by
    // the same message.
    if (ec != std::errc() || end != last || value.empty()) badField(text, "expected an integer");
    number = v;
    if (number < f.low || number > f.high) badField(text, "out of range");
    *f.whole = v;
  }
}

// Texts are applied in the order given, so a field named twice keeps its last value.
void applyFields(const EffectOptions& o, Records& r) {
  std::vector<Field> fields = fieldsOf(o.name, r);
  for (const std::string& text : o.fields) {
    // Splitting at the first sign lets the value contain others: "picture=a=b.png" gives the path
    // "a=b.png".
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) badField(text, "expected FIELD=VALUE");
    std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    if (o.name == "overlay" && key == "picture") {
      r.picturePath = value;
      continue;
    }
    const Field* match = nullptr;
    for (const Field& f : fields) {
      if (key == f.name) match = &f;
    }
    if (match == nullptr) badField(text, o.name + " has no field " + key);
    setField(*match, text, value);
  }
  // Catches both a missing picture field and an empty one, "picture=".
  if (o.name == "overlay" && r.picturePath.empty()) throw CLI::RequiredError("picture=FILE.png");
}

// The depth buffer of a width x height picture: exactly 4 bytes per pixel.
std::vector<uint32_t> readDepth(const std::string& path, int32_t width, int32_t height) {
  // Widened before multiplying, so the product is not limited to 32 bits.
  const size_t pixels = size_t(width) * size_t(height);
  const std::string wanted = "a depth buffer for the " + std::to_string(width) + " x " + std::to_string(height) +
                             " picture is " + std::to_string(pixels * 4) + " bytes (4 per pixel)";
  struct stat info;
  if (stat(path.c_str(), &info) != 0) vvzFail("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) vvzFail(path + ": not a regular file; " + wanted);
  // The size is compared before anything is allocated or read; a 320 x 200 picture needs 256000
  // bytes.
  if (static_cast<uint64_t>(info.st_size) != pixels * 4)
    vvzFail(path + ": " + std::to_string(info.st_size) + " bytes, but " + wanted);
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) vvzFail("cannot read " + path + ": " + std::strerror(errno));
  std::vector<uint32_t> depth(pixels);
  std::vector<uint8_t> bytes(pixels * 4);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  // The file can change between stat and the read, so the count is checked again.
  if (got != bytes.size()) vvzFail(path + ": " + std::to_string(got) + " bytes read, but " + wanted);
  for (size_t i = 0; i < pixels; i++) {
    // Assembled from the lowest byte up, whatever the host's byte order: 78 56 34 12 becomes
    // 0x12345678.
    depth[i] = uint32_t{bytes[i * 4]} | uint32_t{bytes[i * 4 + 1]} << 8 | uint32_t{bytes[i * 4 + 2]} << 16 |
               uint32_t{bytes[i * 4 + 3]} << 24;
  }
  return depth;
}

// The frame as the effect finds it: 32-bit words, or for the 16-bit fog the
// top bits of each channel packed as 5-6-5 into the start of the buffer.
void loadFrame(const std::string& name, const std::vector<uint32_t>& picture) {
  if (name != "fog16") {
    std::memcpy(TheCanvas.frameBuffer, picture.data(), picture.size() * 4);
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer);
  for (size_t i = 0; i < picture.size(); i++) {
    const uint32_t p = picture[i];
    // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 0xF800, 0x0400 and 0x0008, together 0xFC08.
    const uint16_t word = static_cast<uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
    std::memcpy(bytes + i * 2, &word, 2);
  }
}

// The 5-6-5 result widened again, each channel's top bits repeated below.
std::vector<uint32_t> widenFog16(size_t pixels) {
  std::vector<uint32_t> out(pixels);
  const auto* bytes = reinterpret_cast<const unsigned char*>(TheCanvas.frameBuffer);
  for (size_t i = 0; i < pixels; i++) {
    uint16_t p;
    std::memcpy(&p, bytes + i * 2, 2);
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    // Repeating the top bits maps full level back to 255 and zero to 0. 0xFC08 has channels 31, 32
    // and 8, which widen to 255, 130 and 66, or 0xFF8242.
    out[i] = ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
  }
  return out;
}

void setUpCanvas(int32_t width, int32_t height) {
  if (width > kDisplayMaxSide || height > kDisplayMaxSide) {
    vvzFail("the picture is larger than the Canvas can be (" + std::to_string(kDisplayMaxSide) + " pixels on a side)");
  }
  // The wanted size and the headless display have to be in place before CNV_Setup opens the
  // Canvas.
  TheCanvas.width = width;
  TheCanvas.height = height;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  if (!CNV_Setup()) vvzFailWithMessages();
  // run copies a whole picture into the Canvas buffers, so a different size would make those
  // copies overrun or misalign rows.
  if (TheCanvas.width != width || TheCanvas.height != height)
    vvzFail("the headless display did not open the picture's size");
}

void run(const EffectOptions& o) {
  Records records;
  // Done first, so a mistyped field is reported before any file is read or the Canvas is opened.
  applyFields(o, records);

  std::vector<uint32_t> picture;
  int32_t width = 0, height = 0;
  std::string error;
  if (!vvzReadPng(o.input, picture, width, height, &error)) vvzFail(error);
  if (o.name == "overlay") {
    int32_t w = 0, h = 0;
    if (!vvzReadPng(records.picturePath, records.picture, w, h, &error)) vvzFail(error);
    records.overlay.w = w, records.overlay.h = h, records.overlay.picture = records.picture.data();
  }
  const size_t pixels = picture.size();
  std::vector<uint32_t> depth = o.depth.empty() ? std::vector<uint32_t>(pixels, 0) : readDepth(o.depth, width, height);

  // Declared before setUpCanvas, so the Canvas is released on every way out, including a set-up
  // that throws. Being destroyed before records, it runs while the effect's record still exists.
  struct CanvasRelease {
    ~CanvasRelease() { CNV_Release(); }
  } releaseCanvas;
  setUpCanvas(width, height);
  // The buffers start all 0, as after their set-up at start-up.
  if (o.name == "blur" && !MBL_Init(&records.blur)) vvzFailWithMessages();
  // Set up once, outside the loop, which is what lets the glow carry over between runs.
  if (o.name == "glow" && !BLN2_Init(&records.glow)) vvzFailWithMessages();
  FX_InstallCommands();

  TimelineEntry* head = headOf(o.name, records);
  for (int32_t i = 0; i < o.runs; i++) {
    loadFrame(o.name, picture);
    std::memcpy(TheCanvas.depthBuffer, depth.data(), pixels * 4);
    // Added as unsigned so that a late start time wraps instead of overflowing. Run 60 from time 0
    // lands at 60 * 1092 = 65520, 16 units short of a second.
    TimeBase = static_cast<int32_t>(static_cast<uint32_t>(o.time) + static_cast<uint32_t>(i) * kRunStep);
    // The command takes no arguments; it finds its record through CurrentEntry, which must be set
    // before the call.
    CurrentEntry = head;
    CommandTable[head->command]();
  }

  // Copied out while the Canvas still exists, after the last run only.
  const std::vector<uint32_t> out = o.name == "fog16"
                                        ? widenFog16(pixels)
                                        : std::vector<uint32_t>(TheCanvas.frameBuffer, TheCanvas.frameBuffer + pixels);
  if (!vvzWritePng(o.output, out.data(), width, height, &error)) vvzFail(error);
}

// Constructing this object at start-up registers the command; the lambda runs later, when main
// builds the subcommands.
VvzCommand effectCommand("effect", "Apply one frame effect to a picture", [](CLI::App& app) {
  static EffectOptions options;  // read by the callback after parsing
  EffectOptions* o = &options;
  app.footer(
      "Effects and their fields (FIELD=VALUE; colours 0 to 1, the flash's 0 to 255; times in 1/65536 s):\n"
      "  overlay      picture=FILE.png x y (its black pixels leave the frame alone)\n"
      "  fade         red green blue startLevel endLevel enabled start duration\n"
      "  inversefade  enabled start duration red green blue startLevel endLevel\n"
      "  fog16, fog   red green blue shift (0 to 27; fog16 on the picture as 5-6-5)\n"
      "  flash        start duration startLevel endLevel red green blue\n"
      "  blur, glow   none (their buffers start at 0 and carry over between runs)");
  app.add_option("NAME", o->name, "The effect")
      ->required()
      ->check(CLI::IsMember({"overlay", "fade", "fog16", "fog", "inversefade", "blur", "glow", "flash"}));
  app.add_option("FIELDS", o->fields, "FIELD=VALUE parameters of the effect's record");
  app.add_option("-i,--input", o->input, "PNG picture taken as the finished frame")->required();
  app.add_option("-o,--output", o->output, "PNG file to write (the last frame)")->required();
  app.add_option("--time", o->time, "TimeBase of the first run, in 1/65536 s (default 0)");
  app.add_option("--runs", o->runs, "Run the effect on N successive frames, 1/60 s apart (default 1)")
      ->check(CLI::Range(1, 100000));
  app.add_option("--depth", o->depth, "Depth buffer: raw little-endian 32-bit values, one per pixel (default all 0)");
  // Runs inside app.parse, so whatever run throws reaches the handlers around that call in main.
  app.callback([o] { run(*o); });
});

}  // namespace
