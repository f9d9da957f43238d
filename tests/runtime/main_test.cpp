// The player's start-up and shutdown as seen from outside: the program is
// started in a folder of the test's own and its printed output compared.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "itwriter/itwriter.h"
#include "platform/cpu.h"
#include "render/paths.h"

#include <algorithm>
#include <set>

#include "support/part_archive.h"
#include "support/support.h"
#include "support/tool_test.h"

namespace {

struct PlayerRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Starts the player in dir with the given arguments. With keyTyped, standard
// input is a terminal on which a key has been typed. The player is told to
// take its data from dir, so that it never finds the build's own.
PlayerRun runPlayer(const std::string& dir, std::vector<std::string> args, bool keyTyped = false, bool dataHere = true,
                    const std::function<void()>& inChild = {}) {
  PlayerRun run;
  const char* build = std::getenv("VVZ_BUILD_DIR");
  std::string player = std::string(build ? build : "..") + "/vovevazer";
  if (dataHere) args.insert(args.begin(), {"--data", dir});
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  int master = -1, slave = -1;
  if (keyTyped && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int in = keyTyped ? slave : open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (inChild) inChild();
    std::vector<char*> argv{player.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(player.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (keyTyped) {
    close(slave);
    (void)!write(master, "q", 1);
  }
  // A guard against a player that never ends: after a minute it is stopped
  // and the test fails on its status.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* text[2] = {&run.out, &run.err};
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    int ready = poll(p, 2, 200);
    for (int i = 0; i < 2 && ready > 0; i++) {
      if (p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        text[i]->append(buffer, std::size_t(n));
      } else {
        close(p[i].fd);
        p[i].fd = -1;
      }
    }
    if (ready <= 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  for (pollfd& q : p) {
    if (q.fd >= 0) close(q.fd);
  }
  if (master >= 0) close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The banner line that every run after the options prints first.
std::string banner() { return std::string(kProductName) + " " + kProductVersion; }

class PlayerTest : public vvz::EngineTest {
 protected:
  // Every run finds an archive of twelve small parts unless a test says
  // otherwise.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string()));
  }
  // A short song with one sync mark, as song2.it in the test's folder.
  void writeSong() {
    ItwModule song;
    song.tempo = 150;
    ItwSample& s = song.samples.emplace_back();
    s.frames = {6000, 6000, -6000, -6000};
    s.loop = true;
    s.loopEnd = 4;
    ItwPattern& p = song.patterns.emplace_back(32);
    p.at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
    p.at(8, 0).effect = ItwEffect('Z');
    song.orders = {0};
    ASSERT_EQ(ITW_WriteFile(song, tempPath("song2.it")), 1);
  }
};

// A start-up failure for want of data ends with status 1 and one line on
// standard error naming the folder that was searched.
std::string dataLine(const std::filesystem::path& folder) {
  return "vovevazer: looked for orb.kul and song2.it in " + std::filesystem::canonical(folder).string() +
         "; --data DIR chooses another folder\n";
}

// After a failed start the collected messages go to standard error, before
// the line about the data folder; standard output keeps the banner and the
// loading line.
TEST_F(PlayerTest, MissingArchive) {
  std::filesystem::remove(tempPath("orb.kul"));
  PlayerRun run = runPlayer(tempDir.string(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, banner() + ": a real-time demo engine and its production.\n");
  EXPECT_EQ(run.err,
            "PAK_Verify: Couldn't open PAK-file\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
            "  (orb.kul)\nmain: Error opening archive.\n" +
                dataLine(tempDir));
}

TEST_F(PlayerTest, MissingModule) {
  PlayerRun run = runPlayer(tempDir.string(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind(banner(), 0), 0u) << run.out;
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\n");
  EXPECT_EQ(run.err, "main: Could not open .it\n" + dataLine(tempDir));
}

// Inputs that are there but are no regular files are refused by name, at
// once (a FIFO would hold the open for ever); the data folder is not what
// is wrong then.
TEST_F(PlayerTest, InputsThatAreNoRegularFilesAreRefused) {
  writeSong();
  std::filesystem::remove(tempPath("song2.it"));
  ASSERT_EQ(mkfifo(tempPath("song2.it").c_str(), 0644), 0);
  PlayerRun fifo = runPlayer(tempDir.string(), {"--frames", "3"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "main: Could not open .it\nvovevazer: song2.it: not a regular file\n");
  std::filesystem::remove(tempPath("song2.it"));
  std::filesystem::create_symlink("/dev/zero", tempPath("song2.it"));
  PlayerRun device = runPlayer(tempDir.string(), {"--frames", "3"});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.err, fifo.err);

  std::filesystem::remove(tempPath("orb.kul"));
  ASSERT_EQ(mkfifo(tempPath("orb.kul").c_str(), 0644), 0);
  PlayerRun archive = runPlayer(tempDir.string(), {"--frames", "3"});
  EXPECT_EQ(archive.status, 1);
  EXPECT_EQ(archive.err,
            "PAK_Verify: Not a regular file\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
            "  (orb.kul)\nmain: Error opening archive.\n");
}

// --data names the folder wherever the player starts; the current folder's
// own archive is then not looked at.
TEST_F(PlayerTest, PlaysFromTheDataFolderItIsGiven) {
  writeSong();
  std::filesystem::create_directory(tempPath("elsewhere"));
  PlayerRun run = runPlayer(tempPath("elsewhere"), {"--data", tempDir.string(), "--frames", "3"}, false, false);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\n");
  PlayerRun none = runPlayer(tempDir.string(), {"--data", tempPath("elsewhere"), "--frames", "3"}, false, false);
  EXPECT_EQ(none.status, 1);
  ASSERT_GE(none.err.size(), dataLine(tempPath("elsewhere")).size());
  EXPECT_EQ(none.err.substr(none.err.size() - dataLine(tempPath("elsewhere")).size()), dataLine(tempPath("elsewhere")));
}

TEST_F(PlayerTest, DamagedModules) {
  std::vector<std::vector<unsigned char>> damaged = {
      {},
      std::vector<unsigned char>(300, 0xA5),
      {'I', 'M', 'P', 'M', 0, 0, 0, 0},
  };
  for (const auto& bytes : damaged) {
    vvz::writeFileBytes(tempPath("song2.it"), bytes);
    PlayerRun run = runPlayer(tempDir.string(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\n");
    ASSERT_EQ(run.err.rfind("IMSError: ", 0), 0u) << run.err;
    int code = std::atoi(run.err.c_str() + std::string("IMSError: ").size());
    EXPECT_NE(code, 0);
    // The buffer, then one line with the file and the decoder's reason; no
    // word of the data folder, since both files were there.
    std::string head = "IMSError: " + std::to_string(code) + "\nmain: Could not load .it\nvovevazer: song2.it: not a ";
    ASSERT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    std::string last = run.err.substr(head.size());
    EXPECT_TRUE(last.rfind("module libopenmpt can load (", 0) == 0 || last.rfind("module this player plays (", 0) == 0)
        << last;
    EXPECT_GT(last.size(), std::string("module libopenmpt can load ()\n").size()) << last;
    EXPECT_EQ(last.back(), '\n');
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << last;
  }
}

// A run that ends on its own, by a break counter or by a key, prints nothing
// after the start-up lines: the buffer is empty.
TEST_F(PlayerTest, PlaysUntilTheFramesRunOut) {
  writeSong();
  PlayerRun run = runPlayer(tempDir.string(), {"--frames", "5"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(banner(), 0), 0u) << run.out;
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\n");
}

TEST_F(PlayerTest, AKeyOnTheTerminalEndsTheRun) {
  writeSong();
  PlayerRun run = runPlayer(tempDir.string(), {}, true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\n");
}

// An instruction set forced by the environment that is no path, or one the
// processor lacks, is bad usage.
TEST_F(PlayerTest, AnInstructionSetThatIsNoPathIsBadUsage) {
  std::vector<std::pair<std::string, std::string>> isas = {
      {"avx1024", std::string(kCpuIsaVariable) + ": unknown path \"avx1024\" (plain, sse2, avx2 or avx512)\n"}};
  for (RND_PathId path : kAllPaths) {
    if (!RND_PathAvailable(path))
      isas.push_back({RND_PathName(path), std::string(kCpuIsaVariable) + ": this processor cannot run the " +
                                              RND_PathName(path) + " path\n"});
  }
  for (const auto& [isa, says] : isas) {
    setenv(kCpuIsaVariable, isa.c_str(), 1);
    PlayerRun run = runPlayer(tempDir.string(), {"--frames", "3"});
    unsetenv(kCpuIsaVariable);
    EXPECT_EQ(run.status, 2) << isa;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }
}

TEST_F(PlayerTest, Options) {
  PlayerRun version = runPlayer(tempDir.string(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, banner() + "\n");
  PlayerRun help = runPlayer(tempDir.string(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--frames"), std::string::npos);
  EXPECT_NE(help.out.find("--data"), std::string::npos);
  for (const char* frames : {"0", "abc", "1.5", "2147483648"}) {
    PlayerRun bad = runPlayer(tempDir.string(), {"--frames", frames});
    EXPECT_EQ(bad.status, 2) << frames;
    EXPECT_NE(
        bad.err.find("--frames: a whole number from 1 to 2147483647 is expected, not \"" + std::string(frames) + "\""),
        std::string::npos)
        << bad.err;
  }
  EXPECT_EQ(runPlayer(tempDir.string(), {"--scale", "17"}).status, 2);
  for (const char* threads : {"0", "65", "two"})
    EXPECT_EQ(runPlayer(tempDir.string(), {"--threads", threads}).status, 2);
  EXPECT_EQ(runPlayer(tempDir.string(), {"--data", tempPath("none")}).status, 2);
  EXPECT_EQ(runPlayer(tempDir.string(), {"--bogus"}).status, 2);
  // Every option's help line shows it in use.
  for (const char* option :
       {"--data", "--frames", "--start", "--part", "--headless", "--size", "--capture", "--video", "--y4m",
        "--benchmark", "--overwrite", "--fps", "--json", "--scale", "--fullscreen", "--windowed", "--dev"}) {
    std::size_t at = help.out.find("\n  " + std::string(option));
    ASSERT_NE(at, std::string::npos) << option;
    std::string block = help.out.substr(at + 3, help.out.find("\n  -", at + 1) - at - 3);
    EXPECT_NE(block.find(option, std::strlen(option)), std::string::npos) << block;
  }
  vvz::writeFileBytes(tempPath("plain"), {1});
  struct Bad {
    std::vector<std::string> args;
    std::string says;
  } bads[] = {
      {{"--start", "abc"}, "--start: a time in seconds from 0 is expected, not \"abc\""},
      {{"--part", "256"}, "--part: a whole number from 0 to 255"},
      {{"--size", "0x240"}, "--size: WxH is expected"},
      {{"--size", "7681x4320"}, "from 1x1 to 7680x4320"},
      {{"--size", "4320x7680"}, "from 1x1 to 7680x4320"},
      {{"--capture", ""}, "--capture: a folder is expected"},
      {{"--capture", tempPath("plain")}, "is a file, not a folder"},
      {{"--video", "demo.avi"}, "--video: a file ending in .mp4, .mkv or .webm"},
      {{"--y4m", tempDir.string()}, "is a folder, not a file"},
      {{"--fps", "0"}, "--fps: a whole number from 1 to 1000"},
      {{"--dev", "--benchmark"}, "excludes"},
      {{"--json"}, "requires --benchmark"},
      {{"--overwrite"}, "requires --capture"},
      {{"--start", "-5"}, "--start: a time in seconds from 0 is expected, not \"-5\""},
  };
  // Every usage error, ours or the parser's, ends with the pointer to --help.
  for (const Bad& bad : bads) {
    PlayerRun run = runPlayer(tempDir.string(), bad.args);
    EXPECT_EQ(run.status, 2) << bad.args[0];
    EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nRun with --help for more information.\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << bad.args[0];
  }
  // The moments inside the production are known once its archive is read.
  writeSong();
  Bad late[] = {
      {{"--start", "140.1", "--headless"}, "--start: a time from 0 to below 140.027 seconds (the end) is expected"},
      {{"--part", "12", "--headless"}, "--part: a whole number from 0 to 11 is expected"},
  };
  for (const Bad& bad : late) {
    PlayerRun run = runPlayer(tempDir.string(), bad.args);
    EXPECT_EQ(run.status, 2) << bad.args[0];
    EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
  }
}

// Output that cannot be written is a failed run: closed, or on a full
// device, for every kind of run that prints on standard output.
TEST_F(PlayerTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  writeSong();
  const std::vector<std::vector<std::string>> runs = {{"--help"},
                                                      {"--version"},
                                                      {"--benchmark", "--json", "--frames", "5"},
                                                      {"--benchmark", "--frames", "5"},
                                                      {"--headless", "--frames", "5"}};
  const std::function<void()> closed = [] { close(STDOUT_FILENO); };
  const std::function<void()> full = [] {
    int fd = open("/dev/full", O_WRONLY);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
  };
  for (const auto& args : runs) {
    for (const auto* way : {&closed, &full}) {
      SCOPED_TRACE(args[0] + (way == &closed ? " closed" : " on /dev/full"));
      if (way == &full && access("/dev/full", W_OK) != 0) continue;
      PlayerRun run = runPlayer(tempDir.string(), args, false, true, *way);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find("vovevazer: cannot write standard output"), std::string::npos) << run.err;
    }
  }
}

// The banner is left on a terminal as it was: nothing clears the screen at
// the start or at the end.
TEST_F(PlayerTest, TheTerminalIsNotCleared) {
  writeSong();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  PlayerRun run = runPlayer(tempDir.string(), {"--headless", "--frames", "3"}, false, true,
                            [slave] { dup2(slave, STDOUT_FILENO); });
  close(slave);
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, std::size_t(n));
  }
  close(master);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(shown.find("Loading..."), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

// Offline runs over the coloured stand-in parts: every frame a PNG, the
// music a WAV of exactly the frames' length, the same bytes on every run.
class OfflineTest : public PlayerTest {
 protected:
  void SetUp() override {
    vvz::EngineTest::SetUp();
    ASSERT_TRUE(vvz::writePartArchive(tempPath("orb.kul"), tempDir.string(), 1, 1, true));
    writeSong();
  }
  uint32_t centre(const std::string& dir, int frame, int* w = nullptr, int* h = nullptr) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    int width = 0, height = 0;
    std::vector<uint32_t> px = vvz::readPngWords(tempPath(dir) + name, &width, &height);
    if (w) *w = width;
    if (h) *h = height;
    return px.empty() ? 0xFFFFFFFFu : px[size_t(height / 2) * size_t(width) + size_t(width / 2)];
  }
  static int brightness(uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }
};

TEST_F(OfflineTest, CaptureWritesFramesAndSoundTheSameEveryRun) {
  for (const char* dir : {"a", "b"}) {
    PlayerRun run = runPlayer(tempDir.string(), {"--capture", dir, "--fps", "30", "--frames", "60"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(tempPath("a"))) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(vvz::readFileBytes(entry.path().string()), vvz::readFileBytes(tempPath("b/" + name))) << name;
    files++;
  }
  EXPECT_EQ(files, 61);
  EXPECT_TRUE(std::filesystem::exists(tempPath("a/frame_000059.png")));
  std::vector<unsigned char> wav = vvz::readFileBytes(tempPath("a/audio.wav"));
  ASSERT_EQ(wav.size(), 44u + 88200u * 4u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  uint32_t dataBytes = wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24;
  EXPECT_EQ(dataBytes, 88200u * 4u);
}

// Four threads draw in bands, and a stream's frames go out on a writer
// thread: the same files as one thread, at a size whose rows split unevenly.
TEST_F(OfflineTest, CaptureWithFourThreadsWritesTheFilesOfOne) {
  for (const char* threads : {"1", "4"}) {
    PlayerRun run = runPlayer(tempDir.string(), {"--capture", std::string("t") + threads, "--threads", threads,
                                                 "--size", "641x479", "--fps", "30", "--frames", "24"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = runPlayer(tempDir.string(), {"--y4m", std::string("s") + threads + ".y4m", "--threads", threads, "--size",
                                       "641x479", "--frames", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(vvz::readFileBytes(tempPath("s1.y4m")), vvz::readFileBytes(tempPath("s4.y4m")));
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(tempPath("t1"))) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(vvz::readFileBytes(entry.path().string()), vvz::readFileBytes(tempPath("t4/" + name))) << name;
    files++;
  }
  EXPECT_EQ(files, 25);
}

// The built production, every part of it, at sizes whose stripes begin in
// the middle of vector groups: every thread count writes the frame files of
// one thread, on the widest path and on the four-pixel one (forced by the
// environment); the band tests take every path and count at these sizes
// in-process. One frame a second keeps it short; under ThreadSanitizer, which
// finds a race between two bands whatever their timing, fewer frames.
class ProductionCaptureTest : public vvz::EngineTest {
 protected:
  // The files of a capture folder, by name.
  static std::vector<std::pair<std::string, std::vector<unsigned char>>> filesOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    for (auto& entry : std::filesystem::directory_iterator(dir))
      files.emplace_back(entry.path().filename().string(), vvz::readFileBytes(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(ProductionCaptureTest, EveryThreadCountWritesTheFramesOfOneOverWholeParts) {
  const char* build = std::getenv("VVZ_BUILD_DIR");
  const std::string data = std::string(build ? build : "..") + "/data";
  if (!std::filesystem::exists(data + "/orb.kul") || !std::filesystem::exists(data + "/song2.it"))
    GTEST_SKIP() << "no built production in " << data;
  struct Case {
    const char* isa;  // null: the widest path
    const char* size;
    std::vector<const char*> threads;
  };
#if defined(__SANITIZE_THREAD__)
  const std::vector<Case> cases = {{nullptr, "1001x751", {"7"}}, {"avx2", "641x479", {"7"}}};
  const std::vector<std::string> frames = {"--fps", "1", "--frames", "30"};
#else
  const std::vector<Case> cases = {
      {nullptr, "1001x751", {"7", "15", "64"}}, {nullptr, "1280x960", {"15"}}, {"avx2", "641x479", {"15"}}};
  const std::vector<std::string> frames = {"--fps", "1"};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.isa ? c.isa : "widest") + " " + c.size);
    if (c.isa != nullptr && !RND_PathAvailable(RND_PathId::Avx2)) continue;
    if (c.isa != nullptr) setenv(kCpuIsaVariable, c.isa, 1);
    auto capture = [&](const char* threads) {
      const std::string dir = tempPath(std::string("t") + threads);
      std::filesystem::remove_all(dir);
      std::vector<std::string> args = {"--capture", dir, "--size", c.size, "--threads", threads};
      args.insert(args.end(), frames.begin(), frames.end());
      const PlayerRun run = runPlayer(data, args);
      EXPECT_EQ(run.status, 0) << run.err;
      auto files = filesOf(dir);
      std::filesystem::remove_all(dir);
      return files;
    };
    const auto one = capture("1");
    EXPECT_GT(one.size(), 30u);
    for (const char* threads : c.threads) {
      SCOPED_TRACE(threads);
      const auto many = capture(threads);
      ASSERT_EQ(many.size(), one.size());
      for (size_t i = 0; i < one.size(); i++) {
        EXPECT_EQ(many[i].first, one[i].first);
        EXPECT_TRUE(many[i].second == one[i].second) << one[i].first;
      }
    }
    unsetenv(kCpuIsaVariable);
  }
}

// The names of the files in dir, sorted; empty when there is no dir.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files may grow to `bytes` in the child (and in ffmpeg after it): beyond
// that a write fails as on a full disk, with "File too large".
std::function<void()> fileSizeLimit(rlim_t bytes) {
  return [bytes] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

// A write that fails ends the run with status 1, a message naming the file
// and the reason (not libpng's own text), and leaves nothing of what the run
// wrote: no frames, no cut sound, no partial files, no folder it made.
TEST_F(OfflineTest, AFailedWriteLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    std::string says;
  } cases[] = {
      // A frame is larger than the limit.
      {"frames", {"--capture", "small", "--frames", "60"}, 600, "small/frame_0000"},
      // The frames fit, their sound does not.
      {"sound", {"--capture", "sound", "--fps", "30", "--frames", "60"}, 64 << 10, "sound/audio.wav (File too large)"},
      {"stream", {"--y4m", "s.y4m", "--frames", "5"}, 64 << 10, "s.y4m (File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> before = filesIn(tempDir.string());
    PlayerRun run = runPlayer(tempDir.string(), c.args, false, true, fileSizeLimit(c.limit));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("vovevazer: cannot write " + tempDir.string() + "/"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Write Error"), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(tempDir.string()), before);
  }
  // Into a folder that was there, the folder stays, empty.
  std::filesystem::create_directory(tempPath("kept"));
  PlayerRun run = runPlayer(tempDir.string(), {"--capture", "kept", "--frames", "60"}, false, true, fileSizeLimit(600));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(filesIn(tempPath("kept")), std::vector<std::string>{});
}

// A folder that holds an earlier capture is refused and left as it is;
// --overwrite removes the earlier frames and sound first, so that no frame
// of the old run stays beside the new ones.
TEST_F(OfflineTest, AnEarlierCaptureIsKeptUnlessOverwritten) {
  ASSERT_EQ(runPlayer(tempDir.string(), {"--capture", "c", "--frames", "6"}).status, 0);
  std::vector<std::string> six = filesIn(tempPath("c"));
  ASSERT_EQ(six.size(), 7u);
  vvz::writeFileBytes(tempPath("c/notes.txt"), {'x'});
  PlayerRun refused = runPlayer(tempDir.string(), {"--capture", "c", "--frames", "3"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("vovevazer: " + tempPath("c") +
                             " holds an earlier capture (audio.wav, ...); "
                             "--overwrite removes it first\n"),
            std::string::npos)
      << refused.err;
  six.push_back("notes.txt");
  std::sort(six.begin(), six.end());
  EXPECT_EQ(filesIn(tempPath("c")), six);

  PlayerRun again = runPlayer(tempDir.string(), {"--capture", "c", "--frames", "3", "--overwrite"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(filesIn(tempPath("c")), (std::vector<std::string>{"audio.wav", "frame_000000.png", "frame_000001.png",
                                                              "frame_000002.png", "notes.txt"}));
  // A sound of three frames, not of six.
  EXPECT_EQ(vvz::readFileBytes(tempPath("c/audio.wav")).size(), 44u + 2205u * 4u);
}

// Before it starts, a capture that would not fit on its disk is refused with
// the space it needs: the whole production at 8K needs far more than any disk.
TEST_F(OfflineTest, ACaptureLargerThanTheDiskIsRefused) {
  PlayerRun run = runPlayer(tempDir.string(), {"--capture", "huge", "--size", "7680x4320"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vovevazer: the capture needs about "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" MiB for 8403 frames of 7680x4320, but " + tempPath("huge") + " has "), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(tempPath("huge")));
}

TEST_F(OfflineTest, PartsSwitchAndTheFlashLandsOnItsMark) {
  // From 6 s at 30 frames per second: the switch at 436992 passes in frame
  // 21, so frame 22 is the first of part 1.
  ASSERT_EQ(runPlayer(tempDir.string(), {"--capture", "cut", "--fps", "30", "--frames", "30", "--start", "6"}).status,
            0);
  EXPECT_EQ(centre("cut", 21) & 0xFFFFFF, vvz::partColour(0));
  EXPECT_NE(centre("cut", 22), centre("cut", 21));
  // The song's mark at row 8 (0.8 s, frame 24 at 30 per second) restarts the
  // flash: that frame is the brightest around it.
  ASSERT_EQ(runPlayer(tempDir.string(), {"--capture", "flash", "--fps", "30", "--frames", "30"}).status, 0);
  int before = brightness(centre("flash", 23)), at = brightness(centre("flash", 24)),
      after = brightness(centre("flash", 25));
  EXPECT_GT(at, before);
  EXPECT_GT(at, after);
}

TEST_F(OfflineTest, WideFramesShowMoreToTheSides) {
  ASSERT_EQ(runPlayer(tempDir.string(), {"--capture", "wide", "--size", "1920x1080", "--frames", "1"}).status, 0);
  ASSERT_EQ(runPlayer(tempDir.string(), {"--capture", "tall", "--size", "1440x1080", "--frames", "1"}).status, 0);
  int ww = 0, wh = 0, tw = 0, th = 0;
  std::vector<uint32_t> wide = vvz::readPngWords(tempPath("wide/frame_000000.png"), &ww, &wh);
  std::vector<uint32_t> tall = vvz::readPngWords(tempPath("tall/frame_000000.png"), &tw, &th);
  ASSERT_EQ(ww, 1920);
  ASSERT_EQ(th, 1080);
  for (int y = 0; y < 1080; y++) {
    ASSERT_EQ(wide[size_t(y) * 1920 + 960], tall[size_t(y) * 1440 + 720]) << y;
  }
  // The quad's sides are 8 units wide at 10 units: the wider frame shows the
  // same width in pixels, centred, with more room around it.
  auto inkWidth = [](const std::vector<uint32_t>& px, int w) {
    int n = 0;
    const uint32_t* row = &px[size_t(540) * size_t(w)];
    for (int x = 0; x < w; x++) n += row[x] == row[w / 2];
    return n;
  };
  EXPECT_EQ(inkWidth(wide, 1920), inkWidth(tall, 1440));
}

TEST_F(OfflineTest, Y4mStreamAndBenchmark) {
  ASSERT_EQ(runPlayer(tempDir.string(), {"--y4m", "s.y4m", "--frames", "5"}).status, 0);
  std::vector<unsigned char> y4m = vvz::readFileBytes(tempPath("s.y4m"));
  std::string header = "YUV4MPEG2 W320 H240 F60:1 Ip A1:1 C444\n";
  ASSERT_GE(y4m.size(), header.size());
  EXPECT_EQ(std::string(y4m.begin(), y4m.begin() + long(header.size())), header);
  EXPECT_EQ(y4m.size(), header.size() + 5 * (6 + 320 * 240 * 3));
  EXPECT_EQ(vvz::readFileBytes(tempPath("s.y4m.wav")).size(), 44u + 735u * 5u * 4u);

  PlayerRun bench = runPlayer(tempDir.string(), {"--benchmark", "--json"});
  ASSERT_EQ(bench.status, 0);
  // Standard output holds the object alone; the banner and the loading line
  // go to standard error.
  ASSERT_TRUE(nlohmann::json::accept(bench.out)) << bench.out;
  EXPECT_EQ(std::count(bench.out.begin(), bench.out.end(), '\n'), 1) << bench.out;
  EXPECT_EQ(bench.err.rfind(banner(), 0), 0u) << bench.err;
  EXPECT_NE(bench.err.find("\nLoading...\n"), std::string::npos) << bench.err;
  nlohmann::json parsed = nlohmann::json::parse(bench.out);
  EXPECT_EQ(parsed["size"], "320x240");
  EXPECT_GT(parsed["fps"].get<double>(), 0);
  std::set<int> parts;
  for (auto& p : parsed["parts"]) parts.insert(p["part"].get<int>());
  EXPECT_EQ(parts, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(parsed["frames"].get<int>(), 8402);  // the first frame is left out of the figures
}

// The output of a command run through the shell (the test's own tools).
std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

// --video through ffmpeg: an MP4 whose H.264 picture and AAC sound ffprobe
// reads back with the frames and length of the run. Without ffmpeg on the
// path the run says so and fails.
TEST_F(OfflineTest, VideoThroughFfmpegAndWithoutIt) {
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  setenv("PATH", tempDir.string().c_str(), 1);
  PlayerRun missing = runPlayer(tempDir.string(), {"--video", "none.mp4", "--frames", "3"});
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("--video needs ffmpeg, which is not installed"), std::string::npos) << missing.err;

  if (commandOutput("command -v ffmpeg && command -v ffprobe").find("ffprobe") == std::string::npos)
    GTEST_SKIP() << "no ffmpeg or ffprobe";
  ASSERT_EQ(runPlayer(tempDir.string(), {"--video", "v.mp4", "--fps", "30", "--frames", "30"}).status, 0);
  std::string probe = commandOutput(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,width,height,pix_fmt,nb_read_frames,duration "
      "-of json '" +
      tempPath("v.mp4") + "'");
  nlohmann::json streams = nlohmann::json::parse(probe)["streams"];
  ASSERT_EQ(streams.size(), 2u) << probe;
  for (auto& s : streams) {
    if (s["codec_type"] == "video") {
      EXPECT_EQ(s["codec_name"], "h264");
      EXPECT_EQ(s["pix_fmt"], "yuv420p");
      EXPECT_EQ(s["width"], 320);
      EXPECT_EQ(s["height"], 240);
      EXPECT_EQ(s["nb_read_frames"], "30");
    } else {
      EXPECT_EQ(s["codec_type"], "audio");
      EXPECT_EQ(s["codec_name"], "aac");
      // One second of sound, give or take the encoder's priming frame.
      EXPECT_NEAR(std::stod(s["duration"].get<std::string>()), 1.0, 0.05);
    }
  }
}

// A small file system of our own, where mount works (as root): a tmpfs of
// `size` on dir, unmounted again at the end.
struct SmallDisk {
  std::string dir;
  bool mounted = false;
  SmallDisk(const std::string& folder, const char* options, unsigned long flags = 0) : dir(folder) {
    std::filesystem::create_directories(dir);
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};

// --video into a folder that is missing, read-only or too small: status 1
// and a message naming the file and why, never an abort; nothing is left
// behind, and a full disk is not reported as a video written (ffmpeg itself
// may end with status 0 there).
TEST_F(OfflineTest, AVideoThatCannotBeWrittenFailsCleanly) {
  PlayerRun missing = runPlayer(tempDir.string(), {"--video", tempPath("none/x.mp4"), "--frames", "3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("vovevazer: cannot write " + tempPath("none/x.mp4") + ": there is no folder " +
                             tempPath("none") + "\n"),
            std::string::npos)
      << missing.err;

  if (commandOutput("command -v ffmpeg").empty()) GTEST_SKIP() << "no ffmpeg";
  SmallDisk readOnly(tempPath("ro"), "size=1m", MS_RDONLY);
  if (!readOnly.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  PlayerRun ro = runPlayer(tempDir.string(), {"--video", tempPath("ro/x.mp4"), "--frames", "3"});
  EXPECT_EQ(ro.status, 1) << ro.err;
  EXPECT_NE(ro.err.find("vovevazer: cannot write " + tempPath("ro/x.mp4") + ": "), std::string::npos) << ro.err;
  EXPECT_NE(ro.err.find("(Read-only file system)"), std::string::npos) << ro.err;

  // Room for the sound the player writes beside the video, and a few pages
  // more: ffmpeg runs out of space while it writes.
  SmallDisk small(tempPath("small"), "size=1m");
  ASSERT_TRUE(small.mounted);
  const std::size_t sound = 44 + 2 * 44100 * 4, room = 1 << 20;
  vvz::writeFileBytes(tempPath("small/fill"), std::vector<unsigned char>((room - sound - 3 * 4096) / 4096 * 4096, 0));
  PlayerRun full = runPlayer(tempDir.string(), {"--video", tempPath("small/demo.mp4"), "--frames", "120"});
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find("vovevazer: ffmpeg could not make " + tempPath("small/demo.mp4") + ": "), std::string::npos)
      << full.err;
  EXPECT_EQ(full.err.find("written to"), std::string::npos) << full.err;
  EXPECT_EQ(filesIn(tempPath("small")), std::vector<std::string>{"fill"});
}

// A video shows its progress on a terminal while ffmpeg encodes, up to the
// end of the encoding; elsewhere only the final line is printed.
TEST_F(OfflineTest, AVideoShowsItsProgressOnATerminal) {
  if (commandOutput("command -v ffmpeg").empty()) GTEST_SKIP() << "no ffmpeg";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  PlayerRun run = runPlayer(tempDir.string(), {"--video", "p.webm", "--frames", "60"}, false, true,
                            [slave] { dup2(slave, STDERR_FILENO); });
  close(slave);
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, std::size_t(n));
  }
  close(master);
  EXPECT_EQ(run.status, 0) << shown;
  EXPECT_NE(shown.find("\r[########################################] 100%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("vovevazer: 60 frames at 60 per second written to " + tempPath("p.webm")), std::string::npos)
      << shown;

  PlayerRun plain = runPlayer(tempDir.string(), {"--video", "q.webm", "--frames", "60"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "vovevazer: 60 frames at 60 per second written to " + tempPath("q.webm") + "\n");
}

}  // namespace
