// vvz make: builds the scenes, objects and pictures of JSON scene
// descriptions into an archive (or one scene file); and the export of any
// scene back into a description, for vvz scene --export.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "describe/scene_description.h"
#include "make.h"
#include "vvz.h"

namespace {

struct MakeOptions {
  std::vector<std::string> descriptions;
  std::string out;
  bool add = false;
};

bool endsWithScn(const std::string& path) {
  return path.size() > 4 && (path.substr(path.size() - 4) == ".scn" || path.substr(path.size() - 4) == ".SCN");
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".tmp";
  std::ofstream out(temporary, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temporary);
    vvzFail("cannot write " + path);
  }
}

// Every member goes through a file of its own in a scratch folder, so that
// one add writes the whole archive: a failure leaves no half archive.
void packMembers(const MakeOptions& o, const std::vector<vvz::describe::Member>& members) {
  std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("vvz-make-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  std::vector<std::string> disk, names;
  for (std::size_t i = 0; i < members.size(); i++) {
    disk.push_back((scratch / ("m" + std::to_string(i))).string());
    std::ofstream(disk.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(members[i].bytes.data()), std::streamsize(members[i].bytes.size()));
    names.push_back(members[i].name);
  }
  std::vector<const char*> d, n;
  for (std::size_t i = 0; i < disk.size(); i++) d.push_back(disk[i].c_str()), n.push_back(names[i].c_str());
  // A new archive is built beside the target and renamed over it at the end.
  std::string target = o.add ? o.out : o.out + ".new";
  PAK_Data* pak = o.add ? PAK_Open(o.out.c_str()) : PAK_Create(target.c_str(), "Vovevazer scenes");
  bool ok = pak != nullptr && PAK_AddFiles(pak, int(d.size()), d.data(), n.data()) == 1;
  std::filesystem::remove_all(scratch);
  if (!ok) {
    if (!o.add) std::filesystem::remove(target);
    vvzFailWithMessages("vvz make: the archive could not be written\n");
  }
  PAK_ResetArchives();
  if (!o.add && std::rename(target.c_str(), o.out.c_str()) != 0) {
    std::filesystem::remove(target);
    vvzFail("cannot write " + o.out);
  }
}

void make(const MakeOptions& o) {
  std::vector<vvz::describe::Member> members;
  bool terminal = isatty(STDERR_FILENO);
  for (const std::string& file : o.descriptions) {
    std::string error;
    std::optional<vvz::describe::Description> d = vvz::describe::describeFile(file, &error);
    if (!d) vvzFail(error);
    std::optional<vvz::describe::Build> b = vvz::describe::buildDescription(*d, &error);
    if (!b) vvzFail(error);
    if (endsWithScn(o.out)) {
      if (o.descriptions.size() != 1) vvzFail("-o FILE.scn takes one description");
      writeFile(o.out, b->scene);
      return;
    }
    for (auto& m : b->members) members.push_back(std::move(m));
    members.push_back({b->sceneName, std::move(b->scene)});
  }
  if (terminal) {
    for (const auto& m : members) std::fprintf(stderr, "vvz make: %s (%zu bytes)\n", m.name.c_str(), m.bytes.size());
  }
  packMembers(o, members);
}

VvzCommand makeCommand("make", "Build archives from JSON scene descriptions", [](CLI::App& app) {
  auto options = std::make_shared<MakeOptions>();
  app.add_option("DESCRIPTION", options->descriptions, "scene description(s) in JSON")->required();
  app.add_option("-o", options->out, "archive to write (a new one), or FILE.scn for just the scene")->required();
  app.add_flag("--add", options->add, "add to an existing archive instead of making a new one");
  app.callback([options] { make(*options); });
});

}  // namespace

void vvzExportScene(const std::string& member, const std::string& out) {
  uint32_t size = 0;
  unsigned char* data = PAK_ReadFile(member.c_str(), &size);
  if (data == nullptr) vvzFailWithMessages();
  std::vector<uint8_t> bytes(data, data + size);
  std::free(data);
  std::string error;
  std::optional<nlohmann::ordered_json> d = vvz::describe::exportScene(bytes, member, &error);
  if (!d) vvzFail(member + ": " + error);
  std::ofstream file(out);
  file << d->dump(2) << "\n";
  if (!file) vvzFail("cannot write " + out);
}
