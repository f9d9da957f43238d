// The sandboxed model import: a child that crashes, aborts, loops, blocks,
// exhausts its memory or hands back too much fails with the reason and
// leaves the caller running; the hand-back form is read as hostile bytes;
// inputs that are not regular files are refused by name.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "describe/input_file.h"
#include "describe/model_sandbox.h"
#include "support/tool_test.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC predefines these macros when a sanitizer is on, while Clang answers through __has_feature.
// That query sits in an #if of its own because a preprocessor without __has_feature could not
// parse the call inside the #elif.
#define VVZ_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VVZ_TEST_SANITIZED 1
#endif
#endif

namespace {

using vvz::describe::ImportedMesh;
using vvz::describe::ImportedModel;
using vvz::describe::SandboxLimits;

// Raises the signal directly, since writing through a bad pointer would be undefined behaviour
// that an optimiser may drop. The return only satisfies the signature that the table needs.
std::vector<uint8_t> crash() {
  std::raise(SIGSEGV);
  return {};
}

TEST(ModelSandbox, EveryWayAChildFailsIsAReason) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> work;
    std::string why;
    // False unless a row sets it, so just the memory case is left out of sanitized builds.
    bool needsMemoryLimit = false;
  };
  SandboxLimits limits;
  // The two clocks catch different children: the busy loop burns processor time and can meet this
  // limit, while the sleeper uses almost none and is stopped by the wall clock after 3 s. Both are
  // reported as "timed out".
  limits.cpuSeconds = 1;
  limits.wallSeconds = 3;
  limits.memoryBytes = 512ull << 20;
  // 1 MB, which the 3 MB case exceeds; the 900 KB (921600 bytes) handed back at the end of the
  // test stays below it.
  limits.outputBytes = 1 << 20;
  const Case cases[] = {
      {"a crash", crash, "signal 11"},
      {"an assertion", [] { std::abort(); return std::vector<uint8_t>(); }, "signal 6"},
      {"a loop",
       [] {
         // Volatile makes each step a visible effect. Without it the compiler could assume that
         // the endless loop finishes and remove it.
         volatile uint64_t n = 0;
         for (;;) n = n + 1;
         return std::vector<uint8_t>();
       },
       "timed out"},
      {"a blocked read",
       [] {
         std::this_thread::sleep_for(std::chrono::seconds(30));
         return std::vector<uint8_t>();
       },
       "timed out"},
      {"too much memory",
       [] {
         // Keeps every block alive so that the sizes add up: 64 blocks of 64 MB ask for 4 GB, and
         // the eighth alone would bring the total to the 512 MB limit.
         std::vector<std::vector<uint8_t>> hog;
         for (int i = 0; i < 64; i++) hog.emplace_back(std::size_t(64) << 20, uint8_t(i));
         return hog.back();
       },
       "out of memory", true},
      {"too much output", [] { return std::vector<uint8_t>(std::size_t(3) << 20, 7); }, "handed back more than 1 MB"},
      {"an exception", []() -> std::vector<uint8_t> { throw std::runtime_error("x"); }, "exit status 2"},
  };
  for (const Case& c : cases) {
#ifdef VVZ_TEST_SANITIZED
    if (c.needsMemoryLimit) continue;  // the sanitizers need more address space than the limit
#endif
    // Starts with one byte in it, so the emptiness check below shows that a failing call clears
    // what the caller had there.
    std::vector<uint8_t> out = {1};
    std::string why;
    EXPECT_FALSE(vvz::describe::runSandboxed(c.work, limits, &out, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  // And a child that does its work hands it back whole.
  std::vector<uint8_t> big(std::size_t(900) << 10);
  // i * 7 alone repeats every 256 bytes. Adding i / 251 makes neighbouring blocks differ, so a
  // piece that is lost, repeated or out of order breaks the comparison.
  for (std::size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7 + i / 251);
  std::vector<uint8_t> out;
  std::string why;
  ASSERT_TRUE(vvz::describe::runSandboxed([&big] { return big; }, limits, &out, &why)) << why;
  EXPECT_EQ(out, big);
}

// A valid model that the checks below spoil one value at a time. Its two meshes differ in
// material, mirroring and whether they have uvs, so both forms of each go through the encoding.
ImportedModel twoMeshes() {
  ImportedModel m;
  m.materials.resize(2);
  m.materials[1].name = "stone";
  m.materials[1].picture = "stone.png";
  m.materials[1].embedded = 0;
  m.materials[1].hasColour = true;
  m.textures.push_back({"png", 3, 0, {1, 2, 3}});
  // No format name here: 1 x 2 texels at four bytes each fill exactly these eight bytes. Raising
  // the height to 3 would call for twelve.
  m.textures.push_back({"", 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}});
  ImportedMesh a;
  // Three points of three numbers each, so corners 0 to 2 are the legal ones; the uvs hold two
  // numbers for each point.
  a.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  a.uvs = {0, 0, 1, 0, 0, 1};
  a.corners = {0, 1, 2};
  ImportedMesh b = a;
  b.material = 1;
  b.mirrored = true;
  b.uvs.clear();
  m.meshes = {a, b};
  return m;
}

// Every cut of the form, and each field made wrong, is refused with a reason
// and never read past its end.
TEST(ModelSandbox, TheHandBackIsCheckedThroughout) {
  std::vector<uint8_t> bytes = vvz::describe::encodeModel(twoMeshes());
  ImportedModel back;
  std::string why;
  ASSERT_TRUE(vvz::describe::decodeModel(bytes, &back, &why)) << why;
  ASSERT_EQ(back.meshes.size(), 2u);
  EXPECT_EQ(back.materials[1].name, "stone");
  EXPECT_EQ(back.textures[1].bytes.size(), 8u);
  EXPECT_TRUE(back.meshes[1].mirrored);
  EXPECT_EQ(back.meshes[0].uvs.size(), 6u);
  // Takes each strict prefix, from no bytes at all to one byte short, so there is no length at
  // which a cut model passes for a whole one.
  for (std::size_t n = 0; n < bytes.size(); n++) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(vvz::describe::decodeModel(cut, &back, &why)) << n;
    EXPECT_FALSE(why.empty());
  }
  struct Bad {
    const char* what;
    std::function<void(ImportedModel&)> spoil;
  };
  // The index cases use the first value past the end, where an off-by-one check would slip: corner
  // 3 of three points, material 2 of two, picture 2 of two.
  const Bad bad[] = {
      {"a corner past the points", [](ImportedModel& m) { m.meshes[0].corners[2] = 3; }},
      {"a material past the list", [](ImportedModel& m) { m.meshes[1].material = 2; }},
      {"an embedded picture past the list", [](ImportedModel& m) { m.materials[1].embedded = 2; }},
      {"a number that is not finite", [](ImportedModel& m) { m.meshes[0].points[4] = std::nanf(""); }},
      {"texels that do not fill the picture", [](ImportedModel& m) { m.textures[1].height = 3; }},
  };
  for (const Bad& b : bad) {
    // A fresh model for each case, so that one spoiled value is the sole reason for the refusal.
    ImportedModel m = twoMeshes();
    b.spoil(m);
    EXPECT_FALSE(vvz::describe::decodeModel(vvz::describe::encodeModel(m), &back, &why)) << b.what;
  }
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(vvz::describe::decodeModel(longer, &back, &why));
  EXPECT_EQ(why, "bytes after the end");
  // Counts far beyond the bytes are refused before anything is made.
  std::vector<uint8_t> huge = bytes;
  // Four 0xFF bytes read as one 32-bit number give 4294967295 in either byte order.
  huge[9] = huge[10] = huge[11] = huge[12] = 0xFF;
  EXPECT_FALSE(vvz::describe::decodeModel(huge, &back, &why));
}

class ModelInputs : public vvz::ToolTest {};

// A FIFO, a device and a folder as inputs are refused by name, quickly.
TEST_F(ModelInputs, OnlyRegularFilesAreRead) {
  // Nothing ever opens the other end. A plain blocking open for reading would wait for a writer,
  // so the tool has to find out the file's kind before it reads.
  ASSERT_EQ(mkfifo(tempPath("pipe.obj").c_str(), 0600), 0);
  std::filesystem::create_directories(tempPath("folder.png"));
  std::ofstream(tempPath("tri.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  struct Case {
    std::string description;
    std::string message;
  };
  // In these raw strings the doubled backslash is JSON's own escape and stands for one.
  // /dev/urandom has no end, so reading it to the end would never finish.
  const Case cases[] = {
      {R"({"objects": [{"name": "x:\\a.vec", "mesh": {"file": "pipe.obj", "drawer": "flat"}}]})",
       "pipe.obj: cannot be read as a mesh (a FIFO, not a regular file)"},
      {R"({"objects": [{"name": "x:\\a.vec", "mesh": {"file": ".", "drawer": "flat"}}]})",
       "cannot be read as a mesh (a folder, not a file)"},
      {R"({"pictures": [{"name": "x:\\p.tga", "file": "folder.png"}]})", "folder.png: a folder, not a file"},
      {R"({"pictures": [{"name": "x:\\p.tga", "file": "/dev/urandom"}]})",
       "/dev/urandom: a device, not a regular file"},
      {R"({"pictures": [{"name": "x:\\p.tga", "file": "pipe.obj"}]})", "pipe.obj: a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the description is on disk
    // before the tool runs.
    std::ofstream(tempPath("d.json")) << c.description;
    EXPECT_EQ(run("make d.json -o out.pak"), 1) << c.description;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(tempPath("out.pak")));
  }
  // A mesh named straight on the command line is refused too, with a wording of its own.
  EXPECT_EQ(run("make pipe.obj -o out.pak"), 1);
  EXPECT_NE(err.find("pipe.obj: not a regular file"), std::string::npos) << err;
}

}  // namespace
