// Scene authoring: a scene written as a description (objects with parents,
// pivots and targets, the three kinds of light with their envelopes, the
// camera with zoom and look-ahead, keys with tension, continuity and bias),
// turned into a scene file by the SCN writer.
//
//   using namespace vvz::kit;
//   Scene s;                                    // 256 frames a second
//   auto& knot = s.object("X:\\A03\\KNOT.VEC").key(0, {0, 0, 0})
//                    .key(s.patterns(1), {0, 0, 0}, {0, kTwoPi, 0}).repeat();
//   auto& lamp = s.point({1, 0.8, 0.6}, 1.5, 40).key(0, {3, 2, -4});
//   lamp.intensity(Envelope().key(0, 0).key(s.seconds(1), 1.5));
//   s.camera().keys(orbit({0, 0, 0}, 8, 2, 0, 0.5, 0, s.patterns(1))).target(knot);
//   std::vector<uint8_t> file = s.scnFile();
//
// Frames: a key's frame is a scene frame; frame = seconds x frames per second
// + first frame. At the default 256 frames a second a music pattern (436992 /
// 65536 s) is exactly 1707 frames. Tracks hold their last key by default (a
// run-on track keeps following its last curve). Keys are kept in frame order;
// a key on a frame that has one replaces it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "content/scn_writer.h"
#include "kit/mesh.h"
#include "scene/keys.h"

namespace vvz::kit {

// One music pattern, in seconds.
constexpr double kPatternSeconds = 436992.0 / 65536.0;
constexpr uint32_t kDefaultFramesPerSecond = 256;

struct Rotation {
  double pitch = 0, heading = 0, bank = 0;
};

// Tension, continuity and bias of a key; linear makes the segment that ends
// at the key a straight line.
struct Tcb {
  double tension = 0, continuity = 0, bias = 0;
  bool linear = false;
};
// Tension 1: the track slows to a stop at the key (ease in and out).
constexpr Tcb kEase{1, 0, 0, false};

SCN_MotionKey motion(int32_t frame, Vec3 position, Rotation rotation = {}, Tcb tcb = {});

// A track of single values: light intensity, range, cone, edge, zoom.
struct Envelope {
  std::vector<SCN_EnvelopeKey> keys;
  int32_t endBehaviour = kEndHold;
  Envelope& key(int32_t frame, double value, Tcb tcb = {});
  Envelope& hold() {
    endBehaviour = kEndHold;
    return *this;
  }
  Envelope& repeat() {
    endBehaviour = kEndRepeat;
    return *this;
  }
  Envelope& runOn() {
    endBehaviour = kEndRunOn;
    return *this;
  }
};

class SceneObject;

// What objects, lights and the camera share: the motion track, its end
// behaviour, look-ahead, parent and target.
template <class Self>
class Animated {
 public:
  Self& key(int32_t frame, Vec3 position, Rotation rotation = {}, Tcb tcb = {});
  Self& keys(const std::vector<SCN_MotionKey>& more);
  Self& hold() { return end(kEndHold); }
  Self& repeat() { return end(kEndRepeat); }
  Self& runOn() { return end(kEndRunOn); }
  // Faces the point of its own path this many frames ahead (0: off).
  Self& lookAhead(int32_t frames);
  Self& parent(const SceneObject& object);
  // Keeps its +z axis on the object's origin.
  Self& target(const SceneObject& object);

  std::vector<SCN_MotionKey> track;
  int32_t endBehaviour = kEndHold;
  int32_t lookAheadFrames = 0;
  int32_t parentIndex = -1;
  int32_t targetIndex = -1;

 private:
  Self& end(int32_t behaviour);
  Self& self() { return static_cast<Self&>(*this); }
};

struct FlareSpec {
  std::string picture;
  double size = 1;
  int32_t flags = 0;
};

class SceneObject : public Animated<SceneObject> {
 public:
  // The point of the object that the track moves and turns about.
  SceneObject& pivot(Vec3 p);
  // One flare per owner (a second call replaces it); size in world units per
  // texel of the picture.
  SceneObject& flare(const std::string& picture, double size, int32_t flags = 0);

  std::string name;  // object file member, or "NullObject"
  Vec3 pivotPoint;
  std::vector<FlareSpec> flares;
  int32_t index = 0;  // its place among the scene's objects
};

enum class LightType : int32_t { Distant = 1, Point = 2, Spot = 3 };

class SceneLight : public Animated<SceneLight> {
 public:
  SceneLight& intensity(const Envelope& e);
  SceneLight& range(const Envelope& e);
  // Cone and inner angle (cone - edge) in radians; the file keeps cosines.
  SceneLight& coneAngle(const Envelope& radians);
  SceneLight& innerAngle(const Envelope& radians);
  SceneLight& flare(const std::string& picture, double size, int32_t flags = 0);  // as for objects

  LightType type = LightType::Distant;
  Vec3 colour{1, 1, 1};
  double intensityValue = 1, rangeValue = 100, cone = 0.5, edge = 0.1;
  std::vector<content::ScnEnvelope> envelopes;
  std::vector<FlareSpec> flares;
};

class SceneCamera : public Animated<SceneCamera> {
 public:
  SceneCamera& zoom(double z);
  SceneCamera& zoom(const Envelope& e);

  double zoomValue = 3.2;
  std::vector<content::ScnEnvelope> envelopes;
};

// The zoom that shows a horizontal field of view (radians) on a 4:3 frame.
double zoomForFieldOfView(double radians);

class Scene {
 public:
  explicit Scene(uint32_t framesPerSecond = kDefaultFramesPerSecond, int32_t firstFrame = 0);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene frame a time from the scene's start falls on (rounded).
  int32_t seconds(double s) const;
  int32_t patterns(double p) const;
  uint32_t framesPerSecond() const { return fps; }
  int32_t firstFrame() const { return first; }

  // Objects are numbered in the order they are made; references stay valid.
  SceneObject& object(const std::string& member);
  SceneObject& null();  // draws nothing: a pivot, a parent or a target
  SceneLight& distant(Vec3 colour, double intensity);
  SceneLight& point(Vec3 colour, double intensity, double range);
  SceneLight& spot(Vec3 colour, double intensity, double range, double coneAngle, double edgeAngle);
  SceneCamera& camera() { return cam; }

  // The scene file's plan and bytes. Throws std::invalid_argument for
  // scenes the loader would refuse: tracks without keys, parent or target
  // links that form a cycle.
  content::ScnPlan plan() const;
  std::vector<uint8_t> scnFile() const;
  // The last key frame of any track or envelope.
  int32_t lastFrame() const;

  std::string headerText = "Vovevazer scene";

 private:
  uint32_t fps;
  int32_t first;
  std::deque<SceneObject> objects;
  std::deque<SceneLight> lights;
  SceneCamera cam;
};

// Camera and object paths, as keys to add with keys().
// The rotation that turns +z from `from` towards `to` (bank 0).
Rotation lookAt(Vec3 from, Vec3 to);
// Keys through the points from frame `from` to `to`, spaced by distance so
// that the speed stays even (or evenly in time).
std::vector<SCN_MotionKey> throughPoints(const std::vector<Vec3>& points, int32_t from, int32_t to,
                                         bool evenSpeed = true, Tcb tcb = {});
// A circle round `centre` at `height` above it, from angle `start` (0: on
// -z of the centre) through `turns` turns, facing the centre.
std::vector<SCN_MotionKey> orbit(Vec3 centre, double radius, double height, double start, double turns, int32_t from,
                                 int32_t to, int keysPerTurn = 12);
// A straight move, easing in and out unless `ease` is off, facing `facing`.
std::vector<SCN_MotionKey> dolly(Vec3 a, Vec3 b, int32_t from, int32_t to, Rotation facing, bool ease = true);

}  // namespace vvz::kit
