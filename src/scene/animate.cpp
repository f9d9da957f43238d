// Scene evaluation: SCN_Animate (the scene command), the evaluators of
// objects, lights and the camera, and the light callback run by the light list.

#include "scene/animate.h"

#include "display/canvas.h"
#include "engine/timeline.h"

namespace {

// What the evaluation needs of an object's, a light's or the camera's track.
struct Track {
  const SCN_MotionKey* keys;
  int32_t keyCount;
  int32_t endBehaviour;
  int32_t lookAhead;
  SCN_Object* parent;
  SCN_Object* target;
  const float* pivot;  // null: the track turns about its own origin
};

Track trackOf(const SCN_Object& o) {
  return {o.keys, o.keyCount, o.endBehaviour, o.lookAhead, o.parent, o.target, o.pivot};
}
Track trackOf(const SCN_Light& l) {
  return {l.keys, l.keyCount, l.endBehaviour, l.lookAhead, l.parent, l.target, nullptr};
}
Track trackOf(const SCN_Camera& c) {
  return {c.keys, c.keyCount, c.endBehaviour, c.lookAhead, c.parent, c.target, nullptr};
}

Matrix34 identity() {
  Matrix34 m;
  MTX_Identity(m);
  return m;
}

Matrix34 evaluateObject(float frame, SCN_Object& object, int depth);

// Position and rotation of a track at a frame, after its end behaviour.
void trackValues(float frame, const Track& t, float v[6]) {
  float f = frame;
  if (t.keyCount > 0 && t.keys != nullptr) {
    f = SCN_ApplyEndBehaviour(frame, t.keys[t.keyCount - 1].frame, t.endBehaviour);
  }
  SCN_InterpolateMotion(f, t.keyCount, t.keys, v);
}

// W = P * T(position) * R(pitch, heading, bank) * T(-pivot).
Matrix34 compose(const Matrix34* parent, const float position[3], float pitch, float heading, float bank,
                 const float* pivot) {
  Matrix34 local;
  MTX_Rotation(local, pitch, heading, bank);
  for (int r = 0; r < 3; r++) local.m[r][3] = position[r];
  if (pivot != nullptr) {
    // The product with T(-pivot) written out: only the translation changes.
    float px = -pivot[0], py = -pivot[1], pz = -pivot[2];
    for (int r = 0; r < 3; r++) {
      local.m[r][3] = local.m[r][0] * px + local.m[r][1] * py + local.m[r][2] * pz + position[r];
    }
  }
  if (parent != nullptr) MTX_Multiply(*parent, local, local);
  return local;
}

// The track's matrix with target and look-ahead taken as absent: it follows
// its parent completely. These intermediates never enter the cache, which
// therefore only ever answers with complete matrices.
Matrix34 plainMatrix(float frame, const Track& t, const float v[6], int depth) {
  if (t.parent != nullptr) {
    Matrix34 p = evaluateObject(frame, *t.parent, depth);
    return compose(&p, v, v[3], v[4], v[5], t.pivot);
  }
  return compose(nullptr, v, v[3], v[4], v[5], t.pivot);
}

// Heading and pitch that turn +z from the origin of `from` toward the origin
// of `to`.
void aim(const Matrix34& from, const Matrix34& to, float& pitch, float& heading) {
  float d[3] = {to.m[0][3] - from.m[0][3], to.m[1][3] - from.m[1][3], to.m[2][3] - from.m[2][3]};
  heading = MTX_Angle(d[0], d[2]);
  MTX_RotateVector(d, 0.0f, -heading, 0.0f);
  pitch = -MTX_Angle(d[1], d[2]);
}

// The full evaluation of a track: values, target or path alignment, parent.
// `depth` objects are under way around it.
Matrix34 evaluateTrack(float frame, const Track& t, int depth) {
  float v[6];
  trackValues(frame, t, v);
  float pitch = v[3], heading = v[4], bank = v[5];

  if (t.target != nullptr || t.lookAhead != 0) {
    Matrix34 m1 = plainMatrix(frame, t, v, depth);
    Matrix34 m2;
    if (t.target != nullptr) {
      m2 = evaluateObject(frame, *t.target, depth);
    } else {
      float ahead = frame + static_cast<float>(t.lookAhead);
      float va[6];
      trackValues(ahead, t, va);
      m2 = plainMatrix(ahead, t, va, depth);
    }
    aim(m1, m2, pitch, heading);
    // The parent is already in M1's position; its rotation is not applied.
    if (t.parent != nullptr) {
      for (int r = 0; r < 3; r++) v[r] = m1.m[r][3];
    }
    return compose(nullptr, v, pitch, heading, bank, t.pivot);
  }

  if (t.parent != nullptr) {
    Matrix34 p = evaluateObject(frame, *t.parent, depth);
    return compose(&p, v, pitch, heading, bank, t.pivot);
  }
  return compose(nullptr, v, pitch, heading, bank, t.pivot);
}

// The objects whose evaluation is under way, outermost first. An object asked
// for while it is being evaluated closes a cycle of links (which the loader
// refuses): the link then counts as the identity, so the evaluation ends and
// stays linear in the length of the chain.
const SCN_Object* evaluating[kSCNMaxLinkDepth];

// `depth` is the number of objects under way.
Matrix34 evaluateObject(float frame, SCN_Object& object, int depth) {
  SCN_CacheEntry* cache = object.cache;
  if (cache[0].valid && cache[0].frame == frame) return cache[0].matrix;
  if (cache[1].valid && cache[1].frame == frame) return cache[1].matrix;

  if (depth >= kSCNMaxLinkDepth) return identity();
  for (int k = 0; k < depth; k++) {
    if (evaluating[k] == &object) return identity();
  }
  evaluating[depth] = &object;
  Matrix34 w = evaluateTrack(frame, trackOf(object), depth + 1);

  // Replace the entry with the smaller frame; an empty entry counts as smaller
  // than any frame, and with both empty the second is filled first.
  int slot;
  if (!cache[1].valid) {
    slot = 1;
  } else if (!cache[0].valid) {
    slot = 0;
  } else {
    slot = (cache[0].frame < cache[1].frame) ? 0 : 1;
  }
  cache[slot].frame = frame;
  cache[slot].matrix = w;
  cache[slot].valid = 1;
  return w;
}

}  // namespace

Matrix34 SCN_EvaluateObject(float frame, SCN_Object& object) { return evaluateObject(frame, object, 0); }

Matrix34 SCN_EvaluateLight(float frame, const SCN_Light& light) { return evaluateTrack(frame, trackOf(light), 0); }

Matrix34 SCN_EvaluateCameraWorld(float frame, const SCN_Camera& camera) {
  return evaluateTrack(frame, trackOf(camera), 0);
}

Matrix34 SCN_EvaluateCamera(float frame, const SCN_Camera& camera) {
  Matrix34 w = SCN_EvaluateCameraWorld(frame, camera);

  // Recover heading, pitch and bank from the rotation, then build the inverse
  // rotation from them: undo heading, then pitch, then bank.
  float z[3] = {w.m[0][2], w.m[1][2], w.m[2][2]};
  float h = -MTX_Angle(z[0], z[2]);
  MTX_RotateVector(z, 0.0f, h, 0.0f);
  float p = MTX_Angle(z[1], z[2]);
  float x[3] = {w.m[0][0], w.m[1][0], w.m[2][0]};
  MTX_RotateVector(x, 0.0f, h, 0.0f);
  MTX_RotateVector(x, p, 0.0f, 0.0f);
  float b = -MTX_Angle(x[1], x[0]);

  Matrix34 view, step, back = identity();
  for (int r = 0; r < 3; r++) back.m[r][3] = -w.m[r][3];
  view = identity();
  MTX_Rotation(view, 0.0f, 0.0f, b);
  step = identity();
  MTX_Rotation(step, p, 0.0f, 0.0f);
  MTX_Multiply(view, step, view);
  step = identity();
  MTX_Rotation(step, 0.0f, h, 0.0f);
  MTX_Multiply(view, step, view);
  MTX_Multiply(view, back, view);
  return view;
}

void SCN_Animate() {
  auto* scene = EntryRecord<SCN_Scene>(CurrentEntry);

  // The difference wraps as a 32-bit integer; seconds are rounded to single
  // precision before the frame rate scales them.
  int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(TimeBase) - static_cast<uint32_t>(scene->startTime));
  float seconds = static_cast<float>(static_cast<double>(ticks) * (1.0 / 65536.0));
  float frame = seconds * scene->framesPerSecond + static_cast<float>(scene->firstFrame);
  SCN_AnimateFrame(*scene, frame);
}

void SCN_AnimateFrame(SCN_Scene& sceneRecord, float frame) {
  SCN_Scene* scene = &sceneRecord;
  scene->currentFrame = frame;

  for (int32_t i = 0; i < scene->objectCount; i++) {
    scene->objects[i].world = SCN_EvaluateObject(frame, scene->objects[i]);
  }

  Matrix34 view = identity();
  if (scene->camera != nullptr) {
    view = SCN_EvaluateCamera(frame, *scene->camera);
    scene->camera->view = view;
  }

  for (int32_t i = 0; i < scene->lightCount; i++) {
    SCN_Light& light = scene->lights[i];
    light.world = SCN_EvaluateLight(frame, light);
    if (light.source != nullptr) MTX_Multiply(view, light.world, light.source->toCamera);
  }

  for (int32_t i = 0; i < scene->objectCount; i++) {
    SCN_Object& object = scene->objects[i];
    if (object.object != nullptr) MTX_Multiply(view, object.world, object.object->toCamera);
  }

  for (int32_t i = 0; i < scene->envelopeCount; i++) SCN_EvaluateEnvelope(frame, scene->envelopes[i]);

  // The zoom is read after the envelopes, so a zoom envelope acts this frame.
  float zoom = (scene->camera != nullptr) ? scene->camera->zoom : 3.2f;
  TheCanvas.scaleX = static_cast<float>(TheCanvas.width) / 320.0f * 120.0f * zoom;
  TheCanvas.scaleY = static_cast<float>(TheCanvas.height) / 240.0f * -120.0f * zoom;
  // Frames of another shape than 4:3 keep the vertical field and square pixels.
  if (CNV_SquarePixels != 0) TheCanvas.scaleX = -TheCanvas.scaleY;
}

void SCN_LightCallback() {
  auto* light = static_cast<SCN_LightSource*>(SlotRecord);
  light->intensityPerRange = light->intensity / light->range;
  const Matrix34& m = light->toCamera;
  if (light->type == 1) {
    // Distant light: the direction toward the light, the negated +z axis.
    light->lightVector[0] = -m.m[0][2];
    light->lightVector[1] = -m.m[1][2];
    light->lightVector[2] = -m.m[2][2];
  } else if (light->type == 2) {
    // Point light: its position in camera space.
    light->lightVector[0] = m.m[0][3];
    light->lightVector[1] = m.m[1][3];
    light->lightVector[2] = m.m[2][3];
  }
}

void SCN_ResetCache(SCN_Scene& scene) {
  for (int32_t i = 0; i < scene.objectCount; i++) {
    for (SCN_CacheEntry& entry : scene.objects[i].cache) entry.valid = 0;
  }
}

void SCN_InstallCommands() { CommandTable[kSCNAnimateRow] = SCN_Animate; }
