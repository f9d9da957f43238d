// vvz make: builds the scenes, objects and pictures of JSON scene
// descriptions into an archive (or one scene file); and the export of any
// scene back into a description, for vvz scene --export.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "describe/mesh_import.h"
#include "describe/scene_description.h"
#include "engine/messages.h"
#include "make.h"
#include "scene/vec.h"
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

// Each object made loads as the engine loads it, its pictures read from the
// open archives; else the loader's report, or "".
std::string refusedObject(const std::vector<vvz::describe::Member>& members) {
  for (const vvz::describe::Member& m : members) {
    if (!m.object) continue;
    std::vector<uint8_t> image = m.bytes;  // the loader writes into its image
    std::size_t before = std::strlen(MessageBuffer);
    VEC_Object* object = VEC_Load(image.data(), image.size());
    if (object == nullptr)
      return "vvz make: " + m.name + ": the engine cannot load this object\n" + (MessageBuffer + before);
    VEC_Free(object);
  }
  return "";
}

// Every member goes through a file of its own in a scratch folder, so that
// one add writes the whole archive. The archive is made (or, with --add, a
// copy of it filled) beside the target, its objects loaded from it, and only
// then renamed over the target: a failure leaves no half archive.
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
  std::string target = o.out + ".new";
  PAK_Data* pak = nullptr;
  if (!o.add) {
    pak = PAK_Create(target.c_str(), "Vovevazer scenes");
  } else if (PAK_Open(o.out.c_str()) != nullptr) {
    PAK_ResetArchives();
    std::error_code copied;
    std::filesystem::copy_file(o.out, target, std::filesystem::copy_options::overwrite_existing, copied);
    if (copied) {
      std::filesystem::remove_all(scratch);
      std::filesystem::remove(target);
      vvzFail("cannot copy " + o.out + " to " + target + ": " + copied.message());
    }
    pak = PAK_Open(target.c_str());
  }
  bool ok = pak != nullptr && PAK_AddFiles(pak, int(d.size()), d.data(), n.data()) == 1;
  std::filesystem::remove_all(scratch);
  std::string refused = ok ? refusedObject(members) : "";
  PAK_ResetArchives();
  if (!ok || !refused.empty()) {
    std::filesystem::remove(target);
    if (!refused.empty()) vvzFail(refused);
    vvzFailWithMessages("vvz make: the archive could not be written\n");
  }
  if (std::rename(target.c_str(), o.out.c_str()) != 0) {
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

// A list of names, wrapped after the label.
std::string wrapped(const std::string& label, const std::vector<std::string>& names) {
  std::string text = label, line = label;
  for (std::size_t i = 0; i < names.size(); i++) {
    std::string word = names[i] + (i + 1 < names.size() ? "," : "");
    if (line.size() + 1 + word.size() > 78) text += "\n ", line = " ";
    text += " " + word, line += " " + word;
  }
  return text;
}

VvzCommand makeCommand("make", "Build archives from JSON scene descriptions", [](CLI::App& app) {
  auto options = std::make_shared<MakeOptions>();
  app.footer(wrapped("Mesh generators:", vvz::describe::meshGeneratorNames()) + "\n" +
             wrapped("Drawers:", vvz::describe::drawerNames()) + "\nThe fields are in docs/scene-format.md.");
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
