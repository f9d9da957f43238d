// The records of the parts' frame effects and the gate that opens them from
// their start to the end of their length, restarting them on their marks.
// InitPart1 builds them with the parts' Timelines.

#include "runtime/part_effects.h"

#include <climits>
#include <cstring>
#include <memory>

#include "assets/txt.h"
#include "display/canvas.h"
#include "display/effects.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "platform/music.h"
#include "scene/starfield.h"

int32_t PRT_ShowingStart = 0;

namespace {

// Two milliseconds: far less than a row of any song, far more than the
// rounding of one moment counted in samples and in TimeBase units.
constexpr int32_t kSameRow = 131;

// One effect: its description, the record that stands in the Timeline and what the
// gate remembers between frames.
struct EffectRecord {
  const PartEffect* effect = nullptr;
  int32_t command = kCmdNone;  // the row the record runs while open
  TimelineEntry* head = nullptr;
  int32_t* recordStart = nullptr;  // the fades' own start, moved with the effect's
  int32_t markTime = INT32_MIN;    // the latest of its marks heard
  int32_t begun = INT32_MIN;       // the start it last ran from
  std::size_t glowPixels = 0;      // the glow buffer's size
  std::unique_ptr<FX_FadeData> fade;
  std::unique_ptr<FX_InverseFadeData> inverse;
  std::unique_ptr<MBL_Data> blur;
  std::unique_ptr<BLN2_Data> glow;
  std::unique_ptr<FX_FogData> fog;
  std::unique_ptr<FX_OverlayData> overlay;
  std::unique_ptr<STR_StarField> stars;
  std::vector<float> scattered;  // the stars where they were scattered, x y z each
  uint32_t* texels = nullptr;  // the overlay's picture, one texture reference

  ~EffectRecord() {
    if (texels != nullptr) TXT_FreeTexture(texels);
  }
};

std::vector<std::unique_ptr<EffectRecord>> records;

bool fail(const char* text, const std::string& detail) {
  AppendMessages(1, text);
  if (!detail.empty()) AppendMessages(3, "  ( ", detail.c_str(), " )\n");
  return false;
}

// The record of one effect, its fields from its description; false after a report.
bool makeRecord(EffectRecord& r, const PartEffect& s, SCN_Scene& scene) {
  r.effect = &s;
  switch (s.kind) {
    case EffectKind::Fade: {
      r.fade = std::make_unique<FX_FadeData>();
      FX_FadeData& f = *r.fade;
      f.red = s.red, f.green = s.green, f.blue = s.blue;
      f.startLevel = s.startLevel, f.endLevel = s.endLevel;
      f.enabled = s.enabled, f.duration = s.duration;
      r.head = &f.head, r.command = kFadeRow, r.recordStart = &f.start;
      return true;
    }
    case EffectKind::InverseFade: {
      r.inverse = std::make_unique<FX_InverseFadeData>();
      FX_InverseFadeData& f = *r.inverse;
      f.red = s.red, f.green = s.green, f.blue = s.blue;
      f.startLevel = s.startLevel, f.endLevel = s.endLevel;
      f.enabled = s.enabled, f.duration = s.duration;
      r.head = &f.head, r.command = kInverseFadeRow, r.recordStart = &f.start;
      return true;
    }
    case EffectKind::Blur:
      r.blur = std::make_unique<MBL_Data>();
      if (!MBL_Init(r.blur.get())) return fail("InitPart1: Not enough memory for an effect.\n", "blur");
      r.head = &r.blur->head, r.command = kBlurRow;
      return true;
    case EffectKind::Glow:
      r.glow = std::make_unique<BLN2_Data>();
      if (!BLN2_Init(r.glow.get())) return fail("InitPart1: Not enough memory for an effect.\n", "glow");
      r.glowPixels = std::size_t(TheCanvas.width) * std::size_t(TheCanvas.height);
      r.head = &r.glow->head, r.command = kGlowRow;
      return true;
    case EffectKind::Fog:
      r.fog = std::make_unique<FX_FogData>(kFogRow);
      r.fog->red = s.red, r.fog->green = s.green, r.fog->blue = s.blue, r.fog->shift = s.shift;
      r.head = &r.fog->head, r.command = kFogRow;
      return true;
    case EffectKind::Overlay: {
      TXT_Data* t = TXT_LoadTexture(s.picture.c_str(), 0);
      if (t == nullptr) return fail("InitPart1: Error loading overlay picture.\n", s.picture);
      r.texels = t->pixels;
      r.overlay = std::make_unique<FX_OverlayData>();
      r.overlay->x = s.x, r.overlay->y = s.y;
      r.overlay->w = t->width, r.overlay->h = t->height, r.overlay->picture = t->pixels;
      r.head = &r.overlay->head, r.command = kOverlayRow;
      return true;
    }
    case EffectKind::Stars: {
      r.stars = std::make_unique<STR_StarField>();
      STR_StarField& f = *r.stars;
      f.SetBox(s.boxMin[0], s.boxMin[1], s.boxMin[2], s.boxMax[0], s.boxMax[1], s.boxMax[2]);
      // The stars drift with the music's time rather than once a frame (the
      // field's own velocity stays 0): a held production holds them, and a
      // move or a start at any moment finds them where playing there would.
      // The stars are scattered with TimeBase as the seed: the description's.
      int32_t time = TimeBase;
      TimeBase = s.seed;
      int made = f.Init(s.count, &scene);
      TimeBase = time;
      if (!made) return fail("InitPart1: Not enough memory for an effect.\n", "stars");
      r.scattered.assign(f.stars, f.stars + std::size_t(f.count) * 3);
      r.head = &f.head, r.command = kStarFieldRow;
      return true;
    }
  }
  return false;
}

}  // namespace

int PRT_BuildEffects(const std::vector<PartEffect>& effects, SCN_Scene& scene, std::vector<TimelineEntry*>& heads) {
  for (const PartEffect& s : effects) {
    auto r = std::make_unique<EffectRecord>();
    if (!makeRecord(*r, s, scene)) return 0;
    // The gate runs first; the record's own slots are not used otherwise.
    r->head->slots[0] = {PRT_EffectGate, RecordArgument(r.get())};
    for (int k = 1; k < kSlotCount; k++) r->head->slots[k] = kSlotListEnd;
    r->head->command = kCmdNone;
    heads.push_back(r->head);
    records.push_back(std::move(r));
  }
  return 1;
}

void PRT_ReleaseEffects() { records.clear(); }

void PRT_EffectGate() {
  EffectRecord& r = *ArgumentRecord<EffectRecord>(SlotArgument);
  const PartEffect& s = *r.effect;
  const int32_t showing = PRT_ShowingStart;
  // The moments it starts at that have come: its start, unless it waits for
  // a mark, and the latest of its marks heard during this showing. The one
  // that came last is where it runs from.
  bool started = false;
  int32_t begin = 0;
  if (s.startGiven || s.mark.channel < 0) {
    int32_t at = s.start.music() ? s.start.time : showing + s.start.time;
    if (TimeBase >= at) started = true, begin = at;
  }
  if (s.mark.channel >= 0) {
    if (itplayerclass* player = imsActivePlayer()) {
      int32_t since = 0;
      int value = player->getsync(s.mark.channel, &since);
      if (since != -1 && value == s.mark.value) r.markTime = TimeBase - since;
    }
    // A mark on the row that the showing began at counts, though its time
    // and the switch's may differ by their rounding.
    if (r.markTime != INT32_MIN && r.markTime >= showing - kSameRow && r.markTime <= TimeBase &&
        (!started || r.markTime > begin)) {
      started = true, begin = r.markTime;
    }
  }
  bool open = started;
  if (open && s.length.music())
    open = TimeBase < s.length.time;
  else if (open && s.length.time >= 0)
    open = int64_t(TimeBase) - begin < s.length.time;
  r.head->command = open ? r.command : kCmdNone;
  if (r.recordStart != nullptr) *r.recordStart = begin;
  // The glow's dust only grows: each start of the effect begins it from a
  // dark buffer again, else a second run would start where a white frame
  // was left.
  if (open && begin != r.begun && r.glow != nullptr) std::memset(r.glow->glow, 0, r.glowPixels * 4);
  if (open) r.begun = begin;
  // One velocity step per sixtieth of a second since the effect's start;
  // the draw wraps each star back into the box round the camera.
  if (open && r.stars != nullptr && (s.velocity[0] != 0 || s.velocity[1] != 0 || s.velocity[2] != 0)) {
    const double steps = double(int64_t(TimeBase) - begin) * 60.0 / 65536.0;
    float* star = r.stars->stars;
    for (std::size_t i = 0; i < r.scattered.size(); i++)
      star[i] = static_cast<float>(double(r.scattered[i]) + double(s.velocity[i % 3]) * steps);
  }
}
