// The disk fall-back finds files whatever the case of the letters in the name,
// as the upper-cased names of the texture list and the scenes need.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "support/support.h"

namespace {

class PakDiskTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

TEST_F(PakDiskTest, FindsDiskFilesInAnyCase) {
  std::filesystem::create_directories(tempDir / "Maps");
  vvz::writeFileBytes(tempPath("Maps/g1.tga"), {1, 2, 3, 4, 5});
  for (std::string name : {tempPath("Maps/g1.tga"), upper(tempPath("Maps/g1.tga")), tempPath("maps/G1.TGA")}) {
    SCOPED_TRACE(name);
    uint32_t size = 0;
    unsigned char* data = PAK_ReadFile(name.c_str(), &size);
    ASSERT_NE(data, nullptr) << messages();
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(data[4], 5);
    std::free(data);
    EXPECT_EQ(PAK_FileSize(name.c_str()), 5u);
  }
  EXPECT_EQ(messages(), "");

  std::string missing = upper(tempPath("Maps/g2.tga"));
  EXPECT_EQ(PAK_ReadFile(missing.c_str()), nullptr);
  EXPECT_EQ(PAK_FileSize(missing.c_str()), 0u);
  EXPECT_EQ(messages(),
            "PAK_ReadFile: File not found\n  (" + missing + ")\nPAK_FileSize: File not found.\n  (" + missing + ")\n");
}

// Disk files are read only when they are regular files of at most 256 MiB:
// a FIFO (which would hold the open for ever), a device, a folder and a
// larger file are refused by name, at once, in whatever case the name comes.
TEST_F(PakDiskTest, OnlyRegularFilesOfABoundedSizeAreRead) {
  ASSERT_EQ(mkfifo(tempPath("pipe.tga").c_str(), 0644), 0);
  std::filesystem::create_directory(tempDir / "folder.tga");
  std::filesystem::create_symlink("/dev/zero", tempPath("zero.tga"));
  for (std::string name :
       {tempPath("pipe.tga"), upper(tempPath("pipe.tga")), tempPath("folder.tga"), tempPath("zero.tga")}) {
    SCOPED_TRACE(name);
    clearMessages();
    EXPECT_EQ(PAK_ReadFile(name.c_str()), nullptr);
    EXPECT_EQ(messages(), "PAK_ReadFile: Not a regular file\n  (" + name + ")\n");
  }
  {
    std::FILE* big = std::fopen(tempPath("big.tga").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), (off_t(256) << 20) + 1), 0);  // sparse: no space taken
    std::fclose(big);
  }
  clearMessages();
  EXPECT_EQ(PAK_ReadFile(tempPath("big.tga").c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_ReadFile: File too large\n  (" + tempPath("big.tga") + ")\n");

  // The archive itself.
  clearMessages();
  EXPECT_EQ(PAK_Open(tempPath("pipe.tga").c_str()), nullptr);
  EXPECT_EQ(messages().rfind("PAK_Verify: Not a regular file\n  (" + tempPath("pipe.tga") + ")\n", 0), 0u)
      << messages();
}

}  // namespace
