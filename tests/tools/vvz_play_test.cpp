// vvz play as a program: the descriptions of a demo played headless, a save
// of one of them swapped in with its line on standard error, the module saved
// again and played on, a broken save reported with its JSON path while the
// run goes on to its last frame.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "itwriter/itwriter.h"
#include "support/tool_test.h"

namespace {

class VvzPlayTest : public vvz::ToolTest {
 protected:
  std::string errText() {
    std::ifstream in(tempPath("err.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits until standard error holds `what`; false after 20 s or when the
  // run has ended.
  bool waitFor(const std::string& what) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;) {
      if (errText().find(what) != std::string::npos) return true;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return errText().find(what) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void save(const std::string& leaf, const std::string& text) {
    std::ofstream(tempPath(leaf + ".new")) << text;
    std::filesystem::rename(tempPath(leaf + ".new"), tempPath(leaf));
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ToolTest::TearDown();
  }
  pid_t pid = -1;
  int status = 0;
};

const char kScene[] =
    R"({"scene": "x:\\t\\s.scn", "objects": [{"name": "x:\\t\\s.vec",
        "mesh": {"generator": "box", "drawer": "flat", "colour": COLOUR}, "keys": [{"frame": 0}]}],
        "lights": [{"type": "distant", "colour": [1, 1, 1], "keys": [{"frame": 0}]}],
        "camera": {"keys": [{"frame": 0, "position": [0, 0, -6]}]}})";

std::string scene(const std::string& colour) {
  std::string s = kScene;
  return s.replace(s.find("COLOUR"), 6, colour);
}

TEST_F(VvzPlayTest, ASaveIsSwappedInAndABrokenOneReportedWhileItPlays) {
  ItwModule song;
  ItwSample& sample = song.samples.emplace_back();
  sample.frames = {6000, -6000};
  sample.loop = true;
  sample.loopEnd = 2;
  song.patterns.emplace_back(64).at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
  song.orders = {0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ITW_WriteFile(song, tempPath("song2.it")), 1);
  save("s.json", scene("[1, 0, 0]"));
  save("p.json", R"({"parts": [{"name": "s", "scene": "x:\\t\\s.scn"}], "schedule": [{"at": 60, "action": "end"}]})");

  pid = fork();
  if (pid == 0) {
    std::freopen(tempPath("out.txt").c_str(), "w", stdout);
    std::freopen(tempPath("err.txt").c_str(), "w", stderr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string s = tempPath("s.json"), p = tempPath("p.json");
    execl(vvz.c_str(), vvz.c_str(), "play", s.c_str(), p.c_str(), "--headless", "--frames", "480", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(waitFor("vvz play: watching 3 files")) << errText();
  save("s.json", scene("[0, 0, 1]"));
  ASSERT_TRUE(waitFor("vvz play: reload ok at ")) << errText();
  EXPECT_NE(errText().find("1 scene anew"), std::string::npos) << errText();
  // The module saved again: loaded and played on, the production kept.
  song.orders.push_back(0);
  ASSERT_EQ(ITW_WriteFile(song, tempPath("song2.it.new")), 1);
  std::filesystem::rename(tempPath("song2.it.new"), tempPath("song2.it"));
  ASSERT_TRUE(waitFor("vvz play: the music loaded again at ")) << errText();
  ASSERT_TRUE(waitFor("0 scenes anew")) << errText();
  save("s.json", scene("\"blue\""));
  ASSERT_TRUE(waitFor("s.json: $.objects[0].mesh.colour: expected")) << errText();
  EXPECT_NE(errText().find("vvz play: reload failed at "), std::string::npos) << errText();
  // Still playing: the run ends at its last frame, with status 0.
  ASSERT_GT(pid, 0) << errText();
  waitpid(pid, &status, 0);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errText();
}

}  // namespace
