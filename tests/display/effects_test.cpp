// The frame effects on small frames: the worked examples of each effect, the
// timed levels at their ends and before their start, the flash's saturation
// and clamped amounts, the overlay's clipping, the fog's limit, the glow's
// point, the records' heads and set-up failures, and every fast pass against
// its plain one.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"
#include "display/random.h"
#include "platform/cpu.h"
#include "support/support.h"

namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

class EffectsTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FX_InstallCommands();
    useFrame(4, 3);
  }
  void TearDown() override {
    TheCanvas.frameBuffer = nullptr;
    TheCanvas.depthBuffer = nullptr;
    TheCanvas.width = 320;
    TheCanvas.height = 240;
    FX_SetAllocator(nullptr);
    CPU_SetFeatures(savedFeatures);
    EngineTest::TearDown();
  }
  void useFrame(int32_t width, int32_t height, uint32_t fill = 0) {
    frame.assign(size_t(width) * size_t(height), fill);
    depth.assign(frame.size(), 0);
    TheCanvas.width = width;
    TheCanvas.height = height;
    TheCanvas.frameBuffer = frame.data();
    TheCanvas.depthBuffer = depth.data();
  }
  // Runs a record's closing command as the Timeline does.
  static void run(TimelineEntry& head, int32_t timeBase) {
    TimeBase = timeBase;
    CurrentEntry = &head;
    CommandTable[head.command]();
  }
  std::vector<uint32_t> frame, depth;
  const uint32_t savedFeatures = CPU_Features();
};

TEST_F(EffectsTest, RecordsHaveTheirRowsAndEndedSlotLists) {
  MBL_Data blur;
  BLN2_Data glow;
  FX_FlashData flash;
  FX_FadeData fade;
  struct Head {
    const TimelineEntry& head;
    int32_t row;
    Routine routine;
  };
  const Head heads[] = {
      {blur.head, 26, MBL_Blur}, {glow.head, 27, BLN2_Glow}, {flash.head, 29, FX_Flash}, {fade.head, 16, FX_Fade}};
  for (const Head& h : heads) {
    EXPECT_EQ(h.head.command, h.row);
    EXPECT_EQ(CommandTable[h.row], h.routine);
    for (const EffectSlot& slot : h.head.slots) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.routine), ~uintptr_t{0});
      EXPECT_EQ(slot.argument, -1);
    }
  }
  EXPECT_EQ(blur.history, nullptr);
  EXPECT_EQ(glow.glow, nullptr);
  EXPECT_EQ(CommandTable[kFogRow], FX_Fog);
  EXPECT_EQ(CommandTable[kFog16Row], FX_Fog16);
  EXPECT_EQ(CommandTable[kOverlayRow], FX_Overlay);
  EXPECT_EQ(CommandTable[kInverseFadeRow], FX_InverseFade);
}

TEST_F(EffectsTest, BuffersStartClearedAndReportWhenMemoryRunsOut) {
  useFrame(5, 4, 0);
  MBL_Data blur;
  BLN2_Data glow;
  ASSERT_EQ(MBL_Init(&blur), 1);
  ASSERT_EQ(BLN2_Init(&glow), 1);
  for (int i = 0; i < 20; i++) EXPECT_EQ(blur.history[i] | glow.glow[i], 0u);
  FX_SetAllocator([](std::size_t) -> void* { return nullptr; });
  EXPECT_EQ(MBL_Init(&blur), 0);
  EXPECT_EQ(BLN2_Init(&glow), 0);
  EXPECT_EQ(messages(), "MBL_Init: Not enough memory for MBL-buffer.\nBLN2_Init: Not enough memory for picture.\n");
}

TEST_F(EffectsTest, BlurTakesThreeQuartersOfTheHistory) {
  useFrame(1, 1, rgb(252, 0, 0) | 0xAB000000u);  // blue, green, red = 0, 0, 252
  MBL_Data blur;
  ASSERT_EQ(MBL_Init(&blur), 1);
  blur.history[0] = rgb(0, 100, 200) | 0x7F000000u;  // blue, green, red = 200, 100, 0
  run(blur.head, 0);
  EXPECT_EQ(frame[0], rgb(63, 75, 150));  // blue, green, red = 150, 75, 63; fourth byte 0
  EXPECT_EQ(blur.history[0], frame[0]);
}

struct FlashCase {
  int32_t after;  // TimeBase - start
  float startLevel;
  uint32_t in, out;
};

TEST_F(EffectsTest, FlashFadesAndSaturatesWithItsAmountsHeldToAByte) {
  const FlashCase cases[] = {
      {0, 1, rgb(10, 20, 30), rgb(10, 20, 30)},            // at the start: nothing yet
      {1, 1, rgb(0, 1, 100), rgb(154, 155, 254)},          // 155 x a level just below 1
      {1, 1, rgb(200, 100, 101), rgb(255, 254, 255)},      // saturated
      {32768, 1, rgb(200, 178, 179), rgb(255, 255, 255)},  // 77 added: 200 is full from 55 on
      {32768, 1, rgb(0, 0, 0), rgb(77, 77, 77)},
      {65536, 1, rgb(1, 2, 3), rgb(1, 2, 3)},  // over: the end level 0
      {900000, 1, rgb(1, 2, 3), rgb(1, 2, 3)},
      {1, 2, rgb(0, 0, 0), rgb(255, 255, 255)},  // 309 is a full byte, not 53
      {1, -1, rgb(9, 9, 9), rgb(9, 9, 9)},       // a negative amount adds nothing
  };
  for (const FlashCase& c : cases) {
    SCOPED_TRACE(c.after);
    useFrame(2, 1, c.in | 0x5A000000u);
    FX_FlashData flash;
    flash.start = 1000;
    flash.duration = 65536;
    flash.startLevel = c.startLevel;
    flash.endLevel = 0;
    flash.red = flash.green = flash.blue = 155;
    run(flash.head, 1000 + c.after);
    EXPECT_EQ(frame[0], c.out | 0x5A000000u);
    EXPECT_EQ(frame[1], frame[0]);
  }
}

struct FadeCase {
  int32_t timeBase;  // start 1000, duration 1000
  uint32_t out;
};

TEST_F(EffectsTest, FadeGoesFromStartToEndLevelAndHoldsBeforeItsStart) {
  // From level 0 (unchanged) to 1 (the target) over the duration.
  const uint32_t in = rgb(100, 150, 200) | 0x11000000u;
  const FadeCase cases[] = {
      {1000, in},
      {500, in},                                 // before the start: still level 0
      {-2000000000, in},                         // long before it
      {1500, rgb(178, 202, 228) | 0x11000000u},  // half way towards 255, ties to even
      {2000, rgb(255, 255, 255) | 0x11000000u},
      {90000, rgb(255, 255, 255) | 0x11000000u},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.timeBase);
    useFrame(3, 2, in);
    FX_FadeData fade;
    fade.red = fade.green = fade.blue = 1;
    fade.startLevel = 0, fade.endLevel = 1;
    fade.enabled = 1, fade.start = 1000, fade.duration = 1000;
    run(fade.head, c.timeBase);
    for (uint32_t p : frame) EXPECT_EQ(p, c.out);
  }
  // To black at level 1; a disabled fade does nothing.
  useFrame(3, 2, in);
  FX_FadeData black;
  black.startLevel = black.endLevel = 1;
  black.enabled = 1, black.duration = 1;
  run(black.head, 0);
  for (uint32_t p : frame) EXPECT_EQ(p, 0x11000000u);
  useFrame(3, 2, in);
  black.enabled = 0;
  run(black.head, 0);
  for (uint32_t p : frame) EXPECT_EQ(p, in);
}

TEST_F(EffectsTest, InverseFadeTurnsThePictureIntoItsTintedNegative) {
  FX_InverseFadeData inverse;
  inverse.enabled = 1, inverse.start = 0, inverse.duration = 100;
  inverse.red = inverse.green = inverse.blue = 1;
  inverse.startLevel = 0, inverse.endLevel = 1;
  const uint32_t in = rgb(30, 20, 10);  // blue, green, red = 10, 20, 30
  useFrame(2, 2, in);
  run(inverse.head, 100);
  for (uint32_t p : frame) EXPECT_EQ(p, rgb(225, 235, 245));
  // Level 0 at the start, and before it, leaves the picture as it is.
  for (int32_t t : {0, -5000}) {
    useFrame(2, 2, in);
    run(inverse.head, t);
    for (uint32_t p : frame) EXPECT_EQ(p, in);
  }
  // A tint scales the negative: red 0.5 of 225.
  useFrame(1, 1, in);
  inverse.red = 0.5f, inverse.green = 0, inverse.blue = 1;
  run(inverse.head, 100);
  EXPECT_EQ(frame[0], rgb(112, 0, 245));
}

TEST_F(EffectsTest, OverlayLeavesOutZeroPixelsAndWhatLiesOffTheCanvas) {
  const uint32_t picture[4] = {0, 0x00FF0000u, 0, 0};
  FX_OverlayData overlay;
  overlay.x = 1, overlay.y = 1, overlay.w = 2, overlay.h = 2, overlay.picture = picture;
  useFrame(4, 3, 0x00000101u);
  run(overlay.head, 0);
  for (int i = 0; i < 12; i++) EXPECT_EQ(frame[size_t(i)], i == 1 * 4 + 2 ? 0x00FF0000u : 0x00000101u) << i;

  // Half outside on every side: only the part on the Canvas is written.
  const uint32_t full[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const struct {
    int32_t x, y;
    std::vector<uint32_t> expected;
  } cases[] = {
      {-1, -1, {5, 6, 0, 0, 8, 9, 0, 0, 0, 0, 0, 0}},
      {3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {-3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {100000, -100000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    useFrame(4, 3, 0);
    overlay.x = c.x, overlay.y = c.y, overlay.w = 3, overlay.h = 3, overlay.picture = full;
    run(overlay.head, 0);
    EXPECT_EQ(frame, c.expected);
  }
}

TEST_F(EffectsTest, Fog16TakesTheFogColourAtDepthZeroAndNoneBeyondItsLimit) {
  FX_FogData fog(kFog16Row);
  fog.red = 1, fog.green = 0.5f, fog.blue = 0, fog.shift = 16;
  const uint16_t pixel = 0x1234;  // red 2, green 17, blue 20
  const struct {
    uint32_t depth;
    uint16_t out;
  } cases[] = {
      {0, uint16_t(31 << 11 | 32 << 5)},  // the fog colour: 31, round(31.5) = 32, 0
      {0x1F0000, pixel},                  // at the limit: amount 0
      {0x1F0001, pixel},                  // nearer than the limit
      {0xFFFFFFFF, pixel},
      {0x100000, uint16_t(16 << 11 | 24 << 5 | 10)},  // amount 15 of 31
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    useFrame(4, 2, 0xDEADBEEF);
    auto* half = reinterpret_cast<unsigned char*>(frame.data());
    for (int i = 0; i < 8; i++) std::memcpy(half + i * 2, &pixel, 2);
    depth.assign(8, c.depth);
    run(fog.head, 0);
    for (int i = 0; i < 8; i++) {
      uint16_t p;
      std::memcpy(&p, half + i * 2, 2);
      EXPECT_EQ(p, c.out) << i;
    }
  }
}

TEST_F(EffectsTest, FogOfTheCanvasFollowsTheSameRulePerChannel) {
  FX_FogData fog(kFogRow);
  fog.red = 1, fog.green = 0.5f, fog.blue = 0, fog.shift = 8;
  const uint32_t in = rgb(10, 100, 200) | 0x42000000u;
  const struct {
    uint32_t depth;
    uint32_t out;
  } cases[] = {
      {0, rgb(255, 128, 0) | 0x42000000u},  // 127.5 rounds to even
      {31u << 8, in},
      {0xFFFFFFFF, in},
      {15u << 8, rgb(136, 114, 97) | 0x42000000u},  // amount 16 of 31
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    useFrame(3, 3, in);
    depth.assign(9, c.depth);
    run(fog.head, 0);
    for (uint32_t p : frame) EXPECT_EQ(p, c.out);
  }
}

TEST_F(EffectsTest, GlowPointIsFixedByTimeBaseAndSpreadsFromThere) {
  useFrame(64, 48, 0x33000000u);
  for (int32_t timeBase : {0, 1092, 123456789}) {
    SCOPED_TRACE(timeBase);
    FX_Random random;
    random.seed(timeBase);
    const size_t expected = size_t(random.next() / 32767.0 * 64 * 48);
    for (int pass = 0; pass < 2; pass++) {
      BLN2_Data glow;
      ASSERT_EQ(BLN2_Init(&glow), 1);
      useFrame(64, 48, 0x33000000u);
      run(glow.head, timeBase);
      EXPECT_EQ(glow.glow[expected], 0x00FFFFFFu);
      EXPECT_EQ(frame[expected], 0x33FFFFFFu);  // the fourth byte stays
      // The point's neighbours get an eighth of it.
      if (expected % 64 >= 2 && expected / 64 >= 1 && expected / 64 <= 46) {
        EXPECT_EQ(glow.glow[expected - 64], 0x001F1F1Fu);
      }
    }
  }
}

TEST_F(EffectsTest, GlowPlacesItsLastPointOnTheLastPixel) {
  // r = 32767 gives width x height, kept to the last pixel: find a TimeBase
  // whose first number is 32767.
  int32_t timeBase = 0;
  for (;; timeBase++) {
    FX_Random random;
    random.seed(timeBase);
    if (random.next() == 32767) break;
  }
  useFrame(8, 4, 0);
  BLN2_Data glow;
  ASSERT_EQ(BLN2_Init(&glow), 1);
  run(glow.head, timeBase);
  EXPECT_EQ(glow.glow[31], 0x00FFFFFFu);
}

// Every fast pass against the plain statement, on random frames of awkward
// sizes and on the extremes of each byte.
void checkFastPasses() {
  std::mt19937 random(7);
  auto word = [&random]() {
    uint32_t w = random();
    switch (random() % 4) {
      case 0: return w & 0xFF000000u;
      case 1: return w | 0x00FFFFFFu;
      default: return w;
    }
  };
  for (int32_t width : {1, 2, 3, 7, 16, 33, 64, 321}) {
    for (int32_t height : {1, 2, 3, 5, 17}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      const size_t n = size_t(width) * size_t(height);
      std::vector<uint32_t> a(n), b, h1(n), h2, d(n);
      for (size_t i = 0; i < n; i++) a[i] = word(), h1[i] = word(), d[i] = random() >> (random() % 32);
      b = a, h2 = h1;

      fx_detail::ChannelTables t;
      for (int i = 0; i < 256; i++)
        t.blue[i] = uint8_t(random()), t.green[i] = uint8_t(random()), t.red[i] = uint8_t(random());
      fx_detail::applyTablesPlain(a.data(), n, t);
      fx_detail::applyTables(b.data(), n, t);
      ASSERT_EQ(a, b) << "tables";

      static fx_detail::FogTables fog;
      for (int k = 0; k < 32; k++)
        for (int i = 0; i < 256; i++)
          fog.blue[k][i] = uint8_t(random()), fog.green[k][i] = uint8_t(random()), fog.red[k][i] = uint8_t(random());
      // Depths of mixed amounts, and in runs of one amount as frames have them.
      std::vector<uint32_t> runs(n);
      for (size_t i = 0; i < n; i++) runs[i] = uint32_t((i / 21) % 40) << 16 | uint32_t(random() & 0xFFFF);
      for (int32_t shift : {0, 5, 16, 27}) {
        for (const std::vector<uint32_t>* depths : {&d, &runs}) {
          fx_detail::applyFogPlain(a.data(), depths->data(), n, fog, shift);
          fx_detail::applyFog(b.data(), depths->data(), n, fog, shift);
          ASSERT_EQ(a, b) << "fog " << shift;
        }
      }

      static fx_detail::Fog16Tables fog16;
      for (int k = 0; k < 32; k++) {
        for (int i = 0; i < 32; i++) fog16.red[k][i] = uint16_t(random()), fog16.blue[k][i] = uint16_t(random());
        for (int i = 0; i < 64; i++) fog16.green[k][i] = uint16_t(random());
      }
      for (int32_t shift : {0, 16, 27}) {
        for (const std::vector<uint32_t>* depths : {&d, &runs}) {
          fx_detail::applyFog16Plain(reinterpret_cast<unsigned char*>(a.data()), depths->data(), n, fog16, shift);
          fx_detail::applyFog16(reinterpret_cast<unsigned char*>(b.data()), depths->data(), n, fog16, shift);
          ASSERT_EQ(a, b) << "fog16 " << shift;
        }
      }

      fx_detail::blurPlain(a.data(), h1.data(), n);
      fx_detail::blur(b.data(), h2.data(), n);
      ASSERT_EQ(a, b) << "blur";
      ASSERT_EQ(h1, h2) << "blur history";

      for (size_t i = 0; i < n; i++) a[i] = b[i] = word();
      const uint8_t amounts[3] = {uint8_t(random()), uint8_t(random() % 3 == 0 ? 0 : random()), 255};
      fx_detail::addColourPlain(a.data(), n, amounts);
      fx_detail::addColour(b.data(), n, amounts);
      ASSERT_EQ(a, b) << "colour";

      // Glow buffers hold no fourth byte.
      for (size_t i = 0; i < n; i++) h1[i] = h2[i] = (random() % 5 == 0 ? word() : random() % 64) & 0x00FFFFFFu;
      fx_detail::spreadPlain(h1.data(), width, height);
      fx_detail::spread(h2.data(), width, height);
      ASSERT_EQ(h1, h2) << "spread";
      fx_detail::addGlowPlain(a.data(), h1.data(), n);
      fx_detail::addGlow(b.data(), h1.data(), n);
      ASSERT_EQ(a, b) << "glow";
    }
  }
}

// Each form the feature mask chooses: the processor's widest (the AVX-512
// table passes where it has byte permutes), SSE2 alone, and none.
TEST_F(EffectsTest, FastPassesMatchThePlainOnes) {
  const uint32_t sse2 = CPU_FeatureBit(CpuFeature::Sse2);
  for (uint32_t mask : {CPU_ProcessorFeatures(), sse2, 0u}) {
    SCOPED_TRACE("features " + std::to_string(mask));
    CPU_SetFeatures(mask);
    checkFastPasses();
  }
}

}  // namespace
