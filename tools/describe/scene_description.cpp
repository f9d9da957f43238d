// The JSON scene description: reading and checking it, building the scene
// file with its objects and pictures, and exporting a scene file back.

#include "describe/scene_description.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/scn_writer.h"
#include "describe/json_reader.h"
#include "describe/mesh_import.h"
#include "describe/picture_import.h"

namespace vvz::describe {

namespace {

using content::ScnCamera;
using content::ScnEnvelope;
using content::ScnFlare;
using content::ScnLight;
using content::ScnObject;
using content::ScnPlan;

constexpr double kPi = 3.14159265358979323846;
// A description is text a person writes; a file far larger is a mistake.
constexpr std::uintmax_t kDescriptionLimit = std::uintmax_t{64} << 20;

// The position of a word is the number stored in the scene: 0, 1 or 2. endWord() indexes this
// list, and endBehaviour() holds the same numbers by hand, so the two must change together.
const std::vector<std::string> kEndWords = {"runOn", "hold", "repeat"};
// The stored light type is the position plus one, so "distant" is 1 and "spot" is 3.
const std::vector<std::string> kLightWords = {"distant", "point", "spot"};
// Flare flag bits by name, bit 0 first.
const std::vector<std::string> kFlareFlags = {"occlusion", "angleFade", "facing"};
// What an envelope drives, with its chunk tag.
const std::vector<std::pair<std::string, std::string>> kLightDrives = {
    {"intensity", "LINT"}, {"range", "LRNG"}, {"cone", "LCON"}, {"edge", "LEDG"}};

// The map lives inside the function so that it is constructed at first use, even when a static
// initialiser in another source file registers a generator.
std::map<std::string, MeshGenerator>& table() {
  static std::map<std::string, MeshGenerator> g;
  return g;
}

// The table with the toolkit's generators in it.
std::map<std::string, MeshGenerator>& generators() {
  // The comma expression runs the registration once, at the first lookup, and yields a value just
  // to initialise the static.
  static bool kit = (registerKitGenerators(), true);
  (void)kit;
  return table();
}

// The product is formed in double and narrowed once. degrees() tests its decimals through this
// same function, so a change here changes which decimals an export picks.
float degreesToRadians(double d) { return static_cast<float>(d * kPi / 180.0); }
double radiansToDegrees(float r) { return double(r) * 180.0 / kPi; }

// The whole description as a scene plan and the members to make, read in
// one pass that stops at the first error.
class Reader {
 public:
  // Keeps a reference to the description, which must outlive the reader. File names inside it are
  // taken relative to the folder of the description file.
  Reader(const Description& d) : r_(d.file), dir_(std::filesystem::path(d.file).parent_path()), d_(d) {}

  // The order of the steps matters: ids come first because a link may name a later object, and
  // "order" comes after the objects, lights and camera because it is checked against the chunks
  // they made. Lists stop at the first element that fails, and nothing is built unless the reader
  // is still without error at the end.
  std::optional<Build> read() {
    Fields top(r_, &d_.json, "$");
    build_.sceneName = top.text("scene", "x:\\scenes\\scene.scn");
    plan_.headerText = top.text("headerText", "Vovevazer scene");
    plan_.firstFrame = int32_t(top.integer("firstFrame", 0));
    plan_.framesPerSecond = uint32_t(top.integer("framesPerSecond", 30, 1, 1000));
    readIds(top);
    if (const Json* pictures = top.list("pictures")) {
      for (std::size_t i = 0; i < pictures->size() && r_.ok(); i++) readPicture((*pictures)[i], index("$.pictures", i));
    }
    if (const Json* objects = top.list("objects")) {
      for (std::size_t i = 0; i < objects->size() && r_.ok(); i++) readObject((*objects)[i], index("$.objects", i));
    }
    if (r_.ok()) checkLoops();
    if (const Json* lights = top.list("lights")) {
      for (std::size_t i = 0; i < lights->size() && r_.ok(); i++) readLight((*lights)[i], index("$.lights", i));
    }
    readCamera(top.raw("camera"));
    readOrder(top);
    top.done();
    if (!r_.ok()) return std::nullopt;
    // Further mesh pieces become objects only now, after the described ones, so that the indexes
    // used in links stay as written. As they also come after readOrder(), "order" cannot name them
    // and they stand last in the scene.
    for (const auto& [piece, parent] : pieces_) {
      ScnObject o;
      o.name = piece;
      o.parent = parent;
      add("object " + std::to_string(objects_++), content::vobjChunk(o));
    }
    for (const std::string& key : order_) plan_.chunks.push_back(chunks_.at(key));
    build_.scene = content::writeScn(plan_);
    return build_;
  }
  const std::string& error() const { return r_.error(); }

 private:
  static std::string index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

  // Objects may be named by an "id" and linked by it or by their index.
  void readIds(Fields& top) {
    const Json* objects = top.list("objects");
    if (objects == nullptr) return;
    for (std::size_t i = 0; i < objects->size(); i++) {
      const Json& o = (*objects)[i];
      if (o.is_object() && o.contains("id") && o["id"].is_string()) ids_[o["id"].get<std::string>()] = int32_t(i);
    }
    objectCount_ = int32_t(objects->size());
  }

  // The position here equals the object's index in "objects". Extra mesh pieces are not entered:
  // no link can name them, so they cannot close a loop.
  std::vector<std::array<int32_t, 2>> objectLinks_;  // parent and target of each object read

  // Turns a link into an object index, with -1 for a missing or null one. With three objects the
  // numbers -1 to 2 are accepted. After an error a value still comes back, and the caller runs on
  // until the reader's state is next checked.
  int32_t link(Fields& f, const std::string& key) {
    const Json* v = f.raw(key);
    if (v == nullptr || v->is_null()) return -1;
    if (v->is_number_integer()) {
      int64_t i = v->get<int64_t>();
      if (i < -1 || i >= objectCount_)
        f.bad(key, "expected an object index from -1 to " + std::to_string(objectCount_ - 1));
      return int32_t(i);
    }
    if (v->is_string() && ids_.count(v->get<std::string>()) != 0) return ids_[v->get<std::string>()];
    f.bad(key, "expected an object index or the id of an object");
    return -1;
  }

  // The engine follows parent and target links while it evaluates a frame,
  // and refuses a scene where they come round to where they began: the
  // loop is named here by the path of each of its links.
  void checkLoops() {
    // A depth-first walk with its own stack, so a long chain of parents does not deepen the call
    // stack. Meeting an object in state 1 means the walk has come back onto its own path; one in
    // state 2 has been followed to its end and need not be walked again.
    const int32_t n = int32_t(objectLinks_.size());
    static const char* const kLinkKeys[2] = {"parent", "target"};
    std::vector<uint8_t> state(std::size_t(n), 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int32_t, int>> path;      // object, the next of its links to follow
    for (int32_t start = 0; start < n; start++) {
      if (state[std::size_t(start)] != 0) continue;
      state[std::size_t(start)] = 1;
      path.push_back({start, 0});
      while (!path.empty()) {
        // These references point into `path`, and the push_back at the end of the loop may move
        // its elements, so neither may be used after it.
        auto& [node, edge] = path.back();
        if (edge == 2) {
          state[std::size_t(node)] = 2;
          path.pop_back();
          continue;
        }
        // The step is counted before the link is followed. On return the object's next link is
        // tried, and for every entry on the path `second - 1` is the link that was taken.
        int32_t j = objectLinks_[std::size_t(node)][std::size_t(edge++)];
        if (j < 0 || j >= n) continue;
        if (state[std::size_t(j)] == 1) {
          // Only the part of the path from `j` on belongs to the loop. If object 0 has parent 1
          // and object 1 has target 0, the path holds (0, 1) and (1, 2), which reads
          // "$.objects[0].parent, $.objects[1].target".
          std::string links;
          std::size_t at = 0;
          while (path[at].first != j) at++;
          for (; at < path.size(); at++) {
            links += (links.empty() ? "" : ", ") + index("$.objects", std::size_t(path[at].first)) + "." +
                     kLinkKeys[path[at].second - 1];
          }
          return r_.failWith(d_.file + ": the parent and target links form a loop, which the engine refuses: " +
                             links);
        }
        if (state[std::size_t(j)] == 0) {
          state[std::size_t(j)] = 1;
          path.push_back({j, 0});
        }
      }
    }
  }

  int32_t endBehaviour(Fields& f) {
    std::string e = f.choice("end", kEndWords, "runOn");
    return e == "hold" ? 1 : e == "repeat" ? 2 : 0;
  }

  // Reads the keys in the order they are written, without sorting them by frame. Objects, lights
  // and the camera share it.
  std::vector<SCN_MotionKey> motionKeys(Fields& f) {
    std::vector<SCN_MotionKey> keys;
    const Json* list = f.list("keys");
    if (list == nullptr) return keys;
    for (std::size_t i = 0; i < list->size(); i++) {
      Fields k(r_, &(*list)[i], index(f.pathOf("keys"), i));
      SCN_MotionKey key{};
      key.frame = int32_t(k.integer("frame", 0));
      // The indexing below relies on numbers() handing back three values, as many as the default
      // has.
      std::vector<double> p = k.numbers("position", {0, 0, 0});
      std::vector<double> rot = k.numbers("rotation", {0, 0, 0});
      key.x = float(p[0]), key.y = float(p[1]), key.z = float(p[2]);
      // Rotation is written in degrees as pitch, heading, bank, and kept in radians.
      key.pitch = degreesToRadians(rot[0]), key.heading = degreesToRadians(rot[1]), key.bank = degreesToRadians(rot[2]);
      readTcb(k, key.tension, key.continuity, key.bias, key.linear);
      k.done();
      keys.push_back(key);
    }
    return keys;
  }

  // Shared by motion and envelope keys. "linear" may also be an integer, because putTcb() exports
  // values other than 0 and 1 as numbers and they must read back unchanged.
  void readTcb(Fields& k, float& tension, float& continuity, float& bias, int32_t& linear) {
    tension = float(k.number("tension", 0));
    continuity = float(k.number("continuity", 0));
    bias = float(k.number("bias", 0));
    const Json* l = k.raw("linear");
    linear = 0;
    if (l != nullptr) {
      if (l->is_boolean()) {
        linear = l->get<bool>() ? 1 : 0;
      } else if (l->is_number_integer()) {
        linear = int32_t(l->get<int64_t>());
      } else {
        k.bad("linear", "expected true or false");
      }
    }
  }

  // `drives` pairs each word a person may write with the chunk tag it stands for, and its first
  // entry is the default, so the list must not be empty. The chosen word is handed back through
  // `drive`.
  ScnEnvelope envelope(const Json& j, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& drives, std::string& drive) {
    Fields f(r_, &j, path);
    std::vector<std::string> words;
    for (auto& d : drives) words.push_back(d.first);
    drive = f.choice("drives", words, drives.front().first);
    ScnEnvelope e;
    for (auto& d : drives) {
      if (d.first == drive) e.tag = d.second;
    }
    e.endBehaviour = endBehaviour(f);
    if (const Json* list = f.list("keys")) {
      for (std::size_t i = 0; i < list->size(); i++) {
        Fields k(r_, &(*list)[i], index(f.pathOf("keys"), i));
        SCN_EnvelopeKey key{};
        key.frame = int32_t(k.integer("frame", 0));
        key.value = float(k.number("value", 0));
        readTcb(k, key.tension, key.continuity, key.bias, key.linear);
        k.done();
        e.keys.push_back(key);
      }
    }
    f.done();
    return e;
  }

  // Must be called right after the owner's chunk is added: the position in order_ is what ties a
  // flare to its owner, and exportScene() gives a flare to the last object or light before it.
  void readFlare(Fields& owner, const std::string& tag, const std::string& ownerKey) {
    const Json* j = owner.raw("flare");
    if (j == nullptr || j->is_null()) return;
    Fields f(r_, j, owner.pathOf("flare"));
    ScnFlare flare;
    flare.tag = tag;
    if (const Json* flags = f.list("flags")) {
      for (std::size_t i = 0; i < flags->size(); i++) {
        const Json& w = (*flags)[i];
        bool known = false;
        for (std::size_t b = 0; b < kFlareFlags.size(); b++) {
          // The position of the name is the bit, so "occlusion" and "facing" together give 1 | 4 =
          // 5. A name given twice sets the same bit again.
          if (w.is_string() && w.get<std::string>() == kFlareFlags[b]) flare.flags |= 1 << b, known = true;
        }
        if (!known) r_.fail(index(f.pathOf("flags"), i), "expected \"occlusion\", \"angleFade\" or \"facing\"");
      }
    }
    flare.size = float(f.number("size", 1.0));
    flare.picture = f.text("picture", "");
    // A missing name and an empty one both arrive here as "", and both are refused.
    if (flare.picture.empty()) f.bad("picture", "expected the name of the flare's picture");
    f.done();
    add(ownerKey + " flare", content::flareChunk(flare));
  }

  void readObject(const Json& j, const std::string& path) {
    Fields f(r_, &j, path);
    // The value is dropped here, as readIds() has already gathered the ids.
    f.text("id", "");
    ScnObject o;
    o.name = f.text("name", "NullObject");
    std::vector<double> pivot = f.numbers("pivot", {0, 0, 0});
    for (int i = 0; i < 3; i++) o.pivot[i] = float(pivot[i]);
    o.endBehaviour = endBehaviour(f);
    o.lookAhead = int32_t(f.integer("lookAhead", 0));
    o.parent = link(f, "parent");
    o.target = link(f, "target");
    objectLinks_.push_back({o.parent, o.target});
    o.keys = motionKeys(f);
    // Has to come before objects_ is counted up: readMesh() uses objects_ as the index of this
    // object when it records further pieces that follow it.
    if (const Json* mesh = f.raw("mesh")) readMesh(*mesh, f.pathOf("mesh"), o.name);
    std::string key = "object " + std::to_string(objects_++);
    add(key, content::vobjChunk(o));
    readFlare(f, "OFLR", key);
    f.done();
  }

  void readMesh(const Json& j, const std::string& path, const std::string& name) {
    // "NullObject" is also the name an object gets when none is given, so a mesh on an unnamed
    // object ends here.
    if (name == "NullObject") return r_.fail(path, "a null object has no mesh: give the object a member name");
    Fields f(r_, &j, path);
    std::string error;
    std::optional<std::vector<uint8_t>> vec;
    if (f.has("generator")) {
      std::string g = f.text("generator", "");
      auto it = generators().find(g);
      if (it == generators().end()) {
        std::string list;
        for (auto& [n, _] : generators()) list += (list.empty() ? "" : ", ") + n;
        return f.bad("generator", "expected one of the generators: " + list);
      }
      // The generator gets a copy of the mesh's fields without the one that chose it, and the file
      // and path for its messages. Its error is passed on through failWith() without the path
      // being added here.
      Json params = j;
      params.erase("generator");
      vec = it->second(params, d_.file, path, &error);
      if (!vec) return r_.failWith(error);
    } else if (f.has("file")) {
      MeshImport import;
      import.file = (dir_ / f.text("file", "")).string();
      import.drawer = f.text("drawer", "litTexture");
      import.scale = f.number("scale", 1.0);
      import.pictureDir = f.text("pictureDir", "");
      import.flip = f.boolean("flip", false);
      import.clampUV = f.boolean("clampUV", false);
      import.maxFaces = f.integer("maxFaces", 0, 0, int64_t(1) << 30);
      // These settings are passed on only when they are present, so that the import's own defaults
      // stand for those left out.
      if (f.has("colour")) {
        std::vector<double> c = f.numbers("colour", {1, 1, 1});
        import.colour = std::array<float, 3>{float(c[0]), float(c[1]), float(c[2])};
      }
      if (f.has("ambient")) import.ambient = float(f.number("ambient", 0));
      if (f.has("diffuse")) import.diffuse = float(f.number("diffuse", 1));
      if (f.has("transparency")) import.transparency = float(f.number("transparency", 0));
      f.done();
      // Stops before the model file is opened if a field was wrong. The import itself also appends
      // to the build's members and notes.
      if (!r_.ok()) return;
      std::optional<std::vector<std::vector<uint8_t>>> pieces =
          importMesh(import, &error, &build_.members, &build_.notes);
      if (!pieces) return r_.fail(path, error);
      // A mesh in pieces: the first under the object's name, the others as
      // objects of their own that follow it exactly.
      for (std::size_t k = 1; k < pieces->size(); k++) {
        // The number goes before the extension: piece 1 of "hull.vec" is "hull_1.vec", and without
        // an extension "hull" becomes "hull_1".
        std::filesystem::path n(name);
        std::string piece = name.substr(0, name.size() - n.extension().string().size()) + "_" + std::to_string(k) +
                            n.extension().string();
        build_.members.push_back({piece, std::move((*pieces)[k]), true});
        // objects_ is still the index of the object being read, which makes it the parent of the
        // piece. The chunk for the piece is made at the end of read().
        pieces_.push_back({piece, objects_});
      }
      // Expects at least one piece. The first is added to the members below, after the others,
      // under the object's own name.
      vec = std::move(pieces->front());
    } else {
      return r_.fail(path, "expected \"generator\" or \"file\"");
    }
    if (!vec) return r_.fail(path, error);
    build_.members.push_back({name, std::move(*vec), true});
  }

  void readPicture(const Json& j, const std::string& path) {
    Fields f(r_, &j, path);
    PictureImport p;
    p.name = f.text("name", "");
    if (p.name.empty()) f.bad("name", "expected the picture's member name");
    p.file = (dir_ / f.text("file", "")).string();
    if (!f.has("file")) f.bad("file", "expected the picture's file (PNG, JPEG or TGA)");
    p.depth = int(f.integer("depth", 24, 15, 24));
    // The range above lets 17 to 23 through, so the three depths allowed are checked by
    // themselves.
    if (p.depth != 15 && p.depth != 16 && p.depth != 24) f.bad("depth", "expected 15, 16 or 24");
    p.runLength = f.boolean("runLength", false);
    p.quality = int(f.integer("quality", 90, 1, 100));
    f.done();
    // With a field in error the picture is not opened, so the message stays about the field.
    if (!r_.ok()) return;
    std::string error;
    std::optional<std::vector<uint8_t>> bytes = importPicture(p, &error, &build_.notes);
    if (!bytes) return r_.fail(path, error);
    build_.members.push_back({p.name, std::move(*bytes)});
  }

  void readLight(const Json& j, const std::string& path) {
    Fields f(r_, &j, path);
    ScnLight l;
    std::string type = f.choice("type", kLightWords, "point");
    l.type = type == "distant" ? 1 : type == "point" ? 2 : 3;
    std::vector<double> c = f.numbers("colour", {1, 1, 1});
    for (int i = 0; i < 3; i++) l.colour[i] = float(c[i]);
    l.intensity = float(f.number("intensity", 1.0));
    l.range = float(f.number("range", 100.0));
    // The defaults are already radians, about 28.6 and 5.7 degrees, whereas a value given in the
    // description is degrees and gets converted.
    l.coneAngle = f.has("cone") ? degreesToRadians(f.number("cone", 0)) : 0.5f;
    l.edgeAngle = f.has("edge") ? degreesToRadians(f.number("edge", 0)) : 0.1f;
    l.endBehaviour = endBehaviour(f);
    l.lookAhead = int32_t(f.integer("lookAhead", 0));
    l.parent = link(f, "parent");
    l.target = link(f, "target");
    l.keys = motionKeys(f);
    std::string key = "light " + std::to_string(lights_++);
    add(key, content::lghtChunk(l));
    readFlare(f, "LFLR", key);
    // Envelopes are added after the light's flare. exportScene() rebuilds this default order, so a
    // change here must be made there too.
    if (const Json* list = f.list("envelopes")) {
      for (std::size_t i = 0; i < list->size(); i++) {
        std::string drive;
        ScnEnvelope e = envelope((*list)[i], index(f.pathOf("envelopes"), i), kLightDrives, drive);
        add(key + " envelope " + std::to_string(i), content::envelopeChunk(e));
      }
    }
    f.done();
  }

  // `j` is null when the description has no camera. The chunk is added all the same with the
  // default values, so each scene built has one, and exportScene() refuses a scene without it.
  void readCamera(const Json* j) {
    Fields f(r_, j, "$.camera");
    ScnCamera c;
    c.endBehaviour = endBehaviour(f);
    c.lookAhead = int32_t(f.integer("lookAhead", 0));
    c.parent = link(f, "parent");
    c.target = link(f, "target");
    c.zoom = float(f.number("zoom", 3.2));
    c.keys = motionKeys(f);
    add("camera", content::camrChunk(c));
    if (const Json* list = f.list("envelopes")) {
      for (std::size_t i = 0; i < list->size(); i++) {
        std::string drive;
        // Zoom is the one thing a camera envelope can drive, so "drives" may be left out.
        ScnEnvelope e = envelope((*list)[i], index("$.camera.envelopes", i), {{"zoom", "ZOOM"}}, drive);
        add("camera envelope " + std::to_string(i), content::envelopeChunk(e));
      }
    }
    f.done();
  }

  // The chunks in the order given by "order", or objects, lights and the
  // camera each followed by its flare and envelopes.
  void readOrder(Fields& top) {
    const Json* order = top.list("order");
    // Without "order" the chunks stay in the sequence in which add() was called.
    if (order == nullptr) return;
    std::vector<std::string> given;
    for (std::size_t i = 0; i < order->size(); i++) {
      const Json& w = (*order)[i];
      if (!w.is_string() || chunks_.count(w.get<std::string>()) == 0) {
        return r_.fail(index("$.order", i), "expected the name of a chunk of this scene, such as \"object 0\"");
      }
      given.push_back(w.get<std::string>());
    }
    // Comparing the sets finds a chunk left out, and comparing the lengths finds one named twice:
    // "object 0", "object 0", "camera" has the same set as "object 0", "camera" but three entries
    // against two.
    std::set<std::string> a(given.begin(), given.end()), b(order_.begin(), order_.end());
    if (a != b || given.size() != order_.size()) {
      return r_.fail("$.order", "expected every chunk of the scene exactly once");
    }
    order_ = given;
  }

  // Keeps the chunk under its name and the name in sequence. Names are unique because they carry
  // running numbers, so order_ and chunks_ hold the same names, which the lookup at the end of
  // read() depends on.
  void add(const std::string& key, content::Chunk chunk) {
    chunks_[key] = std::move(chunk);
    order_.push_back(key);
  }

  JsonReader r_;
  std::filesystem::path dir_;
  const Description& d_;
  ScnPlan plan_;
  Build build_;
  std::map<std::string, int32_t> ids_;
  int32_t objectCount_ = 0;
  int objects_ = 0, lights_ = 0;
  std::vector<std::pair<std::string, int32_t>> pieces_;  // further pieces of meshes, by member and object
  std::map<std::string, content::Chunk> chunks_;
  std::vector<std::string> order_;
};

// --- Export --------------------------------------------------------------

struct Cursor {
  const std::vector<uint8_t>& b;
  std::size_t at;
  bool ok = true;
  uint32_t u32() {
    // A read past the end clears `ok`, gives 0 and leaves the position where it is. Callers may
    // therefore read a run of fields and look at `ok` afterwards; the key loops do so before each
    // key.
    if (at + 4 > b.size()) return ok = false, 0;
    uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    at += 4;
    return v;
  }
  int32_t i32() { return int32_t(u32()); }
  float f32() {
    uint32_t v = u32();
    float f;
    // The bits are copied, not converted, so that -0 keeps its sign.
    std::memcpy(&f, &v, 4);
    return f;
  }
  // Reads a field of fixed size: the string ends at the first zero byte, but the position moves
  // past the whole field. Bytes behind that zero are not kept, and if the writer would not produce
  // them the comparison at the end of exportScene() fails.
  std::string text(std::size_t size) {
    if (at + size > b.size()) return ok = false, "";
    std::size_t n = 0;
    while (n < size && b[at + n] != 0) n++;
    std::string s(reinterpret_cast<const char*>(&b[at]), n);
    at += size;
    return s;
  }
};

// Whether a float is +0, the value a field left out of a description takes
// (-0 is written out, or it would read back as +0).
bool isDefaultZero(float f) { return f == 0 && !std::signbit(f); }

// Floats as the shortest decimal that reads back as the same float; -0 as
// -0.0, since JSON's -0 is an integer that reads back as +0.
Json number(float f) {
  if (f == 0 && std::signbit(f)) return -0.0;
  // Nine significant digits are enough to tell any two finite floats apart, so the search ends
  // there. 0.1f already passes at six digits and is written as 0.1, not as 0.100000001.
  for (int digits = 6; digits <= 9; digits++) {
    std::ostringstream s;
    s.precision(digits);
    s << f;
    if (std::strtof(s.str().c_str(), nullptr) == f) return Json::parse(s.str());
  }
  return double(f);
}

Json degrees(float radians) {
  // Degrees that turn back into exactly this float.
  if (radians == 0 && std::signbit(radians)) return -0.0;
  double d = radiansToDegrees(radians);
  // The test uses the reader's own conversion. For 0.5 radians six digits give 28.6479, which
  // turns back into a slightly larger float, so seven are used: 28.64789.
  for (int digits = 6; digits <= 17; digits++) {
    std::ostringstream s;
    s.precision(digits);
    s << d;
    if (degreesToRadians(std::strtod(s.str().c_str(), nullptr)) == radians) return Json::parse(s.str());
  }
  return d;
}

// A number without a word is kept as the number, so that it shows in the export and the index
// stays inside the list.
Json endWord(int32_t e) { return e >= 0 && e <= 2 ? Json(kEndWords[std::size_t(e)]) : Json(e); }

// The counterpart of readTcb(): whatever equals the reader's default is left out.
void putTcb(Json& k, float t, float c, float b, int32_t linear) {
  if (!isDefaultZero(t)) k["tension"] = number(t);
  if (!isDefaultZero(c)) k["continuity"] = number(c);
  if (!isDefaultZero(b)) k["bias"] = number(b);
  if (linear == 1) k["linear"] = true;
  if (linear != 0 && linear != 1) k["linear"] = linear;
}

// `count` comes from the file, so the loop also ends when the bytes run out, and a negative count
// gives an empty list. A key takes 44 bytes, eleven values of four.
Json motionKeysJson(Cursor& c, int32_t count) {
  Json keys = Json::array();
  for (int32_t i = 0; i < count && c.ok; i++) {
    SCN_MotionKey m{};
    // The reads must stay in file order, with the curve values before position and rotation. The
    // comma operator guarantees that order from left to right.
    m.frame = c.i32(), m.tension = c.f32(), m.continuity = c.f32(), m.bias = c.f32(), m.linear = c.i32();
    m.x = c.f32(), m.y = c.f32(), m.z = c.f32(), m.pitch = c.f32(), m.heading = c.f32(), m.bank = c.f32();
    Json k;
    k["frame"] = m.frame;
    k["position"] = {number(m.x), number(m.y), number(m.z)};
    // Rotation is left out only if all three angles are +0, since a single -0 would be lost by
    // taking the default.
    if (!isDefaultZero(m.pitch) || !isDefaultZero(m.heading) || !isDefaultZero(m.bank))
      k["rotation"] = {degrees(m.pitch), degrees(m.heading), degrees(m.bank)};
    putTcb(k, m.tension, m.continuity, m.bias, m.linear);
    keys.push_back(k);
  }
  return keys;
}

// The values left out here, 0 for the end and look-ahead and -1 for both links, are those the
// reader puts in for missing keys.
void putTrack(Json& j, int32_t end, int32_t lookAhead, int32_t parent, int32_t target) {
  if (end != 0) j["end"] = endWord(end);
  if (lookAhead != 0) j["lookAhead"] = lookAhead;
  if (parent != -1) j["parent"] = parent;
  if (target != -1) j["target"] = target;
}

Json envelopeJson(Cursor& c, const std::string& drive) {
  Json e;
  e["drives"] = drive;
  int32_t end = c.i32();
  if (end != 0) e["end"] = endWord(end);
  int32_t count = c.i32();
  Json keys = Json::array();
  for (int32_t i = 0; i < count && c.ok; i++) {
    SCN_EnvelopeKey k{};
    // In an envelope key the value comes last, after the curve values, 24 bytes in all.
    k.frame = c.i32(), k.tension = c.f32(), k.continuity = c.f32(), k.bias = c.f32(), k.linear = c.i32(),
    k.value = c.f32();
    Json key;
    key["frame"] = k.frame;
    key["value"] = number(k.value);
    putTcb(key, k.tension, k.continuity, k.bias, k.linear);
    keys.push_back(key);
  }
  e["keys"] = keys;
  return e;
}

Json flareJson(Cursor& c, std::size_t end) {
  // This word is skipped and has no place in the description, so it must equal what flareChunk()
  // writes or the final comparison refuses the file. The same goes for flag bits beyond the named
  // ones.
  c.u32();
  int32_t flags = c.i32();
  Json f;
  Json names = Json::array();
  for (std::size_t b = 0; b < kFlareFlags.size(); b++) {
    if (flags & (1 << b)) names.push_back(kFlareFlags[b]);
  }
  f["flags"] = names;
  f["size"] = number(c.f32());
  // The picture name has no length of its own: it takes what is left of the chunk, up to the first
  // zero byte.
  f["picture"] = end > c.at ? c.text(end - c.at) : "";
  return f;
}

}  // namespace

// Writes to table() and not to generators(), so that a registration made while the toolkit's
// generators are being registered does not enter the static there a second time. An earlier
// generator of the same name is replaced.
void registerMeshGenerator(const std::string& name, MeshGenerator generator) { table()[name] = std::move(generator); }

// Goes through generators() so that the toolkit's own are listed too. The names come out sorted,
// as the map keeps them.
std::vector<std::string> meshGeneratorNames() {
  std::vector<std::string> names;
  for (auto& [n, _] : generators()) names.push_back(n);
  return names;
}

std::optional<Description> describeFile(const std::string& path, std::string* error) {
  std::error_code failed;
  // If the status cannot be had, the checks below are skipped and opening the file decides. The
  // kind is tested before opening because opening a pipe can block.
  std::filesystem::file_status status = std::filesystem::status(path, failed);
  if (!failed && std::filesystem::is_directory(status)) {
    *error = path + ": is a folder, not a description";
    return std::nullopt;
  }
  if (!failed && !std::filesystem::is_regular_file(status)) {
    *error = path + ": not a regular file (a pipe or a device is not read)";
    return std::nullopt;
  }
  // On failure file_size() returns the largest possible number, which would pass for an oversized
  // file. The last test looks at `failed` again, after the call has set it, so that opening the
  // file reports the trouble instead.
  if (!failed && std::filesystem::file_size(path, failed) > kDescriptionLimit && !failed) {
    *error = path + ": larger than " + std::to_string(kDescriptionLimit >> 20) + " MiB, the limit for a description";
    return std::nullopt;
  }
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  Description d;
  d.file = path;
  try {
    // The last two arguments make the parser throw on errors and skip comments in the JSON.
    d.json = Json::parse(in, nullptr, true, true);
  } catch (const Json::parse_error& e) {
    *error = path + ": not valid JSON (" + e.what() + ")";
    return std::nullopt;
  } catch (const std::exception& e) {
    *error = path + ": cannot be read (" + e.what() + ")";
    return std::nullopt;
  }
  return d;
}

std::optional<Build> buildDescription(const Description& description, std::string* error) {
  Reader reader(description);
  std::optional<Build> b = reader.read();
  if (!b) *error = reader.error();
  return b;
}

std::optional<Json> exportScene(const std::vector<uint8_t>& scn, const std::string& sceneName, std::string* error) {
  Cursor c{scn, 0};
  // The header takes 300 bytes: 256 of text, the tag at 256, the first frame at 288, the frame
  // rate at 296. The length is tested first, so the fixed positions below lie inside the file.
  if (scn.size() < 300 || std::memcmp(&scn[256], "SCEN", 4) != 0) {
    *error = "not a scene file";
    return std::nullopt;
  }
  Json d;
  d["scene"] = sceneName;
  d["headerText"] = c.text(256);
  // The bytes jumped over here and before the frame rate are not exported. A file where they
  // differ from what the writer puts there is refused by the comparison at the end.
  c.at = 288;
  d["firstFrame"] = c.i32();
  c.at = 296;
  d["framesPerSecond"] = c.u32();
  Json objects = Json::array(), lights = Json::array(), camera;
  bool haveCamera = false;
  // `order` lists the chunk names as the file has them, and `canonical` as a description without
  // "order" would build them.
  std::vector<std::string> order, canonical;
  std::vector<std::vector<std::string>> objectChunks, lightChunks;
  std::vector<std::string> cameraChunks;
  c.at = 300;
  while (c.ok && c.at + 8 <= scn.size()) {
    std::string tag(reinterpret_cast<const char*>(&scn[c.at]), 4);
    c.at += 4;
    uint32_t size = c.u32();
    std::size_t end = c.at + size;
    // A chunk that claims to reach past the end stops the reading without an error of its own. Its
    // bytes are then absent from the rebuilt scene, so the comparison fails.
    if (end > scn.size()) break;
    if (tag == "VOBJ") {
      Json o;
      o["name"] = c.text(1024);
      o["pivot"] = {number(c.f32()), number(c.f32()), number(c.f32())};
      // Read into variables first because the order in which function arguments are evaluated is
      // not fixed, while these declarations run from left to right. The braced lists, such as the
      // pivot's, have that guarantee as well.
      int32_t e = c.i32(), la = c.i32(), p = c.i32(), t = c.i32();
      putTrack(o, e, la, p, t);
      o["keys"] = motionKeysJson(c, c.i32());
      objects.push_back(o);
      std::string key = "object " + std::to_string(objects.size() - 1);
      order.push_back(key);
      objectChunks.push_back({key});
    } else if (tag == "LGHT") {
      Json l;
      int32_t type = c.i32();
      // A type outside 1 to 3 is put down as its number, which also keeps the index within the
      // list.
      l["type"] = type >= 1 && type <= 3 ? Json(kLightWords[std::size_t(type - 1)]) : Json(type);
      l["colour"] = {number(c.f32()), number(c.f32()), number(c.f32())};
      // The file holds the range ahead of the intensity, so these two lines cannot be swapped.
      l["range"] = number(c.f32());
      l["intensity"] = number(c.f32());
      l["cone"] = degrees(c.f32());
      l["edge"] = degrees(c.f32());
      int32_t e = c.i32(), la = c.i32(), p = c.i32(), t = c.i32();
      putTrack(l, e, la, p, t);
      l["keys"] = motionKeysJson(c, c.i32());
      lights.push_back(l);
      std::string key = "light " + std::to_string(lights.size() - 1);
      order.push_back(key);
      lightChunks.push_back({key});
    } else if (tag == "CAMR") {
      haveCamera = true;
      int32_t e = c.i32(), la = c.i32(), p = c.i32(), t = c.i32();
      putTrack(camera, e, la, p, t);
      camera["zoom"] = number(c.f32());
      camera["keys"] = motionKeysJson(c, c.i32());
      order.push_back("camera");
      // Put at the front because zoom envelopes may stand before the camera's chunk in the file,
      // whereas the reader adds the camera first.
      cameraChunks.insert(cameraChunks.begin(), "camera");
    } else if (tag == "ZOOM") {
      camera["envelopes"].push_back(envelopeJson(c, "zoom"));
      std::string key = "camera envelope " + std::to_string(camera["envelopes"].size() - 1);
      order.push_back(key);
      cameraChunks.push_back(key);
    } else if (tag == "LINT" || tag == "LRNG" || tag == "LCON" || tag == "LEDG") {
      // An envelope belongs to the last light before it, so there has to be one; this also makes
      // the back() calls below valid.
      if (lights.empty()) {
        *error = "an envelope before any light drives nothing; a description cannot hold it";
        return std::nullopt;
      }
      std::string drive;
      for (auto& [word, t] : kLightDrives) {
        if (t == tag) drive = word;
      }
      Json& l = lights.back();
      l["envelopes"].push_back(envelopeJson(c, drive));
      std::string key =
          "light " + std::to_string(lights.size() - 1) + " envelope " + std::to_string(l["envelopes"].size() - 1);
      order.push_back(key);
      lightChunks.back().push_back(key);
    } else if (tag == "OFLR" || tag == "LFLR") {
      Json& owners = tag == "OFLR" ? objects : lights;
      // A description has room for one flare per object or light, so a second one for the same
      // owner is refused like one without an owner.
      if (owners.empty() || owners.back().contains("flare")) {
        *error = "a flare without its own " + std::string(tag == "OFLR" ? "object" : "light") + " before it";
        return std::nullopt;
      }
      owners.back()["flare"] = flareJson(c, end);
      std::string key =
          std::string(tag == "OFLR" ? "object " : "light ") + std::to_string(owners.size() - 1) + " flare";
      order.push_back(key);
      auto& list = tag == "OFLR" ? objectChunks.back() : lightChunks.back();
      // Goes in right behind the owner's own key, ahead of any envelopes, as readLight() adds the
      // flare before them. The file itself may have it later, which then shows up in "order".
      list.insert(list.begin() + 1, key);
    } else {
      *error = "a chunk \"" + tag + "\" that scenes do not use";
      return std::nullopt;
    }
    // Goes to the end the chunk declared, whatever was read of it. Bytes left unread, or a count
    // that ran past the end, turn up in the final comparison.
    c.at = end;
  }
  if (!haveCamera) {
    *error = "a scene without a camera";
    return std::nullopt;
  }
  if (!objects.empty()) d["objects"] = objects;
  if (!lights.empty()) d["lights"] = lights;
  d["camera"] = camera;
  // The same sequence as in read(): objects, then lights, then the camera, each with what belongs
  // to it.
  for (auto& l : objectChunks) canonical.insert(canonical.end(), l.begin(), l.end());
  for (auto& l : lightChunks) canonical.insert(canonical.end(), l.begin(), l.end());
  canonical.insert(canonical.end(), cameraChunks.begin(), cameraChunks.end());
  if (order != canonical) d["order"] = order;

  // Only what builds the same bytes is a faithful description.
  Description back{"(exported)", d};
  std::string why;
  // The export names no meshes and no pictures, so this rebuild opens no files. It also stands in
  // for checking the cursor's `ok`: a read that ran short leaves a description that does not give
  // the same bytes.
  std::optional<Build> rebuilt = buildDescription(back, &why);
  if (!rebuilt || rebuilt->scene != scn) {
    *error = rebuilt ? "the file holds bytes that a description cannot hold (padding, header fields or counts)" : why;
    return std::nullopt;
  }
  return d;
}

}  // namespace vvz::describe
