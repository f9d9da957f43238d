// Offline runs of the production: the frame-driven clock, the music rendered
// alongside, and the writers of frames, sound, streams and benchmark figures.
// main starts them in place of the live loop.

#include "runtime/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "engine/timeline.h"
#include "platform/display.h"
#include "platform/music.h"
#include "runtime/frame_writer.h"
#include "runtime/frame_writers.h"
#include "runtime/intro.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int64_t kRenderBlock = 4096;

struct Offline {
  OfflineOptions options;
  itplayerclass* player = nullptr;
  int64_t frame = 0;     // frames drawn so far
  int64_t rendered = 0;  // audio frames rendered so far
  bool keepAudio = false;
  std::vector<float> pcm;
  std::vector<int16_t> audio;
  std::vector<unsigned char> scratch;
  PngFrameWriter pngs;  // frames: the PNG files, written beside the drawing
  std::string framePath;
  FILE* stream = nullptr;  // y4m file or ffmpeg's standard input
  pid_t encoder = -1;
  int encoderLog = -1;       // ffmpeg's messages (a file in memory)
  int encoderProgress = -1;  // ffmpeg's progress lines
  std::string progressText;
  int64_t encoded = -1;  // frames ffmpeg has encoded, once it has said
  bool failed = false;
  std::string error;
  // Benchmark: the time each frame took and the part it showed.
  std::vector<double> frameMs;
  std::vector<int16_t> framePart;
  std::chrono::steady_clock::time_point last;
  // Progress on a terminal.
  int64_t expectedFrames = 0;
  bool progress = false;
  std::chrono::steady_clock::time_point started, shown;
  // With more than one thread, a stream's frames are written on a writer.
  OFF_FrameWriters writers;
};

Offline* current = nullptr;

int16_t toSample(float v) {
  float x = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::lrint(x));
}

void renderAudioTo(Offline& o, int64_t target) {
  if (o.player == nullptr) return;
  while (o.rendered < target) {
    int64_t n = std::min(kRenderBlock, target - o.rendered);
    o.player->render(o.pcm.data(), std::size_t(n));
    if (o.keepAudio) {
      for (int64_t i = 0; i < 2 * n; i++) o.audio.push_back(toSample(o.pcm[std::size_t(i)]));
    }
    o.rendered += n;
  }
}

// Slot routine in place of the music clock: frame k shows the moment k / fps
// after the start, with the music rendered up to it and one sample on, so
// that a row starting exactly then has been heard. The flash is restarted
// here as well as after the flip, so that it lands on the frame in which its
// mark falls rather than on the one after.
void offlineClock() {
  Offline& o = *current;
  renderAudioTo(o, OFF_SamplesAt(o.frame, o.options.fps) + 1);
  TimeBase = o.options.startTime + OFF_TimeAt(o.frame, o.options.fps);
  if (o.player != nullptr) Part1SyncFlash();
}

int activePart() { return Part1Active(); }

void fail(Offline& o, const std::string& why) {
  if (!o.failed) o.error = why;
  o.failed = true;
  QuitFlag = -1;
}

void showProgress(Offline& o, bool last) {
  if (!o.progress || o.expectedFrames <= 0) return;
  if (o.options.mode == OfflineMode::Video) {
    // Shown as ffmpeg reports, at most four times a second.
    auto now = std::chrono::steady_clock::now();
    if (!last && now - o.shown < std::chrono::milliseconds(250)) return;
    o.shown = now;
  } else if (!last && o.frame % 30 != 0) {
    return;
  }
  // A video's bar follows ffmpeg's encoding, which ends after the drawing.
  int64_t frames = o.options.mode == OfflineMode::Video ? std::max<int64_t>(o.encoded, 0) : o.frame;
  double done = std::min(1.0, double(frames) / double(o.expectedFrames));
  double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - o.started).count();
  double left = done > 0 ? spent * (1.0 - done) / done : 0;
  char bar[41];
  int filled = int(done * 40);
  for (int i = 0; i < 40; i++) bar[i] = i < filled ? '#' : '-';
  bar[40] = 0;
  std::fprintf(stderr, "\r[%s] %3d%%  %6.1f s left ", bar, int(done * 100), left);
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Slot routine after the flip: the frame as the display showed it.
bool readEncoderProgress(Offline& o, bool wait);

void offlineFrame() {
  Offline& o = *current;
  if (o.encoderProgress >= 0) readEncoderProgress(o, false);
  PresentedFrame shown = CNV_Display() != nullptr ? CNV_Display()->presented() : PresentedFrame{};
  const auto* pixels = static_cast<const uint32_t*>(shown.pixels);
  int32_t w = TheCanvas.width, h = TheCanvas.height;
  if (o.writers.active()) {
    if (pixels == nullptr)
      fail(o, "the display kept no frame to write");
    else if (!o.writers.submit(pixels, o.frame))
      fail(o, o.writers.error());
    o.frame++;
    showProgress(o, false);
    return;
  }
  switch (o.options.mode) {
    case OfflineMode::Frames: {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(o.frame));
      o.framePath.assign(o.options.path).append(name);
      if (pixels == nullptr) {
        fail(o, "cannot write " + o.framePath);
      } else if (!o.pngs.submit(o.framePath, pixels)) {
        // A file before this one failed; the writer names it at the end.
        QuitFlag = -1;
      }
      break;
    }
    case OfflineMode::Y4m:
      OFF_ConvertYuv444(pixels, w, h, o.scratch.data());
      if (std::fputs("FRAME\n", o.stream) < 0 ||
          std::fwrite(o.scratch.data(), 1, std::size_t(w) * h * 3, o.stream) != std::size_t(w) * h * 3) {
        fail(o, "cannot write " + o.options.path + " (" + std::strerror(errno) + ")");
      }
      break;
    case OfflineMode::Video:
      if (std::fwrite(pixels, 4, std::size_t(w) * h, o.stream) != std::size_t(w) * h) {
        fail(o, "ffmpeg stopped taking frames");
      }
      break;
    case OfflineMode::Benchmark: {
      auto now = std::chrono::steady_clock::now();
      if (o.frameMs.size() < o.frameMs.capacity()) {
        o.frameMs.push_back(std::chrono::duration<double, std::milli>(now - o.last).count());
        o.framePart.push_back(int16_t(activePart()));
      }
      o.last = now;
      break;
    }
    case OfflineMode::None: break;
  }
  o.frame++;
  showProgress(o, false);
}

// Frames until the schedule ends the production, for the progress bar and
// for rendering a video's sound ahead of its frames.
int64_t framesToEnd(const OfflineOptions& options) {
  int64_t k = 0;
  while (options.startTime + int64_t(OFF_TimeAt(k, options.fps)) < Part1EndTime()) k++;
  return k + 1;
}

// The program's path from PATH; empty when it is not installed.
std::string findProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The container ffmpeg writes for the name's ending: the partial name it
// writes to ends otherwise.
const char* containerFor(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  return ext == ".mp4" ? "mp4" : ext == ".mkv" ? "matroska" : "webm";
}

// ffmpeg with our raw frames on its standard input and the sound as a second
// input; its arguments are passed as they are, never through a shell. Its
// messages go to a file of its own in memory, read when it ends; it tells
// how many frames it has encoded on a pipe, for the progress bar.
bool startEncoder(Offline& o, const std::string& wav, const std::string& out) {
  std::string size = std::to_string(TheCanvas.width) + "x" + std::to_string(TheCanvas.height);
  std::string rate = std::to_string(o.options.fps);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  if (o.progress) args.insert(args.end(), {"-progress", "pipe:3", "-stats_period", "0.25"});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-s", size, "-framerate", rate, "-i", "pipe:0", "-f",
                           "wav", "-i", wav, "-pix_fmt", "yuv420p"});
  const char* container = containerFor(o.options.path);
  if (std::strcmp(container, "webm") != 0) {
    for (const char* a : {"-c:v", "libx264", "-c:a", "aac"}) args.emplace_back(a);
  }
  args.insert(args.end(), {"-f", container, out});
  // Made before the fork: the child of a threaded program only calls what
  // is safe there until it runs ffmpeg.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int frames[2] = {-1, -1}, progress[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {frames[0], frames[1], progress[0], progress[1]})
      if (fd >= 0) close(fd);
    return false;
  };
  o.encoderLog = memfd_create("ffmpeg-log", MFD_CLOEXEC);
  if (o.encoderLog < 0 || pipe2(frames, O_CLOEXEC) != 0 || pipe2(progress, O_CLOEXEC) != 0) return closeAll();
  pid_t pid = fork();
  if (pid < 0) return closeAll();
  if (pid == 0) {
    dup2(frames[0], STDIN_FILENO);
    dup2(o.encoderLog, STDERR_FILENO);
    if (progress[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(progress[1], 3);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(frames[0]);
  close(progress[1]);
  o.encoder = pid;
  o.encoderProgress = progress[0];
  o.progressText.reserve(4096);  // a few lines at a time: nothing is allocated per frame
  fcntl(o.encoderProgress, F_SETFL, fcntl(o.encoderProgress, F_GETFL) | O_NONBLOCK);
  o.stream = fdopen(frames[1], "wb");
  return o.stream != nullptr;
}

// Reads what ffmpeg has said about its progress so far: "frame=N" lines.
// With wait, waits up to a quarter second for more. False at its end.
bool readEncoderProgress(Offline& o, bool wait) {
  if (o.encoderProgress < 0) return false;
  if (wait) {
    pollfd p{o.encoderProgress, POLLIN, 0};
    poll(&p, 1, 250);
  }
  char buffer[1024];
  for (;;) {
    ssize_t n = read(o.encoderProgress, buffer, sizeof buffer);
    if (n == 0) {
      close(o.encoderProgress);
      o.encoderProgress = -1;
      return false;
    }
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    o.progressText.append(buffer, std::size_t(n));
    std::size_t line;
    while ((line = o.progressText.find('\n')) != std::string::npos) {
      if (o.progressText.compare(0, 6, "frame=") == 0) o.encoded = std::atoll(o.progressText.c_str() + 6);
      o.progressText.erase(0, line + 1);
    }
  }
}

// ffmpeg's last words: its messages, without the trailing blank lines.
std::string encoderMessages(Offline& o) {
  std::string text;
  if (o.encoderLog < 0) return text;
  char buffer[4096];
  lseek(o.encoderLog, 0, SEEK_SET);
  for (ssize_t n; (n = read(o.encoderLog, buffer, sizeof buffer)) > 0 && text.size() < (1 << 16);)
    text.append(buffer, std::size_t(n));
  close(o.encoderLog);
  o.encoderLog = -1;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Ends ffmpeg's input and waits for it, the progress bar following its
// encoding meanwhile. Empty when it ended well and said nothing; otherwise
// what went wrong.
std::string finishEncoder(Offline& o) {
  if (o.stream != nullptr) std::fclose(o.stream);
  o.stream = nullptr;
  while (readEncoderProgress(o, true)) showProgress(o, false);
  int status = 0;
  pid_t ended = -1;
  if (o.encoder > 0) {
    while ((ended = waitpid(o.encoder, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  o.encoder = -1;
  // With -loglevel error, whatever ffmpeg prints is an error: 5.1 reports a
  // failed write of the file's end ("No space left on device") and still
  // exits with 0.
  std::string said = encoderMessages(o);
  if (!said.empty()) {
    std::size_t last = said.rfind('\n');
    return last == std::string::npos ? said : said.substr(last + 1);
  }
  if (ended < 0) return "it could not be waited for";
  if (WIFSIGNALED(status)) return "it ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "it ended with status " + std::to_string(WEXITSTATUS(status));
  return "";
}

// The finished video read back: a file of some length, and, where ffprobe
// is installed, a running time near the frames' own. Empty when it is
// whole.
std::string checkVideo(const std::string& file, int64_t frames, int32_t fps) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || info.st_size <= 0) return "the file it wrote is empty";
  std::string probe = findProgram("ffprobe");
  if (probe.empty()) return "";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return "";
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execl(probe.c_str(), "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0 && text.size() < 4096;)
    text.append(buffer, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  double expected = double(frames) / double(fps);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == text.c_str() || !std::isfinite(seconds))
    return "ffprobe cannot read the file it wrote";
  // A frame and the sound encoder's priming either way.
  if (std::fabs(seconds - expected) > 0.1 + 2.0 / fps)
    return "ffprobe reads " + std::to_string(seconds) + " s where " + std::to_string(expected) + " s were written";
  return "";
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t i = std::size_t(std::ceil(p * double(values.size())));
  return values[std::min(values.size() - 1, i == 0 ? 0 : i - 1)];
}

void printBenchmark(const Offline& o) {
  // The first frame's time includes the start: leave it out of the figures.
  std::vector<double> all(o.frameMs.begin() + (o.frameMs.empty() ? 0 : 1), o.frameMs.end());
  double total = 0;
  for (double ms : all) total += ms;
  double fps = total > 0 ? double(all.size()) * 1000.0 / total : 0;
  struct PartFigure {
    int64_t frames = 0;
    double ms = 0;
    std::vector<double> times;
  };
  std::vector<PartFigure> parts(static_cast<std::size_t>(Part1Count()));
  for (std::size_t i = 1; i < o.frameMs.size(); i++) {
    int p = o.framePart[i];
    if (p < 0 || p >= Part1Count()) continue;
    parts[p].frames++;
    parts[p].ms += o.frameMs[i];
    parts[p].times.push_back(o.frameMs[i]);
  }
  int32_t w = TheCanvas.width, h = TheCanvas.height;
  if (o.options.json) {
    std::printf(
        "{\"size\": \"%dx%d\", \"frames\": %zu, \"seconds\": %.6f, \"fps\": %.1f, \"medianMs\": %.4f, "
        "\"p99Ms\": %.4f, \"parts\": [",
        w, h, all.size(), total / 1000.0, fps, percentile(all, 0.5), percentile(all, 0.99));
    bool first = true;
    for (int p = 0; p < Part1Count(); p++) {
      if (parts[p].frames == 0) continue;
      std::printf("%s{\"part\": %d, \"scene\": \"%s\", \"frames\": %lld, \"fps\": %.1f, \"p99Ms\": %.4f}",
                  first ? "" : ", ", p, Part1SceneName(p), static_cast<long long>(parts[p].frames),
                  parts[p].frames * 1000.0 / std::max(parts[p].ms, 1e-9), percentile(parts[p].times, 0.99));
      first = false;
    }
    std::printf("]}\n");
    return;
  }
  std::printf("%-5s %-20s %8s %10s %9s\n", "part", "scene", "frames", "fps", "p99 ms");
  for (int p = 0; p < Part1Count(); p++) {
    if (parts[p].frames == 0) continue;
    std::printf("%-5d %-20s %8lld %10.1f %9.3f\n", p, Part1SceneName(p), static_cast<long long>(parts[p].frames),
                parts[p].frames * 1000.0 / std::max(parts[p].ms, 1e-9), percentile(parts[p].times, 0.99));
  }
  std::printf("all %dx%d: %zu frames in %.3f s, %.1f frames/s, median %.3f ms, 99th percentile %.3f ms\n", w, h,
              all.size(), total / 1000.0, fps, percentile(all, 0.5), percentile(all, 0.99));
}

}  // namespace

int64_t OFF_SamplesAt(int64_t frame, int32_t fps) { return (frame * kRate + fps / 2) / fps; }

int32_t OFF_TimeAt(int64_t frame, int32_t fps) { return int32_t((frame * 65536 + fps / 2) / fps); }

void OFF_ConvertYuv444(const uint32_t* pixels, int32_t width, int32_t height, unsigned char* out) {
  // BT.601 studio range in 8.8 fixed point: the integer form that every
  // reader of the stream agrees on.
  std::size_t n = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < n; i++) {
    int r = (pixels[i] >> 16) & 255, g = (pixels[i] >> 8) & 255, b = pixels[i] & 255;
    out[i] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    out[n + i] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    out[2 * n + i] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

// With more than one thread, a stream's frames (YUV4MPEG2, or ffmpeg's
// input) are converted and written on one writer thread, in their order,
// while the next frames draw: the same bytes as from the drawing thread.
// PNG files have their own writers (frame_writer.h).
void startWriters(Offline& o) {
  const int32_t threads = BND_Threads();
  const int32_t w = TheCanvas.width, h = TheCanvas.height;
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  if (threads <= 1) return;
  switch (o.options.mode) {
    case OfflineMode::Y4m:
      o.writers.start(
          1, true, pixels, pixels * 3,
          [&o, w, h, pixels](const uint32_t* px, unsigned char* scratch, int64_t, std::string& why) {
            OFF_ConvertYuv444(px, w, h, scratch);
            if (std::fputs("FRAME\n", o.stream) >= 0 && std::fwrite(scratch, 1, pixels * 3, o.stream) == pixels * 3)
              return true;
            why = "cannot write " + o.options.path + " (" + std::strerror(errno) + ")";
            return false;
          });
      break;
    case OfflineMode::Video:
      o.writers.start(1, true, pixels, 0, [&o, pixels](const uint32_t* px, unsigned char*, int64_t, std::string& why) {
        if (std::fwrite(px, 4, pixels, o.stream) == pixels) return true;
        why = "ffmpeg stopped taking frames";
        return false;
      });
      break;
    default: break;
  }
}

namespace {

// PNG frames of the production take about this much a pixel at the fastest
// compression (the whole production at 320x240 takes 592 MiB with its
// sound); the estimate of a capture's size before it starts.
constexpr double kPngBytesPerPixel = 0.895;
// A file's header and, on average, the unused half of its last 4 KiB block.
constexpr double kFileOverhead = 2150;
// A capture longer than this says how much it will take before it starts.
constexpr int64_t kLongCaptureFrames = 600;

// The folder a file output goes into must be there: empty when it is,
// otherwise what is wrong, naming it.
std::string folderOf(const std::string& file) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) folder = ".";
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "there is no folder " + folder.string()
                                               : folder.string() + " (" + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
  return "";
}

bool isCaptureFile(const std::string& name) {
  return name == "audio.wav" ||
         (name.rfind("frame_", 0) == 0 && name.size() > 10 && name.compare(name.size() - 4, 4, ".png") == 0);
}

// The capture's folder, made when missing. One that holds an earlier capture
// is refused, or with --overwrite emptied of it first. Empty when ready,
// otherwise what is wrong.
std::string prepareCaptureFolder(const OfflineOptions& options, bool* made) {
  namespace fs = std::filesystem;
  std::error_code error;
  *made = !fs::exists(options.path, error);
  fs::create_directories(options.path, error);
  if (error) return "cannot make the folder " + options.path + " (" + error.message() + ")";
  std::vector<fs::path> earlier;
  for (fs::directory_iterator it(options.path, error), end; !error && it != end; it.increment(error)) {
    if (isCaptureFile(it->path().filename().string())) earlier.push_back(it->path());
  }
  if (error) return "cannot read the folder " + options.path + " (" + error.message() + ")";
  if (earlier.empty()) return "";
  std::sort(earlier.begin(), earlier.end());
  if (!options.overwrite) {
    return options.path + " holds an earlier capture (" + earlier.front().filename().string() +
           (earlier.size() > 1 ? ", ..." : "") + "); --overwrite removes it first";
  }
  for (const fs::path& file : earlier) {
    if (fs::is_directory(fs::symlink_status(file, error))) return file.string() + " is a folder, not an earlier frame";
    if (!fs::remove(file, error) || error)
      return "cannot remove " + file.string() + " (" + (error ? error.message() : "gone") + ")";
  }
  return "";
}

// The capture's size before it starts: said for a long one, and refused
// when the folder's disk has less free. Empty when it fits.
std::string checkCaptureSpace(const OfflineOptions& options, int64_t frames) {
  double pixels = double(TheCanvas.width) * double(TheCanvas.height);
  double bytes =
      double(frames) * (pixels * kPngBytesPerPixel + kFileOverhead) + double(OFF_SamplesAt(frames, options.fps)) * 4;
  struct statvfs disk;
  double free = statvfs(options.path.c_str(), &disk) == 0 ? double(disk.f_bavail) * double(disk.f_frsize) : -1;
  auto mb = [](double b) { return std::to_string(std::llround(b / 1048576.0)) + " MiB"; };
  if (free >= 0 && bytes > free) {
    return "the capture needs about " + mb(bytes) + " for " + std::to_string(frames) + " frames of " +
           std::to_string(TheCanvas.width) + "x" + std::to_string(TheCanvas.height) + ", but " + options.path +
           " has " + mb(free) + " free";
  }
  if (frames > kLongCaptureFrames) {
    std::fprintf(stderr, "vovevazer: the capture takes about %s in %s (%lld frames of %dx%d and the sound)%s\n",
                 mb(bytes).c_str(), options.path.c_str(), static_cast<long long>(frames), TheCanvas.width,
                 TheCanvas.height, free >= 0 ? (", " + mb(free) + " free").c_str() : "");
  }
  return "";
}

// After a failed capture: the frames and the sound this run wrote, and the
// folder when the run made it and nothing else is in it.
void removeCapture(const OfflineOptions& options, int64_t frames, bool madeFolder) {
  char name[32];
  for (int64_t k = 0; k < frames; k++) {
    std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(k));
    unlink((options.path + name).c_str());
  }
  unlink((options.path + "/audio.wav").c_str());
  if (madeFolder) rmdir(options.path.c_str());
}

}  // namespace

int OFF_Run(const OfflineOptions& options, itplayerclass* player) {
  Offline o;
  o.options = options;
  o.player = player;
  o.pcm.resize(2 * kRenderBlock);
  int32_t w = TheCanvas.width, h = TheCanvas.height;
  o.scratch.resize(std::size_t(w) * h * 3);
  o.expectedFrames = framesToEnd(options);
  if (options.frameLimit > 0) o.expectedFrames = std::min<int64_t>(o.expectedFrames, options.frameLimit);
  o.progress = isatty(STDERR_FILENO) && options.mode != OfflineMode::Benchmark;
  std::string wav;      // the sound's file, in place when whole
  std::string partial;  // the stream or video, until it is whole
  bool madeFolder = false;

  if (options.mode == OfflineMode::Video || options.mode == OfflineMode::Y4m) {
    if (std::string why = folderOf(options.path); !why.empty()) {
      std::fprintf(stderr, "vovevazer: cannot write %s: %s\n", options.path.c_str(), why.c_str());
      return 1;
    }
    partial = OFF_PartialName(options.path);
  }
  switch (options.mode) {
    case OfflineMode::Frames: {
      std::string why = prepareCaptureFolder(options, &madeFolder);
      if (why.empty()) why = checkCaptureSpace(options, o.expectedFrames);
      if (!why.empty()) {
        std::fprintf(stderr, "vovevazer: %s\n", why.c_str());
        if (madeFolder) rmdir(options.path.c_str());
        return 1;
      }
      if (!o.pngs.start(w, h, PngFrameWriter::defaultWorkers())) {
        std::fprintf(stderr, "vovevazer: not enough memory to write frames of %dx%d\n", w, h);
        if (madeFolder) rmdir(options.path.c_str());
        return 1;
      }
      o.framePath.reserve(options.path.size() + 32);
      o.keepAudio = true;
      o.audio.reserve(std::size_t(OFF_SamplesAt(o.expectedFrames, options.fps) * 2));
      wav = options.path + "/audio.wav";
      break;
    }
    case OfflineMode::Y4m:
      o.stream = std::fopen(partial.c_str(), "wb");
      if (o.stream == nullptr) {
        std::fprintf(stderr, "vovevazer: cannot write %s (%s)\n", options.path.c_str(), std::strerror(errno));
        return 1;
      }
      std::fprintf(o.stream, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", w, h, options.fps);
      o.keepAudio = true;
      wav = options.path + ".wav";
      break;
    case OfflineMode::Video:
      if (findProgram("ffmpeg").empty()) {
        std::fprintf(stderr, "vovevazer: --video needs ffmpeg, which is not installed (apt-get install ffmpeg)\n");
        return 1;
      }
      o.keepAudio = true;
      wav = OFF_PartialName(options.path + ".audio.wav");
      break;
    case OfflineMode::Benchmark:
      o.frameMs.reserve(std::size_t(o.expectedFrames) + 16);
      o.framePart.reserve(std::size_t(o.expectedFrames) + 16);
      break;
    case OfflineMode::None: return 0;
  }

  // A video's encoder reads the sound as a whole second input before the
  // first frame: render it ahead, then play the same music again from the
  // start for the frames and their marks.
  if (options.mode == OfflineMode::Video) {
    int64_t frames = o.expectedFrames;
    renderAudioTo(o, OFF_SamplesAt(frames, options.fps));
    if (!OFF_WriteWav(wav, o.audio.data(), o.rendered)) {
      std::fprintf(stderr, "vovevazer: cannot write %s: the sound beside it cannot be written (%s)\n",
                   options.path.c_str(), std::strerror(errno));
      return 1;
    }
    if (!startEncoder(o, wav, partial)) {
      std::fprintf(stderr, "vovevazer: cannot start ffmpeg for %s (%s)\n", options.path.c_str(), std::strerror(errno));
      finishEncoder(o);
      unlink(wav.c_str());
      unlink(partial.c_str());
      return 1;
    }
    o.keepAudio = false;
    o.audio.clear();
    o.rendered = 0;
    if (options.replay && !options.replay()) {
      finishEncoder(o);
      unlink(wav.c_str());
      unlink(partial.c_str());
      return 1;
    }
    signal(SIGPIPE, SIG_IGN);
  }

  startWriters(o);

  // The frame's clock and the capture take the places of the music clock
  // and the key check in the entries every part shares.
  TimelineEntry savedTime = TimeEntry, savedKey = KeyEntry;
  TimeEntry.slots[0] = {offlineClock, kNoArgument};
  KeyEntry.command = kCmdNone;
  KeyEntry.slots[0] = {offlineFrame, kNoArgument};
  KeyEntry.slots[1] = kSlotListEnd;
  current = &o;
  o.started = o.last = std::chrono::steady_clock::now();
  RunTimeline();
  if (!o.writers.finish()) fail(o, o.writers.error());
  current = nullptr;
  TimeEntry = savedTime;
  KeyEntry = savedKey;

  int status = 0;
  if (options.mode == OfflineMode::Frames) {
    std::string why;
    if (!o.pngs.finish(&why)) fail(o, "cannot write " + why);
  }
  if (options.mode == OfflineMode::Frames || options.mode == OfflineMode::Y4m) {
    showProgress(o, true);
    renderAudioTo(o, OFF_SamplesAt(o.frame, options.fps));
    if (o.stream != nullptr) {
      errno = 0;
      bool flushed = std::fflush(o.stream) == 0 && !std::ferror(o.stream);
      int error = errno;
      if (std::fclose(o.stream) != 0 && flushed) error = errno, flushed = false;
      if (!flushed) fail(o, "cannot write " + options.path + " (" + std::strerror(error != 0 ? error : EIO) + ")");
    }
    o.stream = nullptr;
    if (!o.failed && !OFF_WriteWav(wav, o.audio.data(), o.rendered))
      fail(o, "cannot write " + wav + " (" + std::strerror(errno) + ")");
    // The stream goes into place last, once its sound is.
    if (!o.failed && options.mode == OfflineMode::Y4m && !OFF_PutInPlace(partial, options.path))
      fail(o, "cannot write " + options.path + " (" + std::strerror(errno) + ")");
    if (o.failed && options.mode == OfflineMode::Y4m) {
      unlink(partial.c_str());
      unlink(wav.c_str());
    }
    if (o.failed && options.mode == OfflineMode::Frames) removeCapture(options, o.frame, madeFolder);
  } else if (options.mode == OfflineMode::Video) {
    std::string why = finishEncoder(o);
    showProgress(o, true);
    unlink(wav.c_str());
    if (!o.failed && why.empty()) why = checkVideo(partial, o.frame, options.fps);
    // ffmpeg's own reason says more than a pipe it stopped reading.
    if (!why.empty()) {
      o.failed = false;
      fail(o, "ffmpeg could not make " + options.path + ": " + why);
    }
    if (!o.failed && !OFF_PutInPlace(partial, options.path))
      fail(o, "cannot write " + options.path + " (" + std::strerror(errno) + ")");
    if (o.failed) unlink(partial.c_str());
  } else if (options.mode == OfflineMode::Benchmark) {
    printBenchmark(o);
  }
  if (o.failed) {
    std::fprintf(stderr, "vovevazer: %s\n", o.error.c_str());
    status = 1;
  } else if (options.mode != OfflineMode::Benchmark) {
    std::fprintf(stderr, "vovevazer: %lld frames at %d per second written to %s\n", static_cast<long long>(o.frame),
                 options.fps, options.path.c_str());
  }
  return status;
}
