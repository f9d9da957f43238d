// Descriptions into archive members, the one way vvz make and vvz play build
// them: each scene description's scene, objects and pictures, and at most one
// production description, checked against the members the archive will hold.
//
//   std::string error;
//   std::optional<vvz::live::Members> m = vvz::live::buildMembers({"a.json", "p.json"}, {}, &error);
//   ... m->members, m->read (every file the build read) ...
//
// Errors name the file, the JSON path and what was expected. Never throws.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "describe/scene_description.h"
#include "runtime/production.h"

namespace vvz::live {

// One description read: a production, or a scene with what it makes.
struct Read {
  std::optional<ProductionTable> production;
  std::optional<describe::Build> build;
};
std::optional<Read> readDescription(const std::string& file, std::string* error);

// "" when every scene and picture the production names is in `held`
// (upper-cased names), else the error for `file`; `also` ends it (" and X
// does not hold it").
std::string missingMember(const ProductionTable& production, const std::set<std::string>& held,
                          const std::string& file, const std::string& also);

// An archive member name upper-cased, as the archive compares names.
std::string upperName(std::string name);

struct Members {
  std::vector<describe::Member> members;  // the production's member last
  // For each scene description: its scene member and the members it made.
  struct Scene {
    std::string name;
    std::vector<std::string> members;
  };
  std::vector<Scene> scenes;
  std::string productionFile;     // "" without one
  std::string module = kDefaultModule;  // the production's module file
  std::vector<std::string> read;  // absolute paths of every file read
};

// Every description built; `held` names members an archive holds already.
std::optional<Members> buildMembers(const std::vector<std::string>& files, const std::set<std::string>& held,
                                    std::string* error);

}  // namespace vvz::live
