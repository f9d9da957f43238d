// The whole production's frames as the player runs them, from the built
// archive: after the first frame of each part nothing is allocated, by
// operator new or by malloc, whatever the part draws.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/timeline.h"
#include "runtime/intro.h"
#include "runtime/motion_blur.h"
#include "runtime/scene_frame.h"
#include "support/support.h"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (counting) allocations++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The C allocator too, where no sanitizer (address or thread) has taken its
// place already.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  if (counting) allocations++;
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  if (counting) allocations++;
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  if (counting) allocations++;
  return __libc_realloc(p, size);
}
}
#endif

namespace {

class ProductionFramesTest : public vvz::EngineTest {
 protected:
  void TearDown() override {
    for (int p = 0; p < kPartCount; p++) {
      std::free(Part1Timelines[p]);
      std::free(Part1LightLists[p]);
      SCN_Free(Part1Scenes[p]);
      Part1Timelines[p] = Part1LightLists[p] = nullptr;
      Part1Scenes[p] = nullptr;
    }
    Part1BreakEntry = nullptr;
    CNV_Release();
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
};

TEST_F(ProductionFramesTest, NoAllocationAfterEachPartsFirstFrame) {
  const char* build = std::getenv("VVZ_BUILD_DIR");
  std::string archive = std::string(build ? build : "..") + "/data/orb.kul";
  if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no built production at " << archive;
  // The hooks see what they are meant to see.
  counting = true;
  int* probe = new int[64];
  asm volatile("" : : "r"(probe) : "memory");  // kept: the compiler may not drop the pair
  delete[] probe;
  counting = false;
  ASSERT_GE(allocations, 1);
  allocations = 0;
  SCN_InstallFrameCommands();
  ASSERT_NE(PAK_Open(archive.c_str()), nullptr) << messages();
  // One pass a run: a break counter set to 1 before each.
  TimelineEntryWithParams<1> once = {{11, {kSlotListEnd}}, {1}};
  Part1BreakEntry = &once.head;
  ASSERT_EQ(InitPart1(), 1) << messages();
  DisplayOptions headless;
  headless.kind = DisplayKind::Headless;
  DSP_Configure(headless);
  TheCanvas.width = 320;
  TheCanvas.height = 240;
  ASSERT_EQ(MBL_Init(&MotionBlurData), 1);
  ASSERT_EQ(CNV_Setup(), 1) << messages();

  // Each part from a moment after its first showing, 40 frames at 60 per
  // second: the first frame may settle what a part keeps, no later one
  // allocates.
  for (int part = 0; part < kPartCount; part++) {
    int32_t start = Part1FirstShowing(part) + 30000;
    Part1Start(start);
    for (int frame = 0; frame < 40; frame++) {
      TimeBase = start + frame * 1092;
      once.params[0] = 1;
      QuitFlag = 0;
      long before = allocations;
      counting = frame > 0;
      RunTimeline();
      counting = false;
      EXPECT_EQ(allocations, before) << "part " << part << " frame " << frame;
    }
  }
}

}  // namespace
