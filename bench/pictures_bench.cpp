// The toolkit's picture generators at 256 × 256, one benchmark each, and a
// production's worth of pictures (40 of them, with their files) in one go.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "kit/picture.h"
#include "kit/picture_env.h"
#include "kit/picture_flare.h"
#include "kit/picture_gen.h"
#include "kit/picture_glass.h"
#include "kit/text.h"

namespace {

using namespace vvz::kit;
constexpr int32_t kSide = 256;

// Pairs a report label with a call whose arguments are already bound, so generators with different
// parameter lists fit one table.
struct Maker {
  const char* name;
  std::function<Picture()> make;
};

// Built on the first call and kept for the whole run, so references to its entries stay valid. An
// entry's position is the argument that BM_Generator receives.
const std::vector<Maker>& makers() {
  static const std::vector<Maker> table = {
      {"noise", [] { return noisePicture(kSide, kSide, 1); }},
      {"marble", [] { return marble(kSide, kSide, 1); }},
      {"wood", [] { return wood(kSide, kSide, 1); }},
      {"brushed_metal", [] { return brushedMetal(kSide, kSide, 1); }},
      {"plasma", [] { return plasma(kSide, kSide, 1); }},
      {"tiles", [] { return tiles(kSide, kSide, 1); }},
      {"rust", [] { return rust(kSide, kSide, 1); }},
      {"sky", [] { return sky(kSide, kSide, 1); }},
      {"sky_environment", [] { return skyEnvironment(kSide, kSide, 1); }},
      {"studio_environment", [] { return studioEnvironment(kSide, kSide, 1); }},
      {"bump_ripples", [] { return bumpRipples(kSide, kSide, 1); }},
      {"bump_frost", [] { return bumpFrost(kSide, kSide, 1); }},
      {"flare_glow", [] { return flareGlow(kSide, {.rays = 6}); }},
      {"flare_ring", [] { return flareRing(kSide); }},
      {"flare_hexagon", [] { return flareHexagon(kSide); }},
  };
  return table;
}

void BM_Generator(benchmark::State& state) {
  const Maker& m = makers()[static_cast<size_t>(state.range(0))];
  state.SetLabel(m.name);
  // The temporary picture lives until the end of this statement, so its release is timed along
  // with its generation.
  for (auto _ : state) benchmark::DoNotOptimize(m.make().texels.data());
  // Items are pixels: 65536 for each iteration.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
// Both ends are inclusive, matching the table's 15 entries. The lookup is unchecked, so this range
// has to change with the table.
BENCHMARK(BM_Generator)->DenseRange(0, 14)->Unit(benchmark::kMillisecond);

// Forty pictures as a production might have them: every generator above
// taken about three times over, each written as a TGA or JPEG file.
void BM_ProductionSet(benchmark::State& state) {
  for (auto _ : state) {
    size_t bytes = 0;
    for (int i = 0; i < 40; i++) {
      Picture p = makers()[static_cast<size_t>(i) % makers().size()].make();
      // Every fourth picture becomes a JPEG, 10 of the 40. The others are TGAs, 16-bit where i
      // divides by three: i = 6 gives {16, true}, i = 7 gives {24, false}.
      std::vector<uint8_t> file = i % 4 == 0 ? encodeJpeg(p) : encodeTga(p, {i % 3 == 0 ? 16 : 24, i % 2 == 0});
      bytes += file.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ProductionSet)->Unit(benchmark::kMillisecond);

void BM_TitleText(benchmark::State& state) {
  // Font and style are prepared outside the loop, so opening the font is not timed.
  Font font;
  font.open(kFontSansBold);
  TextStyle style;
  style.pixelSize = 48;
  style.glowRadius = 6;
  for (auto _ : state) {
    // A fresh picture each time keeps text from piling up on the previous iteration's; its
    // allocation is part of the measured time.
    Picture p(kSide, kSide / 2);
    drawTextCentred(p, font, "Vovevazer", style, kSide / 2, kSide / 4);
    benchmark::DoNotOptimize(p.texels.data());
  }
}
BENCHMARK(BM_TitleText)->Unit(benchmark::kMillisecond);

}  // namespace
