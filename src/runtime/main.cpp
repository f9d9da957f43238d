// The player `vovevazer`: brings the system up in its fixed order, runs the
// production's Timeline until it stops, and takes the system down again.
//
// Every start-up step either succeeds or appends its report, prints the
// collected messages and returns 1. Once the music plays, a failure first
// stops it, frees the module and closes the player, so that nothing renders
// from freed memory while the program ends.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "assets/pak.h"
#include "display/canvas_setup.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "runtime/options.h"

namespace {

// The music player's objects live in main for the whole run.
struct Music {
  imsinitstruct init;
  sbinfile file;
  itmodule module;
  itplayerclass player;
  bool kitOpen = false;
  bool loaded = false;
  bool playing = false;

  // Stop playback, free the module, close the player: whatever was started.
  void release() {
    if (playing) player.stop();
    if (loaded) module.free();
    if (kitOpen) imsClose();
    playing = loaded = kitOpen = false;
  }
};

// Appends main's report, prints the collected messages, and gives the exit
// status of every failure path: 1, so that scripts see it. A failure for want
// of data also names the folder it looked in.
int failWith(Music& music, const char* text, const PlayerOptions* dataLookedFor = nullptr) {
  music.release();
  AppendMessages(1, text);
  std::fputs(MessageBuffer, stdout);
  std::fflush(stdout);
  if (dataLookedFor != nullptr) OPT_ReportDataFolder(*dataLookedFor);
  return 1;
}

// Stand-in production until the intro's Timelines exist: read the clock, hold
// the frame rate near the display's, look for a key.
// A frame that already waited for the display's refresh does not wait again.
void StandInFramePace() {
  static std::chrono::steady_clock::time_point due;
  auto now = std::chrono::steady_clock::now();
  if (now < due) std::this_thread::sleep_until(due);
  due = std::max(now, due) + std::chrono::milliseconds(14);
}

TimelineEntry ClockEntry = {1, {{MUS_UpdateTime, kNoArgument}, {StandInFramePace, kNoArgument}, kSlotListEnd}};
// Presents the frame; the depth buffer is cleared every frame.
TimelineEntryWithParams<1> FlipEntry = {{4, {kSlotListEnd}}, {0}};
TimelineEntry KeyEntry = {2, {kSlotListEnd}};
uintptr_t StandInTimeline[] = {reinterpret_cast<uintptr_t>(&ClockEntry), reinterpret_cast<uintptr_t>(&FlipEntry.head),
                               reinterpret_cast<uintptr_t>(&KeyEntry), kTimelineEnd};
uintptr_t NoLights[] = {kTimelineEnd};

// --frames: a break counter closes every frame of the Timeline that runs. One
// counter for the whole run; a production that switches Timelines gives each
// of them the same entry at its end.
TimelineEntryWithParams<1> BreakEntry = {{11, {kSlotListEnd}}, {0}};
std::vector<uintptr_t> TimelineWithBreak;

uintptr_t* appendBreak(const uintptr_t* timeline, int32_t frames) {
  BreakEntry.head.command = 11;
  BreakEntry.params[0] = frames;
  TimelineWithBreak.clear();
  for (const uintptr_t* word = timeline; *word != kTimelineEnd; word++) TimelineWithBreak.push_back(*word);
  TimelineWithBreak.push_back(reinterpret_cast<uintptr_t>(&BreakEntry.head));
  TimelineWithBreak.push_back(kTimelineEnd);
  return TimelineWithBreak.data();
}

}  // namespace

int main(int argc, char** argv) {
  PlayerOptions options;
  if (int status = OPT_Parse(argc, argv, options); status >= 0) return status;
  if (!OPT_EnterDataFolder(options)) return 1;

  // 1. The Canvas size.
  TheCanvas.width = 320;
  TheCanvas.height = 240;

  // 2. Start-up services: console, banner, rounding, message buffer.
  if (!InitSystem(1)) return 1;
  CMD_InstallEngineCommands();
  CNV_InstallCommands();
  Music music;

  // 3. The data archive: every later load reads from it first.
  if (PAK_Open("orb.kul") == nullptr) return failWith(music, "main: Error opening archive.\n", &options);

  // 4. The motion-blur picture (joins with the frame effects).

  // 5.
  std::fputs("Loading...\n", stdout);
  std::fflush(stdout);

  // 6. The scenes and the part Timelines (joins with the intro).

  // 7. The music player: one second of output buffer, refilled at 15/16.
  imsFillDefaults(music.init);
  music.init.bufferLength = 65536;
  music.init.bufferRefill = 61440;
  if (!imsInit(music.init)) return failWith(music, "main: Could not init IMS.\n");
  music.kitOpen = true;

  // 8. The module file, from disk.
  if (!music.file.open("song2.it", sbinfile::openro)) return failWith(music, "main: Could not open .it\n", &options);

  // 9. The module.
  if (int code = music.module.load(music.file); code != 0) {
    std::printf("IMSError: %d\n", code);
    return failWith(music, "main: Could not load .it\n", &options);
  }
  music.loaded = true;

  // 10.
  music.file.close();

  // 11.
  if (!music.module.uploadSamples()) return failWith(music, "main: Could not upload samples\n");

  // 12. From here the music plays by itself and its clock runs from 0.
  if (!music.player.play(music.module, 64)) return failWith(music, "main: Could not play .it\n");
  music.playing = true;

  // 13. The display and the Canvas.
  DSP_Configure(options.display);
  if (!CNV_Setup()) return failWith(music, "main: Error running CNV_Setup.\n");

  // 14. The clock start of the first part and of the part schedule (joins
  //     with the intro).

  // 15. The frame loop.
  ActiveTimeline = StandInTimeline;
  ActiveLightList = NoLights;
  if (options.frames > 0) ActiveTimeline = appendBreak(ActiveTimeline, options.frames);
  KBD_Open();
  RunTimeline();

  // 16. Text mode again: the terminal's modes as they were, with what it
  //     shows and its scrollback kept.
  KBD_Close();

  // 17. Stop playback, free the module, close the player.
  music.release();

  // 18. The scenes (joins with the intro).

  // 19. The collected messages, unchanged.
  std::fputs(MessageBuffer, stdout);

  // 20. The file object goes with main. A run that a signal ended ends by
  //     that signal now, as the shell that sent it expects.
  KBD_RaiseCaughtSignal();
  return 0;
}
