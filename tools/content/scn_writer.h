// Writer of scene files (.scn): objects, lights, the camera, envelopes and
// flares as chunks, in the order given.
//
//   using namespace vvz::content;
//   ScnObject ball;  ball.name = "x:\\fast\\objects\\ball.vec";  ball.keys = {motionKey(0)};
//   ScnCamera camera;  camera.target = 0;  camera.keys = {motionKey(0, 0, 0, -10)};
//   ScnPlan plan;
//   plan.chunks = {vobjChunk(ball), lghtChunk(ScnLight{}),
//                  envelopeChunk(ScnEnvelope{}),      // drives the light's intensity
//                  camrChunk(camera)};
//   std::vector<uint8_t> file = writeScn(plan);
//
// The header counts follow the chunks ("VOBJ", "LGHT" and envelope tags)
// unless plan.counts says otherwise. Every chunk is a plain Chunk, so tests
// can add unknown tags, drop or reorder chunks or lie in sizeField.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/chunk_file.h"
#include "scene/keys.h"

namespace vvz::content {

// The chunks of a file written by writeScn start at scn_layout::kChunkStart.

SCN_MotionKey motionKey(int32_t frame, float x = 0, float y = 0, float z = 0, float pitch = 0, float heading = 0,
                        float bank = 0);
SCN_EnvelopeKey envelopeKey(int32_t frame, float value);

struct ScnObject {
  std::string name = "NullObject";
  float pivot[3] = {0, 0, 0};
  int32_t endBehaviour = 0;
  int32_t lookAhead = 0;
  int32_t parent = -1;
  int32_t target = -1;
  std::vector<SCN_MotionKey> keys;
  std::optional<int32_t> keyCount;  // written instead of keys.size()
};

struct ScnLight {
  int32_t type = 1;
  float colour[3] = {1, 1, 1};
  float range = 100.0f;
  float intensity = 1.0f;
  float coneAngle = 0.5f;
  float edgeAngle = 0.1f;
  int32_t endBehaviour = 0;
  int32_t lookAhead = 0;
  int32_t parent = -1;
  int32_t target = -1;
  std::vector<SCN_MotionKey> keys;
  std::optional<int32_t> keyCount;
};

struct ScnCamera {
  int32_t endBehaviour = 0;
  int32_t lookAhead = 0;
  int32_t parent = -1;
  int32_t target = -1;
  float zoom = 3.2f;
  std::vector<SCN_MotionKey> keys;
  std::optional<int32_t> keyCount;
};

struct ScnEnvelope {
  std::string tag = "LINT";  // "LINT", "LRNG", "LCON", "LEDG" or "ZOOM"
  int32_t endBehaviour = 0;
  std::vector<SCN_EnvelopeKey> keys;
  std::optional<int32_t> keyCount;
};

struct ScnFlare {
  std::string tag = "LFLR";  // "LFLR" (last light) or "OFLR" (last object)
  int32_t flags = 0;
  float size = 1.0f;
  std::string picture;
};

Chunk vobjChunk(const ScnObject& object);
Chunk lghtChunk(const ScnLight& light);
Chunk camrChunk(const ScnCamera& camera);
Chunk envelopeChunk(const ScnEnvelope& envelope);
Chunk flareChunk(const ScnFlare& flare);

struct ScnPlan {
  std::string headerText = "Vovevazer scene";
  int32_t firstFrame = 0;
  uint32_t framesPerSecond = 30;
  std::vector<Chunk> chunks;
  // Header counts: objects, lights, envelopes; by default counted from chunks.
  std::optional<std::array<int32_t, 3>> counts;
};

std::vector<uint8_t> writeScn(const ScnPlan& plan);

bool isEnvelopeTag(const std::string& tag);

}  // namespace vvz::content
