// Building descriptions into members, shared by vvz make and vvz play, and
// the files each build read, for vvz play's watch.

#include "live/build.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "kit/archive.h"

namespace vvz::live {

namespace {

namespace fs = std::filesystem;

std::string absolutePath(const fs::path& p) {
  std::error_code error;
  fs::path a = fs::absolute(p, error);
  return (error ? p : a).lexically_normal().string();
}

// The files an imported mesh reads beside it: an OBJ's material libraries and
// the pictures those name.
void meshCompanions(const fs::path& mesh, std::vector<std::string>& read) {
  std::string ext = mesh.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::error_code regular;
  if ((ext != ".obj" && ext != ".mtl") || !fs::is_regular_file(mesh, regular)) return;
  std::ifstream in(mesh);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, name;
    words >> key;
    bool names = key == "mtllib" || (ext == ".mtl" && key.rfind("map_", 0) == 0);
    if (!names) continue;
    while (words >> name) {
      if (name[0] == '-') continue;
      fs::path p = mesh.parent_path() / name;
      read.push_back(absolutePath(p));
      if (key == "mtllib") meshCompanions(p, read);
    }
  }
}

// Every "file" a description names, resolved as its reader resolves them.
void namedFiles(const nlohmann::ordered_json& j, const fs::path& dir, std::vector<std::string>& read) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "file" && it.value().is_string()) {
        fs::path p = dir / it.value().get<std::string>();
        read.push_back(absolutePath(p));
        meshCompanions(p, read);
      } else {
        namedFiles(it.value(), dir, read);
      }
    }
  } else if (j.is_array()) {
    for (const auto& e : j) namedFiles(e, dir, read);
  }
}

}  // namespace

std::string upperName(std::string name) { return kit::archiveName(name); }

std::optional<Read> readDescription(const std::string& file, std::string* error) {
  Read r;
  // Only a regular file is opened here: the scene reader says what is wrong
  // with anything else (a FIFO would not even open).
  std::error_code regular;
  std::ifstream in;
  if (fs::is_regular_file(file, regular)) in.open(file, std::ios::binary);
  if (in.is_open() && in) {
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("parts")) {
      r.production = PRD_Parse(text.str(), file, error);
      if (!r.production) return std::nullopt;
      return r;
    }
  }
  // Not a production: the scene reader says what is wrong, if anything.
  std::optional<describe::Description> d = describe::describeFile(file, error);
  if (!d) return std::nullopt;
  // A library that throws while a file is read still fails the build with
  // the description named.
  try {
    r.build = describe::buildDescription(*d, error);
  } catch (const std::exception& e) {
    *error = file + ": the build failed: " + e.what();
    return std::nullopt;
  }
  if (!r.build) return std::nullopt;
  return r;
}

std::string missingMember(const ProductionTable& p, const std::set<std::string>& held, const std::string& file,
                          const std::string& also) {
  for (const ProductionPart& part : p.parts) {
    std::vector<std::string> names{part.scene};
    for (const PartEffect& e : part.effects) {
      if (e.kind == EffectKind::Overlay) names.push_back(e.picture);
    }
    for (const std::string& name : names) {
      if (held.count(upperName(name)) == 0)
        return file + ": \"" + name + "\" is not a member the archive will hold (no description given makes it" +
               also + ")";
    }
  }
  return "";
}

std::optional<Members> buildMembers(const std::vector<std::string>& files, const std::set<std::string>& held,
                                    std::string* error) {
  Members out;
  std::optional<ProductionTable> production;
  for (const std::string& file : files) {
    out.read.push_back(absolutePath(file));
    std::optional<Read> r = readDescription(file, error);
    if (!r) return std::nullopt;
    if (r->production) {
      if (production) {
        *error = file + ": one production description is expected, and " + out.productionFile + " is one";
        return std::nullopt;
      }
      production = std::move(r->production);
      out.productionFile = file;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    namedFiles(j, fs::path(file).parent_path(), out.read);
    Members::Scene scene{r->build->sceneName, {}};
    for (auto& m : r->build->members) {
      scene.members.push_back(m.name);
      out.members.push_back(std::move(m));
    }
    out.scenes.push_back(std::move(scene));
    out.members.push_back({r->build->sceneName, std::move(r->build->scene)});
  }
  if (production) {
    std::set<std::string> names = held;
    for (const auto& m : out.members) names.insert(upperName(m.name));
    std::string missing = missingMember(*production, names, out.productionFile, "");
    if (!missing.empty()) {
      *error = missing;
      return std::nullopt;
    }
    out.module = production->module;
    std::string text = PRD_Describe(*production);
    out.members.push_back({kProductionMember, std::vector<uint8_t>(text.begin(), text.end()), false});
  }
  return out;
}

}  // namespace vvz::live
