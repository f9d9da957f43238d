// The Canvas set-up and CNV_Flip over the headless display: both display
// cases, clearing and depth aging, the glass frame copy, the filler set-up
// order, every failure and what the display shows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/canvas_setup.h"
#include "engine/commands.h"
#include "engine/timeline.h"
#include "support/support.h"

namespace {

// The slot list ends at once, so the entry carries just its one parameter, the aging switch. Tests
// share this entry, so the parameter has to be set before each use.
TimelineEntryWithParams<1> flipEntry = {{kCmdFlip, {kSlotListEnd}}, {0}};

// Canvas, display options, allocator, filler table and GlassFlag are global, so the fixture resets
// them on both sides of a test. It leaves CNV_Setup to the test, which can first choose options,
// faults or the flag.
class CanvasTest : public vvz::EngineTest {
 protected:
  // The old Canvas is released before the display is configured again. A null allocator selects
  // the default one.
  void SetUp() override {
    EngineTest::SetUp();
    CNV_Release();
    GlassFlag = 0;
    DisplayOptions options;
    options.kind = DisplayKind::Headless;
    DSP_Configure(options);
    CNV_SetAllocator(nullptr);
    CNV_InstallCommands();
  }
  void TearDown() override {
    CNV_Release();
    GlassFlag = 0;
    DSP_Configure(DisplayOptions{});
    CNV_SetAllocator(nullptr);
    // Without this, fillers registered by one test would run again in the CNV_Setup of a later
    // one.
    for (int kind = 1; kind <= 9; kind++) CNV_RegisterFillerSetup(kind, nullptr);
    EngineTest::TearDown();
  }

  // Takes effect at the next CNV_Setup, so it is called before that and after any CNV_Release.
  static void configure(bool refuse32, DisplayFault fault = DisplayFault::None) {
    DisplayOptions options;
    options.kind = DisplayKind::Headless;
    options.refuse32 = refuse32;
    options.fault = fault;
    DSP_Configure(options);
  }

  // CNV_Flip has no arguments: it finds its parameter through CurrentEntry, as it would when run
  // from a timeline. An aging of 0 clears the depth buffer at every flip; 1 moves the epoch on
  // instead.
  static void flip(int32_t aging) {
    flipEntry.params[0] = aging;
    CurrentEntry = &flipEntry.head;
    CNV_Flip();
  }

  // Follows the present Canvas: 76800 at 320 x 240, 64000 at 320 x 200. It serves the frame, depth
  // and copy buffers alike, as all hold one 32-bit word per pixel.
  static size_t pixels() { return static_cast<size_t>(TheCanvas.width) * TheCanvas.height; }

  static bool allZero(const uint32_t* words) {
    for (size_t i = 0; i < pixels(); i++) {
      if (words[i] != 0) return false;
    }
    return true;
  }

  // The multiplier is odd, so the products cut to 32 bits differ from pixel to pixel, and a
  // shifted or partly cleared buffer shows up. Word 0 is the seed itself, and the top byte gets
  // filled too.
  static void fillPattern(uint32_t* words, uint32_t seed) {
    for (size_t i = 0; i < pixels(); i++) words[i] = static_cast<uint32_t>(i * 2654435761u) ^ seed;
  }
};

// Holds what differs between the two displays. The vertical values follow from the height: scaleY
// is -1.6 times it, centreY is half of it and yMax is one less, so 200 gives -320, 100 and 199.
struct DisplayCase {
  bool refuse32;
  int32_t height;
  float scaleY, centreY, yMax;
  int32_t modeBits;
};

TEST_F(CanvasTest, BothDisplayCasesGiveTheirCanvas) {
  const DisplayCase cases[] = {
      {false, 240, -384.0f, 120.0f, 239.0f, 32},
      {true, 200, -320.0f, 100.0f, 199.0f, 16},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.height);
    CNV_Release();
    configure(c.refuse32);
    ASSERT_EQ(CNV_Setup(), 1);
    EXPECT_EQ(messages(), "");
    EXPECT_EQ(TheCanvas.width, 320);
    EXPECT_EQ(TheCanvas.height, c.height);
    // The Canvas keeps four bytes per pixel even when the display runs at 16 bits; the pitch is
    // 320 * 4 = 1280 in both cases.
    EXPECT_EQ(TheCanvas.frameBytes, 320 * c.height * 4);
    EXPECT_EQ(TheCanvas.pitch, 1280);
    EXPECT_EQ(TheCanvas.depthBytes, 320 * c.height * 4);
    EXPECT_EQ(TheCanvas.depthPitch, 1280);
    // The scale is 2^24 - 1, so depth values fill the low 24 bits and leave the top byte to the
    // epoch in depthBias.
    EXPECT_EQ(TheCanvas.depthScale, 16777215.0f);
    EXPECT_EQ(TheCanvas.depthBias, 0u);
    EXPECT_EQ(TheCanvas.scaleX, 384.0f);
    EXPECT_EQ(TheCanvas.scaleY, c.scaleY);
    EXPECT_EQ(TheCanvas.centreX, 160.0f);
    EXPECT_EQ(TheCanvas.centreY, c.centreY);
    EXPECT_EQ(TheCanvas.xMin, 0.0f);
    EXPECT_EQ(TheCanvas.xMax, 319.0f);
    EXPECT_EQ(TheCanvas.yMin, 0.0f);
    EXPECT_EQ(TheCanvas.yMax, c.yMax);
    EXPECT_EQ(TheCanvas.doubleBuffer, nullptr);
    ASSERT_NE(TheCanvas.frameBuffer, nullptr);
    ASSERT_NE(TheCanvas.depthBuffer, nullptr);
    EXPECT_TRUE(allZero(TheCanvas.frameBuffer));
    EXPECT_TRUE(allZero(TheCanvas.depthBuffer));
    EXPECT_EQ(CNV_Display()->modeBits(), c.modeBits);
  }
}

TEST_F(CanvasTest, FlipWithoutAgingClearsBothBuffersAndKeepsTheAddress) {
  ASSERT_EQ(CNV_Setup(), 1);
  uint32_t* frame = TheCanvas.frameBuffer;
  // Several rounds, with the buffers filled anew each time, show that the address holds and the
  // clearing works beyond the first flip.
  for (int round = 0; round < 3; round++) {
    fillPattern(TheCanvas.frameBuffer, 0x00123456);
    fillPattern(TheCanvas.depthBuffer, 0xFE000001);
    flip(0);
    EXPECT_EQ(TheCanvas.frameBuffer, frame);
    EXPECT_TRUE(allZero(TheCanvas.frameBuffer));
    EXPECT_TRUE(allZero(TheCanvas.depthBuffer));
    EXPECT_EQ(TheCanvas.depthBias, 0u);
  }
}

TEST_F(CanvasTest, AgingCountsTheEpochAndClearsOnlyWhenItWraps) {
  ASSERT_EQ(CNV_Setup(), 1);
  fillPattern(TheCanvas.depthBuffer, 0x00ABCDEF);
  std::vector<uint32_t> kept(TheCanvas.depthBuffer, TheCanvas.depthBuffer + pixels());
  // Each aged flip adds 1 << 24 to the bias. After 255 flips it is 0xFF000000, the last epoch the
  // top byte can hold, and the old depth words must still be there.
  for (uint32_t n = 1; n <= 255; n++) {
    flip(1);
    ASSERT_EQ(TheCanvas.depthBias, n << 24);
  }
  EXPECT_EQ(std::memcmp(kept.data(), TheCanvas.depthBuffer, TheCanvas.depthBytes), 0);
  // The 256th flip wraps the bias to 0. Depths left from higher epochs would then outrank new
  // ones, so this is the flip that has to clear the depth buffer.
  flip(1);
  EXPECT_EQ(TheCanvas.depthBias, 0u);
  EXPECT_TRUE(allZero(TheCanvas.depthBuffer));
  EXPECT_TRUE(allZero(TheCanvas.frameBuffer));
}

TEST_F(CanvasTest, GlassFlagDecidesTheFrameCopy) {
  ASSERT_EQ(CNV_Setup(), 1);
  EXPECT_EQ(TheCanvas.doubleBuffer, nullptr);

  // GlassFlag is read during CNV_Setup, so the Canvas is released and set up again for the change
  // to count.
  CNV_Release();
  GlassFlag = 1;
  ASSERT_EQ(CNV_Setup(), 1);
  ASSERT_NE(TheCanvas.doubleBuffer, nullptr);
  // The copy is frame-sized: its last pixel is writable.
  TheCanvas.doubleBuffer[pixels() - 1] = 0x00FFFFFF;
}

// Filled by recordSetup. It is global because a filler set-up function takes no arguments and has
// no other place to leave its result.
std::vector<int> setupOrder;
bool buffersReadyAtSetup = true;
// The kind is a template parameter, which gives nine separate functions of the plain type the
// filler table takes, each knowing its own number.
template <int Kind>
void recordSetup() {
  setupOrder.push_back(Kind);
  if (TheCanvas.frameBuffer == nullptr || TheCanvas.depthBuffer == nullptr || TheCanvas.doubleBuffer == nullptr) {
    buffersReadyAtSetup = false;
  }
}

TEST_F(CanvasTest, FillersAreSetUpLastInTheirOrder) {
  const FillerSetup setups[] = {recordSetup<1>, recordSetup<2>, recordSetup<3>, recordSetup<4>, recordSetup<5>,
                                recordSetup<6>, recordSetup<7>, recordSetup<8>, recordSetup<9>};
  for (int kind = 1; kind <= 9; kind++) CNV_RegisterFillerSetup(kind, setups[kind - 1]);
  setupOrder.clear();
  // The frame copy exists only with the flag set, and recordSetup expects all three buffers.
  GlassFlag = 1;
  ASSERT_EQ(CNV_Setup(), 1);
  // Kind 8 comes straight after kind 1; the others follow in rising order.
  EXPECT_EQ(setupOrder, (std::vector<int>{1, 8, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_TRUE(buffersReadyAtSetup);
}

int allocationsLeft;
// Grants the first allocationsLeft requests and refuses the rest. With 0 the depth buffer already
// fails; with 1 the depth buffer is granted and the frame copy fails.
void* failingAllocator(std::size_t bytes) {
  if (allocationsLeft-- <= 0) return nullptr;
  return std::malloc(bytes);
}

// One way for CNV_Setup to fail: a display fault or a limit on allocations, with the GlassFlag
// needed to get there and the exact report.
struct FailureCase {
  const char* name;
  DisplayFault fault;
  int allocations;  // that succeed before the allocator fails; -1 = never fails
  int32_t glass;
  const char* message;
};

TEST_F(CanvasTest, EveryFailureReportsAndReturnsZero) {
  const FailureCase cases[] = {
      {"display", DisplayFault::Create, -1, 0, "CNV_Setup: Error creating display.\n"},
      {"modes", DisplayFault::Open, -1, 0, "CNV_Setup: Error initializing alternative videomode.\n"},
      {"surface", DisplayFault::Surface, -1, 0, "CNV_Setup: Error setting up ptc-surface.\n"},
      {"lock", DisplayFault::Lock, -1, 0, "CNV_Setup: Error getting dbufaddr.\n"},
      {"depth", DisplayFault::None, 0, 0, "CNV_Setup: Not enough memory for z-buffer.\n"},
      {"copy", DisplayFault::None, 1, 1, "CNV_Setup: Not enough memory for T09's doublebuffer.\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended in a failed set-up, so this also has CNV_Release deal with a Canvas
    // that is only partly built.
    CNV_Release();
    clearMessages();
    configure(false, c.fault);
    allocationsLeft = c.allocations;
    CNV_SetAllocator(c.allocations < 0 ? nullptr : failingAllocator);
    GlassFlag = c.glass;
    EXPECT_EQ(CNV_Setup(), 0);
    // Comparing the whole text also shows that set-up stops at its first failure and adds no
    // second report.
    EXPECT_EQ(messages(), c.message);
    // In the "copy" case the depth buffer had been granted before the failure, and its pointer
    // must still be null afterwards.
    EXPECT_EQ(TheCanvas.depthBuffer, nullptr);
    EXPECT_EQ(TheCanvas.doubleBuffer, nullptr);
    // The Open fault strikes after the fallback to the 200-line mode has been chosen; the other
    // faults leave the height at 240.
    EXPECT_EQ(TheCanvas.height, c.fault == DisplayFault::Open ? 200 : 240);
  }
}

TEST_F(CanvasTest, DisplayShowsTheCanvasAsDrawn) {
  ASSERT_EQ(CNV_Setup(), 1);
  fillPattern(TheCanvas.frameBuffer, 0);
  // The pattern fills the top byte as well, which is no part of the colour, so it is masked off
  // before whole words are compared.
  for (size_t i = 0; i < pixels(); i++) TheCanvas.frameBuffer[i] &= 0x00FFFFFF;
  // The copy has to be taken before the flip, which clears the frame buffer once it has been
  // shown.
  std::vector<uint32_t> drawn(TheCanvas.frameBuffer, TheCanvas.frameBuffer + pixels());
  flip(0);
  PresentedFrame shown = CNV_Display()->presented();
  ASSERT_NE(shown.pixels, nullptr);
  EXPECT_EQ(shown.width, 320);
  EXPECT_EQ(shown.height, 240);
  EXPECT_EQ(shown.bitsPerPixel, 32);
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(std::memcmp(shown.pixels, drawn.data(), drawn.size() * 4), 0);
}

TEST_F(CanvasTest, FallbackShowsTheCanvasInRGB565) {
  configure(true);
  ASSERT_EQ(CNV_Setup(), 1);
  // Every byte value in every channel, across the frame.
  for (size_t i = 0; i < pixels(); i++) {
    uint32_t r = i & 0xFF, g = (i * 7) & 0xFF, b = (i * 13 + 5) & 0xFF;
    TheCanvas.frameBuffer[i] = r << 16 | g << 8 | b;
  }
  // Pixels with results known in advance: full white, each channel's highest bits alone, and
  // 0x00070307, whose channels lie below one step of 5, 6 and 5 bits and so turn to 0.
  TheCanvas.frameBuffer[0] = 0x00FFFFFF;
  TheCanvas.frameBuffer[1] = 0x00F80000;
  TheCanvas.frameBuffer[2] = 0x0000FC00;
  TheCanvas.frameBuffer[3] = 0x000000F8;
  TheCanvas.frameBuffer[4] = 0x00070307;
  std::vector<uint16_t> expected(pixels());
  for (size_t i = 0; i < pixels(); i++) {
    uint32_t p = TheCanvas.frameBuffer[i];
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Low bits are cut off, not rounded: red and blue lose three and green loses two. 0xFC in
    // green gives 63 << 5 = 0x07E0.
    expected[i] = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
  // These fixed values check the formula above, so that it is not merely compared with itself.
  EXPECT_EQ(expected[0], 0xFFFF);
  EXPECT_EQ(expected[1], 0xF800);
  EXPECT_EQ(expected[2], 0x07E0);
  EXPECT_EQ(expected[3], 0x001F);
  EXPECT_EQ(expected[4], 0x0000);
  flip(0);
  PresentedFrame shown = CNV_Display()->presented();
  ASSERT_NE(shown.pixels, nullptr);
  EXPECT_EQ(shown.height, 200);
  EXPECT_EQ(shown.bitsPerPixel, 16);
  EXPECT_EQ(std::memcmp(shown.pixels, expected.data(), expected.size() * 2), 0);
}

TEST_F(CanvasTest, RowFourFlipsEveryPassOfATimeline) {
  ASSERT_EQ(CNV_Setup(), 1);
  CMD_InstallEngineCommands();
  EXPECT_EQ(CommandTable[kCmdFlip], CNV_Flip);
  // Ends the run at the fifth pass. It stands after the flip in the timeline, so the fifth pass
  // still shows its frame and the count is 5.
  static TimelineEntryWithParams<1> stop = {{kCmdBreakCount, {kSlotListEnd}}, {5}};
  // An earlier test may have left aging switched on in the shared entry.
  flipEntry.params[0] = 0;
  // A timeline is an array of entry addresses closed by kTimelineEnd. The array and its entries
  // must stay alive until RunTimeline returns.
  uintptr_t timeline[] = {uintptr_t(&flipEntry), uintptr_t(&stop), kTimelineEnd};
  ActiveTimeline = timeline;
  RunTimeline();
  EXPECT_EQ(CNV_Display()->presented().count, 5);
}

// A headless display told to keep no frames counts its updates and gives
// none back; the Canvas is cleared all the same.
TEST_F(CanvasTest, AHeadlessDisplayCanKeepNoFrames) {
  DisplayOptions options;
  options.kind = DisplayKind::Headless;
  options.keepFrames = false;
  DSP_Configure(options);
  ASSERT_EQ(CNV_Setup(), 1);
  // One pixel is marked so that the check at the end can tell a cleared Canvas from one never
  // drawn on.
  TheCanvas.frameBuffer[5] = 0x123456;
  flip(0);
  flip(0);
  PresentedFrame shown = CNV_Display()->presented();
  EXPECT_EQ(shown.count, 2);
  EXPECT_EQ(shown.pixels, nullptr);
  EXPECT_EQ(TheCanvas.frameBuffer[5], 0u);
}

TEST_F(CanvasTest, NoVideoDeviceFallsBackToHeadlessWithANotice) {
  // ctest runs with SDL_VIDEODRIVER=dummy.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Default options replace the headless kind chosen in SetUp, so that set-up tries a real display
  // first.
  DSP_Configure(DisplayOptions{});
  // Capturing starts before CNV_Setup because the notice goes to stderr during set-up, not through
  // messages().
  testing::internal::CaptureStderr();
  ASSERT_EQ(CNV_Setup(), 1);
  std::string notice = testing::internal::GetCapturedStderr();
  EXPECT_NE(notice.find("running headless"), std::string::npos);
  // The first line break is also the last character, so the notice is exactly one line.
  EXPECT_EQ(notice.find('\n'), notice.size() - 1);
  flip(0);
  EXPECT_NE(CNV_Display()->presented().pixels, nullptr);
}

}  // namespace
