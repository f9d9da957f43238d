// MBL_Blur (row kCmdMotionBlur): motion blur. Each channel becomes 3/4 of the history
// plus 1/4 of the new frame, and the result is both the frame and the next
// history.

#include "display/canvas.h"
#include "display/effects.h"
#include "display/fx_detail.h"

// The motion blur keeps its MBL_ prefix among the FX_ effects: its record
// (MBL_Data) is the one the production's runtime holds (MotionBlurData), and
// the prefix names the record and its routines in every layer that uses them.
void MBL_Blur() {
  auto* data = EntryRecord<MBL_Data>(CurrentEntry);
  fx_detail::blur(TheCanvas.frameBuffer, data->history, fx_detail::framePixels());
}

void fx_detail::blurPlain(uint32_t* frame, uint32_t* history, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    // Each quarter is cut to 6 bits first, so that three channels share one
    // word without carrying into each other; the fourth byte becomes 0.
    const uint32_t h = (history[i] & 0xFCFCFCu) >> 2;
    const uint32_t n = (frame[i] & 0xFCFCFCu) >> 2;
    const uint32_t r = h * 3 + n;
    history[i] = r;
    frame[i] = r;
  }
}
