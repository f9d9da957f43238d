// Key tracks: motion keys (position and rotation), envelope keys (one value),
// their Kochanek-Bartels interpolation and the end behaviours.
//
//   float v[6]; SCN_InterpolateMotion(frame, count, keys, v);  // x y z p h b
//   frame = SCN_ApplyEndBehaviour(frame, keys[count - 1].frame, endBehaviour);
//   SCN_EvaluateEnvelope(frame, envelope);   // stores through envelope.target
//
// The key records are stored in scene files exactly as they are held here.
// Evaluation never reads outside the key array: a track without keys gives
// zeros, frames before the first key give the first key's values, and two
// keys on one frame give the later key's values.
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

// The six channels of a motion track at a frame: x, y, z, pitch, heading, bank.
void SCN_InterpolateMotion(float frame, int32_t keyCount, const SCN_MotionKey* keys, float out[6]);
// The one channel of an envelope track at a frame.
float SCN_InterpolateValue(float frame, int32_t keyCount, const SCN_EnvelopeKey* keys);
// The frame at which a track is evaluated, given the frame of its last key:
// frames after the last key are held or wrapped as the end behaviour says.
float SCN_ApplyEndBehaviour(float frame, int32_t lastKeyFrame, int32_t endBehaviour);
// Evaluates the envelope at the frame and stores the value through its target.
void SCN_EvaluateEnvelope(float frame, SCN_Envelope& envelope);
