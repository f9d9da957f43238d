// vvz scene: loads a scene file with its objects as the engine does and
// prints its header, objects, lights, camera and envelopes.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/pak.h"
#include "assets/txt.h"
#include "make.h"
#include "scene/flare.h"
#include "scene/scn.h"
#include "scene_frame.h"
#include "vvz.h"

namespace {

// Turns a loaded scene into one JSON report, from which both output forms are made. The command's
// callback loads the scene, describeScene fills the report, and addSceneFrame extends it when a
// moment was asked for. The printing functions read the report alone, so the scene can be freed
// before anything is printed. An export branches off before any of this and prints no report here.
struct SceneOptions {
  std::string file;
  std::string pak;
  bool json = false;
  std::string exportTo;    // --export: the scene as a JSON description
  SceneFrameOptions when;  // --frame/--time: evaluate the scene too
};

// The subtraction counts elements, so a link to s.objects + 2 gives 2. It holds only for links
// into this scene's own object array; no link becomes JSON null.
nlohmann::json objectIndex(const SCN_Scene& s, const SCN_Object* link) {
  if (link == nullptr) return nullptr;
  return static_cast<int64_t>(link - s.objects);
}

// The slot's argument is read as FLR_Data only when its routine is FLR_Project; a slot with any
// other routine, or none, yields null.
nlohmann::json flareOf(const EffectSlot& slot) {
  if (slot.routine != FLR_Project) return nullptr;
  const auto* f = reinterpret_cast<const FLR_Data*>(slot.argument);
  // Texture sides are kept as size minus one: a stored 63 is reported as 64.
  nlohmann::json j = {{"flags", f->flags},
                      {"size", f->size},
                      {"colour", {f->colour[0], f->colour[1], f->colour[2]}},
                      {"width", f->textureWidthM1 + 1},
                      {"height", f->textureHeightM1 + 1}};
  // The flare record keeps only a pointer to its texels, so the picture's name is found by looking
  // for the texture that owns the same pixels. Without a match the "picture" key stays absent,
  // which flareText allows for.
  for (const TXT_Data* t = TXT_First(); t != nullptr; t = t->next) {
    if (t->pixels == f->texels) j["picture"] = t->name;
  }
  return j;
}

nlohmann::json vec3(const float* v) { return {v[0], v[1], v[2]}; }

// What an envelope drives, by the field its target points at.
nlohmann::json envelopeTarget(const SCN_Scene& s, const SCN_Envelope& e) {
  if (e.target == &s.camera->zoom) return {{"drives", "ZOOM"}, {"light", nullptr}};
  for (int32_t i = 0; i < s.lightCount; i++) {
    const SCN_LightSource* l = s.lights[i].source;
    // Addresses are compared, not values, so two lights with equal intensities are still told
    // apart.
    const char* tag = e.target == &l->intensity ? "LINT"
                      : e.target == &l->range   ? "LRNG"
                      : e.target == &l->coneCos ? "LCON"
                      : e.target == &l->edgeCos ? "LEDG"
                                                : nullptr;
    if (tag != nullptr) return {{"drives", tag}, {"light", i}};
  }
  return {{"drives", nullptr}, {"light", nullptr}};
}

// The key names are shared with printScene, which looks them up unchecked, and with addSceneFrame,
// which adds to the same entries. Each array has one entry per scene element, in scene order;
// addSceneFrame replaces a list whose length differs from the scene's count, which would lose what
// is gathered here.
nlohmann::json describeScene(const SCN_Scene& s) {
  nlohmann::json j;
  j["firstFrame"] = s.firstFrame;
  j["framesPerSecond"] = s.framesPerSecond;
  j["objects"] = nlohmann::json::array();
  for (int32_t i = 0; i < s.objectCount; i++) {
    const SCN_Object& o = s.objects[i];
    // An entry without a loaded object still gets its place, with null for kind and flare, so that
    // parent and target indices keep matching positions in the array.
    j["objects"].push_back({{"name", o.name},
                            {"kind", o.object != nullptr ? nlohmann::json(o.object->head.command) : nlohmann::json()},
                            {"parent", objectIndex(s, o.parent)},
                            {"target", objectIndex(s, o.target)},
                            {"pivot", vec3(o.pivot)},
                            {"endBehaviour", o.endBehaviour},
                            {"lookAhead", o.lookAhead},
                            {"keys", o.keyCount},
                            {"flare", o.object != nullptr ? flareOf(o.object->head.slots[0]) : nlohmann::json()}});
  }
  j["lights"] = nlohmann::json::array();
  for (int32_t i = 0; i < s.lightCount; i++) {
    const SCN_Light& l = s.lights[i];
    const SCN_LightSource& src = *l.source;
    // A light's flare sits in slot 1 of its source, while an object's is in slot 0; addSceneFrame
    // reads the same slots.
    j["lights"].push_back({{"type", src.type},
                           {"colour", vec3(src.colour)},
                           {"intensity", src.intensity},
                           {"range", src.range},
                           {"coneCos", src.coneCos},
                           {"edgeCos", src.edgeCos},
                           {"parent", objectIndex(s, l.parent)},
                           {"target", objectIndex(s, l.target)},
                           {"endBehaviour", l.endBehaviour},
                           {"lookAhead", l.lookAhead},
                           {"keys", l.keyCount},
                           {"flare", flareOf(src.slots[1])}});
  }
  const SCN_Camera& c = *s.camera;
  j["camera"] = {{"zoom", c.zoom},
                 {"keys", c.keyCount},
                 {"parent", objectIndex(s, c.parent)},
                 {"target", objectIndex(s, c.target)},
                 {"endBehaviour", c.endBehaviour},
                 {"lookAhead", c.lookAhead}};
  j["envelopes"] = nlohmann::json::array();
  for (int32_t i = 0; i < s.envelopeCount; i++) {
    const SCN_Envelope& e = s.envelopes[i];
    nlohmann::json d = envelopeTarget(s, e);
    d["endBehaviour"] = e.endBehaviour;
    d["keys"] = e.keyCount;
    j["envelopes"].push_back(d);
  }
  return j;
}

// Arrays are joined with spaces by recursion, so a pivot of 0, 1.5, -2 prints as "0 1.5 -2".
std::string text(const nlohmann::json& v) {
  if (v.is_null()) return "none";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::string out;
    for (const nlohmann::json& e : v) out += (out.empty() ? "" : " ") + text(e);
    return out;
  }
  if (v.is_number_float()) {
    char buffer[32];
    // The report carries floats widened to double, and dump() would show the extra digits: 0.1f as
    // 0.10000000149011612. Six significant digits bring back 0.1.
    std::snprintf(buffer, sizeof buffer, "%g", v.get<double>());
    return buffer;
  }
  return v.dump();
}

std::string flareText(const nlohmann::json& f) {
  if (f.is_null()) return "none";
  // "picture" may be missing and then reads "none"; "flags" and "size" are written for every
  // flare, so they are indexed directly.
  return text(f.value("picture", nlohmann::json())) + " (flags " + text(f["flags"]) + ", size " + text(f["size"]) + ")";
}

// Indexing a const JSON object requires the key to exist, so a key renamed or dropped in
// describeScene has to change here too.
void printScene(const nlohmann::json& j) {
  std::printf("first frame %s, %s frames per second\n", text(j["firstFrame"]).c_str(),
              text(j["framesPerSecond"]).c_str());
  int i = 0;
  for (const nlohmann::json& o : j["objects"]) {
    std::printf("object %d: %s, kind %s, parent %s, target %s, pivot %s, end %s, look-ahead %s, %s keys, flare %s\n",
                i++, text(o["name"]).c_str(), text(o["kind"]).c_str(), text(o["parent"]).c_str(),
                text(o["target"]).c_str(), text(o["pivot"]).c_str(), text(o["endBehaviour"]).c_str(),
                text(o["lookAhead"]).c_str(), text(o["keys"]).c_str(), flareText(o["flare"]).c_str());
  }
  i = 0;
  for (const nlohmann::json& l : j["lights"]) {
    std::printf(
        "light %d: type %s, colour %s, intensity %s, range %s, cone cos %s, edge cos %s, parent %s, target %s, "
        "end %s, look-ahead %s, %s keys, flare %s\n",
        i++, text(l["type"]).c_str(), text(l["colour"]).c_str(), text(l["intensity"]).c_str(), text(l["range"]).c_str(),
        text(l["coneCos"]).c_str(), text(l["edgeCos"]).c_str(), text(l["parent"]).c_str(), text(l["target"]).c_str(),
        text(l["endBehaviour"]).c_str(), text(l["lookAhead"]).c_str(), text(l["keys"]).c_str(),
        flareText(l["flare"]).c_str());
  }
  const nlohmann::json& c = j["camera"];
  std::printf("camera: zoom %s, parent %s, target %s, end %s, look-ahead %s, %s keys\n", text(c["zoom"]).c_str(),
              text(c["parent"]).c_str(), text(c["target"]).c_str(), text(c["endBehaviour"]).c_str(),
              text(c["lookAhead"]).c_str(), text(c["keys"]).c_str());
  i = 0;
  for (const nlohmann::json& e : j["envelopes"]) {
    std::string drives = text(e["drives"]);
    // Only envelopes on a light carry an index: one driving the intensity of light 2 prints "LINT
    // of light 2", one on the camera just "ZOOM".
    if (!e["light"].is_null()) drives += " of light " + text(e["light"]);
    std::printf("envelope %d: %s, end %s, %s keys\n", i++, drives.c_str(), text(e["endBehaviour"]).c_str(),
                text(e["keys"]).c_str());
  }
  // Sections added to the report by other options, in their own form.
  for (const auto& [key, value] : j.items()) {
    // These keys are printed above. What remains after a frame evaluation is "frame", "scaleX" and
    // "scaleY"; the values it adds inside objects, lights and camera are left to printSceneFrame.
    if (key == "firstFrame" || key == "framesPerSecond" || key == "objects" || key == "lights" || key == "camera" ||
        key == "envelopes") {
      continue;
    }
    std::printf("%s: %s\n", key.c_str(), value.dump(2).c_str());
  }
}

VvzCommand sceneCommand("scene", "Load a scene (.scn) with its objects and print its records", [](CLI::App& app) {
  // Both lambdas share ownership: the callback runs after this set-up function has returned and
  // still needs the parsed values.
  auto options = std::make_shared<SceneOptions>();
  app.add_option("FILE", options->file, "scene file, or member name with --pak")->required();
  app.add_option("--pak", options->pak, "archive to open first (members are found there, else on disk)");
  app.add_flag("--json", options->json, "print JSON");
  app.add_option("--export", options->exportTo, "write the scene as a description for vvz make")
      ->type_name("FILE.json");
  addSceneFrameOptions(app, options->when);
  app.callback([options] {
    // The archive has to be open before the scene is loaded or exported, since members are looked
    // up in it.
    if (!options->pak.empty() && PAK_Open(options->pak.c_str()) == nullptr) vvzFailWithMessages();
    // An export ends the command here, so --json, --frame and --time have no effect beside it.
    if (!options->exportTo.empty()) return vvzExportScene(options->file, options->exportTo);
    SCN_Scene* scene = SCN_LoadFile(options->file.c_str());
    if (scene == nullptr) vvzFailWithMessages();
    nlohmann::json report = describeScene(*scene);
    // Evaluation changes the live scene, so it follows the description and precedes SCN_Free. It
    // also overwrites the camera's zoom and each light's intensity, range and cone values in the
    // report with those of the chosen moment.
    if (options->when.wanted()) addSceneFrame(report, *scene, options->when);
    // The report holds copies of names and numbers, no pointers into the scene.
    SCN_Free(scene);
    if (options->json) {
      std::printf("%s\n", report.dump(2).c_str());
    } else {
      printScene(report);
      if (options->when.wanted()) printSceneFrame(report);
    }
  });
});

}  // namespace
