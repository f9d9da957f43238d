// The display layer: opens a video mode, gives the program a 32-bit surface to
// draw into and shows it. The Canvas set-up is its one user.
//
//   DSP_Configure(options);                  // main, from the command line
//   std::unique_ptr<Display> d = DSP_Create("Title");
//   if (!d->open(320, 240, kFormat32) && !d->open(320, 200, kFormatAny16)) ...;
//   if (!d->setupSurface(320, 240)) ...;
//   uint32_t* pixels = d->lock();            // the same address at every lock
//   ... draw ...; d->unlock(); d->update();  // shows it, converting to 16 bits
//   d->setTitle("12.50 s  part 1");         // the window's title, if it has one
//
// Two back ends: a window (SDL2) and headless memory whose presented frame the
// program can read back. Either can refuse the 32-bit mode or fail on purpose
// at one step, so that every path of the caller can be exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Mode formats: 32-bit words 0x00RRGGBB, or any 16-bit format (shown as RGB565).
constexpr int32_t kFormat32 = 1000;
constexpr int32_t kFormatAny16 = 1126;

// Largest width or height a mode may have.
constexpr int32_t kDisplayMaxSide = 8192;

enum class DisplayKind {
  Auto,      // a window; headless, with a notice, when SDL has no video device
  Headless,  // plain memory, no window
};

// The step at which a display fails on purpose (tests).
enum class DisplayFault {
  None,
  Create,   // the display object cannot be made
  Open,     // no mode opens
  Surface,  // the surface never becomes ready
  Lock,     // a lock gives no address
};

struct DisplayOptions {
  DisplayKind kind = DisplayKind::Auto;
  int32_t scale = 0;        // whole window factor; 0 = largest that fits the desktop, at least 2
  bool fullscreen = false;  // the desktop's size, the frame scaled by a whole factor inside it
  bool refuse32 = false;    // refuse the 32-bit mode, so that callers take their 16-bit fallback
  int32_t paceHz = 0;       // headless: hold updates to this rate (0 = as fast as they come)
  bool keepFrames = true;   // headless: keep a copy of each frame shown, for presented()
  DisplayFault fault = DisplayFault::None;
};

// A frame as the display last showed it.
struct PresentedFrame {
  const void* pixels;  // null before the first update, or when the back end keeps none
  int32_t width, height;
  int32_t bitsPerPixel;  // 32 (0x00RRGGBB words) or 16 (RGB565 words)
  int64_t count;         // updates so far
};

class Display {
 public:
  explicit Display(const DisplayOptions& options) : options_(options) {}
  virtual ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Opens a mode of width x height in kFormat32 or kFormatAny16, in place of
  // any mode opened before. 1 = open.
  int open(int32_t width, int32_t height, int32_t format);
  int isOpen() const { return modeBits_ != 0; }
  // 16 or 32 once a mode is open, else 0.
  int32_t modeBits() const { return modeBits_; }
  // Gives the surface its size (that of the mode) in 32-bit 0x00RRGGBB. Its
  // memory is allocated once and keeps its address for the display's life.
  // 1 = ready.
  int setupSurface(int32_t width, int32_t height);
  int isSurfaceReady() const { return surface_ != nullptr; }
  // The surface's pixel memory, or null when it is not ready.
  uint32_t* lock();
  void unlock() { locked_ = false; }
  // Shows the surface, converting it to the mode's format.
  void update();
  virtual PresentedFrame presented() const;
  // The window's title; a display without a window ignores it.
  virtual void setTitle(const char* /*title*/) {}
  // True when update() waits for the display's own pace (the window's vsync,
  // a headless pace), so that nothing else is due until it returns.
  virtual bool paced() const { return false; }

 protected:
  // Back end: make the mode of width x height with bits 32 or 16 current.
  virtual int openMode(int32_t width, int32_t height, int32_t bits) = 0;
  // Back end: show one frame of the open mode's size, in its format.
  virtual void show(const void* pixels, int32_t pitch) = 0;

  DisplayOptions options_;
  int32_t modeWidth_ = 0, modeHeight_ = 0, modeBits_ = 0;
  int64_t updates_ = 0;

 private:
  uint32_t* surface_ = nullptr;
  int32_t surfaceWidth_ = 0, surfaceHeight_ = 0;
  uint16_t* converted_ = nullptr;
  bool locked_ = false;
};

// Options for the displays made from now on.
void DSP_Configure(const DisplayOptions& options);
const DisplayOptions& DSP_Options();

// Makes a display of the configured kind; null when it cannot be made.
std::unique_ptr<Display> DSP_Create(const char* title);

// The window leaves key presses and close requests in SDL's event queue for
// the keyboard layer; every update drops all other events.

// 0x00RRGGBB words to RGB565: the top 5, 6 and 5 bits of red, green, blue.
void DSP_ConvertRGB565(const uint32_t* source, uint16_t* target, std::size_t count);

// A frame size as the command lines write it, "WxH": digits, a lowercase x,
// digits, each side from 1 to its limit. Empty when it is one (width and
// height set), otherwise the message for `option`, for example
// --size: WxH is expected, from 1x1 to 7680x4320 (for example --size 1920x1080), not "0x240"
std::string DSP_ParseSize(const char* option, const std::string& text, int32_t maxWidth, int32_t maxHeight,
                          int32_t& width, int32_t& height);
