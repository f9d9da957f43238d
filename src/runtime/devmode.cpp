// The demo maker's controls: the keys read at the end of each frame, the moves
// through the production's schedule and the window's title. main installs
// them for --dev.

#include "runtime/devmode.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "display/canvas_setup.h"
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
};

DevState dev;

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
  // A flash begun after the new moment would light again when the clock
  // reaches it; the next zero mark starts the flash as playing would.
  FlashEntry.start = 0;
  dev.titleDue = true;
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

void DEV_Install(DevMusic* music) {
  dev = DevState{};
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

void DEV_Keys() {
  if (dev.requestedMove >= 0) {
    int32_t time = dev.requestedMove;
    dev.requestedMove = -1;
    moveTo(time);
  }
  for (int key; QuitFlag == 0 && (key = KBD_ReadKey()) != kKeyNone;) DEV_HandleKey(key);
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
    case kKeyEscape:
    case 'q':
    case 'Q':
    case kKeyQuit:
      QuitFlag = -1;
      QuitReason = kQuitReasonKey;
      break;
    default: break;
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
