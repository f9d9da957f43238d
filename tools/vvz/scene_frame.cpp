// `vvz scene --frame/--time`: evaluates a loaded scene at one moment and adds
// the matrices, light values and projection scale to its JSON description.

#include "scene_frame.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/canvas.h"
#include "engine/numbers.h"
#include "engine/timeline.h"
#include "scene/animate.h"
#include "scene/flare.h"

using nlohmann::json;

json floatJson(float value) {
  if (!std::isfinite(value)) return json(nullptr);  // JSON has no infinities
  // The shortest decimal that names this float, carried as the double of the
  // same digits, so the JSON text shows those digits.
  char text[32];
  auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = 0;
  double shortest = std::strtod(text, nullptr);
  // Should the digits ever round differently by way of the double, the exact
  // double of the float still reads back to it.
  if (static_cast<float>(shortest) != value) return json(static_cast<double>(value));
  return json(shortest);
}

namespace {

json matrixJson(const Matrix34& m) {
  json row = json::array();
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) row.push_back(floatJson(m.m[r][c]));
  return row;
}

json vectorJson(const float v[3]) { return json::array({floatJson(v[0]), floatJson(v[1]), floatJson(v[2])}); }

// The entry i of doc[key], made an object; the array is created (or replaced)
// when it does not match the scene's count.
json& entry(json& doc, const char* key, int32_t count, int32_t i) {
  json& list = doc[key];
  if (!list.is_array() || list.size() != size_t(count)) {
    list = json::array();
    for (int32_t k = 0; k < count; k++) list.push_back(json::object());
  }
  json& item = list[size_t(i)];
  if (!item.is_object()) item = json::object();
  return item;
}

// The projection of the player's Canvas at its size (the Canvas set-up's
// values), for a scene evaluated without one; the scene command sets the
// scale.
void useCanvasProjection() {
  Canvas& c = TheCanvas;
  if (c.frameBuffer != nullptr) return;
  c.xMin = 0.0f;
  c.xMax = static_cast<float>(c.width - 1);
  c.yMin = 0.0f;
  c.yMax = static_cast<float>(c.height - 1);
  c.centreX = static_cast<float>(c.width * 0.5);
  c.centreY = static_cast<float>(c.height * 0.5);
}

// The flare in an owner's slot, projected from the owner's matrix as its slot
// routine does it, added to the flare's description. Before the values of
// this frame the record holds its earlier ones; "queued" says whether the
// projection got through.
void addFlare(json& out, const EffectSlot& slot, const Matrix34& toCamera) {
  if (slot.routine != FLR_Project) return;
  auto* f = reinterpret_cast<FLR_Data*>(slot.argument);
  const bool queued = FLR_ProjectFlare(f, toCamera);
  json& j = out["flare"];
  if (!j.is_object()) j = json::object();
  j["flags"] = f->flags;
  j["size"] = floatJson(f->size);
  j["intensity"] = floatJson(f->intensity);
  j["queued"] = queued;
  j["left"] = floatJson(f->left);
  j["top"] = floatJson(f->top);
  j["right"] = floatJson(f->right);
  j["bottom"] = floatJson(f->bottom);
  j["centreColumn"] = f->centreColumn;
  j["centreRow"] = f->centreRow;
  j["depthValue"] = f->depthValue;
  j["depthKey"] = f->depthKey;
}

}  // namespace

namespace {

// A finite number from low to high. NaN passes every comparison later on and
// an infinity or a frame beyond float range evaluates to nothing useful:
// they are bad usage, not a result.
CLI::Validator finiteNumber(double low, double high, const std::string& range) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        const char* start = text.c_str();
        char* end = nullptr;
        double value = std::strtod(start, &end);
        if (end == start || *end != 0 || !std::isfinite(value) || value < low || value > high) {
          return "a finite number from " + range + " is expected, not \"" + text + "\"";
        }
        return std::string();
      },
      "");
}

}  // namespace

void addSceneFrameOptions(CLI::App& app, SceneFrameOptions& options, bool required) {
  // Beyond 2^24 a float no longer holds every whole frame; the clock is a
  // 32-bit count of 1/65536 seconds.
  std::string either = required ? " (this or --time is required)" : "";
  auto* frame = app.add_option("--frame", options.frame, "Evaluate the scene at this scene frame" + either)
                    ->check(finiteNumber(-16777216.0, 16777216.0, "-16777216 to 16777216"));
  either = required ? " (this or --frame is required)" : "";
  auto* time =
      app.add_option("--time", options.seconds, "Evaluate the scene at this time in seconds from its start" + either)
          ->check(finiteNumber(-32768.0, double(INT32_MAX) / 65536.0, "-32768 to 32767.99998"));
  frame->excludes(time);
}

void addSceneFrame(json& doc, SCN_Scene& scene, const SceneFrameOptions& options) {
  SCN_ResetCache(scene);
  useCanvasProjection();
  if (options.frame.has_value()) {
    SCN_AnimateFrame(scene, static_cast<float>(*options.frame));
  } else {
    // As the player does it: the clock in 1/65536 second, the scene started at 0.
    scene.startTime = 0;
    TimeBase = roundNearest(*options.seconds * 65536.0);
    CurrentEntry = &scene.head;
    SCN_Animate();
  }
  for (int32_t i = 0; i < scene.lightCount; i++) {
    if (scene.lights[i].source == nullptr) continue;
    SlotRecord = scene.lights[i].source;
    SCN_LightCallback();
  }

  doc["frame"] = floatJson(scene.currentFrame);
  doc["scaleX"] = floatJson(TheCanvas.scaleX);
  doc["scaleY"] = floatJson(TheCanvas.scaleY);

  Matrix34 view;
  MTX_Identity(view);
  if (scene.camera != nullptr) {
    view = scene.camera->view;
    json& camera = doc["camera"];
    if (!camera.is_object()) camera = json::object();
    camera["view"] = matrixJson(view);
    camera["zoom"] = floatJson(scene.camera->zoom);
  }

  for (int32_t i = 0; i < scene.objectCount; i++) {
    const SCN_Object& object = scene.objects[i];
    json& out = entry(doc, "objects", scene.objectCount, i);
    out["world"] = matrixJson(object.world);
    Matrix34 toCamera;
    if (object.object != nullptr) {
      toCamera = object.object->toCamera;
    } else {
      MTX_Multiply(view, object.world, toCamera);
    }
    out["toCamera"] = matrixJson(toCamera);
    if (object.object != nullptr) addFlare(out, object.object->head.slots[0], toCamera);
  }

  for (int32_t i = 0; i < scene.lightCount; i++) {
    const SCN_Light& light = scene.lights[i];
    json& out = entry(doc, "lights", scene.lightCount, i);
    out["world"] = matrixJson(light.world);
    if (light.source == nullptr) continue;
    const SCN_LightSource& s = *light.source;
    out["toCamera"] = matrixJson(s.toCamera);
    out["lightVector"] = vectorJson(s.lightVector);
    out["intensity"] = floatJson(s.intensity);
    out["range"] = floatJson(s.range);
    out["coneCos"] = floatJson(s.coneCos);
    out["edgeCos"] = floatJson(s.edgeCos);
    addFlare(out, s.slots[1], s.toCamera);
  }
}

namespace {

std::string numberText(const json& v) {
  if (!v.is_number()) return "none";
  // The text is read by people: -0 shows as 0 here (the JSON keeps the sign).
  float value = static_cast<float>(v.get<double>());
  if (value == 0.0f) value = 0.0f;
  char text[32];
  auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = 0;
  return text;
}

std::string listText(const json& v, size_t rowLength) {
  std::string out;
  if (!v.is_array()) return "none";
  for (size_t i = 0; i < v.size(); i++) {
    if (i > 0) out += (rowLength != 0 && i % rowLength == 0) ? " | " : " ";
    out += numberText(v[i]);
  }
  return out;
}

// One line for a projected flare, when the entry has one.
void printFlare(const char* owner, int i, const json& entry) {
  const json& f = entry.value("flare", json());
  if (!f.is_object() || !f.contains("queued")) return;
  if (!f["queued"].get<bool>()) {
    std::printf("%s %d flare: not queued\n", owner, i);
    return;
  }
  std::printf("%s %d flare: left %s, top %s, right %s, bottom %s, centre %s %s, intensity %s, depth key %s\n", owner, i,
              numberText(f["left"]).c_str(), numberText(f["top"]).c_str(), numberText(f["right"]).c_str(),
              numberText(f["bottom"]).c_str(), f["centreColumn"].dump().c_str(), f["centreRow"].dump().c_str(),
              numberText(f["intensity"]).c_str(), f["depthKey"].dump().c_str());
}

}  // namespace

void printSceneFrame(const json& doc) {
  if (doc.contains("camera")) {
    const json& c = doc["camera"];
    std::printf("camera view: %s, zoom %s\n", listText(c.value("view", json()), 4).c_str(),
                numberText(c.value("zoom", json())).c_str());
  }
  if (doc.contains("objects")) {
    int i = 0;
    for (const json& o : doc["objects"]) {
      std::printf("object %d world: %s\n", i, listText(o.value("world", json()), 4).c_str());
      std::printf("object %d toCamera: %s\n", i, listText(o.value("toCamera", json()), 4).c_str());
      printFlare("object", i, o);
      i++;
    }
  }
  if (doc.contains("lights")) {
    int i = 0;
    for (const json& l : doc["lights"]) {
      std::printf("light %d world: %s\n", i, listText(l.value("world", json()), 4).c_str());
      std::printf("light %d toCamera: %s\n", i, listText(l.value("toCamera", json()), 4).c_str());
      std::printf("light %d: light vector %s, intensity %s, range %s, cone cos %s, edge cos %s\n", i,
                  listText(l.value("lightVector", json()), 0).c_str(), numberText(l.value("intensity", json())).c_str(),
                  numberText(l.value("range", json())).c_str(), numberText(l.value("coneCos", json())).c_str(),
                  numberText(l.value("edgeCos", json())).c_str());
      printFlare("light", i, l);
      i++;
    }
  }
}
