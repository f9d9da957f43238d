// The keyboard layer on a terminal: no echo and no line buffering while open,
// a typed key seen without being read, the settings restored on close.

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "support/support.h"

namespace {

class KeyboardTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    savedStdin = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
  }
  void TearDown() override {
    KBD_Close();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(slave);
    close(master);
    EngineTest::TearDown();
  }
  int master = -1, slave = -1, savedStdin = -1;
};

TEST_F(KeyboardTest, TypedKeyIsSeenAndLeftWaiting) {
  termios before;
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  KBD_Open();
  termios open;
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &open), 0);
  EXPECT_FALSE(open.c_lflag & ECHO);
  EXPECT_FALSE(open.c_lflag & ICANON);
  EXPECT_EQ(KBD_KeyWaiting(), 0);

  ASSERT_EQ(write(master, "k", 1), 1);
  tcdrain(master);
  int waiting = 0;
  for (int i = 0; i < 100 && waiting == 0; i++) {
    ioctl(STDIN_FILENO, FIONREAD, &waiting);
    if (waiting == 0) usleep(1000);
  }
  EXPECT_EQ(KBD_KeyWaiting(), 1);
  EXPECT_EQ(KBD_KeyWaiting(), 1) << "the key was read";

  KBD_Close();
  termios after;
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(KBD_KeyWaiting(), 0) << "a closed terminal is not asked";
}

}  // namespace
