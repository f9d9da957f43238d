// The keyboard layer over SDL events and the terminal on standard input. Used
// by the engine's key check.

#include "platform/keyboard.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool terminalChanged = false;
bool exitHookInstalled = false;
termios savedTerminal;
int savedFlags = 0;

void restoreTerminal() {
  if (!terminalChanged) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  fcntl(STDIN_FILENO, F_SETFL, savedFlags);
  terminalChanged = false;
}

// A signal that ends the program must not leave the terminal without echo.
void restoreAndReraise(int signal) {
  restoreTerminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool sdlKeyWaiting() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  SDL_PumpEvents();
  // Peeking leaves the events in the queue, like the key in a keyboard buffer.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0) return true;
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  SDL_Event events[32];
  int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; i++) {
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

bool terminalKeyWaiting() {
  if (!terminalChanged) return false;
  int waiting = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

void KBD_Open() {
  if (terminalChanged || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  savedFlags = fcntl(STDIN_FILENO, F_GETFL);
  if (savedFlags == -1) return;
  termios raw = savedTerminal;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps a key that was typed before: it is already waiting.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  fcntl(STDIN_FILENO, F_SETFL, savedFlags | O_NONBLOCK);
  terminalChanged = true;
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    std::atexit(restoreTerminal);
    std::signal(SIGINT, restoreAndReraise);
    std::signal(SIGTERM, restoreAndReraise);
    std::signal(SIGHUP, restoreAndReraise);
  }
}

void KBD_Close() { restoreTerminal(); }

int KBD_KeyWaiting() { return (sdlKeyWaiting() || terminalKeyWaiting()) ? 1 : 0; }
