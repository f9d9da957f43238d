// The keyboard layer over SDL events and the terminal on standard input. Used
// by the engine's key check.

#include "platform/keyboard.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Read by the stop and continue handlers, which may run on any thread.
std::atomic<bool> terminalChanged{false};
bool handlersInstalled = false;
termios savedTerminal;
termios rawTerminal;
int savedFlags = 0;
volatile std::sig_atomic_t caughtSignal = 0;

void applyTerminal(const termios& settings, int flags) {
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  fcntl(STDIN_FILENO, F_SETFL, flags);
}

// The keys typed while the demo ran were meant for it, not for the shell that
// reads the terminal next: they are dropped with the demo's settings.
void restoreTerminal() {
  if (!terminalChanged) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
  applyTerminal(savedTerminal, savedFlags);
  terminalChanged = false;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Ends the program by signal at once, with the terminal restored.
void endBy(int signal) {
  restoreTerminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// SIGINT, SIGTERM, SIGHUP end the demo at the end of the frame, like a key. A
// second one, or a frame and shutdown that take longer than the alarm (a
// display that no longer answers), end the program at once.
constexpr unsigned kEndGraceSeconds = 3;

void onEndSignal(int signal) {
  if (caughtSignal == 0) {
    caughtSignal = signal;
    alarm(kEndGraceSeconds);
    return;
  }
  endBy(signal);
}

void onAlarm(int) {
  if (caughtSignal != 0) endBy(caughtSignal);
}

// Ctrl-Z: the terminal as it was while the shell has it, then stop.
void onStop(int) {
  int saved = errno;
  if (terminalChanged) applyTerminal(savedTerminal, savedFlags);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  std::raise(SIGTSTP);  // held until the mask lets it through: the stop
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  install(SIGTSTP, onStop);
  errno = saved;
}

// After fg the demo's settings again; not while in the background, where
// changing the terminal would stop the program once more.
void onContinue(int) {
  int saved = errno;
  if (terminalChanged && tcgetpgrp(STDIN_FILENO) == getpgrp()) applyTerminal(rawTerminal, savedFlags | O_NONBLOCK);
  errno = saved;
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
  if (!handlersInstalled) {
    handlersInstalled = true;
    std::atexit(restoreTerminal);
    install(SIGINT, onEndSignal);
    install(SIGTERM, onEndSignal);
    install(SIGHUP, onEndSignal);
    install(SIGALRM, onAlarm);
  }
  if (terminalChanged || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  savedFlags = fcntl(STDIN_FILENO, F_GETFL);
  if (savedFlags == -1) return;
  rawTerminal = savedTerminal;
  rawTerminal.c_lflag &= ~tcflag_t(ICANON | ECHO);
  rawTerminal.c_cc[VMIN] = 0;
  rawTerminal.c_cc[VTIME] = 0;
  // TCSANOW keeps a key that was typed before: it is already waiting.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal) != 0) return;
  fcntl(STDIN_FILENO, F_SETFL, savedFlags | O_NONBLOCK);
  terminalChanged = true;
  install(SIGTSTP, onStop);
  install(SIGCONT, onContinue);
}

void KBD_Close() {
  if (terminalChanged) {
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
  }
  restoreTerminal();
}

int KBD_KeyWaiting() { return (caughtSignal != 0 || sdlKeyWaiting() || terminalKeyWaiting()) ? 1 : 0; }

int KBD_CaughtSignal() { return caughtSignal; }

void KBD_RaiseCaughtSignal() {
  int signal = caughtSignal;
  if (signal == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
