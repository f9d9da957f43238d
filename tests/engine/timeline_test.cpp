// The timeline engine: the loop's walk over words and slots, where it looks at
// QuitFlag, Timeline switches, the light list, and the engine's commands.

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/timeline.h"
#include "support/support.h"

namespace {

// Records what the timeline loop calls. Each loop test puts entry addresses into an array ended by
// kTimelineEnd, makes it the ActiveTimeline and calls RunTimeline, then compares the recorded
// calls or the engine's variables. The loop comes back only through QuitFlag, so every such test
// must arrange its own stop: by the call limit, by a slot or command that sets the flag, or by
// setting it beforehand. The recorder is shared by all tests and is cleared in the fixture's
// SetUp.
std::vector<std::string> calls;
int quitAfterCalls = 0;  // > 0: the recorder sets QuitFlag on that call

// Stores the call before comparing the count, so a limit of 6 sets the flag during the sixth call.
// What the loop still runs after that is recorded too, which lets a test see a late stop.
void note(const std::string& what) {
  calls.push_back(what);
  if (quitAfterCalls > 0 && static_cast<int>(calls.size()) == quitAfterCalls) QuitFlag = -1;
}

// A Routine takes no arguments, so each slot number needs a function of its own. The text joins
// that number with SlotArgument: "s4(40)" shows that slot 4 ran with its own argument and not a
// neighbour's.
template <int I>
void slot() {
  char text[32];
  std::snprintf(text, sizeof text, "s%d(%ld)", I, static_cast<long>(SlotArgument));
  note(text);
}
void command() { note("cmd"); }
void quitSlot() {
  note("quit");
  QuitFlag = -1;
}
void quitCommand() {
  note("quitcmd");
  QuitFlag = -1;
}

constexpr Routine kSlots[8] = {slot<0>, slot<1>, slot<2>, slot<3>, slot<4>, slot<5>, slot<6>, slot<7>};
const Routine kEnd = slotEndRoutine();

// A timeline holds addresses as plain integers, so that 0 and kTimelineEnd can stand among them as
// markers.
uintptr_t word(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }

class TimelineTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The engine's commands go in first; rows 20 and 21 are then set to the recording ones, which
    // a later install could overwrite.
    CMD_InstallEngineCommands();
    CommandTable[20] = command;
    CommandTable[21] = quitCommand;
    calls.clear();
    quitAfterCalls = 0;
    ActiveLightList = noLights;
  }
  uintptr_t noLights[1] = {kTimelineEnd};
};

// Slot i gets the argument i * 10. Slots beyond the given list stay null, which the loop skips,
// and the list must not be longer than the slot array. The entry is returned by value, so a test
// must keep it in a variable while a timeline holds its address.
TimelineEntry entryWith(std::vector<Routine> routines, int32_t cmd = 20) {
  TimelineEntry e{};
  e.command = cmd;
  for (std::size_t i = 0; i < routines.size(); i++) e.slots[i] = {routines[i], static_cast<intptr_t>(i * 10)};
  return e;
}

struct SlotCase {
  const char* name;
  std::vector<Routine> routines;
  std::vector<std::string> expected;
};

class SlotScan : public TimelineTest, public testing::WithParamInterface<SlotCase> {};

TEST_P(SlotScan, RunsSlotsInOrderThenTheCommand) {
  TimelineEntry e = entryWith(GetParam().routines);
  uintptr_t timeline[] = {word(&e), kTimelineEnd};
  ActiveTimeline = timeline;
  // The command is the last expected call, so it is the one that sets QuitFlag and one pass is
  // enough. If the loop left out a call, it would go on into a second pass and the lists would
  // differ.
  quitAfterCalls = static_cast<int>(GetParam().expected.size());
  RunTimeline();
  EXPECT_EQ(calls, GetParam().expected);
  EXPECT_EQ(FrameCounter, 1);
}

// AllEight has no end marker: the scan must stop by itself after the eighth slot and go on to the
// command.
INSTANTIATE_TEST_SUITE_P(
    Engine, SlotScan,
    testing::Values(
        SlotCase{"EmptyFirstSlot", {nullptr, kSlots[1], kEnd}, {"s1(10)", "cmd"}},
        SlotCase{"AllEight",
                 {kSlots[0], kSlots[1], kSlots[2], kSlots[3], kSlots[4], kSlots[5], kSlots[6], kSlots[7]},
                 {"s0(0)", "s1(10)", "s2(20)", "s3(30)", "s4(40)", "s5(50)", "s6(60)", "s7(70)", "cmd"}},
        SlotCase{"EndStopsTheScan", {kSlots[0], kEnd, kSlots[2]}, {"s0(0)", "cmd"}},
        SlotCase{"EndFirst", {kEnd, kSlots[1]}, {"cmd"}},
        SlotCase{"GapsInside", {nullptr, kSlots[1], nullptr, nullptr, kSlots[4], kEnd}, {"s1(10)", "s4(40)", "cmd"}}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

TEST_F(TimelineTest, OneEntryRunsOncePerPass) {
  TimelineEntry e = entryWith({kSlots[0], kEnd});
  uintptr_t timeline[] = {word(&e), kTimelineEnd};
  ActiveTimeline = timeline;
  quitAfterCalls = 6;  // three passes of slot and command
  RunTimeline();
  EXPECT_EQ(calls.size(), 6u);
  EXPECT_EQ(FrameCounter, 3);
}

TEST_F(TimelineTest, EmptyWordIsSkippedAndQuitFlagIsLookedAtAfterIt) {
  TimelineEntry e = entryWith({kSlots[0], kEnd});
  uintptr_t timeline[] = {0, word(&e), kTimelineEnd};
  ActiveTimeline = timeline;
  QuitFlag = 1;  // already set: the loop returns after the empty word
  RunTimeline();
  EXPECT_TRUE(calls.empty());
  // The pass is counted although QuitFlag was set before it began.
  EXPECT_EQ(FrameCounter, 1);
}

// The flag is set in the first slot, yet the entry's second slot and its command still run; the
// second entry does not.
TEST_F(TimelineTest, QuitInFirstSlotFinishesTheEntryOnly) {
  TimelineEntry first = entryWith({quitSlot, kSlots[1], kEnd});
  TimelineEntry second = entryWith({kSlots[0], kEnd});
  uintptr_t timeline[] = {word(&first), word(&second), kTimelineEnd};
  ActiveTimeline = timeline;
  RunTimeline();
  EXPECT_EQ(calls, (std::vector<std::string>{"quit", "s1(10)", "cmd"}));
}

TEST_F(TimelineTest, QuitInLastEntryStartsNoNewPass) {
  TimelineEntry first = entryWith({kSlots[0], kEnd});
  TimelineEntry last = entryWith({kEnd}, 21);
  uintptr_t timeline[] = {word(&first), word(&last), kTimelineEnd};
  ActiveTimeline = timeline;
  RunTimeline();
  EXPECT_EQ(calls, (std::vector<std::string>{"s0(0)", "cmd", "quitcmd"}));
  EXPECT_EQ(FrameCounter, 1);
}

TEST_F(TimelineTest, EngineVariablesSeenBySlotsAndCommand) {
  // Static, because a lambda that becomes a plain function pointer cannot capture locals.
  static TimelineEntry* seenEntry;
  static void* seenRecord;
  static TimelineEntry* seenByCommand;
  TimelineEntry e = entryWith({[] {
                                 seenEntry = CurrentEntry;
                                 seenRecord = SlotRecord;
                               },
                               kEnd},
                              22);
  CommandTable[22] = [] {
    seenByCommand = CurrentEntry;
    QuitFlag = -1;
  };
  uintptr_t timeline[] = {word(&e), kTimelineEnd};
  ActiveTimeline = timeline;
  RunTimeline();
  EXPECT_EQ(seenEntry, &e);
  // For a slot of the timeline the record is the entry itself; in the light list the two differ.
  EXPECT_EQ(seenRecord, &e);
  EXPECT_EQ(seenByCommand, &e);
}

// At namespace scope so that the lambda without captures below can reach it.
uintptr_t* switchTarget;
TEST_F(TimelineTest, SwitchTakesEffectAtTheNextPass) {
  TimelineEntry a = entryWith({[] {
                                 note("a");
                                 ActiveTimeline = switchTarget;
                               },
                               kEnd},
                              1);
  TimelineEntry b = entryWith({[] { note("b"); }, kEnd}, 1);
  TimelineEntry c = entryWith({[] { note("c"); }, kEnd}, 1);
  uintptr_t first[] = {word(&a), word(&b), kTimelineEnd};
  uintptr_t second[] = {word(&c), kTimelineEnd};
  switchTarget = second;
  ActiveTimeline = first;
  // Pass one gives a and b, although a has already switched; passes two and three give c each. The
  // fourth call sets the flag, hence three frames.
  quitAfterCalls = 4;
  RunTimeline();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "c"}));
  EXPECT_EQ(FrameCounter, 3);
}

TEST_F(TimelineTest, LightListRunsEachLightsSlotsWithItsRecord) {
  static std::vector<void*> records;
  static std::vector<TimelineEntry*> entries;
  records.clear();
  entries.clear();
  Routine seen = [] {
    records.push_back(SlotRecord);
    entries.push_back(CurrentEntry);
  };
  // A light record: its type where an entry has its command, then the slots.
  TimelineEntry light1 = entryWith({seen, nullptr, seen, kEnd}, 7);
  TimelineEntry light2 = entryWith({seen, kEnd}, 3);
  uintptr_t lights[] = {word(&light1), 0, word(&light2), kTimelineEnd};
  TimelineEntry caller{};
  // The walk over the lights must leave CurrentEntry at the entry that called it and change only
  // SlotRecord. The 0 between the two lights is skipped like an empty word in a timeline.
  CurrentEntry = &caller;
  ActiveLightList = lights;
  LGT_RunList();
  EXPECT_EQ(records, (std::vector<void*>{&light1, &light1, &light2}));
  EXPECT_EQ(entries, (std::vector<TimelineEntry*>{&caller, &caller, &caller}));

  // An empty list does nothing.
  records.clear();
  ActiveLightList = noLights;
  LGT_RunList();
  EXPECT_TRUE(records.empty());
}

struct BreakCase {
  int32_t start;
  int32_t stopsOnRun;
};
class BreakCount : public TimelineTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakCount, StopsOnTheNthRun) {
  // Row 11 takes its count from the parameter behind the head. The slot list ends at once and the
  // entry is alone in its timeline, so the frame count is also the number of runs: a start of 3
  // stops in frame 3.
  TimelineEntryWithParams<1> brk = {{11, {kSlotListEnd}}, {GetParam().start}};
  uintptr_t timeline[] = {word(&brk.head), kTimelineEnd};
  ActiveTimeline = timeline;
  RunTimeline();
  EXPECT_EQ(FrameCounter, GetParam().stopsOnRun);
  EXPECT_EQ(QuitFlag, -1);
  EXPECT_STREQ(QuitReason, "BRK: Breaking...\r\n");
}

// A start of 0 or less stops on the first run instead of counting on.
INSTANTIATE_TEST_SUITE_P(Engine, BreakCount,
                         testing::Values(BreakCase{1, 1}, BreakCase{3, 3}, BreakCase{0, 1}, BreakCase{-5, 1},
                                         BreakCase{INT32_MIN, 1}),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                           int32_t v = info.param.start;
                           // Test names may not hold a minus sign, so it is spelled out. The value
                           // is widened before it is negated because -INT32_MIN does not fit in an
                           // int32_t.
                           return (v < 0 ? "Minus" : "Start") + std::to_string(v < 0 ? -(int64_t)v : v);
                         });

TEST_F(TimelineTest, QuitReasonsKeepTheDollarAfterTheirTerminator) {
  for (const char* text : {kQuitReasonNone, kQuitReasonKey, kQuitReasonBreak}) {
    std::size_t n = std::strlen(text);
    // text[n] is the terminating zero, so the dollar stands one further on, where string functions
    // do not see it.
    EXPECT_EQ(text[n + 1], '$') << text;
  }
  EXPECT_STREQ(kQuitReasonNone, "SYS: No quitmessage.\r\n");
  EXPECT_STREQ(kQuitReasonKey, "KEY: Key pressed. Terminating...\r\n");
  // Compares the pointers, not the characters: QuitReason must point at this very constant.
  EXPECT_EQ(QuitReason, kQuitReasonNone);
}

TEST_F(TimelineTest, ClockStaysWithoutMusic) {
  TimeBase = 12345;
  MUS_UpdateTime();
  EXPECT_EQ(TimeBase, 12345);
}

class KeyCheck : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Events left from SDL's start would otherwise count as a waiting key or close.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_Quit();
    TimelineTest::TearDown();
  }
};

TEST_F(KeyCheck, NoKeyChangesNothing) {
  KEY_Check();
  EXPECT_EQ(QuitFlag, 0);
  EXPECT_EQ(QuitReason, kQuitReasonNone);
}

TEST_F(KeyCheck, WaitingKeyOrCloseStopsAndStaysUnread) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event motion{};
  // The counter-example: an event that must neither stop the loop nor be taken from the queue.
  motion.type = SDL_MOUSEMOTION;
  struct {
    SDL_Event event;
    int32_t quit;
  } cases[] = {{key, -1}, {quit, -1}, {close, -1}, {motion, 0}};
  for (auto& c : cases) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    QuitFlag = 0;
    ASSERT_EQ(SDL_PushEvent(&c.event), 1);
    KEY_Check();
    EXPECT_EQ(QuitFlag, c.quit) << c.event.type;
    if (c.quit) {
      EXPECT_STREQ(QuitReason, "KEY: Key pressed. Terminating...\r\n");
    }
    // SDL_PEEKEVENT counts matching events without removing them, so 1 means that KEY_Check left
    // the event in the queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, c.event.type, c.event.type), 1) << "the event was read";
  }
}

}  // namespace
