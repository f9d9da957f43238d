// The window display over SDL2: the frame scaled by a whole factor with
// nearest-neighbour sampling, black borders keeping its aspect, vsync.

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display_backends.h"
#include "platform/keyboard.h"

namespace {

// When the X server ends or the connection drops, Xlib calls its I/O error
// handler and, should that return, exits; the exit handlers would then tear
// down a window on the dead connection, which never answers. The program
// ends here instead, and leaves the teardown to the process's end.
int onDisplayLost(void*) {
  static const char text[] = "display: the connection to the display was lost\n";
  KBD_Close();
  std::fflush(stdout);
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(1);
}

// Set when the X server refused a request on our window: the window manager
// (or xdotool windowclose) destroyed it under us. Read on the main thread,
// where Xlib calls its handlers.
bool windowGone = false;

// Xlib's default handler prints the failed request and exits. A request
// on a window that is gone ends the demo as a closed window does: as a key.
int onRequestFailed(void*, void*) {
  windowGone = true;
  return 0;
}

// SDL loads Xlib at run time for its X11 driver: the handlers are given to
// that same library, and only when SDL has loaded it.
void watchForDisplayLoss() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using IOErrorHandler = int (*)(void*);
  using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
  using ErrorHandler = int (*)(void*, void*);
  using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
  if (auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(onDisplayLost);
  if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"))) set(onRequestFailed);
  dlclose(xlib);
}

class WindowDisplay final : public Display {
 public:
  WindowDisplay(const DisplayOptions& options, const char* title) : Display(options), title_(title) {}

  // The renderer presents with vsync.
  bool paced() const override { return true; }

  void setTitle(const char* title) override {
    title_ = title ? title : "";
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
  }

  ~WindowDisplay() override {
    // Someone may have shut SDL down already, taking the window with it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // A window that is gone cannot be torn down: its requests would fail
    // once SDL has given Xlib its default handler back. The process's end
    // takes the connection with it.
    if (windowGone) return;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL also releases its global state (its D-Bus link).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

 protected:
  int openMode(int32_t width, int32_t height, int32_t bits) override {
    int scale = windowScale(width, height);
    if (window_ == nullptr) {
      Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
      if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
      window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                                 height * scale, flags);
      if (window_ == nullptr) return 0;
      watchForDisplayLoss();
      SDL_SetWindowMinimumSize(window_, width, height);
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
      if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (renderer_ == nullptr) return 0;
    } else if (!options_.fullscreen) {
      // A new mode of another size: the window takes that size at the same factor.
      SDL_SetWindowMinimumSize(window_, width, height);
      SDL_SetWindowSize(window_, width * scale, height * scale);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    if (texture_) SDL_DestroyTexture(texture_);
    // 16-bit modes are shown as RGB565; the 32-bit one ignores the fourth byte.
    Uint32 format = bits == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture_ == nullptr) return 0;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    // The logical size keeps the aspect with black borders; the integer scale
    // keeps every frame pixel the same size on screen.
    SDL_RenderSetLogicalSize(renderer_, width, height);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    pumpEvents();
    return 1;
  }

  void show(const void* pixels, int32_t pitch) override {
    if (windowGone) {
      quitOnce();
      return;
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    pumpEvents();
  }

 private:
  // The chosen factor, or the largest whole one that fits the desktop's
  // usable area, at least 2.
  // A chosen factor larger than the desktop allows is cut to the largest
  // that fits, with one line saying so.
  int windowScale(int32_t width, int32_t height) {
    SDL_Rect usable;
    bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    int fits = known ? std::max(1, std::min(usable.w / width, usable.h / height)) : 0;
    if (options_.scale <= 0) return std::max(2, fits);
    int scale = std::min<int32_t>(options_.scale, kDisplayMaxSide / std::max(width, height));
    if (known && scale > fits && !options_.fullscreen) {
      if (!scaleNoticed_) {
        std::fprintf(stderr, "display: --scale %d does not fit the desktop (%dx%d); the window uses scale %d\n",
                     options_.scale, usable.w, usable.h, fits);
      }
      scaleNoticed_ = true;
      scale = fits;
    }
    return scale;
  }

  // Keeps the window responsive. Key presses and quit requests stay queued
  // for the key check, which only peeks at them; everything else is dropped
  // so that the queue never fills (the renderer follows resizes by itself).
  void pumpEvents() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_QUIT + 1, SDL_KEYDOWN - 1);
    SDL_FlushEvents(SDL_KEYDOWN + 1, SDL_LASTEVENT);
    if (windowGone) quitOnce();
  }

  // The window is gone: one quit event, which the key check takes as a
  // closed window; nothing is drawn to it again.
  void quitOnce() {
    if (quitSent_) return;
    quitSent_ = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }

  std::string title_;
  bool scaleNoticed_ = false;
  bool quitSent_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Display> DSP_CreateWindow(const DisplayOptions& options, const char* title, const char** why) {
  // Without a display server SDL would only find its offscreen driver, after
  // the Wayland client has complained on stderr. A console with KMS can still
  // be asked for through SDL_VIDEODRIVER.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
    *why = "no X or Wayland display";
    return nullptr;
  }
  // SIGINT and SIGTERM belong to the keyboard layer (see the music player).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = SDL_GetError();
    return nullptr;
  }
  // The dummy and offscreen drivers open no window anyone could see.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
    *why = driver ? driver : "none";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<WindowDisplay>(options, title ? title : "");
}
