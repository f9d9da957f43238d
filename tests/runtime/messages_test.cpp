// The message buffer's limits.

#include <string>

#include "runtime/base/messages.h"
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
