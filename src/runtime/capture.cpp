// Offline runs of the production: the frame-driven clock, the music rendered
// alongside, and the writers of frames, sound, streams and benchmark figures.
// main starts them in place of the live loop.

#include "runtime/capture.h"

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  bool failed = false;
  std::string error;
  // Benchmark: the time each frame took and the part it showed.
  std::vector<double> frameMs;
  std::vector<int8_t> framePart;
  std::chrono::steady_clock::time_point last;
  // Progress on a terminal.
  int64_t expectedFrames = 0;
  bool progress = false;
  std::chrono::steady_clock::time_point started;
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

int activePart() {
  for (int p = 0; p < kPartCount; p++) {
    if (ActiveTimeline == Part1Timelines[p]) return p;
  }
  return -1;
}

void fail(Offline& o, const std::string& why) {
  if (!o.failed) o.error = why;
  o.failed = true;
  QuitFlag = -1;
}

void showProgress(Offline& o, bool last) {
  if (!o.progress || o.expectedFrames <= 0) return;
  if (!last && o.frame % 30 != 0) return;
  double done = std::min(1.0, double(o.frame) / double(o.expectedFrames));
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
void offlineFrame() {
  Offline& o = *current;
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
        fail(o, "cannot write " + o.options.path);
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
        o.framePart.push_back(int8_t(activePart()));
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

bool findFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ffmpeg with our raw frames on its standard input and the sound as a second
// input; its arguments are passed as they are, never through a shell.
bool startEncoder(Offline& o, const std::string& wav) {
  std::string size = std::to_string(TheCanvas.width) + "x" + std::to_string(TheCanvas.height);
  std::string rate = std::to_string(o.options.fps);
  std::vector<std::string> args = {"ffmpeg",   "-hide_banner", "-loglevel", "error",    "-y",         "-f", "rawvideo",
                                   "-pix_fmt", "bgr0",         "-s",        size,       "-framerate", rate, "-i",
                                   "pipe:0",   "-i",           wav,         "-pix_fmt", "yuv420p"};
  std::string ext = std::filesystem::path(o.options.path).extension().string();
  if (ext == ".mp4" || ext == ".mkv") {
    for (const char* a : {"-c:v", "libx264", "-c:a", "aac"}) args.emplace_back(a);
  }
  args.push_back(o.options.path);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(pipeFds[0]);
  o.encoder = pid;
  o.stream = fdopen(pipeFds[1], "wb");
  return o.stream != nullptr;
}

bool finishEncoder(Offline& o) {
  if (o.stream != nullptr) std::fclose(o.stream);
  o.stream = nullptr;
  int status = 0;
  if (o.encoder > 0 && waitpid(o.encoder, &status, 0) < 0) return false;
  o.encoder = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The member name's last part: "bilde.scn".
const char* sceneName(int part) {
  const char* name = kPartSceneNames[part];
  const char* slash = std::strrchr(name, '\\');
  return slash != nullptr ? slash + 1 : name;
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
  } parts[kPartCount];
  for (std::size_t i = 1; i < o.frameMs.size(); i++) {
    int p = o.framePart[i];
    if (p < 0) continue;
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
    for (int p = 0; p < kPartCount; p++) {
      if (parts[p].frames == 0) continue;
      std::printf("%s{\"part\": %d, \"scene\": \"%s\", \"frames\": %lld, \"fps\": %.1f, \"p99Ms\": %.4f}",
                  first ? "" : ", ", p, sceneName(p), static_cast<long long>(parts[p].frames),
                  parts[p].frames * 1000.0 / std::max(parts[p].ms, 1e-9), percentile(parts[p].times, 0.99));
      first = false;
    }
    std::printf("]}\n");
    return;
  }
  std::printf("%-5s %-20s %8s %10s %9s\n", "part", "scene", "frames", "fps", "p99 ms");
  for (int p = 0; p < kPartCount; p++) {
    if (parts[p].frames == 0) continue;
    std::printf("%-5d %-20s %8lld %10.1f %9.3f\n", p, sceneName(p), static_cast<long long>(parts[p].frames),
                parts[p].frames * 1000.0 / std::max(parts[p].ms, 1e-9), percentile(parts[p].times, 0.99));
  }
  std::printf("all %dx%d: %zu frames in %.3f s, %.1f frames/s, median %.3f ms, 99th percentile %.3f ms\n", w, h,
              all.size(), total / 1000.0, fps, percentile(all, 0.5), percentile(all, 0.99));
}

}  // namespace

int64_t OFF_SamplesAt(int64_t frame, int32_t fps) { return (frame * kRate + fps / 2) / fps; }

int32_t OFF_TimeAt(int64_t frame, int32_t fps) { return int32_t((frame * 65536 + fps / 2) / fps); }

bool OFF_WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                  unsigned char* scratch) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, f);
    // Frames are many and big: the fastest compression keeps capture well
    // ahead of real time, and the bytes are the same on every run.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; y++) {
      const uint32_t* row = pixels + std::size_t(y) * width;
      for (int32_t x = 0; x < width; x++) {
        scratch[3 * x] = uint8_t(row[x] >> 16);
        scratch[3 * x + 1] = uint8_t(row[x] >> 8);
        scratch[3 * x + 2] = uint8_t(row[x]);
      }
      png_write_row(png, scratch);
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

bool OFF_WriteWav(const std::string& path, const int16_t* samples, int64_t frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  uint32_t dataBytes = uint32_t(frames * 4);
  auto u32 = [&](uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (int64_t i = 0; i < frames * 2; i++) u16(uint16_t(samples[i]));
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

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
            why = "cannot write " + o.options.path;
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
  std::string wav;

  switch (options.mode) {
    case OfflineMode::Frames: {
      std::error_code error;
      std::filesystem::create_directories(options.path, error);
      if (error) {
        std::fprintf(stderr, "vovevazer: cannot make the folder %s (%s)\n", options.path.c_str(),
                     error.message().c_str());
        return 1;
      }
      if (!o.pngs.start(w, h, PngFrameWriter::defaultWorkers())) {
        std::fprintf(stderr, "vovevazer: not enough memory to write frames of %dx%d\n", w, h);
        return 1;
      }
      o.framePath.reserve(options.path.size() + 32);
      o.keepAudio = true;
      o.audio.reserve(std::size_t(OFF_SamplesAt(o.expectedFrames, options.fps) * 2));
      wav = options.path + "/audio.wav";
      break;
    }
    case OfflineMode::Y4m:
      o.stream = std::fopen(options.path.c_str(), "wb");
      if (o.stream == nullptr) {
        std::fprintf(stderr, "vovevazer: cannot write %s\n", options.path.c_str());
        return 1;
      }
      std::fprintf(o.stream, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", w, h, options.fps);
      o.keepAudio = true;
      wav = options.path + ".wav";
      break;
    case OfflineMode::Video:
      if (!findFfmpeg()) {
        std::fprintf(stderr, "vovevazer: --video needs ffmpeg, which is not installed (apt-get install ffmpeg)\n");
        return 1;
      }
      o.keepAudio = true;
      wav = options.path + ".audio.wav";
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
    bool written = OFF_WriteWav(wav, o.audio.data(), o.rendered);
    if (!written || !startEncoder(o, wav)) {
      std::fprintf(stderr, "vovevazer: cannot start ffmpeg for %s\n", options.path.c_str());
      std::filesystem::remove(wav);
      return 1;
    }
    o.keepAudio = false;
    o.audio.clear();
    o.rendered = 0;
    if (options.replay && !options.replay()) {
      finishEncoder(o);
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
  showProgress(o, true);

  int status = 0;
  if (options.mode == OfflineMode::Frames) {
    std::string why;
    if (!o.pngs.finish(&why)) fail(o, "cannot write " + why);
  }
  if (options.mode == OfflineMode::Frames || options.mode == OfflineMode::Y4m) {
    renderAudioTo(o, OFF_SamplesAt(o.frame, options.fps));
    if (o.stream != nullptr && std::fclose(o.stream) != 0) fail(o, "cannot write " + options.path);
    o.stream = nullptr;
    if (!o.failed && !OFF_WriteWav(wav, o.audio.data(), o.rendered)) fail(o, "cannot write " + wav);
  } else if (options.mode == OfflineMode::Video) {
    bool encoded = finishEncoder(o);
    std::filesystem::remove(wav);
    if (!o.failed && !encoded) fail(o, "ffmpeg could not make " + options.path);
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
