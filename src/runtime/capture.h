// Offline runs of the production: capture to PNG frames and a WAV, to a video
// through ffmpeg, to a YUV4MPEG2 stream, or a benchmark that only draws. The
// clock is driven by frames instead of the sound card, and the music is
// rendered offline by the same player, so every run gives the same bytes and
// each flash lands on the frame where its mark is heard.
//
//   OfflineOptions o;  o.mode = OfflineMode::Frames;  o.path = "out";  o.fps = 60;
//   ... main's start-up with imsInitOffline, the module playing from o.startTime ...
//   int status = OFF_Run(o, player);   // runs the schedule to the end
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class itplayerclass;

enum class OfflineMode {
  None,       // the live player
  Frames,     // DIR/frame_000000.png ... and DIR/audio.wav
  Video,      // FILE through ffmpeg (its format from the name)
  Y4m,        // FILE as YUV4MPEG2 4:4:4 and FILE.wav
  Benchmark,  // draw only, then print the frame rates
};

struct OfflineOptions {
  OfflineMode mode = OfflineMode::None;
  std::string path;
  int32_t fps = 60;
  bool json = false;       // benchmark: one JSON object
  bool overwrite = false;  // frames: an earlier capture in the folder is removed first
  int32_t startTime = 0;   // TimeBase of the first frame
  int32_t frameLimit = 0;  // > 0: the run ends after this many frames (--frames)
  // Video: starts the music again from startTime after its sound has been
  // rendered ahead. True when playing.
  std::function<bool()> replay;
};

// Runs the active Timeline until the production ends (or the break counter
// runs out), writing what the mode asks. The player plays offline from
// startTime (null for the benchmark: no music). Returns the exit status:
// 0 done, 1 when an output could not be written (the reason on stderr).
int OFF_Run(const OfflineOptions& options, itplayerclass* player);

// Samples of audio up to frame k at fps frames per second (44100 Hz).
int64_t OFF_SamplesAt(int64_t frame, int32_t fps);
// TimeBase of frame k after the start.
int32_t OFF_TimeAt(int64_t frame, int32_t fps);

// The files' writers (OFF_WritePng, OFF_WriteWav, OFF_PartialName,
// OFF_PutInPlace) are in frame_writer.h.

// One frame of YUV4MPEG2 4:4:4 (BT.601, studio range) into out (3 * w * h).
void OFF_ConvertYuv444(const uint32_t* pixels, int32_t width, int32_t height, unsigned char* out);
