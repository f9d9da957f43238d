// The keyboard layer over SDL events and the terminal on standard input. Used
// by the engine's key check and by the demo maker's controls.

#include "platform/keyboard.h"

#include <SDL.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read by the stop and continue handlers, which may run on any thread.
std::atomic<bool> terminalChanged{false};
bool handlersInstalled = false;
termios savedTerminal;
termios rawTerminal;
int savedFlags = 0;
volatile std::sig_atomic_t caughtSignal = 0;
// Bytes read from the terminal that are not yet taken as keys: an escape
// sequence can end in a later read.
unsigned char pending[64];
std::size_t pendingCount = 0;

void applyTerminal(const termios& settings, int flags) {
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  fcntl(STDIN_FILENO, F_SETFL, flags);
}

// The keys typed while the demo ran were meant for it, not for the shell that
// reads the terminal next: they are dropped with the demo's settings.
void restoreTerminal() {
  if (!terminalChanged) return;
  pendingCount = 0;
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

int keyOfSymbol(SDL_Keycode symbol) {
  switch (symbol) {
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_HOME: return kKeyHome;
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_TAB: return '\t';
    default:
      // The keys that type a character have that character as their code.
      return symbol >= 32 && symbol < 127 ? int(symbol) : kKeyOther;
  }
}

int sdlReadKey() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return kKeyNone;
  SDL_PumpEvents();
  SDL_Event event;
  // The quit, window and key events in the order they came.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_KEYDOWN) > 0) {
    if (event.type == SDL_QUIT) return kKeyQuit;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return kKeyQuit;
    if (event.type != SDL_KEYDOWN) continue;
    int key = keyOfSymbol(event.key.keysym.sym);
    // A digit with Shift is the character a US keyboard types for it, as the
    // terminal sends it.
    if (key >= '0' && key <= '9' && (event.key.keysym.mod & KMOD_SHIFT) != 0) key = ")!@#$%^&*("[key - '0'];
    // A held space would pause and resume at the key repeat's rate; the
    // steps repeat.
    bool steps = key == kKeyLeft || key == kKeyRight || key == ',' || key == '.' || key == '[' || key == ']';
    if (event.key.repeat != 0 && !steps) continue;
    return key;
  }
  return kKeyNone;
}

int terminalReadKey() {
  if (!terminalChanged) return kKeyNone;
  // A read from the background of our own terminal would stop the program
  // (SIGTTIN); a terminal that is not ours has no foreground for us.
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (pendingCount < sizeof pending && (foreground == -1 || foreground == getpgrp())) {
    ssize_t n = read(STDIN_FILENO, pending + pendingCount, sizeof pending - pendingCount);
    if (n > 0) pendingCount += std::size_t(n);
  }
  if (pendingCount == 0) return kKeyNone;
  std::size_t used = 0;
  int key = KBD_ParseTerminalKey(pending, pendingCount, &used);
  std::memmove(pending, pending + used, pendingCount - used);
  pendingCount -= used;
  return key;
}

// ESC [ parameters final: the arrows end in C and D, Home in H or, as
// "1~" or "7~", in a tilde. Modifiers (ESC [ 1 ; 5 C) change nothing.
int csiKey(const unsigned char* bytes, std::size_t count, std::size_t* used) {
  std::size_t i = 2;
  while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x3F) i++;
  if (i == count) {
    // Cut off: nothing a key of ours could still become.
    *used = count;
    return kKeyOther;
  }
  *used = i + 1;
  switch (bytes[i]) {
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case '~': return i == 3 && (bytes[2] == '1' || bytes[2] == '7') ? kKeyHome : kKeyOther;
    default: return kKeyOther;
  }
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

int KBD_ReadKey() {
  if (caughtSignal != 0) return kKeyQuit;
  int key = sdlReadKey();
  return key != kKeyNone ? key : terminalReadKey();
}

int KBD_ParseTerminalKey(const unsigned char* bytes, std::size_t count, std::size_t* used) {
  *used = 0;
  if (count == 0) return kKeyNone;
  *used = 1;
  if (bytes[0] != kKeyEscape) return bytes[0] < 128 ? int(bytes[0]) : kKeyOther;
  if (count == 1) return kKeyEscape;
  if (bytes[1] == '[') return csiKey(bytes, count, used);
  if (bytes[1] == 'O') {
    // ESC O C, D, H: the arrows and Home of a terminal in application mode.
    *used = count >= 3 ? 3 : 2;
    if (count < 3) return kKeyOther;
    return bytes[2] == 'C' ? kKeyRight : bytes[2] == 'D' ? kKeyLeft : bytes[2] == 'H' ? kKeyHome : kKeyOther;
  }
  return kKeyEscape;
}

int KBD_CaughtSignal() { return caughtSignal; }

void KBD_RaiseCaughtSignal() {
  int signal = caughtSignal;
  if (signal == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
