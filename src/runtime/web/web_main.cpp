// The player in a web page: main's start-up in its fixed order, then one pass
// of the production's Timeline for each animation frame the page asks for,
// with the music position the page hears; the same end as natively. The
// demo maker's controls take the keys, so that the page holds and moves the
// production as --dev does. The page writes orb.kul and song2.it into the
// module's file system first.
//
//   vvz_start()              start-up; 1 = running, 0 = failed (see vvz_messages)
//   vvz_seek_mark(s, c, v)   where a marked row lies, before the first move
//   vvz_push_mark(c, f, v)   a sync mark the audio worklet played
//   vvz_frame(audible)       one frame at that many audible music frames;
//                            1 once the demo has ended (farewell or Escape)
//   vvz_key(k)               a key (kKey* code) for the next frame's key check
//   vvz_move(t)              a move to t (1/65536 s) at the next key check

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>

#include "assets/pak.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "platform/web/web_platform.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"
#include "runtime/motion_blur.h"
#include "runtime/music_start.h"
#include "runtime/scene_frame.h"

namespace {

Music music;
bool running = false;
bool ended = false;
double frameMs = 0;

// Each pass ends with a break counter of 1: the loop returns after one frame
// with the break reason, and the counter is set again for the next one. A
// key or the end of the schedule stops the loop before it with its own reason.
TimelineEntryWithParams<1> PassEnd = {{kCmdBreakCount, {kSlotListEnd}}, {1}};

int failWith(const char* text) {
  music.release();
  AppendMessages(1, text);
  std::fputs(MessageBuffer, stdout);
  std::fflush(stdout);
  return 0;
}

// Steps 16 to 19 of main: keyboard and console as they were, the music
// stopped and freed, the scenes released, the messages printed.
void shutDown() {
  KBD_Close();
  CON_TextMode();
  music.release();
  ExitPart1();
  std::fputs(MessageBuffer, stdout);
  std::fflush(stdout);
  running = false;
  ended = true;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int vvz_start() {
  if (running || ended) return 0;
  TheCanvas.width = 320;
  TheCanvas.height = 240;
  if (!InitSystem(1)) return 0;
  SCN_InstallFrameCommands();
  if (PAK_Open("orb.kul") == nullptr) return failWith("main: Error opening archive.\n");
  if (!MBL_Init(&MotionBlurData)) return failWith("main: Not enough memory for MBL_Data.\n");
  std::fputs("Loading...\n", stdout);
  std::fflush(stdout);
  Part1BreakEntry = &PassEnd.head;
  if (!InitPart1()) return failWith("main: Error initializing part1.\n");
  int code = 0;
  switch (music.start(Part1Production.module.c_str(), false, code)) {
    case Music::Step::Started: break;
    case Music::Step::Init: return failWith("main: Could not init IMS.\n");
    case Music::Step::Open: return failWith("main: Could not open .it\n");
    case Music::Step::Load: std::printf("IMSError: %d\n", code); return failWith("main: Could not load .it\n");
    case Music::Step::Upload: return failWith("main: Could not upload samples\n");
  }
  if (!Part1ResolveTimes(music.module)) return failWith("main: Error initializing part1.\n");
  if (!music.player.play(music.module, 64)) return failWith("main: Could not play .it\n");
  music.playing = true;
  if (!CNV_Setup()) return failWith("main: Error running CNV_Setup.\n");
  Part1Begin();
  KBD_Open();
  DEV_Start(music.player);
  running = true;
  return 1;
}

EMSCRIPTEN_KEEPALIVE void vvz_push_mark(int channel, double frame, int value) { WEB_PushMark(channel, frame, value); }

EMSCRIPTEN_KEEPALIVE int vvz_frame(double audibleFrames) {
  if (!running) return 1;
  double begun = emscripten_get_now();
  WEB_SetAudible(audibleFrames);
  RunTimeline();
  bool passDone = QuitReason == kQuitReasonBreak;
  if (passDone) {
    QuitFlag = 0;
    QuitReason = kQuitReasonNone;
    PassEnd.params[0] = 1;
  }
  frameMs = emscripten_get_now() - begun;
  if (!passDone) shutDown();
  return passDone ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE void vvz_seek_mark(double seconds, int channel, int value) {
  WEB_AddSeekMark(seconds, channel, value);
}

EMSCRIPTEN_KEEPALIVE void vvz_key(int key) {
  if (running) WEB_PressKey(key);
}

EMSCRIPTEN_KEEPALIVE void vvz_move(int time) {
  if (running) DEV_RequestMove(time);
}

// What the page and its test read after a frame.
EMSCRIPTEN_KEEPALIVE const uint8_t* vvz_frame_rgba() { return WEB_FrameRGBA(); }
EMSCRIPTEN_KEEPALIVE int vvz_width() { return TheCanvas.width; }
EMSCRIPTEN_KEEPALIVE int vvz_height() { return TheCanvas.height; }
EMSCRIPTEN_KEEPALIVE int vvz_time_base() { return TimeBase; }
EMSCRIPTEN_KEEPALIVE int vvz_flash_start() { return FlashEntry.start; }
EMSCRIPTEN_KEEPALIVE double vvz_frame_ms() { return frameMs; }
EMSCRIPTEN_KEEPALIVE int vvz_mix_rate() { return music.init.mixRate; }
EMSCRIPTEN_KEEPALIVE const char* vvz_messages() { return MessageBuffer != nullptr ? MessageBuffer : ""; }

EMSCRIPTEN_KEEPALIVE int vvz_paused() { return running && DEV_Paused(); }
EMSCRIPTEN_KEEPALIVE int vvz_end_time() { return Part1EndTime(); }
EMSCRIPTEN_KEEPALIVE const char* vvz_farewell() { return Part1Production.farewell.c_str(); }
// The part switches' times, for the page's progress line.
EMSCRIPTEN_KEEPALIVE int vvz_switch_count() { return PartSchedule.count; }
EMSCRIPTEN_KEEPALIVE int vvz_switch_time(int row) {
  return row >= 0 && row < PartSchedule.count ? PartSchedule.times[row] : -1;
}
EMSCRIPTEN_KEEPALIVE int vvz_switch_part(int row) { return Part1RowPart(row); }
// The key codes the page hands over.
EMSCRIPTEN_KEEPALIVE int vvz_key_code(int which) {
  constexpr int kCodes[] = {kKeyEscape, kKeyLeft, kKeyRight, kKeyHome};
  return which >= 0 && which < 4 ? kCodes[which] : kKeyNone;
}

EMSCRIPTEN_KEEPALIVE int vvz_part() { return Part1Active(); }

}  // extern "C"
