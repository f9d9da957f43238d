// The message buffer's limits.

#include <algorithm>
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
