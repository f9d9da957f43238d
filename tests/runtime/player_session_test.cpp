// The player in the sessions users run it in: on a terminal with job control
// (Ctrl-Z, fg, a key, a signal), in a window under an X server that goes
// away, and in the demo maker's mode with keys typed into its window. The X
// tests are skipped where there is no Xvfb (or, for typing, no xdotool).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "itwriter/itwriter.h"
#include "support/part_archive.h"
#include "support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string playerPath() {
  const char* build = std::getenv("VVZ_BUILD_DIR");
  return std::string(build ? build : "..") + "/vovevazer";
}

// Waits until done() holds, up to seconds; false when it never did.
bool waitFor(const std::function<bool()>& done, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    usleep(5000);
  }
  return true;
}

// The exit of pid within seconds: its wait status, or -1 when it is still
// running (it is then killed).
int waitExit(pid_t pid, double seconds) {
  int status = 0;
  if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return status;
}

// Reads what a child writes to a pipe without blocking.
struct PipeText {
  int fd = -1;
  std::string text;
  void pump() {
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      text.append(buffer, std::size_t(n));
    }
  }
};

// A program's path from PATH, empty when it is not installed.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string folder = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class PlayerSessionTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string()));
    ItwModule song;
    song.tempo = 150;
    ItwSample& s = song.samples.emplace_back();
    s.frames = {6000, 6000, -6000, -6000};
    s.loop = true;
    s.loopEnd = 4;
    ItwPattern& p = song.patterns.emplace_back(32);
    p.at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
    song.orders = {0};
    ASSERT_EQ(ITW_WriteFile(song, tempPath("song2.it")), 1);
  }
};

// --- The terminal ---------------------------------------------------------

// The player as a shell's job: in a session whose controlling terminal is a
// pty, in a process group of its own that has the terminal. A stop then
// really stops it, as Ctrl-Z does.
struct TerminalJob {
  int master = -1, slave = -1;
  pid_t leader = -1;  // the session leader standing in for the shell
  pid_t player = -1;

  bool start(const std::string& dataDir, const char* option = nullptr) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    int ids[2];
    if (pipe(ids) != 0) return false;
    std::string program = playerPath();
    leader = fork();
    if (leader == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      signal(SIGTTOU, SIG_IGN);
      pid_t child = fork();
      if (child == 0) {
        setpgid(0, 0);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        dup2(slave, STDIN_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(program.c_str(), program.c_str(), "--data", dataDir.c_str(), "--headless", option, nullptr);
        _exit(127);
      }
      (void)!write(ids[1], &child, sizeof child);
      int status = 0;
      waitpid(child, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(ids[1]);
    bool read = ::read(ids[0], &player, sizeof player) == sizeof player;
    close(ids[0]);
    return read;
  }
  ~TerminalJob() {
    if (leader > 0 && waitpid(leader, nullptr, WNOHANG) == 0) {
      kill(player, SIGKILL);
      waitpid(leader, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool echoOff() const {
    termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0;
  }
  bool stopped() const {
    std::vector<unsigned char> bytes = vvz::readFileBytes("/proc/" + std::to_string(player) + "/stat");
    std::string stat(bytes.begin(), bytes.end());
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  }
  int waitingInput() const {
    int waiting = -1;
    ioctl(slave, FIONREAD, &waiting);
    return waiting;
  }
};

TEST_F(PlayerSessionTest, CtrlZAndFgKeepTheDemosTerminalAndItsKeyIsConsumed) {
  TerminalJob job;
  ASSERT_TRUE(job.start(tempDir.string()));
  ASSERT_TRUE(waitFor([&] { return job.echoOff(); }, 60)) << "the player never took the terminal";

  kill(job.player, SIGTSTP);
  EXPECT_TRUE(waitFor([&] { return job.stopped(); }, 15)) << "Ctrl-Z did not stop the player";
  EXPECT_FALSE(job.echoOff()) << "a stopped player leaves the terminal without echo";

  kill(job.player, SIGCONT);
  EXPECT_TRUE(waitFor([&] { return job.echoOff(); }, 15)) << "after fg the terminal is not the demo's again";
  EXPECT_FALSE(job.stopped());

  ASSERT_EQ(write(job.master, "q", 1), 1);
  int status = waitExit(job.leader, 60);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(job.echoOff());
  EXPECT_EQ(job.waitingInput(), 0) << "the key that ended the demo is left for the shell";
}

// In the demo maker's mode on a terminal, keys without a use and the arrows'
// escape sequences leave the run going; q ends it.
TEST_F(PlayerSessionTest, OnATerminalTheDemoMakersKeysAreReadAndOnlyQuitEnds) {
  TerminalJob job;
  ASSERT_TRUE(job.start(tempDir.string(), "--dev"));
  ASSERT_TRUE(waitFor([&] { return job.echoOff(); }, 60));
  for (const char* keys : {"x", "\x1b[C", "\x1b[D", " ", " "}) {
    ASSERT_EQ(write(job.master, keys, std::strlen(keys)), ssize_t(std::strlen(keys)));
    usleep(300000);
    ASSERT_EQ(waitpid(job.leader, nullptr, WNOHANG), 0) << "the key " << keys + (keys[0] == 27) << " ended the run";
  }
  EXPECT_EQ(job.waitingInput(), 0) << "the keys were left unread";
  ASSERT_EQ(write(job.master, "q", 1), 1);
  int status = waitExit(job.leader, 60);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(job.echoOff());
}

// A signal ends the run through the ordinary shutdown, which restores the
// terminal, and then ends the program by that same signal.
TEST_F(PlayerSessionTest, TermAndIntEndTheRunAndRestoreTheTerminal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TerminalJob job;
    ASSERT_TRUE(job.start(tempDir.string()));
    ASSERT_TRUE(waitFor([&] { return job.echoOff(); }, 60));
    kill(job.player, signal);
    int status = waitExit(job.leader, 10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_FALSE(job.echoOff());
  }
}

// --- The X display ----------------------------------------------------------

// In a child about to start the windowed player: SDL's own renderer,
// presenting without OpenGL. What these tests look at is ours (keys, the
// lost display, signals), not the window system's GL; the software GL's
// threads (two per core) on a machine that runs the rest of the suite beside
// them have ended a run with a stray exit status, and its uninstrumented
// code makes the thread checker report races that are not ours.
void presentWithoutGl() {
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

// An X server of our own on a free display number; none when Xvfb is absent.
struct XServer {
  pid_t pid = -1;
  std::string display;

  static std::string program() { return findProgram("Xvfb"); }

  bool start(const std::string& xvfb) {
    int number[2];
    if (pipe(number) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(number[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::string fd = std::to_string(number[1]);
      execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
            nullptr);
      _exit(127);
    }
    close(number[1]);
    PipeText text;
    text.fd = number[0];
    bool ready = waitFor(
        [&] {
          text.pump();
          return text.text.find('\n') != std::string::npos;
        },
        60);
    close(number[0]);
    if (!ready) return false;
    display = ":";
    display.append(text.text, 0, text.text.find('\n'));
    return true;
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitExit(pid, 10) == -1) kill(pid, SIGKILL);
    pid = -1;
  }
  ~XServer() { stop(); }
};

// The player in a window on display, too large a scale asked for, so that its
// notice tells when the window is being made. Standard error is read back.
struct WindowedPlayer {
  pid_t pid = -1;
  PipeText err;

  bool start(const std::string& dataDir, const std::string& display) {
    int pipeErr[2];
    if (pipe(pipeErr) != 0) return false;
    std::string program = playerPath();
    pid = fork();
    if (pid == 0) {
      close(pipeErr[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(pipeErr[1], STDERR_FILENO);
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("WAYLAND_DISPLAY");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("DISPLAY", display.c_str(), 1);
      presentWithoutGl();
      execl(program.c_str(), program.c_str(), "--data", dataDir.c_str(), "--scale", "16", nullptr);
      _exit(127);
    }
    close(pipeErr[1]);
    err.fd = pipeErr[0];
    bool shown = waitFor(
        [&] {
          err.pump();
          return err.text.find("--scale 16 does not fit") != std::string::npos;
        },
        60);
    // The window is made right after the notice.
    usleep(500000);
    return shown;
  }
  ~WindowedPlayer() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err.fd >= 0) close(err.fd);
  }
};

TEST_F(PlayerSessionTest, ALostDisplayEndsThePlayerWithOneLine) {
  std::string xvfb = XServer::program();
  if (xvfb.empty()) GTEST_SKIP() << "no Xvfb";
  XServer server;
  ASSERT_TRUE(server.start(xvfb));
  WindowedPlayer player;
  ASSERT_TRUE(player.start(tempDir.string(), server.display)) << player.err.text;
  ASSERT_EQ(waitpid(player.pid, nullptr, WNOHANG), 0) << player.err.text;

  server.stop();
  auto lost = Clock::now();
  int status = waitExit(player.pid, 5);
  double seconds = std::chrono::duration<double>(Clock::now() - lost).count();
  player.pid = -1;
  player.err.pump();
  ASSERT_NE(status, -1) << "the player did not end after the display went away";
  EXPECT_LT(seconds, 2.0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err = player.err.text;
  ASSERT_NE(err.find("does not fit"), std::string::npos);
  EXPECT_EQ(err.substr(err.find('\n') + 1), "display: the connection to the display was lost\n");
}

TEST_F(PlayerSessionTest, TermEndsAWindowedPlayer) {
  std::string xvfb = XServer::program();
  if (xvfb.empty()) GTEST_SKIP() << "no Xvfb";
  XServer server;
  ASSERT_TRUE(server.start(xvfb));
  WindowedPlayer player;
  ASSERT_TRUE(player.start(tempDir.string(), server.display)) << player.err.text;
  kill(player.pid, SIGTERM);
  int status = waitExit(player.pid, 5);
  player.pid = -1;
  ASSERT_NE(status, -1) << "SIGTERM did not end the player";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// An X server that stops answering holds the frame inside the display
// library: the signal still ends the player, a few seconds later.
TEST_F(PlayerSessionTest, TermEndsAPlayerWhoseDisplayHangs) {
  std::string xvfb = XServer::program();
  if (xvfb.empty()) GTEST_SKIP() << "no Xvfb";
  XServer server;
  ASSERT_TRUE(server.start(xvfb));
  WindowedPlayer player;
  ASSERT_TRUE(player.start(tempDir.string(), server.display)) << player.err.text;
  kill(server.pid, SIGSTOP);
  usleep(300000);
  kill(player.pid, SIGTERM);
  int status = waitExit(player.pid, 8);
  player.pid = -1;
  kill(server.pid, SIGCONT);
  ASSERT_NE(status, -1) << "SIGTERM did not end the player";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// --- The demo maker's mode ---------------------------------------------------

// xdotool on display: its standard output, once it has ended.
std::string xdotool(const std::string& program, const std::string& display, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDERR_FILENO);
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  PipeText text;
  text.fd = out[0];
  int status = waitExit(pid, 10);
  text.pump();
  close(out[0]);
  return status == 0 ? text.text : "";
}

// What the window's title shows: "Vovevazer  7.20 s  part 1 credits.scn  60 fps".
struct DevTitle {
  double seconds = -1;
  int part = -1;
  bool paused = false;
};

DevTitle readTitle(const std::string& text) {
  DevTitle t;
  if (std::sscanf(text.c_str(), "Vovevazer %lf s part %d", &t.seconds, &t.part) != 2) return DevTitle{};
  t.paused = text.find("paused") != std::string::npos;
  return t;
}

// Space holds the production, the right arrow moves it on by one pattern
// while it stays held, space lets it run on from there, q ends it without
// the farewell. The title is how the test sees where the production is.
TEST_F(PlayerSessionTest, TheDemoMakersKeysHoldMoveAndQuit) {
  std::string xvfb = XServer::program();
  std::string tool = findProgram("xdotool");
  if (xvfb.empty() || tool.empty()) GTEST_SKIP() << "no Xvfb or no xdotool";
  XServer server;
  ASSERT_TRUE(server.start(xvfb));

  std::string program = playerPath();
  std::string data = tempDir.string();
  std::string errors = tempPath("player-errors.txt");
  int pipeOut[2] = {-1, -1};
  auto start = [&]() -> pid_t {
    if (pipe(pipeOut) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      close(pipeOut[0]);
      int null = open("/dev/null", O_RDWR);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, STDIN_FILENO);
      dup2(pipeOut[1], STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("WAYLAND_DISPLAY");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("DISPLAY", server.display.c_str(), 1);
      // A window that the run leaves open to its end holds blocks of the window
      // system's libraries (D-Bus, the driver SDL loads) that a sanitizer
      // build's leak check would count against the player. The same keys in a
      // headless run, on the terminal, keep the check.
      setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
      presentWithoutGl();
      execl(program.c_str(), program.c_str(), "--data", data.c_str(), "--dev", "--scale", "1", nullptr);
      _exit(127);
    }
    close(pipeOut[1]);
    return child;
  };
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  PipeText out;
  out.fd = pipeOut[0];
  struct Reap {
    pid_t& pid;
    ~Reap() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{pid};

  std::string window;
  DevTitle title;
  auto look = [&] {
    title = readTitle(xdotool(tool, server.display, {"getwindowname", window}));
    return title;
  };
  // The player's window, once its title shows the production running; the
  // wait ends early when the player ends.
  int ended = 0;
  auto showsTime = [&] {
    return waitFor(
        [&] {
          out.pump();
          if (waitpid(pid, &ended, WNOHANG) == pid) {
            pid = -1;
            return true;
          }
          std::string found = xdotool(tool, server.display, {"search", "--name", "^Vovevazer "});
          window = found.substr(0, found.find('\n'));
          return !window.empty() && look().seconds >= 0.3;
        },
        60) &&
           pid > 0;
  };
  auto whatWasSeen = [&] {
    std::vector<unsigned char> said = vvz::readFileBytes(errors);
    return "window '" + window + "', title time " + std::to_string(title.seconds) +
           (pid > 0 ? ", the player still running" : ", the player ended with status " + std::to_string(ended)) +
           "\nstandard output:\n" + out.text + "standard error:\n" + std::string(said.begin(), said.end());
  };
  // Under a loaded machine and a sanitizer the first start has once shown no
  // window for a minute; one more start tells such a start from a player
  // that never shows one.
  if (!showsTime()) {
    const std::string first = whatWasSeen();
    std::fprintf(stderr, "the first start showed no window with the time in its title (%s); starting again\n",
                 first.c_str());
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(pipeOut[0]);
    pid = start();
    ASSERT_GT(pid, 0);
    out = PipeText{};
    out.fd = pipeOut[0];
    ASSERT_TRUE(showsTime()) << "no window with the time in its title: " << whatWasSeen();
  }
  // Typed through the X server's test extension, as a keyboard would: to
  // the window that has the focus.
  xdotool(tool, server.display, {"windowfocus", window});
  auto press = [&](const char* key) { xdotool(tool, server.display, {"key", key}); };

  press("space");
  ASSERT_TRUE(waitFor([&] { return look().paused; }, 15)) << "space did not hold the production";
  double held = title.seconds;
  usleep(600000);
  EXPECT_EQ(look().seconds, held) << "the clock ran on while held";
  EXPECT_TRUE(title.paused);

  press("Right");
  double moved = held + 436992.0 / 65536.0;
  ASSERT_TRUE(waitFor([&] { return std::abs(look().seconds - moved) < 0.011; }, 15))
      << "the right arrow did not move by one pattern: " << title.seconds << " after " << held;
  EXPECT_TRUE(title.paused) << "the move let the production run";
  EXPECT_EQ(title.part, 1);

  press("space");
  EXPECT_TRUE(waitFor([&] { return !look().paused && look().seconds > moved + 0.3; }, 15))
      << "space did not let the production run on";

  press("q");
  int status = waitExit(pid, 10);
  pid = -1;
  out.pump();
  close(pipeOut[0]);
  std::vector<unsigned char> said = vvz::readFileBytes(errors);
  std::string stderrText(said.begin(), said.end());
  ASSERT_NE(status, -1) << "q did not end the run";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "standard output:\n" << out.text << "standard error:\n" << stderrText;
  EXPECT_EQ(out.text.substr(out.text.find('\n') + 1), "Loading...\n") << "the farewell after q";
}

// The window manager's close (xdotool windowclose destroys the window under
// the player): the run ends as a key would end it, with status 0 and no
// word from Xlib.
TEST_F(PlayerSessionTest, AWindowClosedByTheWindowManagerEndsTheRun) {
  std::string xvfb = XServer::program();
  std::string tool = findProgram("xdotool");
  if (xvfb.empty() || tool.empty()) GTEST_SKIP() << "no Xvfb or no xdotool";
  XServer server;
  ASSERT_TRUE(server.start(xvfb));
  // A window that is gone is not torn down: the blocks the window system's
  // libraries (D-Bus) hold for it would count as leaks in a sanitizer build.
  const char* leakOptions = std::getenv("LSAN_OPTIONS");
  const std::string savedLeakOptions = leakOptions ? leakOptions : "";
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  WindowedPlayer player;
  bool started = player.start(tempDir.string(), server.display);
  if (leakOptions)
    setenv("LSAN_OPTIONS", savedLeakOptions.c_str(), 1);
  else
    unsetenv("LSAN_OPTIONS");
  ASSERT_TRUE(started) << player.err.text;
  std::string window;
  ASSERT_TRUE(waitFor(
      [&] {
        std::string found = xdotool(tool, server.display, {"search", "--name", "^Vovevazer"});
        window = found.substr(0, found.find('\n'));
        return !window.empty();
      },
      30))
      << player.err.text;
  xdotool(tool, server.display, {"windowclose", window});
  int status = waitExit(player.pid, 10);
  player.pid = -1;
  player.err.pump();
  ASSERT_NE(status, -1) << "the closed window did not end the run";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << player.err.text;
  EXPECT_EQ(player.err.text.find("X Error"), std::string::npos) << player.err.text;
  EXPECT_EQ(player.err.text.find("BadWindow"), std::string::npos) << player.err.text;
  EXPECT_EQ(player.err.text.find("BadDrawable"), std::string::npos) << player.err.text;
}

}  // namespace
