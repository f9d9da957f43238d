// The music player: plays an Impulse Tracker module in the background (SDL2
// audio, decoded by libopenmpt) and offers its playback clock and the
// synchronisation marks of the module's Zxx effects.
//
//   imsinitstruct init; imsFillDefaults(init);
//   if (!imsInit(init)) ...;               // a device, or the silent output
//   sbinfile file; if (!file.open("song2.it", sbinfile::openro)) ...;
//   itmodule module; int code = module.load(file); file.close();   // 0 = loaded
//   module.uploadSamples();  itplayerclass player;  player.play(module, 64);
//   int32_t now = player.gettime();        // 1/65536 s of the sound audible now
//   int32_t since; int value = player.getsync(0, &since);
//   player.stop(); module.free(); imsClose();
//
// The demo maker holds and moves the music: player.pause(1) holds sound and
// clock where they are, pause(0) plays on from there; player.seek(time) plays
// on from another moment, held still if it was held.
//
// Offline (tests, capture): imsInitOffline(init) opens no device; the player
// then plays only through player.render(pcm, frames), which drives its clock.
// Nothing here throws; failures are results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_file.h"

// Settings of the player. The device's own buffer is the back end's matter and
// kept short; the clock corrects for it.
struct imsinitstruct {
  int32_t mixRate;       // frames per second
  int32_t stereo;        // 1 = two channels (the only output made)
  int32_t bit16;         // 1 = 16-bit or better output
  int32_t interpolate;   // 1 = interpolating resampler
  int32_t bufferLength;  // requested output buffer in 1/65536 s (kept as a wish)
  int32_t bufferRefill;  // the field after it: refill level in 1/65536 s
  int32_t userSetup;     // 1 = ask for a device set-up screen (there is none)
};

// Defaults: 44100 Hz stereo, 16 bits, interpolation, buffer 8192, refill 0,
// set-up screen requested.
void imsFillDefaults(imsinitstruct& init);

// Opens the output: an audio device, or when none opens a silent output whose
// clock runs in real time (one notice line on standard error). 1 = ready,
// 0 = the settings cannot be played at all.
int imsInit(const imsinitstruct& init);
// The same player without any output: it renders only through
// itplayerclass::render. 1 = ready.
int imsInitOffline(const imsinitstruct& init);
// Closes the output. Stop the player first.
void imsClose();

// A file read whole into memory, so that its real length is known.
class sbinfile {
 public:
  enum { openro = 0 };
  // 1 = opened and read. Only a regular file of at most kInputMaxBytes is
  // read; failed() then says what was wrong.
  int open(const char* name, int mode);
  void close();
  const std::vector<uint8_t>& data() const { return bytes; }
  bool isOpen() const { return opened; }
  // Why the last open failed: "no such file", "not a regular file", ...
  const char* failed() const { return failure; }

 private:
  std::vector<uint8_t> bytes;
  bool opened = false;
  const char* failure = "";
};

struct MusicModuleData;

// A sync mark of the module as it plays from the start: when (1/65536 s),
// on which channel, with which value.
// The moment a row of the song starts playing.
struct MusicRow {
  int32_t time;
  int32_t order;
  int32_t row;
};

struct MusicMark {
  int32_t time;
  int32_t channel;
  int32_t value;
};

// A loaded module with the table of its synchronisation marks.
class itmodule {
 public:
  // Load error codes (0 = loaded).
  enum { errFileNotOpen = 1, errParse = 2, errNotIT = 3, errEmpty = 4, errMemory = 5 };
  itmodule() = default;
  ~itmodule();
  itmodule(const itmodule&) = delete;
  itmodule& operator=(const itmodule&) = delete;
  // 0 or one of the error codes above; reason() then has the decoder's
  // own words for it.
  int load(const sbinfile& file);
  const std::string& reason() const { return why; }
  // The decoder keeps the samples in memory: nothing to upload. 1 = ready.
  int uploadSamples();
  void free();
  MusicModuleData* data() const { return module; }
  // The time (1/65536 s from the start) at which the music plays row `row`
  // of order `order`; -1 when it has no such row. Not while it plays.
  int32_t positionTime(int32_t order, int32_t row);
  // The order and row that play at `time`; false when the song has ended
  // by then. Not while it plays.
  bool positionAt(int32_t time, int32_t* order, int32_t* row);
  // Every mark the module carries, in order of time, each order played once.
  // Not while it plays.
  std::vector<MusicMark> marks();
  // Every row's start in order of time, as the song plays them. Not while it
  // plays.
  std::vector<MusicRow> rows();

 private:
  MusicModuleData* module = nullptr;
  std::string why;
};

struct MusicPlayerState;

// Plays one module. One player plays at a time.
class itplayerclass {
 public:
  itplayerclass() = default;
  ~itplayerclass();
  itplayerclass(const itplayerclass&) = delete;
  itplayerclass& operator=(const itplayerclass&) = delete;
  // Starts playback from the beginning, looping. 1 = playing.
  int play(itmodule& module, int channels);
  // Starts playback at startTime (1/65536 s) as if it had played from the
  // beginning: the clock reads startTime, and each channel's latest mark is
  // the last one before that moment.
  int play(itmodule& module, int channels, int32_t startTime);
  void stop();
  // 1: holds the music: the output plays silence and the clock and the marks
  // stand at the moment of the call. 0: plays on from there.
  void pause(int held);
  // 1 while held.
  int paused() const;
  // Plays on from `time` (1/65536 s) as a start there would, keeping the
  // module, the channels and the hold. 1 = playing; 0 when nothing plays or
  // time is negative.
  int seek(int32_t time);
  // Time of the sound audible now, since playback started, in 1/65536 s;
  // never goes back.
  int32_t gettime();
  // The latest mark of a channel that is already audible: returns its value
  // and stores the time since it (1/65536 s). Before the first mark: value 0
  // and the time since playback started.
  int getsync(int channel, int32_t* timeSince);
  // Offline only: renders frames of interleaved stereo into pcm (2 floats per
  // frame) and moves the clock by them. Returns the frames written (0 when not
  // playing offline, or held).
  std::size_t render(float* pcm, std::size_t frames);

 private:
  int start(itmodule& module, int channels, int32_t startTime, bool held);

  MusicPlayerState* state = nullptr;
  itmodule* playing = nullptr;
  int playingChannels = 0;
};

// The player that is playing now, or null: the engine's clock routine reads
// the time through it.
itplayerclass* imsActivePlayer();
