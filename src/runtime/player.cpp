// The player's run: brings the system up in its fixed order, runs the
// production's Timeline until it stops, and takes the system down again.
//
// Every start-up step either succeeds or appends its report, prints the
// collected messages on standard error and returns 1. Once the music plays,
// a failure first stops it, frees the module and closes the player, so that
// nothing renders from freed memory while the program ends.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "assets/pak.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "runtime/capture.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"
#include "runtime/motion_blur.h"
#include "runtime/music_start.h"
#include "runtime/options.h"
#include "runtime/player.h"
#include "runtime/scene_frame.h"

namespace {

// The music player's objects live in main for the whole run.

// Appends main's report, prints the collected messages on standard error,
// and gives the exit status of every failure path: 1, so that scripts see it.
// A failure for want of data also names the folder it looked in, when the
// file it wanted is not there at all.
int failWith(Music& music, const char* text, const PlayerOptions* dataLookedFor = nullptr,
             const char* wanted = nullptr) {
  music.release();
  AppendMessages(1, text);
  std::fflush(CON_Stream());
  std::fputs(MessageBuffer, stderr);
  struct stat info;
  bool missing = wanted == nullptr || lstat(wanted, &info) != 0;
  if (dataLookedFor != nullptr && missing) OPT_ReportDataFolder(*dataLookedFor);
  return 1;
}

bool standardOutputClosed = false;

// The module's own reason, named after the file, after the buffer.
void reportModule(const itmodule& module, int code) {
  const char* what = code == itmodule::errNotIT || code == itmodule::errEmpty ? "not a module this player plays"
                                                                              : "not a module libopenmpt can load";
  std::fprintf(stderr, "vovevazer: %s: %s (%s)\n", Part1Production.module.c_str(), what, module.reason().c_str());
}

// --frames: a break counter closes every frame of every part's Timeline. One
// counter for the whole run, so that part switches do not restart it.
TimelineEntryWithParams<1> BreakEntry = {{kCmdBreakCount, {kSlotListEnd}}, {0}};

}  // namespace

void PLY_HoldStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) standardOutputClosed = true;
    int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

int PLY_CheckedOutput(int status) {
  static bool reported = false;
  if (reported) return status == 0 ? 1 : status;
  errno = 0;
  std::cout.flush();
  int why = errno;
  bool failed = !std::cout.good();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed = true;
  if (why == 0) why = errno;
  if (!failed) return status;
  reported = true;
  if (standardOutputClosed) {
    std::fputs("vovevazer: cannot write standard output (it is closed)\n", stderr);
  } else if (why != 0) {
    std::fprintf(stderr, "vovevazer: cannot write standard output (%s)\n", std::strerror(why));
  } else {
    // The write that failed was an earlier one, whose reason is gone.
    std::fputs("vovevazer: cannot write standard output\n", stderr);
  }
  return status == 0 ? 1 : status;
}

int PLY_Run(PlayerOptions& options,
            const PlayerHooks& hooks) {  // With --json standard output carries the object alone; the banner, the
  // loading line and the messages go to standard error.
  CON_UseStandardError(options.offline.json);

  // 1. The Canvas size.
  TheCanvas.width = options.width;
  TheCanvas.height = options.height;
  CNV_SquarePixels = options.sized ? 1 : 0;
  BND_SetThreads(options.threads > 0 ? options.threads : BND_DefaultThreads(options.width, options.height));

  // 2. Start-up services: console, banner, rounding, message buffer.
  if (!InitSystem(1)) return 1;
  SCN_InstallFrameCommands();
  Music music;

  // 3. The data archive: every later load reads from it first.
  if (hooks.openData) {
    if (!hooks.openData()) return failWith(music, "main: Error opening archive.\n");
  } else if (PAK_Open("orb.kul") == nullptr) {
    return failWith(music, "main: Error opening archive.\n", &options, "orb.kul");
  }

  // 4. The motion-blur picture.
  if (!MBL_Init(&MotionBlurData)) return failWith(music, "main: Not enough memory for MBL_Data.\n");

  // 5.
  std::fputs("Loading...\n", CON_Stream());
  std::fflush(CON_Stream());

  // 6. The scenes and the part Timelines.
  if (options.frames > 0) {
    BreakEntry.params[0] = options.frames;
    Part1BreakEntry = &BreakEntry.head;
  }
  if (!InitPart1()) return failWith(music, "main: Error initializing part1.\n", &options);

  // 7 to 11. The music player, the module file from disk, the module and its
  // samples.
  bool offline = options.offline.mode != OfflineMode::None;
  const char* moduleName = Part1Production.module.c_str();
  int code = 0;
  switch (music.start(moduleName, offline, code)) {
    case Music::Step::Started: break;
    case Music::Step::Init: return failWith(music, "main: Could not init IMS.\n");
    case Music::Step::Open: {
      int status = failWith(music, "main: Could not open .it\n", &options, moduleName);
      struct stat info;
      if (lstat(moduleName, &info) == 0) std::fprintf(stderr, "vovevazer: %s: %s\n", moduleName, music.file.failed());
      return status;
    }
    case Music::Step::Load: {
      // The file was there: the data folder is not the question.
      std::fflush(CON_Stream());
      std::fprintf(stderr, "IMSError: %d\n", code);
      int status = failWith(music, "main: Could not load .it\n");
      reportModule(music.module, code);
      return status;
    }
    case Music::Step::Upload: return failWith(music, "main: Could not upload samples\n");
  }

  // The song's rows for the demo maker's steps and overlay.
  if (options.dev) DEV_SetRows(music.module.rows());

  // The production's music positions as times, then --start and --part
  // against its schedule.
  if (!Part1ResolveTimes(music.module)) return failWith(music, "main: Error initializing part1.\n");
  if (int status = OPT_ChooseStart(options); status >= 0) {
    music.release();
    return status;
  }

  // 12. From here the music plays by itself and its clock runs from 0.
  if (!music.player.play(music.module, 64, options.startTime)) return failWith(music, "main: Could not play .it\n");
  music.playing = true;

  // 13. The display and the Canvas.
  DSP_Configure(options.display);
  if (!CNV_Setup()) return failWith(music, "main: Error running CNV_Setup.\n");

  // 14. The clock start of the first part and of the part schedule; a start
  //     in the middle puts the schedule where playing from 0 would have.
  // 15. The frame loop.
  if (options.startTime > 0) {
    Part1Start(options.startTime);
  } else {
    Part1Begin();
  }
  if (offline) {
    // The music plays only as the frames render it; a video replays it after
    // rendering its sound ahead.
    options.offline.replay = [&] { return music.player.play(music.module, 64, options.startTime) == 1; };
    int status = OFF_Run(options.offline, options.offline.mode == OfflineMode::Benchmark ? nullptr : &music.player);
    music.release();
    ExitPart1();
    if (status != 0) {
      std::fflush(CON_Stream());
      std::fputs(MessageBuffer, stderr);
      return status;
    }
    std::fputs(MessageBuffer, CON_Stream());
    return 0;
  }
  KBD_Open();
  if (options.dev) {
    DEV_Start(music.player);
    DEV_ShowOverlay(hooks.overlay ? 1 : 0);
  }
  if (hooks.starting) {
    // The name as the run began: a reload may replace the production's.
    std::string modulePath = moduleName;
    auto reloadMusic = [&, modulePath](std::string* error) {
      const char* moduleName = modulePath.c_str();
      // Read whole first: a module that does not load leaves the one playing.
      {
        sbinfile file;
        itmodule check;
        if (!file.open(moduleName, sbinfile::openro)) {
          *error = std::string(moduleName) + ": " + file.failed();
          return 0;
        }
        if (int code = check.load(file); code != 0) {
          *error = std::string(moduleName) + ": not a module this player plays (" + check.reason() + ")";
          return 0;
        }
        check.free();
      }
      int held = music.player.paused();
      int32_t at = TimeBase;
      music.player.stop();
      music.playing = false;
      music.module.free();
      music.loaded = false;
      sbinfile file;
      if (!file.open(moduleName, sbinfile::openro) || music.module.load(file) != 0 || !music.module.uploadSamples()) {
        *error = std::string(moduleName) + ": could not be loaded again";
        return 0;
      }
      music.loaded = true;
      if (options.dev) DEV_SetRows(music.module.rows());
      if (!Part1ResolveTimes(music.module)) {
        *error = std::string(moduleName) + ": a music position of the production is not in it";
        return 0;
      }
      int32_t end = Part1EndTime();
      at = at < end ? at : end - 1;
      if (at < 0) at = 0;
      if (!music.player.play(music.module, 64, at)) {
        *error = std::string(moduleName) + ": could not be played";
        return 0;
      }
      music.playing = true;
      if (held) music.player.pause(1);
      Part1Start(at);
      TimeBase = at;
      return 1;
    };
    hooks.starting(music.module, reloadMusic);
  }
  RunTimeline();
  if (hooks.stopping) hooks.stopping();

  // 16. Text mode again: the terminal's modes as they were, with what it
  //     shows and its scrollback kept.
  KBD_Close();

  // 17. Stop playback, free the module, close the player.
  music.release();

  // 18. The scenes.
  ExitPart1();

  // 19. The collected messages, unchanged.
  std::fputs(MessageBuffer, CON_Stream());

  // 20. The file object goes with main. A run that a signal ended ends by
  //     that signal now, as the shell that sent it expects.
  int status = PLY_CheckedOutput(0);
  KBD_RaiseCaughtSignal();
  return status;
}
