// The player's start-up and shutdown as seen from outside: the program is
// started in a folder of the test's own and its printed output compared.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "itwriter/itwriter.h"
#include "engine/messages.h"
#include "support/support.h"

namespace {

struct PlayerRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Starts the player in dir with the given arguments. With keyTyped, standard
// input is a terminal on which a key has been typed. The player is told to
// take its data from dir, so that it never finds the build's own.
PlayerRun runPlayer(const std::string& dir, std::vector<std::string> args, bool keyTyped = false,
                    bool dataHere = true) {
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
  // Every run finds an archive, an empty one unless a test says otherwise.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(PAK_Create(tempPath("orb.kul").c_str(), "test"), nullptr);
    PAK_ResetArchives();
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

TEST_F(PlayerTest, MissingArchive) {
  std::filesystem::remove(tempPath("orb.kul"));
  PlayerRun run = runPlayer(tempDir.string(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
            "PAK_Verify: Couldn't open PAK-file\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
            "  (orb.kul)\nmain: Error opening archive.\n");
  EXPECT_EQ(run.err, dataLine(tempDir));
}

TEST_F(PlayerTest, MissingModule) {
  PlayerRun run = runPlayer(tempDir.string(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind(banner(), 0), 0u) << run.out;
  EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "Loading...\nmain: Could not open .it\n");
  EXPECT_EQ(run.err, dataLine(tempDir));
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
  EXPECT_EQ(none.err, dataLine(tempPath("elsewhere")));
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
    EXPECT_EQ(run.err, dataLine(tempDir));
    std::string rest = run.out.substr(run.out.find('\n') + 1);
    ASSERT_EQ(rest.rfind("Loading...\nIMSError: ", 0), 0u) << rest;
    int code = std::atoi(rest.c_str() + std::string("Loading...\nIMSError: ").size());
    EXPECT_NE(code, 0);
    EXPECT_EQ(rest, "Loading...\nIMSError: " + std::to_string(code) + "\nmain: Could not load .it\n");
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
    EXPECT_NE(bad.err.find("--frames: a whole number from 1 to 2147483647 is expected, not \"" + std::string(frames) +
                           "\""),
              std::string::npos)
        << bad.err;
  }
  EXPECT_EQ(runPlayer(tempDir.string(), {"--scale", "17"}).status, 2);
  EXPECT_EQ(runPlayer(tempDir.string(), {"--data", tempPath("none")}).status, 2);
  EXPECT_EQ(runPlayer(tempDir.string(), {"--bogus"}).status, 2);
}

}  // namespace
