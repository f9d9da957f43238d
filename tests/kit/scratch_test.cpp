// Tests of a tool run's scratch folder: made below TMPDIR, removed at a
// normal exit and on SIGINT, SIGTERM and SIGHUP together with the temporary
// files held, never by a forked child; folders of dead runs swept.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/scratch.h"
#include "support/support.h"

namespace {

class ScratchTest : public vvz::EngineTest {
 protected:
  // Runs body in a child process with TMPDIR in the test's folder; the
  // child reports its folder through a pipe and then ends as body says.
  // Returns the child's wait status.
  int inChild(void (*body)(int report)) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      setenv("TMPDIR", tempPath("tmp").c_str(), 1);
      body(pipeEnds[1]);
      _exit(3);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    folder.clear();
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) folder.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  std::vector<std::string> leftInTmp() const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tempPath("tmp")))
      left.push_back(e.path().string());
    return left;
  }
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(tempPath("tmp"));
  }
  std::string folder;
};

// Makes the folder with a file and a sub-folder in it, holds a temporary
// file beside it, and tells the parent the folder's name.
std::string fillScratch(int report) {
  std::string error;
  std::string folder = vvz::kit::scratchFolder(&error);
  std::filesystem::create_directories(folder + "/make/deep");
  std::FILE* f = std::fopen((folder + "/make/deep/m0").c_str(), "wb");
  std::fputs("member", f);
  std::fclose(f);
  std::string held = folder + "/../out.pak.add-Ab12Cd";
  f = std::fopen(held.c_str(), "wb");
  std::fclose(f);
  vvz::kit::holdTemporary(held);
  (void)!write(report, folder.data(), folder.size());
  close(report);
  return folder;
}

TEST_F(ScratchTest, RemovedOnEachSignalAndAtExit) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    static int signalNumber;
    signalNumber = number;
    int status = inChild([](int report) {
      fillScratch(report);
      raise(signalNumber);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_EQ(folder.find(tempPath("tmp/vvz-run-")), 0u) << folder;
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
  }
  int status = inChild([](int report) {
    fillScratch(report);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

// A child forked from a run (such as an importer) ends without removing
// what its parent still uses; the next run sweeps the folders of runs that
// are gone, and keeps those of live ones.
TEST_F(ScratchTest, ChildrenLeaveTheirParentsFolderAndDeadRunsAreSwept) {
  int status = inChild([](int report) {
    std::string folder = fillScratch(report);
    pid_t grandchild = fork();
    if (grandchild == 0) std::exit(0);  // runs the atexit cleanup of its parent's copy
    waitpid(grandchild, nullptr, 0);
    _exit(std::filesystem::exists(folder + "/make/deep/m0") ? 0 : 1);  // no cleanup: a killed run
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(std::filesystem::exists(folder));
  std::string alive = tempPath("tmp/vvz-run-" + std::to_string(getppid()));
  std::filesystem::create_directories(alive);
  status = inChild([](int report) {
    std::string error;
    std::string folder = vvz::kit::scratchFolder(&error);
    (void)!write(report, folder.data(), folder.size());
    close(report);
    _exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status));
  std::vector<std::string> left = leftInTmp();
  std::sort(left.begin(), left.end());
  // The dead run's folder is gone; the held temporary outside it is no
  // folder and stays for the archive's own leftover check.
  std::vector<std::string> expected{tempPath("tmp/out.pak.add-Ab12Cd"), alive, folder};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
