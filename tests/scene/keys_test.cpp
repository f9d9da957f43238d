// Key tracks: interpolation, end behaviours and envelopes, including tracks
// outside the usual rules (no keys, keys on one frame, keys out of order).

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "scene/keys.h"

namespace {

// Evaluates key tracks written out by hand and compares the results with values worked out on
// paper. Most tests go through two helpers, one that fills in a key with plain spline settings and
// one that passes a vector of keys to SCN_InterpolateValue. End behaviours are checked first as a
// plain mapping of frames and then through SCN_EvaluateEnvelope, which maps the frame,
// interpolates and stores the result through the envelope's target pointer.
SCN_EnvelopeKey key(int32_t frame, float value, int32_t linear = 0, float t = 0, float c = 0, float b = 0) {
  return SCN_EnvelopeKey{frame, t, c, b, linear, value};
}

float at(float frame, const std::vector<SCN_EnvelopeKey>& keys) {
  return SCN_InterpolateValue(frame, int32_t(keys.size()), keys.data());
}

TEST(KeysTest, TrackWithoutKeysGivesZeros) {
  // Starts at 1 so that zeros can come only from the call writing them; the key pointer may be
  // null when the count is 0.
  float v[6] = {1, 1, 1, 1, 1, 1};
  SCN_InterpolateMotion(3.0f, 0, nullptr, v);
  for (float x : v) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(SCN_InterpolateValue(3.0f, 0, nullptr), 0.0f);

  float target = 7.0f;
  // An envelope without keys still writes: the 7 in its target becomes 0 instead of staying.
  SCN_Envelope e{kEndRepeat, 0, nullptr, &target};
  SCN_EvaluateEnvelope(5.0f, e);
  EXPECT_EQ(target, 0.0f);
}

TEST(KeysTest, OneKeyHoldsItsValuesEverywhere) {
  SCN_MotionKey k{4, 0.3f, 0.2f, 0.1f, 0, 1, 2, 3, 4, 5, 6};
  for (float f : {-10.0f, 0.0f, 4.0f, 4.5f, 1e6f}) {
    float v[6];
    SCN_InterpolateMotion(f, 1, &k, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[5], 6.0f);
  }
}

TEST(KeysTest, TwoPlainSplineKeysAreLinear) {
  std::vector<SCN_EnvelopeKey> keys = {key(0, 2.0f), key(8, 10.0f)};
  // With two keys both tangents equal the full difference of 8, which makes the curve a straight
  // line: frame 4 gives 2 + 4 = 6.
  for (int f = 0; f <= 8; f++) EXPECT_NEAR(at(float(f), keys), 2.0f + float(f), 1e-5) << f;
  // Run on: the last segment continues beyond the last key.
  EXPECT_NEAR(at(12.0f, keys), 14.0f, 1e-5);
}

TEST(KeysTest, CatmullRomByHand) {
  // Tension, continuity and bias 0: tangents scaled by the integer spans.
  std::vector<SCN_EnvelopeKey> keys = {key(0, 0), key(10, 10), key(20, 40)};
  // Halfway, the curve is the mean of the two values plus an eighth of T0 - T1: 5 + (10 - 20) / 8
  // = 3.75.
  EXPECT_FLOAT_EQ(at(5.0f, keys), 3.75f);    // T0 = 10, T1 = 20
  EXPECT_FLOAT_EQ(at(15.0f, keys), 23.75f);  // T0 = 20, T1 = 30
  // Full tension: flat tangents, the pure ease curve 3s^2 - 2s^3.
  std::vector<SCN_EnvelopeKey> eased = {key(0, 0, 0, 1), key(4, 8, 0, 1)};
  // s = 0.25 gives 0.1875 - 0.03125 = 0.15625, times 8 is 1.25.
  EXPECT_FLOAT_EQ(at(1.0f, eased), 1.25f);
}

TEST(KeysTest, KeyFramesGiveTheKeysValuesExactly) {
  std::vector<SCN_EnvelopeKey> keys = {key(0, 1.5f, 0, 0.2f), key(7, -3.25f, 0, 0, 0.5f),
                                       key(19, 4.125f, 0, 0, 0, -0.5f), key(30, 0.75f)};
  EXPECT_EQ(at(0.0f, keys), 1.5f);
  EXPECT_EQ(at(7.0f, keys), -3.25f);
  EXPECT_EQ(at(19.0f, keys), 4.125f);
  EXPECT_EQ(at(30.0f, keys), 0.75f);  // the last key: s = 1
}

TEST(KeysTest, LinearFieldOfTheEndingKeyDecides) {
  std::vector<SCN_EnvelopeKey> keys = {key(0, 0), key(10, 10), key(20, 40)};
  float spline = at(5.0f, keys);
  keys[0].linear = 1;  // never matters
  EXPECT_EQ(at(5.0f, keys), spline);
  EXPECT_EQ(at(15.0f, keys), 23.75f);
  // A segment takes its kind from the key it ends on, so this key governs frames 0 to 10 and not
  // those after 10.
  keys[1].linear = 1;  // the first segment becomes linear, the second stays a spline
  EXPECT_EQ(at(5.0f, keys), 5.0f);
  EXPECT_EQ(at(15.0f, keys), 23.75f);
}

TEST(KeysTest, FramesBeforeTheFirstKeyRestOnIt) {
  std::vector<SCN_EnvelopeKey> keys = {key(10, 3.0f), key(20, 9.0f), key(30, 1.0f)};
  EXPECT_EQ(at(9.5f, keys), 3.0f);
  EXPECT_EQ(at(-100.0f, keys), 3.0f);
  // NaN falls on the first key as well, so the result stays a finite number.
  EXPECT_EQ(at(std::nanf(""), keys), 3.0f);
}

TEST(KeysTest, KeysOnOneFrameTakeTheLaterKey) {
  std::vector<SCN_EnvelopeKey> keys = {key(0, 0), key(10, 5), key(10, 8)};
  EXPECT_EQ(at(10.0f, keys), 8.0f);
  // The last segment has no length, so there is no slope to run on with and the later key's 8
  // holds.
  EXPECT_EQ(at(15.0f, keys), 8.0f);
  EXPECT_TRUE(std::isfinite(at(5.0f, keys)));
  std::vector<SCN_EnvelopeKey> same = {key(5, 1), key(5, 2)};
  EXPECT_EQ(at(5.0f, same), 2.0f);
  EXPECT_EQ(at(50.0f, same), 2.0f);
}

TEST(KeysTest, DisorderedKeysStayFinite) {
  // Only finiteness is asked of such tracks, not particular values. The span from INT32_MIN to
  // INT32_MAX does not fit in a signed 32-bit integer.
  const std::vector<std::vector<SCN_EnvelopeKey>> tracks = {
      {key(10, 1), key(0, 2), key(10, 3)},
      {key(0, 1), key(10, 2), key(0, 3), key(10, 4)},
      {key(INT32_MIN, 1), key(INT32_MAX, 2), key(0, 3)},
      {key(20, 1), key(10, 2), key(0, 3)},
  };
  for (const auto& track : tracks) {
    for (float f : {-5.0f, 0.0f, 3.0f, 10.0f, 12.0f}) EXPECT_TRUE(std::isfinite(at(f, track))) << f;
  }
}

TEST(KeysTest, EndBehaviours) {
  struct Case {
    float frame;
    int32_t last;
    int32_t behaviour;
    float expected;
  };
  // Repeat takes the frame modulo the last key's frame: 250 becomes 50 and 200 becomes 0, while
  // 100 itself stays 100.
  const Case cases[] = {
      {150.0f, 100, kEndRunOn, 150.0f}, {150.0f, 100, kEndHold, 100.0f},
      {250.0f, 100, kEndRepeat, 50.0f}, {100.0f, 100, kEndRepeat, 100.0f},  // the last key is not wrapped
      {200.0f, 100, kEndRepeat, 0.0f},  {50.0f, 100, kEndRepeat, 50.0f},
      {12.5f, 0, kEndRepeat, 0.0f},                                // no cycle to repeat: held
      {12.5f, -4, kEndRepeat, -4.0f},   {150.0f, 100, 7, 150.0f},  // unknown: run on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SCN_ApplyEndBehaviour(c.frame, c.last, c.behaviour), c.expected) << c.frame << " " << c.behaviour;
  }
}

TEST(KeysTest, EnvelopeAppliesItsEndBehaviourAndStores) {
  std::vector<SCN_EnvelopeKey> keys = {key(0, 0, 1), key(100, 10, 1)};
  float target = -1.0f;
  // Linear keys rise by 0.1 a frame: repeat maps 250 to 50 and stores 5, hold stops at 100 and
  // stores 10, run on continues to 25.
  SCN_Envelope e{kEndRepeat, 2, keys.data(), &target};
  SCN_EvaluateEnvelope(250.0f, e);
  EXPECT_FLOAT_EQ(target, 5.0f);
  e.endBehaviour = kEndHold;
  SCN_EvaluateEnvelope(250.0f, e);
  EXPECT_EQ(target, 10.0f);
  e.endBehaviour = kEndRunOn;
  SCN_EvaluateEnvelope(250.0f, e);
  EXPECT_FLOAT_EQ(target, 25.0f);
}

TEST(KeysTest, MotionChannelsShareTheSegment) {
  // The second key is linear, so frame 5 gives half of each channel, in the order x, y, z, pitch,
  // heading, bank.
  SCN_MotionKey keys[2] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 1, 10, 20, 30, 1, 2, 3}};
  float v[6];
  SCN_InterpolateMotion(5.0f, 2, keys, v);
  const float expected[6] = {5, 10, 15, 0.5f, 1, 1.5f};
  for (int c = 0; c < 6; c++) EXPECT_EQ(v[c], expected[c]) << c;
}

}  // namespace
