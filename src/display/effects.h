// Frame effects: closing commands that work on the finished frame in the
// Canvas, after the scene is drawn and before CNV_Flip shows it. Each record
// is a Timeline entry whose fields after the slots are its command's
// parameters.
//
//   FX_InstallCommands();                  // the rows below, FX_Fog in kCmdFog
//   static MBL_Data blur;                  // command kBlurRow, no slots
//   if (!MBL_Init(&blur)) ...;             // history of width x height, all 0
//   FX_FlashData flash;                    // command kFlashRow
//   flash.start = TimeBase; flash.duration = 45875; flash.startLevel = 1.0f;
//   flash.red = flash.green = flash.blue = 155;
//   ... Timeline: scene, objects, &flash.head, &blur.head, flip ...
//
// Every effect is one pass over the frame; the fades and fogs build their
// tables once per run; nothing is allocated per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/commands.h"
#include "engine/timeline.h"

// CommandTable rows of the frame effects.
constexpr int32_t kOverlayRow = kCmdOverlay;
constexpr int32_t kFadeRow = kCmdFade;
constexpr int32_t kFog16Row = kCmdFog16;
constexpr int32_t kInverseFadeRow = kCmdInverseFade;
constexpr int32_t kBlurRow = kCmdMotionBlur;
constexpr int32_t kGlowRow = kCmdGlow;
constexpr int32_t kFlashRow = kCmdFlash;
// The 32-bit fog takes the one free row between the closing commands and the
// filler entries (face kind 0 ends the draw pass, so row kCmdEmptyFillerRow is never a filler).
constexpr int32_t kFogRow = kCmdFog;

// A frame effect's entry head: its command and every slot word -1.
TimelineEntry FX_EntryHead(int32_t command);

// kOverlayRow: copies a w x h picture to column x, row y of the frame, leaving out
// its zero pixels; what falls outside the Canvas is left out as well.
struct FX_OverlayData {
  TimelineEntry head;
  int32_t x, y;
  int32_t w, h;
  const uint32_t* picture;  // w x h pixels, rows of w
  FX_OverlayData() : head(FX_EntryHead(kOverlayRow)), x(0), y(0), w(0), h(0), picture(nullptr) {}
};

// kFadeRow: fades every pixel towards red, green, blue (0 to 1), from start
// level at TimeBase = start to end level at start + duration.
struct FX_FadeData {
  TimelineEntry head;
  float red, green, blue;
  float startLevel;
  float endLevel;
  int32_t enabled;   // 0: the effect does nothing
  int32_t start;     // TimeBase units
  int32_t duration;  // TimeBase units, > 0
  FX_FadeData()
      : head(FX_EntryHead(kFadeRow)),
        red(0),
        green(0),
        blue(0),
        startLevel(0),
        endLevel(0),
        enabled(0),
        start(0),
        duration(1) {}
};

// Rows 17 (FX_Fog16, a 5-6-5 frame) and 30 (FX_Fog, the 32-bit Canvas):
// depth fog towards red, green, blue (0 to 1); shift (0 to 27) picks the five
// depth bits that give the fog amount.
struct FX_FogData {
  TimelineEntry head;
  float red, green, blue;
  int32_t shift;
  explicit FX_FogData(int32_t command = kFogRow) : head(FX_EntryHead(command)), red(0), green(0), blue(0), shift(16) {}
};

// kInverseFadeRow: fades every pixel towards its negative scaled by the tint.
struct FX_InverseFadeData {
  TimelineEntry head;
  int32_t enabled;
  int32_t start;
  int32_t duration;  // > 0
  float red, green, blue;
  float startLevel;
  float endLevel;
  FX_InverseFadeData()
      : head(FX_EntryHead(kInverseFadeRow)),
        enabled(0),
        start(0),
        duration(1),
        red(0),
        green(0),
        blue(0),
        startLevel(0),
        endLevel(0) {}
};

// kBlurRow: motion blur. The history (width x height pixels) is owned.
struct MBL_Data {
  TimelineEntry head;
  uint32_t* history;
  MBL_Data();
  ~MBL_Data();
  MBL_Data(const MBL_Data&) = delete;
  MBL_Data& operator=(const MBL_Data&) = delete;
};

// kGlowRow: glow dust. The glow buffer (width x height pixels) is owned.
struct BLN2_Data {
  TimelineEntry head;
  uint32_t* glow;
  BLN2_Data();
  ~BLN2_Data();
  BLN2_Data(const BLN2_Data&) = delete;
  BLN2_Data& operator=(const BLN2_Data&) = delete;
};

// kFlashRow: adds red, green, blue (0 to 255) times a level that goes from start
// level to end level over duration, from TimeBase = start on.
struct FX_FlashData {
  TimelineEntry head;
  int32_t start;     // TimeBase units
  int32_t duration;  // TimeBase units, > 0
  float startLevel;
  float endLevel;
  int32_t red, green, blue;
  FX_FlashData()
      : head(FX_EntryHead(kFlashRow)), start(0), duration(1), startLevel(0), endLevel(0), red(0), green(0), blue(0) {}
};

static_assert(offsetof(FX_OverlayData, x) == sizeof(TimelineEntry));
static_assert(offsetof(FX_FadeData, red) == sizeof(TimelineEntry));
static_assert(offsetof(FX_FogData, red) == sizeof(TimelineEntry));
static_assert(offsetof(FX_InverseFadeData, enabled) == sizeof(TimelineEntry));
static_assert(offsetof(MBL_Data, history) == sizeof(TimelineEntry));
static_assert(offsetof(BLN2_Data, glow) == sizeof(TimelineEntry));
static_assert(offsetof(FX_FlashData, start) == sizeof(TimelineEntry));

// Closing commands: CurrentEntry is the effect's record.
void FX_Overlay();
void FX_Fade();
void FX_Fog16();
void FX_Fog();
void FX_InverseFade();
void MBL_Blur();
void BLN2_Glow();
void FX_Flash();

// Allocate the record's buffer of TheCanvas.width x height pixels, cleared to
// 0 (a buffer from an earlier call is released first). 1, or 0 after a report.
int MBL_Init(MBL_Data* data);
int BLN2_Init(BLN2_Data* data);

// Fills the CommandTable rows of the frame effects.
void FX_InstallCommands();

// How the blur and glow buffers are allocated (64-byte aligned blocks
// released with free). Tests install one that fails; null restores the
// default.
using EffectAllocator = void* (*)(std::size_t bytes);
void FX_SetAllocator(EffectAllocator allocator);
