// The frame size of the command lines: "WxH" in digits with a lowercase x,
// each side within its limit; everything else is refused with one message.

#include <gtest/gtest.h>

#include <string>

#include "platform/display.h"

namespace {

TEST(SizeTest, WxHInDigitsWithinTheLimits) {
  struct Case {
    const char* text;
    int32_t width, height;  // 0: refused
  };
  const Case cases[] = {
      {"320x240", 320, 240},
      {"1x1", 1, 1},
      {"7680x4320", 7680, 4320},
      {"0640x0480", 640, 480},
      {"0x240", 0, 0},
      {"320x0", 0, 0},
      {"7681x4320", 0, 0},
      {"4320x7680", 0, 0},
      {"320X240", 0, 0},
      {" 320x240", 0, 0},
      {"320x 240", 0, 0},
      {"320x240 ", 0, 0},
      {"+320x240", 0, 0},
      {"320x-240", 0, 0},
      {"-0x240", 0, 0},
      {"320x", 0, 0},
      {"x240", 0, 0},
      {"320", 0, 0},
      {"", 0, 0},
      {"320x240x2", 0, 0},
      {"320.5x240", 0, 0},
      {"99999999999999999999x240", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t w = -1, h = -1;
    const std::string bad = DSP_ParseSize("--size", c.text, 7680, 4320, w, h);
    if (c.width == 0) {
      EXPECT_EQ(bad, std::string("--size: WxH is expected, from 1x1 to 7680x4320 (for example --size 1920x1080), "
                                 "not \"") +
                         c.text + "\"");
      EXPECT_EQ(w, -1);
      EXPECT_EQ(h, -1);
    } else {
      EXPECT_EQ(bad, "");
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

}  // namespace
