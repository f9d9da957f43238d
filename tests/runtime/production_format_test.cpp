// Production descriptions: every kind of mistake refused with the file, the
// JSON path and what was expected; a description written back reads as the
// same production; music positions resolve or name the one that is missing.

#include <gtest/gtest.h>

#include <string>

#include "runtime/production.h"

namespace {

// Feeds the production parser small JSON texts and compares what comes back: the error text for a
// faulty description, or the table for a good one. The string constants and the two helpers after
// them build the texts, so a case spells out just the fragment it is about. A good table is also
// written out, parsed again and given times for its music positions through a callback. Times are
// compared as integers with 65536 units to the second. The last test checks the table that is
// built in, with no JSON involved.
const std::string kParts = R"("parts": [{"name": "a", "scene": "x:\\a.scn"}, {"scene": "x:\\b.scn"}])";
const std::string kEnd = R"("schedule": [{"at": 1, "action": "show", "part": "b"}, {"at": 2, "action": "end"}])";

// The rest must hold at least one member, since a comma is already placed before it. The two parts
// explain the "0 to 1" in the expected messages, and a schedule may name the second one "b"
// although its JSON gives no name.
std::string withParts(const std::string& rest) { return "{" + kParts + ", " + rest + "}"; }
// Puts one effect in a single part, so a mistake in it is reported under $.parts[0].effects[0].
// The first 12 characters of kEnd are the "schedule" key with its colon and space; rewording kEnd
// shifts that cut. Its list is replaced by a lone end switch, because no part "b" exists here.
std::string withEffect(const std::string& effect) {
  return R"({"parts": [{"scene": "x:\\a.scn", "effects": [)" + effect + "]}], " + kEnd.substr(0, 12) +
         R"([{"at": 2, "action": "end"}]})";
}

// Some texts have a second fault, so the table also fixes which is reported first. A missing scene
// is named though there is no schedule either, and a bad part in a switch comes before the missing
// "end". The unfinished text in the first case is 11 bytes long, so byte 12 is the position just
// past its end.
TEST(ProductionFormatTest, MistakesNameTheFileThePathAndWhatWasExpected) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{\"parts\": [", "demo.json: not JSON (byte 12)"},
      {"[]", "demo.json: $: expected an object"},
      {"{}", "demo.json: $.parts: expected a list of 1 to 256 parts"},
      {R"({"parts": [{"scene": 3}]})", "demo.json: $.parts[0].scene: expected a string"},
      {R"({"parts": [{"name": "x"}]})", "demo.json: $.parts[0].scene: expected the name of a scene member"},
      {withParts(R"("schedule": [{"at": 1, "action": "show", "part": 2}])"),
       "demo.json: $.schedule[0].part: expected a part index from 0 to 1 or a part's name"},
      {withParts(R"("schedule": [{"at": 1, "action": "show", "part": "c"}])"),
       "demo.json: $.schedule[0].part: expected a part index from 0 to 1 or a part's name"},
      {withParts(R"("schedule": [{"at": -1, "action": "end"}])"),
       "demo.json: $.schedule[0].at: expected a time in seconds from 0 to 32767 or a music position"},
      {withParts(R"("schedule": [{"at": {"row": 3}, "action": "end"}])"),
       "demo.json: $.schedule[0].at.order: expected the music position's order"},
      {withParts(R"("schedule": [{"at": {"order": 1, "row": 300}, "action": "end"}])"),
       "demo.json: $.schedule[0].at.row: expected an integer from 0 to 255"},
      {withParts(R"("schedule": [{"at": 1, "action": "jump"}])"),
       "demo.json: $.schedule[0].action: expected one of \"show\", \"restart\", \"end\", \"none\""},
      {withParts(R"("schedule": [{"at": 3, "action": "show", "part": 1}, {"at": 2, "action": "end"}])"),
       "demo.json: $.schedule[1].at: expected a time not before the switch above it"},
      {withParts(R"("schedule": [{"at": 3, "action": "show", "part": 1}])"),
       "demo.json: $.schedule: expected a switch with \"action\": \"end\""},
      {withParts(kEnd + R"(, "flash": {"red": 256})"), "demo.json: $.flash.red: expected an integer from 0 to 255"},
      {withParts(kEnd + R"(, "flash": {"mark": {"channel": 64}})"),
       "demo.json: $.flash.mark.channel: expected an integer from 0 to 63"},
      {withParts(kEnd + R"(, "flahs": {})"), "demo.json: $.flahs: unknown key"},
      {withEffect(R"({"effect": "sparkle"})"),
       "demo.json: $.parts[0].effects[0].effect: expected one of \"fade\", \"inverseFade\", \"blur\", \"glow\", "
       "\"fog\", \"overlay\", \"stars\""},
      {withEffect(R"({"start": 1})"), "demo.json: $.parts[0].effects[0].effect: expected the effect's name"},
      {withEffect(R"({"effect": "fade", "red": 2})"),
       "demo.json: $.parts[0].effects[0].red: expected a number from 0 to 1"},
      {withEffect(R"({"effect": "fade", "duration": 0})"),
       "demo.json: $.parts[0].effects[0].duration: expected a length in seconds above 0"},
      {withEffect(R"({"effect": "glow", "length": "long"})"),
       "demo.json: $.parts[0].effects[0].length: expected a time in seconds"},
      {withEffect(R"({"effect": "fog", "shift": 28})"),
       "demo.json: $.parts[0].effects[0].shift: expected an integer from 0 to 27"},
      {withEffect(R"({"effect": "overlay"})"),
       "demo.json: $.parts[0].effects[0].picture: expected the name of a picture member"},
      {withEffect(R"({"effect": "stars", "boxMin": [0, 0]})"),
       "demo.json: $.parts[0].effects[0].boxMin: expected a list of 3 numbers"},
      {withEffect(R"({"effect": "stars", "boxMin": [0, 0, 5], "boxMax": [1, 1, 1]})"),
       "demo.json: $.parts[0].effects[0].boxMax: expected a box whose maximum lies above its minimum"},
      {withEffect(R"({"effect": "blur", "mark": {"value": 256}})"),
       "demo.json: $.parts[0].effects[0].mark.value: expected an integer from 0 to 255"},
      {withEffect(R"({"effect": "blur", "red": 1})"), "demo.json: $.parts[0].effects[0].red: unknown key"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(PRD_Parse(c.text, "demo.json", &error)) << c.text;
    // Only the start of the message is compared, so the parser may add detail after it. A message
    // shorter than expected still fails.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
  }
}

TEST(ProductionFormatTest, ADescriptionWrittenBackReadsAsTheSameProduction) {
  std::string text = withParts(R"("module": "tune.it", "farewell": "bye\n",
    "schedule": [{"at": {"order": 2, "row": 16}, "action": "show", "part": "b", "restart": false},
                 {"at": 9.5, "action": "restart"}, {"at": 12, "action": "end"}],
    "flash": {"start": 3, "duration": 0.25, "red": 10, "green": 20, "blue": 30, "mark": null})");
  std::string error;
  std::optional<ProductionTable> p = PRD_Parse(text, "demo.json", &error);
  ASSERT_TRUE(p) << error;
  // The text gives its parts no effects, so one is added in memory; its values then have to pass
  // through both the writer and the parser. The length 65536 is one second.
  p->parts[1].effects.push_back(PartEffect{});
  p->parts[1].effects.back().kind = EffectKind::Stars;
  p->parts[1].effects.back().mark = {2, 7};
  p->parts[1].effects.back().length = {65536};
  std::string again = PRD_Describe(*p);
  std::optional<ProductionTable> q = PRD_Parse(again, "again.json", &error);
  ASSERT_TRUE(q) << error;
  // Comparing the two written texts covers every field the writer puts out, including those not
  // checked one by one below.
  EXPECT_EQ(PRD_Describe(*q), again);
  EXPECT_EQ(q->module, "tune.it");
  EXPECT_EQ(q->parts[1].name, "b");  // the scene's name when none is given
  EXPECT_EQ(q->schedule[0].at.order, 2);
  EXPECT_FALSE(q->schedule[0].restart);
  EXPECT_EQ(q->schedule[1].action, RowAction::Restart);
  // 9.5 seconds times 65536.
  EXPECT_EQ(q->schedule[1].at.time, 622592);
  // The null mark in the text is held as channel -1, and must still be so after the round trip.
  EXPECT_EQ(q->flash.mark.channel, -1);
  EXPECT_EQ(q->flash.duration, 16384);
  EXPECT_EQ(q->parts[1].effects[0].mark.value, 7);

  // The positions from the music; one it lacks is named.
  EXPECT_TRUE(PRD_ResolveTimes(
      *q, [](int32_t order, int32_t row) { return order * 100000 + row * 1000; }, &error));
  // Order 2, row 16 gives 2 * 100000 + 16 * 1000 = 216000, which lies before the next switch at
  // 622592, so the order check passes too.
  EXPECT_EQ(q->schedule[0].at.time, 216000);
  // A negative time from the callback means that the music lacks the position. The switch keeps
  // its order and row after being resolved, which is why the same table can be resolved again
  // here.
  EXPECT_FALSE(PRD_ResolveTimes(
      *q, [](int32_t, int32_t) { return -1; }, &error));
  EXPECT_EQ(error, "$.schedule[0].at: the music has no order 2 row 16");
  // A position that falls after the switch below it.
  EXPECT_FALSE(PRD_ResolveTimes(
      *q, [](int32_t, int32_t) { return 1000000; }, &error));
  // 1000000 is about 15.3 seconds, past the fixed 9.5 of the second switch. The error names the
  // later entry of the pair, not the one whose time came from the music.
  EXPECT_EQ(error, "$.schedule[1].at: the switch comes before the one above it");
}

// The built-in production is the table the player has always run.
TEST(ProductionFormatTest, TheBuiltInProductionIsTwelvePartsAndEighteenSwitches) {
  ProductionTable p = PRD_BuiltIn();
  // Stops the test on a wrong count, so that indexing the parts below stays in range.
  ASSERT_EQ(p.parts.size(), 12u);
  EXPECT_EQ(p.parts[7].scene, "x:\\fast\\scenes\\tunnel.scn");
  ASSERT_EQ(p.schedule.size(), 18u);
  EXPECT_EQ(p.schedule[7].part, 3);
  // About 140.03 seconds at 65536 units each; the flash start below is about 40.95.
  EXPECT_EQ(PRD_EndTime(p), 9176832);
  EXPECT_EQ(p.flash.start.time, 2683904);
  EXPECT_EQ(p.module, "song2.it");
}

}  // namespace
