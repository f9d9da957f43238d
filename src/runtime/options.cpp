// The player's command line (CLI11) and the choice of its data folder. Used by
// the player's main.

#include "runtime/options.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/messages.h"
#include "platform/cpu.h"
#include "platform/display.h"
#include "runtime/data_places.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"

namespace {

namespace fs = std::filesystem;

// Turns the command line into a PlayerOptions and settles which folder the run reads from.
// OPT_Parse comes first and gives an exit status of 0 or more when the program should end, or -1
// to go on; OPT_EnterDataFolder then makes the data folder the current one. OPT_ChooseStart has to
// wait until the production is known, because its limits are the part count and the end time. The
// later steps work on what the earlier ones left in PlayerOptions: the start text, the presence
// flags and the list of places searched.
const char* const kArchiveName = "orb.kul";

// A whole number from low to high, with a message that says so; CLI11's own
// range check calls a word "not in range".
CLI::Validator wholeNumber(int64_t low, int64_t high) {
  std::string expected = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  // The lambda copies low, high and the message, because CLI11 calls it during parsing, after this
  // function has returned.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        // from_chars stops at the first character that is no digit, so "12x" yields 12 with stop
        // at the x and is refused by the stop != end test. Empty text, a leading space and a plus
        // sign are errors as well.
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || stop != end || value < low || value > high) {
          return expected + " is expected, not \"" + text + "\"";
        }
        // To CLI11 an empty string from a validator means the value is accepted.
        return std::string();
      },
      "whole number " + std::to_string(low) + " to " + std::to_string(high));
}

// The largest frame: 8K UHD.
constexpr int32_t kMaxFrameWidth = 7680, kMaxFrameHeight = 4320;

// --start SECONDS or --part P: a moment inside the production. Empty on
// success, otherwise what is wrong.
std::string chooseStart(const std::string& secondsText, int part, bool haveSeconds, bool havePart, int32_t& time) {
  // A part takes precedence over seconds. With neither given, time keeps the value it came with
  // and the result is still success.
  if (havePart) {
    // The option's own check admits 0 to 255, since the number of parts is unknown while parsing;
    // the real upper bound is applied here.
    if (part < 0 || part >= Part1Count())
      return "--part: a whole number from 0 to " + std::to_string(Part1Count() - 1) + " is expected, not \"" +
             std::to_string(part) + "\"";
    time = Part1FirstShowing(part);
    // A first showing that is negative, or at or past the end, cannot be started from, so the part
    // counts as never shown.
    if (time < 0 || time >= Part1EndTime()) return "--part: part " + std::to_string(part) + " is never shown";
    return "";
  }
  if (!haveSeconds) return "";
  // Production times count 65536 units to the second.
  double end = double(Part1EndTime()) / 65536.0;
  double seconds = -1;
  const char* last = secondsText.data() + secondsText.size();
  auto [stop, error] = std::from_chars(secondsText.data(), last, seconds);
  // from_chars also reads "inf" and "nan", hence the isfinite test. Comparing with the end while
  // still in double keeps the later conversion within int32_t.
  if (error != std::errc() || stop != last || !std::isfinite(seconds) || seconds < 0 || seconds >= end) {
    char text[112];
    // Only the fixed words and the number go into the buffer; the user's text, which may be of any
    // length, is appended as a string afterwards.
    std::snprintf(text, sizeof text, "--start: a time from 0 to below %.3f seconds (the end) is expected, not \"", end);
    return text + secondsText + "\"";
  }
  time = int32_t(std::lround(seconds * 65536.0));
  // Rounding can land exactly on the end, which is no valid start. With an end of 655360 (10
  // seconds), 9.999999 passes the test above, rounds to 655360 and is moved back to 655359.
  if (time >= Part1EndTime()) time = Part1EndTime() - 1;
  return "";
}

bool holdsArchive(const fs::path& folder) {
  std::error_code error;
  // The error_code form makes a folder that cannot be read count as one without the archive,
  // instead of throwing.
  return fs::is_regular_file(folder / kArchiveName, error);
}

// The places the offline runs write to: a folder for --capture, a file for
// --video and --y4m, the video's ending one that names its format. Empty when
// they are usable names, otherwise what is wrong.
std::string checkOutputs(const CLI::App& app, const std::string& capture, const std::string& video,
                         const std::string& y4m) {
  std::error_code error;
  // count() tells an option given with an empty value from one not given at all, which the string
  // alone cannot.
  if (app.count("--capture") > 0) {
    if (capture.empty()) return "--capture: a folder is expected, for example --capture out";
    // A folder that does not exist yet is accepted; only an existing path of another kind is
    // refused.
    if (fs::exists(capture, error) && !fs::is_directory(capture, error)) {
      return "--capture: \"" + capture + "\" is a file, not a folder";
    }
  }
  // The comparison is case-sensitive, so "demo.MP4" is refused. An empty name has no extension and
  // is refused here too.
  if (app.count("--video") > 0) {
    std::string ext = fs::path(video).extension().string();
    if (ext != ".mp4" && ext != ".mkv" && ext != ".webm") {
      return "--video: a file ending in .mp4, .mkv or .webm (the format ffmpeg makes) is expected, not \"" + video +
             "\"";
    }
  }
  // The pairs hold pointers to the strings, so one loop tests both options without copying the
  // names.
  for (const auto& [option, file] : {std::pair{"--video", &video}, std::pair{"--y4m", &y4m}}) {
    if (app.count(option) == 0) continue;
    if (file->empty()) return std::string(option) + ": a file name is expected";
    if (fs::is_directory(*file, error)) return std::string(option) + ": \"" + *file + "\" is a folder, not a file";
  }
  return "";
}

// The folder of the running program, from the kernel's link to it.
std::string programFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // An empty result tells the caller that the program's folder could not be found.
  if (error || exe.empty()) return std::string();
  return exe.parent_path().string();
}

}  // namespace

// Returns -1 to go on, 0 after help or version, 2 for a wrong command line and 1 when an output
// path cannot be made absolute. CLI11 writes through the references bound below, so the variables
// must live until parse() is done.
int OPT_Parse(int argc, char** argv, PlayerOptions& options) {
  CLI::App app{std::string(kProductName) +
                   ": a real-time demo. Plays orb.kul and song2.it from the data folder: the one --data names; "
                   "else the first of these that holds orb.kul: the current folder, the folder \"data\" beside "
                   "the program, the installed data (share/vovevazer beside the program's bin folder).",
               "vovevazer"};
  app.set_version_flag("--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("--data", options.dataFolder,
                 "Folder holding orb.kul and song2.it (default: the first that holds orb.kul of the current folder, "
                 "the folder data beside the program, the installed data): --data build/data")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  app.add_option("--frames", options.frames, "End the run after N frames, for example --frames 600")
      ->type_name("N")
      ->check(wholeNumber(1, INT32_MAX));
  // The seconds stay as text, because their upper limit is known only later and messages quote
  // what was typed.
  std::string& startSeconds = options.startText;
  int& part = options.part;
  CLI::Option* start =
      app.add_option("--start", startSeconds, "Start SECONDS into the production, as if it had played: --start 60")
          ->type_name("SECONDS");
  app.add_option("--part", part, "Start at the first showing of part P (0 to the production's last): --part 7")
      ->type_name("P")
      ->excludes(start)
      ->check(wholeNumber(0, 255));
  app.add_option("--threads", options.threads,
                 "Draw with N threads, each a band of rows (default: every core above 640x480, else 1): --threads 4")
      ->type_name("N")
      ->check(wholeNumber(1, 64));
  bool headless = false;
  app.add_flag("--headless", headless, "Show no window: frames go to memory only: --headless --frames 600");
  std::string size, capture, video, y4m;
  bool benchmark = false;
  app.add_option("--size", size, "Frame size; other shapes than 4:3 widen the view: --size 1920x1080")
      ->type_name("WxH");
  // The returned pointers let later options name this one in excludes(). Capture, video, y4m and
  // benchmark exclude one another pairwise, so at most one offline mode is chosen.
  CLI::Option* captureOption =
      app.add_option("--capture", capture, "Render offline into DIR (frame_000000.png ..., audio.wav): --capture out")
          ->type_name("DIR");
  CLI::Option* videoOption =
      app.add_option("--video", video, "Render offline into a video through ffmpeg: --video demo.mp4")
          ->type_name("FILE")
          ->excludes(captureOption);
  CLI::Option* y4mOption =
      app.add_option("--y4m", y4m, "Render offline into a YUV4MPEG2 stream and FILE.wav: --y4m demo.y4m")
          ->type_name("FILE")
          ->excludes(captureOption)
          ->excludes(videoOption);
  CLI::Option* benchmarkOption =
      app.add_flag(
             "--benchmark", benchmark,
             "Draw the whole production as fast as possible, print frames per second: --benchmark --size 1920x1440")
          ->excludes(captureOption)
          ->excludes(videoOption)
          ->excludes(y4mOption);
  // needs() makes the flag without --capture a parse error.
  app.add_flag("--overwrite", options.offline.overwrite,
               "With --capture: remove an earlier capture's frame_*.png and audio.wav from DIR first "
               "(without it such a folder is refused): --capture out --overwrite")
      ->needs(captureOption);
  app.add_option("--fps", options.offline.fps, "Frames per second of --capture, --video, --y4m (default 60): --fps 30")
      ->type_name("N")
      ->check(wholeNumber(1, 1000));
  app.add_flag("--json", options.offline.json,
               "With --benchmark: print one JSON object, alone on standard output (every other line goes to "
               "standard error): --benchmark --json")
      ->needs(benchmarkOption);
  app.add_option("--scale", options.display.scale,
                 "Window size in whole multiples of the frame, at most what fits the desktop "
                 "(default: the largest that fits): --scale 3")
      ->type_name("N")
      ->check(wholeNumber(1, 16));
  CLI::Option* fullscreen = app.add_flag("--fullscreen", options.display.fullscreen,
                                         "Fill the screen, the frame scaled by a whole factor: --fullscreen");
  // Nothing reads this value afterwards, as a window is the default; the option exists to be
  // accepted and to clash with --fullscreen.
  bool windowed = false;
  app.add_flag("--windowed", windowed, "Show the frame in a window (the default): --windowed --scale 2")
      ->excludes(fullscreen);
  app.add_flag("--dev", options.dev,
               "The demo maker's keys (below) and overlay (Tab); the title shows time, part and frame rate: "
               "--dev --part 7")
      ->excludes(captureOption)
      ->excludes(videoOption)
      ->excludes(y4mOption)
      ->excludes(benchmarkOption);
  app.footer(kDevKeysHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help, the version or the error. Help and version give 0; CLI11's various
    // error codes are all folded into 2.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (headless) options.display.kind = DisplayKind::Headless;
  OfflineOptions& off = options.offline;
  // An empty path leaves the mode unset here, and checkOutputs then refuses it.
  if (!capture.empty()) off.mode = OfflineMode::Frames, off.path = capture;
  if (!video.empty()) off.mode = OfflineMode::Video, off.path = video;
  if (!y4m.empty()) off.mode = OfflineMode::Y4m, off.path = y4m;
  // The benchmark's clock runs at 60 frames per second.
  if (benchmark) off.mode = OfflineMode::Benchmark, off.fps = 60;
  // From here on, bad holds the first complaint and later checks run only while it is empty, so
  // one run reports one problem.
  std::string bad = checkOutputs(app, capture, video, y4m);
  // An instruction set the environment forces, checked before anything draws.
  if (std::string refusal; bad.empty() && !CPU_Start(refusal)) bad = refusal;
  if (bad.empty() && app.count("--size") > 0) {
    bad = DSP_ParseSize("--size", size, kMaxFrameWidth, kMaxFrameHeight, options.width, options.height);
    options.sized = true;
  }
  options.haveStart = app.count("--start") > 0;
  options.havePart = app.count("--part") > 0;
  if (bad.empty() && options.haveStart) {
    // The end of the production is known once its archive is read; the
    // number itself is checked now.
    double seconds = -1;
    const char* last = startSeconds.data() + startSeconds.size();
    auto [stop, error] = std::from_chars(startSeconds.data(), last, seconds);
    // Only the form and the sign are tested here; chooseStart reads the text again and compares it
    // with the end.
    if (error != std::errc() || stop != last || !std::isfinite(seconds) || seconds < 0)
      bad = "--start: a time in seconds from 0 is expected, not \"" + startSeconds + "\"";
  }
  if (!bad.empty()) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", bad.c_str());
    return 2;
  }
  off.frameLimit = options.frames;
  if (off.mode != OfflineMode::None) {
    // Offline runs draw into memory as fast as they can; only the benchmark
    // has no use for the frames shown.
    options.display.kind = DisplayKind::Headless;
    options.display.keepFrames = off.mode != OfflineMode::Benchmark;
  } else {
    // Without a screen's refresh to wait for, hold the frame rate a screen
    // would have instead of spinning a core.
    options.display.paceHz = 60;
  }
  // Paths given on the command line name places in the folder the player
  // was started from, not in its data folder.
  if (!off.path.empty()) {
    std::error_code error;
    // This must happen before OPT_EnterDataFolder changes the current folder: "out" given in
    // /home/demo becomes /home/demo/out and keeps that meaning.
    fs::path whole = fs::absolute(off.path, error);
    if (error) {
      std::fprintf(stderr, "vovevazer: cannot name %s from the current folder (%s)\n", off.path.c_str(),
                   error.message().c_str());
      return 1;
    }
    off.path = whole.string();
  }
  return -1;
}

// Call it once the production is built and its times are resolved. Returns -1 to go on, or 2 after
// printing what is wrong, the same convention as OPT_Parse.
int OPT_ChooseStart(PlayerOptions& options) {
  std::string bad =
      chooseStart(options.startText, options.part, options.haveStart, options.havePart, options.startTime);
  if (!bad.empty()) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", bad.c_str());
    return 2;
  }
  // The offline run has its own copy of the start time, which must agree with the player's.
  options.offline.startTime = options.startTime;
  return -1;
}

// A folder named by --data is returned as it is, without looking for the archive, and lookedIn
// stays untouched. Otherwise the order of DAT_Places decides and the first folder holding the
// archive wins.
std::string OPT_ChooseDataFolder(const PlayerOptions& options, const std::string& exeFolder,
                                 std::vector<std::string>* lookedIn) {
  if (!options.dataFolder.empty()) return options.dataFolder;
  std::error_code error;
  fs::path current = fs::current_path(error);
  for (const DataPlace& place : DAT_Places(error ? "." : current.string(), exeFolder)) {
    // Each place is noted before it is tested, so the list ends with the one that matched, or
    // names them all when none did.
    if (lookedIn != nullptr) lookedIn->push_back(place.folder + " (" + place.what + ")");
    if (holdsArchive(place.folder)) return place.folder;
  }
  // With no archive found, the current folder is the answer, and OPT_EnterDataFolder then changes
  // nothing.
  return ".";
}

// Returns 1 once the data folder is the current one, or 0 after a report. Relative file names
// opened later therefore refer to the data folder.
int OPT_EnterDataFolder(PlayerOptions& options) {
  std::string folder = OPT_ChooseDataFolder(options, programFolder(), &options.dataLookedIn);
  if (folder != "." && chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "vovevazer: cannot enter the data folder %s\n", folder.c_str());
    return 0;
  }
  std::error_code error;
  fs::path current = fs::current_path(error);
  // The name is replaced by the full path, since a relative one such as "build/data" would point
  // elsewhere after the change of folder.
  options.dataFolder = error ? folder : current.string();
  return 1;
}

void OPT_ReportDataFolder(const PlayerOptions& options) {
  const char* folder = options.dataFolder.empty() ? "the current folder" : options.dataFolder.c_str();
  // The list is empty when --data named the folder, so no search is mentioned; otherwise the
  // message below also lists the places tried.
  if (options.dataLookedIn.empty()) {
    std::fprintf(stderr, "vovevazer: looked for orb.kul and song2.it in %s; --data DIR chooses another folder\n",
                 folder);
    return;
  }
  std::string places;
  for (const std::string& place : options.dataLookedIn) {
    if (!places.empty()) places += ", ";
    places += place;
  }
  std::fprintf(stderr,
               "vovevazer: looked for orb.kul and song2.it in %s; read them from %s; --data DIR chooses "
               "another folder\n",
               places.c_str(), folder);
}
