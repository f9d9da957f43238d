// Key tracks: Kochanek-Bartels interpolation of motion and envelope keys and
// the end behaviours. Used by the scene evaluation every frame.

#include "scene/keys.h"

#include <cmath>

namespace {

constexpr int kMotionChannels = 6;

// Frame difference of two keys, taken between the integer frames and only then
// converted. The difference is formed in 64 bits so that hostile key frames
// cannot overflow it.
inline float frameSpan(int32_t later, int32_t earlier) { return static_cast<float>(int64_t{later} - int64_t{earlier}); }

inline void keyValues(const SCN_MotionKey& key, float v[kMotionChannels]) {
  v[0] = key.x;
  v[1] = key.y;
  v[2] = key.z;
  v[3] = key.pitch;
  v[4] = key.heading;
  v[5] = key.bank;
}

inline void keyValues(const SCN_EnvelopeKey& key, float v[1]) { v[0] = key.value; }

// One interpolation for both kinds of key: every channel shares the segment,
// the parameter and the tension, continuity and bias factors.
template <int N, typename Key>
void interpolate(float x, int32_t n, const Key* k, float out[N]) {
  if (n <= 0 || k == nullptr) {
    for (int c = 0; c < N; c++) out[c] = 0.0f;
    return;
  }
  if (n == 1) {
    keyValues(k[0], out);
    return;
  }

  // The last key is not counted, so every frame from the second-to-last key
  // on falls into the last segment, also beyond the last key (run on).
  int32_t i = 0;
  for (int32_t j = 0; j < n - 1; j++) {
    if (static_cast<float>(k[j].frame) <= x) i++;
  }
  // Before the first key (and for a NaN frame) the track rests on its first key.
  if (i == 0) {
    keyValues(k[0], out);
    return;
  }

  const Key& prev = k[i - 1];
  const Key& cur = k[i];
  float span = frameSpan(cur.frame, prev.frame);
  // Two keys on one frame: the segment has no length, the later key wins.
  if (span == 0.0f) {
    keyValues(cur, out);
    return;
  }
  float s = (x - static_cast<float>(prev.frame)) / span;

  float p0[N], p1[N];
  keyValues(prev, p0);
  keyValues(cur, p1);

  if (cur.linear != 0) {
    for (int c = 0; c < N; c++) out[c] = p0[c] + s * (p1[c] - p0[c]);
    return;
  }

  float s2 = s * s;
  float s3 = s2 * s;
  float h01 = 3.0f * s2 - 2.0f * s3;
  float h00 = 1.0f - h01;
  float h10 = s3 - 2.0f * s2 + s;
  float h11 = s3 - s2;

  float a1 = (1.0f - prev.tension) * (1.0f + prev.continuity) * (1.0f + prev.bias);
  float a2 = (1.0f - prev.tension) * (1.0f - prev.continuity) * (1.0f - prev.bias);
  float b1 = (1.0f - cur.tension) * (1.0f + cur.continuity) * (1.0f - cur.bias);
  float b2 = (1.0f - cur.tension) * (1.0f - cur.continuity) * (1.0f + cur.bias);

  // Neighbour keys outside the segment. A neighbour whose span to the far end
  // of the segment is zero (keys out of order) is treated as absent, so the
  // tangent scale never divides by zero.
  const Key* pp = nullptr;
  float spanBefore = 0.0f;
  if (i >= 2) {
    spanBefore = frameSpan(cur.frame, k[i - 2].frame);
    if (spanBefore != 0.0f) pp = &k[i - 2];
  }
  const Key* nx = nullptr;
  float spanAfter = 0.0f;
  if (i + 1 < n) {
    spanAfter = frameSpan(k[i + 1].frame, prev.frame);
    if (spanAfter != 0.0f) nx = &k[i + 1];
  }
  float pb[N], pa[N];
  if (pp != nullptr) keyValues(*pp, pb);
  if (nx != nullptr) keyValues(*nx, pa);

  for (int c = 0; c < N; c++) {
    float d = p1[c] - p0[c];
    float t0, t1;
    if (pp == nullptr) {
      t0 = (a1 + a2) * 0.5f * d;
    } else {
      t0 = (a1 * (p0[c] - pb[c]) + a2 * d) * span / spanBefore;
    }
    if (nx == nullptr) {
      t1 = (b1 + b2) * 0.5f * d;
    } else {
      t1 = (b1 * (pa[c] - p1[c]) + b2 * d) * span / spanAfter;
    }
    out[c] = p0[c] * h00 + p1[c] * h01 + t0 * h10 + t1 * h11;
  }
}

}  // namespace

void SCN_InterpolateMotion(float frame, int32_t keyCount, const SCN_MotionKey* keys, float out[6]) {
  interpolate<kMotionChannels>(frame, keyCount, keys, out);
}

float SCN_InterpolateValue(float frame, int32_t keyCount, const SCN_EnvelopeKey* keys) {
  float v[1];
  interpolate<1>(frame, keyCount, keys, v);
  return v[0];
}

float SCN_ApplyEndBehaviour(float frame, int32_t lastKeyFrame, int32_t endBehaviour) {
  float last = static_cast<float>(lastKeyFrame);
  // Only frames after the last key change; the last key's own frame is not
  // wrapped.
  if (!(frame > last)) return frame;
  switch (endBehaviour) {
    case kEndHold: return last;
    case kEndRepeat:
      // A cycle that ends at or before frame 0 has no length to repeat: such a
      // track keeps its last value, as if held.
      if (lastKeyFrame <= 0) return last;
      return frame - std::trunc(frame / last) * last;
    default: return frame;  // run on, and behaviours the engine does not know
  }
}

void SCN_EvaluateEnvelope(float frame, SCN_Envelope& envelope) {
  float x = frame;
  if (envelope.keyCount > 0 && envelope.keys != nullptr) {
    x = SCN_ApplyEndBehaviour(frame, envelope.keys[envelope.keyCount - 1].frame, envelope.endBehaviour);
  }
  float value = SCN_InterpolateValue(x, envelope.keyCount, envelope.keys);
  if (envelope.target != nullptr) *envelope.target = value;
}
