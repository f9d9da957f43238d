// Scenes built in code for the evaluation tests and the benchmark: the records
// SCN_Load would make, with tracks kept alive by the builder.
//
//   vvz::SceneBuild b(3, 1);                  // three objects, one light
//   b.keys(b.objects[0], {vvz::mkey(0, 1, 2, 3)});
//   b.objects[1].parent = &b.objects[0];
//   CurrentEntry = &b.scene.head; SCN_Animate();
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "engine/commands.h"
#include "scene/scn.h"

namespace vvz {

// Assembles a scene in memory with plain defaults, so that a test can animate it without a file.
// The constructor sizes the vectors, links objects to meshes and lights to sources, and points the
// scene record at them; keys and envelope then add tracks. Since the scene holds raw pointers into
// the builder, the builder must outlive its use and its public vectors must not be resized.
inline SCN_MotionKey mkey(int32_t frame, float x = 0, float y = 0, float z = 0, float pitch = 0, float heading = 0,
                          float bank = 0, int32_t linear = 0) {
  return SCN_MotionKey{frame, 0, 0, 0, linear, x, y, z, pitch, heading, bank};
}

class SceneBuild {
 public:
  explicit SceneBuild(int objectCount, int lightCount = 0, int envelopeCount = 0)
      : objects(size_t(objectCount)),
        meshes(size_t(objectCount)),
        lights(size_t(lightCount)),
        sources(size_t(lightCount)),
        envelopes(size_t(envelopeCount)) {
    for (int i = 0; i < objectCount; i++) {
      SCN_Object& o = objects[size_t(i)];
      std::strcpy(o.name, "NullObject");
      // Two different negative frames, the same starting values that the loader test expects, with
      // neither cache slot matching a frame from 0 up.
      o.cache[0].frame = -1.0f;
      o.cache[1].frame = -2.0f;
      meshes[size_t(i)].head.command = kCmdNone;
      o.object = &meshes[size_t(i)];
    }
    for (int i = 0; i < lightCount; i++) {
      SCN_LightSource& s = sources[size_t(i)];
      s.type = 1;
      // Fills the slots with the end routine, so the list holds no effect until a test puts one
      // in.
      for (EffectSlot& slot : s.slots) slot = EffectSlot{slotEndRoutine(), kNoArgument};
      s.intensity = 1.0f;
      s.range = 100.0f;
      lights[size_t(i)].source = &s;
    }
    camera.zoom = 3.2f;
    scene.head.command = kCmdAnimate;
    for (EffectSlot& slot : scene.head.slots) slot = EffectSlot{slotEndRoutine(), kNoArgument};
    scene.framesPerSecond = 30.0f;
    scene.objectCount = objectCount;
    scene.objects = objects.data();
    scene.lightCount = lightCount;
    scene.lights = lights.data();
    scene.camera = &camera;
    scene.envelopeCount = envelopeCount;
    scene.envelopes = envelopes.data();
  }
  // A copy's scene would still point into the vectors of the builder it was copied from, so
  // copying is ruled out.
  SceneBuild(const SceneBuild&) = delete;
  SceneBuild& operator=(const SceneBuild&) = delete;

  // Gives a track its keys (kept by the builder).
  template <typename T>
  void keys(T& track, std::vector<SCN_MotionKey> k) {
    // The pointer is taken after the move, from the stored vector. A second call for the same
    // track just repoints it and the older keys stay stored.
    motion.push_back(std::move(k));
    track.keyCount = int32_t(motion.back().size());
    track.keys = motion.back().data();
  }
  // Overwrites the envelope at index, which must be below the envelopeCount given to the
  // constructor; target must outlive the evaluation.
  void envelope(int index, float* target, int32_t endBehaviour, std::vector<SCN_EnvelopeKey> k) {
    values.push_back(std::move(k));
    envelopes[size_t(index)] = SCN_Envelope{endBehaviour, int32_t(values.back().size()), values.back().data(), target};
  }

  std::vector<SCN_Object> objects;
  std::vector<VEC_Object> meshes;
  std::vector<SCN_Light> lights;
  std::vector<SCN_LightSource> sources;
  std::vector<SCN_Envelope> envelopes;
  SCN_Camera camera{};
  SCN_Scene scene{};

 private:
  // Deques, because push_back leaves existing elements in place, so key pointers handed out
  // earlier stay valid.
  std::deque<std::vector<SCN_MotionKey>> motion;
  std::deque<std::vector<SCN_EnvelopeKey>> values;
};

}  // namespace vvz
