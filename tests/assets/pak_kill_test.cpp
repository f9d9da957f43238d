// An add killed at any moment loses nothing: a forked add stops itself with
// SIGKILL before its k-th write, sync or rename (or the folder's sync after
// the rename), for a hundred values of k
// spread over the whole rewrite; the archive is then exactly the one before
// or the one after, and at most a temporary file is left beside it, which the
// next add removes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Incompressible content, so that the packed members are as large as the
// files and the rewrite takes many blocks.
Bytes noise(std::size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<unsigned char>(x);
  }
  return b;
}

// The whole file in one read: the archives here are megabytes, read a
// hundred times.
Bytes readWhole(const std::string& path) {
  Bytes bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  struct stat info;
  if (fstat(fd, &info) == 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

// Counts the hook's calls; at the chosen one the process ends as a crash or a
// power cut would end it, without unwinding or flushing anything.
int gCalls = 0;
int gKillAt = 0;
std::vector<int> gSteps;  // the step of every call
int countOrKill(int step) {
  gSteps.push_back(step);
  if (++gCalls == gKillAt) raise(SIGKILL);
  return 0;
}

class PakKillTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    PAK_ResetArchives();
    PAK_SetWriteFault(nullptr);
    EngineTest::TearDown();
  }

  // The add under test, in a child process; killAt 0 lets it finish. Returns
  // the signal that ended the child, or 0 when it exited with status 0.
  int addInChild(int killAt) {
    pid_t pid = fork();
    if (pid == 0) {
      PAK_ResetArchives();
      PAK_Data* pak = PAK_Open(archive.c_str());
      gCalls = 0;
      gKillAt = killAt;
      PAK_SetWriteFault(countOrKill);
      int added = pak != nullptr && PAK_AddFileAs(pak, newFile.c_str(), "x:\\new.bin");
      _exit(added ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
  }

  // The archive opens and every member reads back as it was stored.
  void expectSound(const std::vector<std::pair<std::string, const Bytes*>>& members) {
    PAK_ResetArchives();
    PAK_Data* pak = PAK_Open(archive.c_str());
    ASSERT_NE(pak, nullptr) << messages();
    ASSERT_EQ(pak->fileCount, static_cast<int32_t>(members.size()));
    for (const auto& [name, content] : members) {
      uint32_t size = 0;
      unsigned char* data = PAK_ReadFile(name.c_str(), &size);
      ASSERT_NE(data, nullptr) << messages();
      EXPECT_TRUE(Bytes(data, data + size) == *content) << name;
      std::free(data);
    }
    PAK_ResetArchives();
  }

  std::string archive, newFile;
};

TEST_F(PakKillTest, KilledAddLeavesTheArchiveBeforeOrAfter) {
  Bytes one = noise(3000000, 1), two = noise(2500000, 2), added = noise(1000000, 3);
  archive = tempPath("kill.pak");
  std::string fileOne = tempPath("one"), fileTwo = tempPath("two");
  newFile = tempPath("new");
  vvz::writeFileBytes(fileOne, one);
  vvz::writeFileBytes(fileTwo, two);
  vvz::writeFileBytes(newFile, added);
  PAK_Data* pak = PAK_Create(archive.c_str(), "kill test");
  ASSERT_NE(pak, nullptr);
  const char* disk[] = {fileOne.c_str(), fileTwo.c_str()};
  const char* names[] = {"x:\\one.bin", "x:\\two.bin"};
  ASSERT_EQ(PAK_AddFiles(pak, 2, disk, names), 1) << messages();
  PAK_ResetArchives();
  Bytes before = readWhole(archive);

  // A whole add, to learn how many moments it has and what it makes.
  ASSERT_EQ(addInChild(0), 0);
  Bytes after = readWhole(archive);
  ASSERT_NE(after, before);
  expectSound({{"x:\\one.bin", &one}, {"x:\\two.bin", &two}, {"x:\\new.bin", &added}});
  PAK_SetWriteFault(countOrKill);
  gCalls = 0;
  gKillAt = 0;
  gSteps.clear();
  {
    // Counted in this process on a copy: the same add asks the same questions.
    vvz::writeFileBytes(archive, before);
    PAK_Data* again = PAK_Open(archive.c_str());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(PAK_AddFileAs(again, newFile.c_str(), "x:\\new.bin"), 1);
    PAK_SetWriteFault(nullptr);
    PAK_ResetArchives();
  }
  const int moments = gCalls;
  ASSERT_GE(moments, 100) << "the add must have a hundred moments to stop at";
  ASSERT_EQ(std::vector<int>(gSteps.end() - 3, gSteps.end()),
            (std::vector<int>{kPakWriteSync, kPakWriteRename, kPakWriteFolderSync}));

  // The last three moments are the sync, the rename and the folder's sync;
  // the other 97 are spread over the writes of the temporary file.
  std::vector<int> killAts;
  for (int i = 0; i < 97; i++) killAts.push_back(1 + i * (moments - 4) / 96);
  for (int last = moments - 2; last <= moments; last++) killAts.push_back(last);
  int sawBefore = 0, sawAfter = 0;
  for (int i = 0; i < 100; i++) {
    int killAt = killAts[std::size_t(i)];
    SCOPED_TRACE("killed before call " + std::to_string(killAt) + " of " + std::to_string(moments));
    vvz::writeFileBytes(archive, before);
    ASSERT_EQ(addInChild(killAt), SIGKILL);
    Bytes now = readWhole(archive);
    ASSERT_TRUE(now == before || now == after);
    std::vector<std::string> leftovers = PAK_LeftoverFiles(archive.c_str());
    EXPECT_LE(leftovers.size(), 1u);
    if (now == before) {
      sawBefore++;
      expectSound({{"x:\\one.bin", &one}, {"x:\\two.bin", &two}});
    } else {
      sawAfter++;
      EXPECT_TRUE(leftovers.empty());
      expectSound({{"x:\\one.bin", &one}, {"x:\\two.bin", &two}, {"x:\\new.bin", &added}});
      continue;
    }
    // The next add clears what the killed one left and completes. Only every
    // tenth, to keep the test short: each is a full rewrite.
    if (i % 10 == 0) {
      ASSERT_EQ(addInChild(0), 0);
      EXPECT_TRUE(readWhole(archive) == after);
      EXPECT_TRUE(PAK_LeftoverFiles(archive.c_str()).empty());
    }
  }
  // Up to the rename the old archive stands; only the last moment, the
  // folder's sync after it, sees the new one.
  EXPECT_EQ(sawBefore, 99);
  EXPECT_EQ(sawAfter, 1);
}

}  // namespace
