// Scene authoring: the description records and their scene file, chunk by
// chunk in the order the loader wants (envelopes and flares after the light
// or object they belong to).

#include "kit/scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/kit_math.h"

namespace vvz::kit {

namespace {

// Builds a scene from chained calls and turns it into the chunks of a scene file. The setters only
// fill fields of the objects, lights and camera; key inserts keep each track and envelope in frame
// order, which lastFrame relies on. Parent and target links are held as indices into the object
// list, so an object must exist before another can name it. Scene::plan checks the links, insists
// on a key in each track, narrows doubles to floats and appends objects, then lights, then the
// camera; scnFile hands that plan to the writer.
float single(double v) { return static_cast<float>(v); }

// Binary search, so the keys must already be in frame order. With keys at 0, 10 and 20, a key at
// 10 overwrites the second and one at 15 goes in before 20.
template <class Key>
void insertKey(std::vector<Key>& keys, const Key& k) {
  auto at = std::lower_bound(keys.begin(), keys.end(), k.frame, [](const Key& a, int32_t f) { return a.frame < f; });
  // The end test comes first because a frame later than all others finds no key to compare with.
  if (at != keys.end() && at->frame == k.frame) {
    *at = k;
  } else {
    keys.insert(at, k);
  }
}

content::ScnEnvelope envelopeOf(const std::string& tag, const Envelope& e) {
  content::ScnEnvelope out;
  out.tag = tag;
  out.endBehaviour = e.endBehaviour;
  out.keys = e.keys;
  return out;
}

// The envelope with every value v replaced by cos(v).
Envelope cosines(const Envelope& e) {
  Envelope out = e;
  // Only the key values are converted, so what lies between keys is a blend of cosines. Angles 0
  // and pi/2 become 1 and 0; halfway along a straight segment the value 0.5 means 60 degrees, not
  // 45.
  for (SCN_EnvelopeKey& k : out.keys) k.value = single(cosD(k.value));
  return out;
}

// Keeps one envelope per tag. A replacement takes the old one's place, so plan() writes envelopes
// in the order their tags were first set.
void replaceEnvelope(std::vector<content::ScnEnvelope>& list, content::ScnEnvelope e) {
  for (content::ScnEnvelope& old : list) {
    if (old.tag == e.tag) {
      old = std::move(e);
      return;
    }
  }
  list.push_back(std::move(e));
}

content::ScnFlare flareOf(const std::string& tag, const FlareSpec& f) {
  content::ScnFlare out;
  out.tag = tag;
  out.flags = f.flags;
  out.size = single(f.size);
  out.picture = f.picture;
  return out;
}

template <class T>
void requireKeys(const T& track, const char* what) {
  if (track.track.empty()) throw std::invalid_argument(std::string("Scene: ") + what + " without keys");
}

}  // namespace

// The initialiser is positional: timing and curve shape first, then position, then rotation. It
// must follow the field order of SCN_MotionKey.
SCN_MotionKey motion(int32_t frame, Vec3 p, Rotation r, Tcb t) {
  return SCN_MotionKey{frame,         single(t.tension), single(t.continuity), single(t.bias),  t.linear ? 1 : 0,
                       single(p.x),   single(p.y),       single(p.z),          single(r.pitch), single(r.heading),
                       single(r.bank)};
}

Envelope& Envelope::key(int32_t frame, double value, Tcb t) {
  insertKey(keys, SCN_EnvelopeKey{frame, single(t.tension), single(t.continuity), single(t.bias), t.linear ? 1 : 0,
                                  single(value)});
  return *this;
}

template <class Self>
Self& Animated<Self>::key(int32_t frame, Vec3 position, Rotation rotation, Tcb tcb) {
  insertKey(track, motion(frame, position, rotation, tcb));
  return self();
}

// Inserting one by one lets the list be unsorted or overlap the track; on a shared frame the key
// added last wins.
template <class Self>
Self& Animated<Self>::keys(const std::vector<SCN_MotionKey>& more) {
  for (const SCN_MotionKey& k : more) insertKey(track, k);
  return self();
}

template <class Self>
Self& Animated<Self>::lookAhead(int32_t frames) {
  lookAheadFrames = frames;
  return self();
}

// Keeps just the index that Scene::object gave out, and -1 stays the mark for no parent. The link
// is checked in plan(), not here.
template <class Self>
Self& Animated<Self>::parent(const SceneObject& object) {
  parentIndex = object.index;
  return self();
}

template <class Self>
Self& Animated<Self>::target(const SceneObject& object) {
  targetIndex = object.index;
  return self();
}

template <class Self>
Self& Animated<Self>::end(int32_t behaviour) {
  endBehaviour = behaviour;
  return self();
}

// The member templates are defined in this source file, so other sources link against these
// instantiations. A new class built on Animated needs its own line here.
template class Animated<SceneObject>;
template class Animated<SceneLight>;
template class Animated<SceneCamera>;

SceneObject& SceneObject::pivot(Vec3 p) {
  pivotPoint = p;
  return *this;
}

SceneObject& SceneObject::flare(const std::string& picture, double size, int32_t flags) {
  flares.assign(1, FlareSpec{picture, size, flags});
  return *this;
}

SceneLight& SceneLight::intensity(const Envelope& e) {
  replaceEnvelope(envelopes, envelopeOf("LINT", e));
  return *this;
}

SceneLight& SceneLight::range(const Envelope& e) {
  replaceEnvelope(envelopes, envelopeOf("LRNG", e));
  return *this;
}

// The cosine is taken here for the envelope alone; plan() passes the fixed cone field on in
// radians.
SceneLight& SceneLight::coneAngle(const Envelope& radians) {
  replaceEnvelope(envelopes, envelopeOf("LCON", cosines(radians)));
  return *this;
}

// The value is the angle of the inner cone, not the width of the edge. For a cone of 0.5 and an
// edge of 0.1 the matching key is 0.4, stored as about 0.921.
SceneLight& SceneLight::innerAngle(const Envelope& radians) {
  replaceEnvelope(envelopes, envelopeOf("LEDG", cosines(radians)));
  return *this;
}

SceneLight& SceneLight::flare(const std::string& picture, double size, int32_t flags) {
  flares.assign(1, FlareSpec{picture, size, flags});
  return *this;
}

SceneCamera& SceneCamera::zoom(double z) {
  zoomValue = z;
  return *this;
}

SceneCamera& SceneCamera::zoom(const Envelope& e) {
  replaceEnvelope(envelopes, envelopeOf("ZOOM", e));
  return *this;
}

// Solves 120 x zoom x tan(half angle) = 160 for the zoom. A field of 90 degrees gives 4/3. The
// angle must lie above 0 and below pi.
double zoomForFieldOfView(double radians) {
  // The projection scale is 120 x zoom for a half width of 160 pixels.
  return (160.0 / 120.0) / tanD(radians / 2);
}

Scene::Scene(uint32_t framesPerSecond, int32_t firstFrame) : fps(framesPerSecond), first(firstFrame) {}

// Adding a half before the floor rounds to the nearest frame, also for negative times. At 256
// frames a second 0.01 s is 2.56 and gives 3; the first frame is added after rounding.
int32_t Scene::seconds(double s) const { return static_cast<int32_t>(floorD(s * fps + 0.5)) + first; }

int32_t Scene::patterns(double p) const { return seconds(p * kPatternSeconds); }

// A deque keeps references to its elements valid when more are added at the end, which the
// returned reference depends on.
SceneObject& Scene::object(const std::string& member) {
  objects.emplace_back();
  objects.back().name = member;
  objects.back().index = static_cast<int32_t>(objects.size() - 1);
  return objects.back();
}

SceneObject& Scene::null() { return object("NullObject"); }

// The other light makers build on this one: point adds a range, spot adds the cone, and each then
// overwrites the type.
SceneLight& Scene::distant(Vec3 colour, double intensity) {
  lights.emplace_back();
  SceneLight& l = lights.back();
  l.type = LightType::Distant;
  l.colour = colour;
  l.intensityValue = intensity;
  return l;
}

SceneLight& Scene::point(Vec3 colour, double intensity, double range) {
  SceneLight& l = distant(colour, intensity);
  l.type = LightType::Point;
  l.rangeValue = range;
  return l;
}

SceneLight& Scene::spot(Vec3 colour, double intensity, double range, double coneAngle, double edgeAngle) {
  SceneLight& l = point(colour, intensity, range);
  l.type = LightType::Spot;
  l.cone = coneAngle;
  l.edge = edgeAngle;
  return l;
}

// The last key of a sorted list has its highest frame, so back() is enough. A scene without keys
// gives the first frame.
int32_t Scene::lastFrame() const {
  int32_t last = first;
  auto see = [&](const auto& keys) {
    if (!keys.empty()) last = std::max(last, keys.back().frame);
  };
  for (const SceneObject& o : objects) see(o.track);
  for (const SceneLight& l : lights) {
    see(l.track);
    for (const auto& e : l.envelopes) see(e.keys);
  }
  see(cam.track);
  for (const auto& e : cam.envelopes) see(e.keys);
  return last;
}

namespace {

// Parent and target links among the objects must end: follow both from
// every object and refuse a walk longer than the object count.
void refuseCycles(const std::deque<SceneObject>& objects) {
  const size_t n = objects.size();
  for (const SceneObject& o : objects) {
    // Checked before the walk, which uses the links as indices into colour.
    for (int32_t link : {o.parentIndex, o.targetIndex}) {
      if (link >= static_cast<int32_t>(n)) throw std::invalid_argument("Scene: link to an object of another scene");
    }
  }
  // Depth-first walk with colours: 0 new, 1 on the path, 2 done.
  std::vector<int> colour(n, 0);
  // Each entry is an object and its next step: 0 follows the parent, 1 the target, 2 means both
  // are done.
  std::vector<std::pair<int32_t, int>> stack;
  for (size_t start = 0; start < n; start++) {
    if (colour[start] != 0) continue;
    stack.push_back({static_cast<int32_t>(start), 0});
    colour[start] = 1;
    while (!stack.empty()) {
      auto& [at, step] = stack.back();
      if (step == 2) {
        colour[size_t(at)] = 2;
        stack.pop_back();
        continue;
      }
      const SceneObject& o = objects[size_t(at)];
      int32_t next = step == 0 ? o.parentIndex : o.targetIndex;
      // Must happen before the push below, which may move the stack's storage and leave at and
      // step dangling.
      step++;
      if (next < 0) continue;
      // Meeting an object still on the path closes a loop: if A has parent B and B targets A, the
      // walk returns to A while its colour is 1. Colour 2 is fine, as several objects may share a
      // parent.
      if (colour[size_t(next)] == 1) throw std::invalid_argument("Scene: parent or target links form a cycle");
      if (colour[size_t(next)] == 0) {
        colour[size_t(next)] = 1;
        stack.push_back({next, 0});
      }
    }
  }
}

template <class T, class Out>
void copyTrack(const T& in, Out& out) {
  out.endBehaviour = in.endBehaviour;
  out.lookAhead = in.lookAheadFrames;
  out.parent = in.parentIndex;
  out.target = in.targetIndex;
  out.keys = in.track;
}

}  // namespace

content::ScnPlan Scene::plan() const {
  refuseCycles(objects);
  content::ScnPlan p;
  p.headerText = headerText;
  p.firstFrame = first;
  p.framesPerSecond = fps;
  // Objects are written in list order so that a parent or target index matches the object's place
  // in the file.
  for (const SceneObject& o : objects) {
    requireKeys(o, "an object");
    content::ScnObject out;
    out.name = o.name;
    out.pivot[0] = single(o.pivotPoint.x);
    out.pivot[1] = single(o.pivotPoint.y);
    out.pivot[2] = single(o.pivotPoint.z);
    copyTrack(o, out);
    p.chunks.push_back(content::vobjChunk(out));
    for (const FlareSpec& f : o.flares) p.chunks.push_back(content::flareChunk(flareOf("OFLR", f)));
  }
  for (const SceneLight& l : lights) {
    requireKeys(l, "a light");
    content::ScnLight out;
    out.type = static_cast<int32_t>(l.type);
    out.colour[0] = single(l.colour.x);
    out.colour[1] = single(l.colour.y);
    out.colour[2] = single(l.colour.z);
    out.range = single(l.rangeValue);
    out.intensity = single(l.intensityValue);
    out.coneAngle = single(l.cone);
    out.edgeAngle = single(l.edge);
    copyTrack(l, out);
    p.chunks.push_back(content::lghtChunk(out));
    for (const content::ScnEnvelope& e : l.envelopes) p.chunks.push_back(content::envelopeChunk(e));
    for (const FlareSpec& f : l.flares) p.chunks.push_back(content::flareChunk(flareOf("LFLR", f)));
  }
  // The camera is not optional: even a scene without objects or lights needs one camera key.
  requireKeys(cam, "the camera");
  content::ScnCamera out;
  out.zoom = single(cam.zoomValue);
  copyTrack(cam, out);
  p.chunks.push_back(content::camrChunk(out));
  for (const content::ScnEnvelope& e : cam.envelopes) p.chunks.push_back(content::envelopeChunk(e));
  return p;
}

std::vector<uint8_t> Scene::scnFile() const { return content::writeScn(plan()); }

}  // namespace vvz::kit
