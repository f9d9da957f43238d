// The keyboard layer on a terminal: no echo and no line buffering while open,
// a typed key seen without being read, the settings restored on close; the
// key presses the demo maker's mode reads, from the terminal's bytes and from
// the window's events.

#include <SDL.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "support/support.h"

namespace {

// Waits until the terminal has `bytes` bytes for standard input.
void waitForInput(int bytes) {
  int waiting = 0;
  for (int i = 0; i < 200 && waiting < bytes; i++) {
    ioctl(STDIN_FILENO, FIONREAD, &waiting);
    if (waiting < bytes) usleep(1000);
  }
}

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
  waitForInput(1);
  EXPECT_EQ(KBD_KeyWaiting(), 1);
  EXPECT_EQ(KBD_KeyWaiting(), 1) << "the key was read";

  KBD_Close();
  termios after;
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(KBD_KeyWaiting(), 0) << "a closed terminal is not asked";
}

// Bytes as terminals send them: a table of sequences and the keys they give.
TEST(KeyboardParseTest, TerminalBytesGiveKeys) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {" qr", {' ', 'q', 'r'}},
      {"\x1b[C\x1b[D", {kKeyRight, kKeyLeft}},
      {"\x1bOC\x1bOD\x1bOH", {kKeyRight, kKeyLeft, kKeyHome}},       // application mode
      {"\x1b[H\x1b[1~\x1b[7~", {kKeyHome, kKeyHome, kKeyHome}},      // xterm, the console, rxvt
      {"\x1b[1;5C", {kKeyRight}},                                    // with Ctrl held
      {"\x1b[A\x1b[3~\x1b[11~", {kKeyOther, kKeyOther, kKeyOther}},  // up, delete, F1
      {"\x1b", {kKeyEscape}},
      {"\x1b\x1bq", {kKeyEscape, kKeyEscape, 'q'}},
      {"\x1b[", {kKeyOther}},  // cut off: taken whole, nothing follows from it
      {"\xc3\xa9", {kKeyOther, kKeyOther}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    std::size_t at = 0;
    std::vector<int> keys;
    while (at < c.bytes.size()) {
      std::size_t used = 0;
      keys.push_back(KBD_ParseTerminalKey(bytes + at, c.bytes.size() - at, &used));
      ASSERT_GE(used, 1u);
      at += used;
    }
    EXPECT_EQ(at, c.bytes.size());
    EXPECT_EQ(keys, c.keys);
  }
  std::size_t used = 5;
  EXPECT_EQ(KBD_ParseTerminalKey(nullptr, 0, &used), kKeyNone);
  EXPECT_EQ(used, 0u);
}

TEST_F(KeyboardTest, KeyPressesAreReadFromTheTerminalOneByOne) {
  KBD_Open();
  EXPECT_EQ(KBD_ReadKey(), kKeyNone);
  const char typed[] = " \x1b[Cq";
  ASSERT_EQ(write(master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  tcdrain(master);
  waitForInput(int(sizeof typed - 1));
  EXPECT_EQ(KBD_ReadKey(), ' ');
  EXPECT_EQ(KBD_ReadKey(), kKeyRight);
  EXPECT_EQ(KBD_ReadKey(), 'q');
  EXPECT_EQ(KBD_ReadKey(), kKeyNone);
  EXPECT_EQ(KBD_KeyWaiting(), 0) << "the keys read are no longer waiting";
}

// The window's presses as SDL queues them: repeats only for the arrows, a
// close request as the quit key; KBD_KeyWaiting still only peeks.
TEST(KeyboardWindowTest, WindowEventsGiveKeys) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  auto press = [](SDL_Keycode symbol, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = symbol;
    SDL_PushEvent(&e);
  };
  press(SDLK_SPACE, false);
  press(SDLK_SPACE, true);
  press(SDLK_RIGHT, false);
  press(SDLK_RIGHT, true);
  press(SDLK_HOME, false);
  press(SDLK_ESCAPE, false);
  press(SDLK_F5, false);
  EXPECT_EQ(KBD_KeyWaiting(), 1);
  EXPECT_EQ(KBD_KeyWaiting(), 1) << "the check took a key";
  std::vector<int> keys;
  for (int key; (key = KBD_ReadKey()) != kKeyNone;) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{' ', kKeyRight, kKeyRight, kKeyHome, kKeyEscape, kKeyOther}));
  EXPECT_EQ(KBD_KeyWaiting(), 0);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(KBD_ReadKey(), kKeyQuit);
  EXPECT_EQ(KBD_ReadKey(), kKeyNone);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
