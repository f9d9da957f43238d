// CNV_Flip at 320 x 240 over the headless display: present (one copy), clear
// the colour buffer and the depth buffer.

#include <benchmark/benchmark.h>

#include "display/canvas_setup.h"
#include "engine/messages.h"
#include "engine/timeline.h"

namespace {

TimelineEntryWithParams<1> flipEntry = {{4, {kSlotListEnd}}, {0}};

void setUp(benchmark::State& state, int32_t aging) {
  InitMessages();
  DisplayOptions options;
  options.kind = DisplayKind::Headless;
  DSP_Configure(options);
  CNV_Release();
  if (!CNV_Setup()) {
    state.SkipWithError(MessageBuffer);
    return;
  }
  flipEntry.params[0] = aging;
  CurrentEntry = &flipEntry.head;
}

void BM_FlipClearingDepth(benchmark::State& state) {
  setUp(state, 0);
  for (auto _ : state) {
    CNV_Flip();
    benchmark::DoNotOptimize(TheCanvas.frameBuffer[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{TheCanvas.frameBytes} * 3);
  CNV_Release();
}
BENCHMARK(BM_FlipClearingDepth);

// With depth aging the depth buffer is cleared once in 256 frames.
void BM_FlipAgingDepth(benchmark::State& state) {
  setUp(state, 1);
  for (auto _ : state) {
    CNV_Flip();
    benchmark::DoNotOptimize(TheCanvas.frameBuffer[0]);
    benchmark::ClobberMemory();
  }
  CNV_Release();
}
BENCHMARK(BM_FlipAgingDepth);

}  // namespace
