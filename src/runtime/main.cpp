// The player `vovevazer`: brings the system up in its fixed order, runs the
// production's Timeline until it stops, and takes the system down again.
//
// Every start-up step either succeeds or appends its report, prints the
// collected messages and returns 0. Once the music plays, a failure first
// stops it, frees the module and closes the player, so that nothing renders
// from freed memory while the program ends.

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/pak.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "display/effects.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/music.h"
#include "engine/messages.h"
#include "engine/timeline.h"
#include "runtime/capture.h"
#include "runtime/intro.h"
#include "runtime/motion_blur.h"
#include "runtime/scene_frame.h"

namespace {

// What the command line may change. With no arguments everything is as the
// production is built.
struct Options {
  int32_t frames = 0;  // > 0: the run ends after this many frames
  int32_t startTime = 0;  // TimeBase at which the production starts
  int32_t width = 320, height = 240;
  bool sized = false;  // --size given: square pixels at any shape
  DisplayOptions display;
  OfflineOptions offline;
};

// "WxH" with sides from 1 to the display's limit; empty when it is not.
std::string parseSize(const std::string& text, int32_t& w, int32_t& h) {
  unsigned a = 0, b = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X') || a < 1 || b < 1 ||
      a > unsigned(kDisplayMaxSide) || b > unsigned(kDisplayMaxSide)) {
    return "--size: WxH expected, each side from 1 to " + std::to_string(kDisplayMaxSide) + " (for example 1920x1080)";
  }
  w = int32_t(a);
  h = int32_t(b);
  return "";
}

// --start SECONDS or --part P: a moment inside the production. An empty
// string on success, otherwise what is wrong.
std::string chooseStart(double seconds, int part, bool haveSeconds, bool havePart, int32_t& time) {
  if (havePart) {
    if (part < 0 || part >= kPartCount) return "--part: a part from 0 to 11 is expected";
    time = Part1FirstShowing(part);
    return "";
  }
  if (!haveSeconds) return "";
  double end = double(Part1EndTime()) / 65536.0;
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= end) {
    char text[96];
    std::snprintf(text, sizeof text, "--start: a time from 0 to below %.3f seconds (the end) is expected", end);
    return text;
  }
  time = int32_t(std::lround(seconds * 65536.0));
  if (time >= Part1EndTime()) time = Part1EndTime() - 1;
  return "";
}

// Returns -1 to go on, otherwise the exit status (help, version, bad usage).
int parseOptions(int argc, char** argv, Options& options) {
  CLI::App app{std::string(kProductName) + ": a real-time demo. Plays orb.kul and song2.it from the current folder.",
               "vovevazer"};
  app.set_version_flag("--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("--frames", options.frames, "End the run after N frames")
      ->type_name("N")
      ->check(CLI::Range(1, INT32_MAX));
  double startSeconds = 0;
  int part = 0;
  CLI::Option* start = app.add_option("--start", startSeconds, "Start the production SECONDS into it, as if it had played")
                           ->type_name("SECONDS");
  app.add_option("--part", part, "Start at the first showing of part P (0 to 11)")->type_name("P")->excludes(start);
  bool headless = false;
  app.add_flag("--headless", headless, "Show no window: frames go to memory only");
  std::string size, capture, video, y4m;
  bool benchmark = false;
  app.add_option("--size", size, "Frame size, for example --size 1920x1080 (other shapes than 4:3 widen the view)")
      ->type_name("WxH");
  CLI::Option* captureOption =
      app.add_option("--capture", capture, "Render offline into DIR: frame_000000.png ... and audio.wav")
          ->type_name("DIR");
  CLI::Option* videoOption =
      app.add_option("--video", video, "Render offline into a video through ffmpeg, for example --video demo.mp4")
          ->type_name("FILE")
          ->excludes(captureOption);
  CLI::Option* y4mOption = app.add_option("--y4m", y4m, "Render offline into a YUV4MPEG2 stream and FILE.wav")
                               ->type_name("FILE")
                               ->excludes(captureOption)
                               ->excludes(videoOption);
  app.add_flag("--benchmark", benchmark, "Draw the whole production as fast as possible and print frames per second")
      ->excludes(captureOption)
      ->excludes(videoOption)
      ->excludes(y4mOption);
  app.add_option("--fps", options.offline.fps, "Frames per second of --capture, --video and --y4m (default 60)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000));
  app.add_flag("--json", options.offline.json, "With --benchmark: print one JSON object");
  app.add_option("--scale", options.display.scale, "Window size in whole multiples of the frame (default: largest that fits)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  CLI::Option* fullscreen =
      app.add_flag("--fullscreen", options.display.fullscreen, "Fill the screen, the frame scaled by a whole factor");
  bool windowed = false;
  app.add_flag("--windowed", windowed, "Show the frame in a window (the default)")->excludes(fullscreen);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (headless) options.display.kind = DisplayKind::Headless;
  OfflineOptions& off = options.offline;
  if (!capture.empty()) off.mode = OfflineMode::Frames, off.path = capture;
  if (!video.empty()) off.mode = OfflineMode::Video, off.path = video;
  if (!y4m.empty()) off.mode = OfflineMode::Y4m, off.path = y4m;
  // The benchmark's clock runs at 60 frames per second.
  if (benchmark) off.mode = OfflineMode::Benchmark, off.fps = 60;
  std::string bad;
  if (!size.empty()) {
    bad = parseSize(size, options.width, options.height);
    options.sized = true;
  }
  if (bad.empty()) bad = chooseStart(startSeconds, part, app.count("--start") > 0, app.count("--part") > 0, options.startTime);
  if (!bad.empty()) {
    std::fprintf(stderr, "%s\n", bad.c_str());
    return 2;
  }
  options.offline.startTime = options.startTime;
  options.offline.frameLimit = options.frames;
  if (options.offline.mode != OfflineMode::None) {
    // Offline runs draw into memory as fast as they can.
    options.display.kind = DisplayKind::Headless;
  } else {
    // Without a screen's refresh to wait for, hold the frame rate a screen
    // would have instead of spinning a core.
    options.display.paceHz = 60;
  }
  return -1;
}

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
// status of every failure path.
int failWith(Music& music, const char* text) {
  music.release();
  AppendMessages(1, text);
  std::fputs(MessageBuffer, stdout);
  return 0;
}

// --frames: a break counter closes every frame of every part's Timeline. One
// counter for the whole run, so that part switches do not restart it.
TimelineEntryWithParams<1> BreakEntry = {{11, {kSlotListEnd}}, {0}};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseOptions(argc, argv, options); status >= 0) return status;

  // 1. The Canvas size.
  TheCanvas.width = options.width;
  TheCanvas.height = options.height;
  CNV_SquarePixels = options.sized ? 1 : 0;

  // 2. Start-up services: console, banner, rounding, message buffer.
  if (!InitSystem(1)) return 0;
  SCN_InstallFrameCommands();
  Music music;

  // 3. The data archive: every later load reads from it first.
  if (PAK_Open("orb.kul") == nullptr) return failWith(music, "main: Error opening archive.\n");

  // 4. The motion-blur picture, at the Canvas size of step 1.
  if (!MBL_Init(&MotionBlurData)) return failWith(music, "main: Not enough memory for MBL_Data.\n");

  // 5.
  std::fputs("Loading...\n", stdout);
  std::fflush(stdout);

  // 6. The scenes and the part Timelines.
  if (options.frames > 0) {
    BreakEntry.params[0] = options.frames;
    Part1BreakEntry = &BreakEntry.head;
  }
  if (!InitPart1()) return failWith(music, "main: Error initializing part1.\n");

  // 7. The music player: one second of output buffer, refilled at 15/16.
  imsFillDefaults(music.init);
  music.init.bufferLength = 65536;
  music.init.bufferRefill = 61440;
  bool offline = options.offline.mode != OfflineMode::None;
  if (!(offline ? imsInitOffline(music.init) : imsInit(music.init))) return failWith(music, "main: Could not init IMS.\n");
  music.kitOpen = true;

  // 8. The module file, from disk.
  if (!music.file.open("song2.it", sbinfile::openro)) return failWith(music, "main: Could not open .it\n");

  // 9. The module.
  if (int code = music.module.load(music.file); code != 0) {
    std::printf("IMSError: %d\n", code);
    return failWith(music, "main: Could not load .it\n");
  }
  music.loaded = true;

  // 10.
  music.file.close();

  // 11.
  if (!music.module.uploadSamples()) return failWith(music, "main: Could not upload samples\n");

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
    Part1Scenes[0]->startTime = 0;
    PartSchedule.baseTime = Part1Scenes[0]->startTime;
    ActiveTimeline = Part1Timelines[0];
    ActiveLightList = Part1LightLists[0];
  }
  if (offline) {
    // The music plays only as the frames render it; a video replays it after
    // rendering its sound ahead.
    options.offline.replay = [&] { return music.player.play(music.module, 64, options.startTime) == 1; };
    int status = OFF_Run(options.offline, options.offline.mode == OfflineMode::Benchmark ? nullptr : &music.player);
    music.release();
    ExitPart1();
    if (status != 0) return status;
    std::fputs(MessageBuffer, stdout);
    return 0;
  }
  KBD_Open();
  RunTimeline();

  // 16. Text mode again: the terminal as it was, cleared.
  KBD_Close();
  CON_TextMode();

  // 17. Stop playback, free the module, close the player.
  music.release();

  // 18. The scenes.
  ExitPart1();

  // 19. The collected messages, unchanged.
  std::fputs(MessageBuffer, stdout);

  // 20. The file object goes with main.
  return 0;
}
