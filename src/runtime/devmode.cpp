// The demo maker's controls: the keys read at the end of each frame, the moves
// through the production's schedule and the window's title. main installs
// them for --dev.

#include "runtime/devmode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "display/canvas_setup.h"
#include "display/text.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "runtime/intro.h"

namespace {

// The title is written a few times a second: often enough to read the clock,
// rarely enough that the frame rate means something.
constexpr auto kTitleInterval = std::chrono::milliseconds(250);

struct DevState {
  DevMusic* music = nullptr;
  int paused = 0;
  // The frames since the title was last written, and when that was.
  std::chrono::steady_clock::time_point titleTime{};
  int64_t titleFrames = 0;
  double fps = 0;
  bool titleDue = true;
  // A move the next key check makes, or -1.
  int32_t requestedMove = -1;
  bool overlay = false;
  // The loop of the part on show: back to loopStart on reaching loopEnd.
  bool looping = false;
  int32_t loopStart = 0, loopEnd = 0;
};

DevState dev;
std::vector<MusicRow> songRows;
void (*betweenFrames)() = nullptr;
// The last reload's outcome, kept across installs.
bool reloadOk = true;
char reloadText[1024] = "";
// The overlay's text, made again for every frame it draws.
char overlayText[1400];

class PlayerMusic final : public DevMusic {
 public:
  void pause(int held) override { player->pause(held); }
  int seek(int32_t time) override { return player->seek(time); }

  itplayerclass* player = nullptr;
};

PlayerMusic playerMusic;

// Plays on from `time`, with the schedule, the part on show and its scene's
// start where a run from 0 would have them, and the rest of this frame (the
// schedule and the flash after the key check) seeing the new moment.
void moveTo(int32_t time) {
  if (!dev.music->seek(time)) {
    AppendMessages(1, "DEV_Keys: Could not play .it from the new time.\n");
    QuitFlag = -1;
    return;
  }
  Part1Start(time);
  TimeBase = time;
  if (dev.looping) {
    dev.loopStart = Part1ShowingStart(time);
    dev.loopEnd = Part1ShowingEnd(time);
  }
  // A flash begun after the new moment would light again when the clock
  // reaches it; the next zero mark starts the flash as playing would.
  FlashEntry.start = 0;
  dev.titleDue = true;
}

// The music's clock can read a little short of the moment a move went to:
// a row counts as begun this much before its start.
constexpr int32_t kRowSlack = 655;  // 1/100 s

// The frames of a second of the scene on show, as a TimeBase step.
int32_t sceneFrameStep() {
  int part = Part1Active();
  float fps = part >= 0 && Part1Scenes[std::size_t(part)] != nullptr ? Part1Scenes[std::size_t(part)]->framesPerSecond : 0;
  if (!(fps > 0)) fps = 30;
  int32_t step = int32_t(65536.0f / fps + 0.5f);
  return step > 0 ? step : 1;
}

// The first showing of a part, or -1 when the schedule never shows it before
// the end.
void jumpToPart(int part) {
  if (part >= Part1Count()) return;
  int32_t at = Part1FirstShowing(part);
  if (at >= 0 && at < Part1EndTime()) moveTo(at);
}

// The digit keys with Shift as a US keyboard types them: ')' is Shift+0.
int shiftedDigit(int key) {
  static const char kShifted[] = ")!@#$%^&*(";
  const char* at = key > 0 && key < 128 ? std::strchr(kShifted, key) : nullptr;
  return at != nullptr ? int(at - kShifted) : -1;
}

void updateTitle() {
  auto now = std::chrono::steady_clock::now();
  dev.titleFrames++;
  auto spent = now - dev.titleTime;
  if (!dev.titleDue && spent < kTitleInterval) return;
  if (spent >= kTitleInterval) {
    dev.fps = double(dev.titleFrames) / std::chrono::duration<double>(spent).count();
    dev.titleFrames = 0;
    dev.titleTime = now;
  }
  dev.titleDue = false;
  Display* display = CNV_Display();
  if (display == nullptr) return;
  char title[128];
  DEV_FormatTitle(title, sizeof title, TimeBase, Part1Active(), dev.fps, dev.paused);
  display->setTitle(title);
}

}  // namespace

const char kDevKeysHelp[] =
    "Keys with --dev (in the window or the terminal):\n"
    "  space         hold and release music and pictures\n"
    "  left, right   one pattern of the music back, forward\n"
    "  , .           one row of the music back, forward\n"
    "  [ ]           one frame of the scene back, forward (while held)\n"
    "  0-9           the first showing of part 0-9; with Shift, 10-19\n"
    "  r             the start of the part on show\n"
    "  l             loop the part on show (again: stop looping)\n"
    "  Home          the beginning\n"
    "  Tab           show and hide the overlay\n"
    "  Escape, q     end\n";

void DEV_SetRows(std::vector<MusicRow> rows) { songRows = std::move(rows); }

const MusicRow* DEV_RowAt(int32_t time) {
  auto after = std::upper_bound(songRows.begin(), songRows.end(), time,
                                [](int32_t t, const MusicRow& r) { return t < r.time; });
  return after == songRows.begin() ? nullptr : &*(after - 1);
}

void DEV_ShowOverlay(int shown) {
  dev.overlay = shown != 0;
  CNV_SetOverlay(dev.overlay ? DEV_DrawOverlay : nullptr);
}

int DEV_OverlayShown() { return dev.overlay ? 1 : 0; }

void DEV_SetReload(int ok, const char* text) {
  reloadOk = ok != 0;
  std::snprintf(reloadText, sizeof reloadText, "%s", text);
}

int DEV_Looping() { return dev.looping ? 1 : 0; }

void DEV_FormatOverlay(char* out, std::size_t size, int32_t time, int part, double fps, int paused) {
  const MusicRow* row = DEV_RowAt(time + kRowSlack);
  char position[32];
  if (row != nullptr)
    std::snprintf(position, sizeof position, "%d:%02d", row->order, row->row);
  else
    std::snprintf(position, sizeof position, "-:-");
  std::snprintf(out, size, "%.2f s  %s  part %d %s\n%.0f fps  %s%s%s%s", double(time) / 65536.0, position, part,
                Part1SceneName(part), fps, paused ? "held" : "playing", dev.looping ? "  loop" : "",
                reloadText[0] != 0 ? (reloadOk ? "\n" : "\nreload failed: ") : "", reloadText);
}

void DEV_DrawOverlay(uint32_t* pixels, int width, int height) {
  DEV_FormatOverlay(overlayText, sizeof overlayText, TimeBase, Part1Active(), dev.fps, dev.paused);
  int scale = height >= 480 ? 2 : 1;
  // The error in red, the rest in white: the first two lines, then the
  // reload's.
  char* reload = std::strchr(overlayText, '\n');
  reload = reload != nullptr ? std::strchr(reload + 1, '\n') : nullptr;
  if (reload != nullptr) *reload = 0;
  int y = DTX_DrawText(pixels, width, height, 2 * scale, 2 * scale, overlayText, 0xFFFFFF, scale);
  if (reload != nullptr)
    DTX_DrawText(pixels, width, height, 2 * scale, y, reload + 1, reloadOk ? 0x80FF80 : 0xFF6060, scale);
}

void DEV_Install(DevMusic* music) {
  dev = DevState{};
  CNV_SetOverlay(nullptr);
  dev.music = music;
  dev.titleTime = std::chrono::steady_clock::now();
  KeyEntry.command = kCmdNone;
  KeyEntry.slots[0] = {DEV_Keys, kNoArgument};
  KeyEntry.slots[1] = kSlotListEnd;
}

void DEV_Start(itplayerclass& player) {
  playerMusic.player = &player;
  DEV_Install(&playerMusic);
}

void DEV_SetBetweenFrames(void (*routine)()) { betweenFrames = routine; }

void DEV_Keys() {
  if (betweenFrames != nullptr) betweenFrames();
  if (dev.requestedMove >= 0) {
    int32_t time = dev.requestedMove;
    dev.requestedMove = -1;
    moveTo(time);
  }
  for (int key; QuitFlag == 0 && (key = KBD_ReadKey()) != kKeyNone;) DEV_HandleKey(key);
  // The loop's end is the next switch: back to the showing's start before the
  // schedule performs it.
  if (QuitFlag == 0 && dev.looping && TimeBase >= dev.loopEnd) moveTo(dev.loopStart);
  updateTitle();
}

void DEV_HandleKey(int key) {
  int32_t end = Part1EndTime();
  switch (key) {
    case ' ':
      dev.paused = !dev.paused;
      dev.music->pause(dev.paused);
      // The rest of this frame and every held frame after it see the moment
      // the music stands at.
      if (dev.paused) MUS_UpdateTime();
      dev.titleDue = true;
      break;
    case kKeyRight:
      // A move past the end would end the production at once: it stays.
      if (int64_t(TimeBase) + kDevPatternTime < end) moveTo(TimeBase + kDevPatternTime);
      break;
    case kKeyLeft: moveTo(TimeBase > kDevPatternTime ? TimeBase - kDevPatternTime : 0); break;
    case kKeyHome: moveTo(0); break;
    case 'r':
    case 'R': moveTo(Part1ShowingStart(TimeBase < end ? TimeBase : end - 1)); break;
    case '.': {
      const MusicRow* at = DEV_RowAt(TimeBase + kRowSlack);
      std::size_t next = at == nullptr ? 0 : std::size_t(at - songRows.data()) + 1;
      if (next < songRows.size() && songRows[next].time < end) moveTo(songRows[next].time);
      break;
    }
    case ',': {
      // The start of the row before the one playing.
      const MusicRow* at = DEV_RowAt(TimeBase + kRowSlack);
      if (at != nullptr) moveTo(at > songRows.data() ? (at - 1)->time : at->time);
      break;
    }
    case ']':
      if (dev.paused && int64_t(TimeBase) + sceneFrameStep() < end) moveTo(TimeBase + sceneFrameStep());
      break;
    case '[':
      if (dev.paused) moveTo(TimeBase > sceneFrameStep() ? TimeBase - sceneFrameStep() : 0);
      break;
    case 'l':
    case 'L':
      dev.looping = !dev.looping;
      if (dev.looping) {
        int32_t now = TimeBase < end ? TimeBase : end - 1;
        dev.loopStart = Part1ShowingStart(now);
        dev.loopEnd = Part1ShowingEnd(now);
      }
      dev.titleDue = true;
      break;
    case '\t': DEV_ShowOverlay(!dev.overlay); break;
    case kKeyEscape:
    case 'q':
    case 'Q':
    case kKeyQuit:
      QuitFlag = -1;
      QuitReason = kQuitReasonKey;
      break;
    default:
      if (key >= '0' && key <= '9') jumpToPart(key - '0');
      else if (shiftedDigit(key) >= 0) jumpToPart(10 + shiftedDigit(key));
      break;
  }
}

void DEV_RequestMove(int32_t time) {
  int32_t end = Part1EndTime();
  dev.requestedMove = time < 0 ? 0 : time < end ? time : end - 1;
}

int DEV_Paused() { return dev.paused; }

void DEV_FormatTitle(char* out, std::size_t size, int32_t time, int part, double fps, int paused) {
  std::snprintf(out, size, "%s  %.2f s  part %d %s  %.0f fps%s", kProductName, double(time) / 65536.0, part,
                Part1SceneName(part), fps, paused ? "  paused" : "");
}
