// The message buffer's limits.

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/messages.h"
#include "support/support.h"

namespace {

class MessagesTest : public vvz::EngineTest {};

TEST_F(MessagesTest, AppendsInOrderAndDropsWhatDoesNotFit) {
  AppendMessages(0);
  EXPECT_EQ(messages(), "");
  AppendMessages(3, "  ( ", "a", " )\n");
  EXPECT_EQ(messages(), "  ( a )\n");

  // Fill to exactly 4095 characters: still appended.
  clearMessages();
  std::string big(4094, 'x');
  AppendMessages(2, big.c_str(), "y");
  EXPECT_EQ(messages().size(), 4095u);

  // A text that would reach 4096 is dropped, with the rest of its call.
  clearMessages();
  AppendMessages(3, big.c_str(), "yz", "w");
  EXPECT_EQ(messages(), big);
}

// The edge of the 4,096-byte buffer: what each call leaves, starting from a
// buffer that already holds `before` characters.
TEST_F(MessagesTest, KeepsRoomForTheTerminatorAtTheEdge) {
  struct Case {
    std::size_t before;
    std::size_t first, second;  // lengths of the call's two texts
    std::size_t after;
  };
  const Case cases[] = {
      {0, 4095, 0, 4095},     // one text of 4095 fits, and the empty text after it
      {0, 4096, 1, 0},        // one text of 4096 is dropped, and the short one after it
      {4094, 1, 0, 4095},     // the last free character is filled
      {4094, 2, 1, 4094},     // a text one past the edge takes the rest of the call
      {4095, 0, 1, 4095},     // a full buffer still takes the empty text, nothing more
      {1000, 3095, 1, 4095},  // the two texts together would reach 4096: the second is dropped
  };
  for (const Case& c : cases) {
    clearMessages();
    std::string before(c.before, 'b');
    if (c.before > 0) AppendMessages(1, before.c_str());
    std::string first(c.first, 'f'), second(c.second, 's');
    AppendMessages(2, first.c_str(), second.c_str());
    std::string text = messages();
    EXPECT_EQ(text.size(), c.after) << c.before << " + " << c.first << " + " << c.second;
    EXPECT_EQ(text.substr(0, c.before), before);
    EXPECT_LT(std::strlen(MessageBuffer), kMessageBufferSize);
  }

  // A dropped text ends its own call only: the next call appends what fits.
  clearMessages();
  std::string big(4090, 'x');
  AppendMessages(2, big.c_str(), "too long for the rest");
  AppendMessages(1, "tail\n");
  EXPECT_EQ(messages(), big + "tail\n");
}

}  // namespace

namespace {

class InitSystemTest : public vvz::EngineTest {};

TEST_F(InitSystemTest, BannerOnlyInModeOneBufferAlways) {
  for (int mode : {0, 1}) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitSystem(mode), 1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(MessageBuffer, nullptr);
    EXPECT_EQ(MessageBuffer[0], 0);
    if (mode == 0) {
      EXPECT_EQ(out, "");
    } else {
      // One line, ours, naming the product and version (stdout is no terminal
      // here, so nothing is cleared).
      EXPECT_EQ(out.rfind(std::string(kProductName) + " " + kProductVersion, 0), 0u) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    }
  }
}

}  // namespace
