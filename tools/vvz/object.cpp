// vvz object: loads an object file as the engine does (pictures included) and
// prints its kind, counts, materials and bounding box.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/pak.h"
#include "assets/txt.h"
#include "scene/vec.h"
#include "vvz.h"

namespace {

// Loads one object and turns it into a JSON value that serves both output forms: dumped as it
// stands with --json, or walked by printObject into lines of text. The callback keeps a fixed
// order: an archive given with --pak is opened before the load, so that its members can be found,
// describeObject reads the loaded records, and only then is the object freed. Picture names come
// from the global texture list, which is searched while the object is still loaded.
struct ObjectOptions {
  std::string file;
  std::string pak;
  bool json = false;
};

// A material keeps only its texels; the picture's name is in the texture list.
const TXT_Data* pictureOf(const uint32_t* texels) {
  // Matches by the address of the texel buffer, not by content. Null texels stop the loop before
  // its first step, so a list entry without pixels is not taken for the picture of a plain
  // material.
  for (const TXT_Data* t = TXT_First(); texels != nullptr && t != nullptr; t = t->next) {
    if (t->pixels == texels) return t;
  }
  return nullptr;
}

nlohmann::json describeObject(const VEC_Object& o) {
  nlohmann::json j;
  j["kind"] = o.head.command;
  j["vertices"] = o.vertexCount;
  j["faces"] = o.faceCount;
  j["materials"] = nlohmann::json::array();
  for (int32_t i = 0; i < o.materialCount; i++) {
    const VEC_Material& m = o.materials[i];
    const TXT_Data* picture = pictureOf(m.texels);
    // A material without a known picture gets a JSON null here, which printObject tests for. Width
    // and height are stored in both cases.
    j["materials"].push_back({{"kind", m.kind},
                              {"colour", {m.colour[0], m.colour[1], m.colour[2]}},
                              {"ambient", m.ambient},
                              {"diffuse", m.diffuse},
                              {"transparency", m.transparency},
                              {"picture", picture != nullptr ? nlohmann::json(picture->name) : nlohmann::json()},
                              {"width", m.textureWidth},
                              {"height", m.textureHeight}});
  }
  // The search starts from vertex 0, not from zeros: x values of 5 and 7 give 5 to 7, not 0 to 7.
  // That needs at least one vertex, hence the null box otherwise.
  if (o.vertexCount > 0) {
    float lo[3] = {o.vertices[0].ox, o.vertices[0].oy, o.vertices[0].oz};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (int32_t i = 1; i < o.vertexCount; i++) {
      const float p[3] = {o.vertices[i].ox, o.vertices[i].oy, o.vertices[i].oz};
      for (int k = 0; k < 3; k++) {
        if (p[k] < lo[k]) lo[k] = p[k];
        if (p[k] > hi[k]) hi[k] = p[k];
      }
    }
    j["boundingBox"] = {{"min", {lo[0], lo[1], lo[2]}}, {"max", {hi[0], hi[1], hi[2]}}};
  } else {
    j["boundingBox"] = nullptr;
  }
  return j;
}

std::string vector3(const nlohmann::json& v) {
  char text[96];
  // %g writes at most 13 characters for a double, as in -1.23457e+308, so three with their spaces
  // and the terminator take 42 of the 96 bytes.
  std::snprintf(text, sizeof text, "%g %g %g", v[0].get<double>(), v[1].get<double>(), v[2].get<double>());
  return text;
}

void printObject(const nlohmann::json& j) {
  // The keys read from here on must be ones describeObject writes: operator[] on a const json does
  // not add a missing key.
  std::printf("kind %d\n", j["kind"].get<int>());
  std::printf("vertices %d, faces %d, materials %zu\n", j["vertices"].get<int>(), j["faces"].get<int>(),
              j["materials"].size());
  int index = 0;
  for (const nlohmann::json& m : j["materials"]) {
    std::printf("material %d: kind %d, colour %s, ambient %g, diffuse %g, transparency %g", index++,
                m["kind"].get<int>(), vector3(m["colour"]).c_str(), m["ambient"].get<double>(),
                m["diffuse"].get<double>(), m["transparency"].get<double>());
    if (m["picture"].is_null()) {
      std::printf(", no picture\n");
    } else {
      std::printf(", picture %s (%d x %d)\n", m["picture"].get<std::string>().c_str(), m["width"].get<int>(),
                  m["height"].get<int>());
    }
  }
  if (j["boundingBox"].is_null()) {
    std::printf("bounding box: none\n");
  } else {
    std::printf("bounding box: %s to %s\n", vector3(j["boundingBox"]["min"]).c_str(),
                vector3(j["boundingBox"]["max"]).c_str());
  }
}

VvzCommand objectCommand("object", "Load an object (.vec) as the engine does and print its records", [](CLI::App& app) {
  // The callback runs after this function has returned; its copy of the shared pointer keeps the
  // options alive until then.
  auto options = std::make_shared<ObjectOptions>();
  app.add_option("FILE", options->file, "object file, or member name with --pak")->required();
  app.add_option("--pak", options->pak, "archive to open first (members are found there, else on disk)");
  app.add_flag("--json", options->json, "print JSON");
  app.callback([options] {
    if (!options->pak.empty() && PAK_Open(options->pak.c_str()) == nullptr) vvzFailWithMessages();
    VEC_Object* object = VEC_LoadFile(options->file.c_str());
    if (object == nullptr) vvzFailWithMessages();
    nlohmann::json report = describeObject(*object);
    VEC_Free(object);
    if (options->json) {
      std::printf("%s\n", report.dump(2).c_str());
    } else {
      printObject(report);
    }
  });
});

}  // namespace
