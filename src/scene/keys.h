// Key tracks: motion keys (position and rotation), envelope keys (one value),
// their Kochanek-Bartels interpolation and the end behaviours.
//
//   float v[6]; SCN_InterpolateMotion(frame, count, keys, v);  // x y z p h b
//   SCN_EvaluateEnvelope(frame, envelope);   // stores through envelope.target
//
// The key records are stored in scene files exactly as they are held here.
#pragma once

#include <cstddef>
#include <cstdint>

struct SCN_MotionKey {
  int32_t frame;
  float tension;
  float continuity;
  float bias;
  int32_t linear;  // nonzero: the segment that ends at this key is linear
  float x, y, z;
  float pitch;
  float heading;
  float bank;
};
static_assert(sizeof(SCN_MotionKey) == 44);

struct SCN_EnvelopeKey {
  int32_t frame;
  float tension;
  float continuity;
  float bias;
  int32_t linear;
  float value;
};
static_assert(sizeof(SCN_EnvelopeKey) == 24);

// End behaviours of a track after its last key.
enum : int32_t { kEndRunOn = 0, kEndHold = 1, kEndRepeat = 2 };

struct SCN_Envelope {
  int32_t endBehaviour;
  int32_t keyCount;
  SCN_EnvelopeKey* keys;
  float* target;  // the float this envelope drives
};
