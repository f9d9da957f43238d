// vvz make: builds the scenes, objects and pictures of JSON scene
// descriptions into an archive (or one scene file); and the export of any
// scene back into a description, for vvz scene --export.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "describe/mesh_import.h"
#include "describe/scene_description.h"
#include "engine/messages.h"
#include "kit/archive.h"
#include "kit/scratch.h"
#include "live/build.h"
#include "make.h"
#include "out_file.h"
#include "production.h"
#include "scene/vec.h"
#include "vvz.h"

namespace {

// Builds archive members in memory from JSON descriptions and packs them into a new or an existing
// archive, or writes a single scene file; it also turns a stored scene back into JSON. make()
// settles options and output first, reads every description, then passes the members to packNew or
// packInto. Both write the members to scratch files and pack those into a check archive, so the
// engine's loader can try each object before the target is written. The set of open archives is
// global state: PAK_ResetArchives must run between steps, and it ends the use of earlier PAK_Data
// pointers. Code after vvzFail relies on it not returning.
constexpr char kArchiveId[] = "Vovevazer scenes";

struct MakeOptions {
  std::vector<std::string> descriptions;
  std::string out;
  bool add = false;
  bool keepExisting = false;
};

// The name must be longer than the ending, so ".scn" alone counts as an archive name. Just the
// all-lower and all-upper endings match: "a.scn" and "a.SCN" are scenes, "a.Scn" is an archive.
bool endsWithScn(const std::string& path) {
  return path.size() > 4 && (path.substr(path.size() - 4) == ".scn" || path.substr(path.size() - 4) == ".SCN");
}

// Each object made loads as the engine loads it, its pictures read from the
// open archives; else the loader's report, or "".
std::string refusedObject(const std::vector<vvz::describe::Member>& members) {
  for (const vvz::describe::Member& m : members) {
    if (!m.object) continue;
    std::vector<uint8_t> image = m.bytes;  // the loader writes into its image
    // The buffer may already hold older text. Its length before the load marks where this object's
    // report starts, so MessageBuffer + before leaves the older text out.
    std::size_t before = std::strlen(MessageBuffer);
    VEC_Object* object = VEC_Load(image.data(), image.size());
    if (object == nullptr)
      return "vvz make: " + m.name + ": the engine cannot load this object\n" + (MessageBuffer + before);
    VEC_Free(object);
  }
  return "";
}

// Members the descriptions make twice under one archive name: the same bytes
// go in once; different bytes keep the first, with a warning naming it.
std::vector<vvz::describe::Member> withoutRepeats(std::vector<vvz::describe::Member> members) {
  std::vector<vvz::describe::Member> kept;
  std::map<std::string, std::size_t> seen;
  for (vvz::describe::Member& m : members) {
    // The map value is the index the member gets in kept if its name is new. For A, B, A the map
    // holds A at 0 and B at 1; the third emplace inserts nothing and at points to A, so the bytes
    // are compared with kept[0]. Keys are archive names, so two spellings with one archive name
    // count as a repeat.
    auto [at, fresh] = seen.emplace(vvz::kit::archiveName(m.name), kept.size());
    if (fresh) {
      kept.push_back(std::move(m));
    } else if (kept[at->second].bytes != m.bytes) {
      std::fprintf(stderr, "vvz make: warning: %s is made twice with different content; the first is kept\n",
                   m.name.c_str());
    }
  }
  return kept;
}

// The members as files of their own in the run's scratch folder (the
// archive module adds disk files), with their names.
struct MemberFiles {
  std::vector<std::string> disk, names;
  std::vector<const char*> diskList() const { return pointers(disk); }
  std::vector<const char*> nameList() const { return pointers(names); }
  // The pointers lead into the strings of the MemberFiles, so a list is valid just as long as that
  // object lives and its vectors stay unchanged.
  static std::vector<const char*> pointers(const std::vector<std::string>& texts) {
    std::vector<const char*> list;
    for (const std::string& t : texts) list.push_back(t.c_str());
    return list;
  }
};

MemberFiles writeMembers(const std::string& folder, const std::vector<vvz::describe::Member>& members) {
  MemberFiles files;
  for (std::size_t i = 0; i < members.size(); i++) {
    // Disk files are called m0, m1 and so on, because a member name may hold separators or a drive
    // letter that do not suit a scratch path. disk[i] and names[i] must stay in step: the archive
    // module receives them as parallel arrays.
    files.disk.push_back(folder + "/m" + std::to_string(i));
    files.names.push_back(members[i].name);
    std::string error;
    if (!vvzWriteFile(files.disk.back(), members[i].bytes.data(), members[i].bytes.size(), &error))
      vvzFail("vvz make: " + error);
  }
  return files;
}

// A new archive of the members in the scratch folder, for the engine's check
// of the objects; null after a report.
PAK_Data* checkArchive(const std::string& folder, const MemberFiles& files) {
  std::vector<const char*> d = files.diskList(), n = files.nameList();
  std::string path = folder + "/check.pak";
  // The check archive is left open on return. refusedObject needs it open to find the pictures,
  // and the caller resets the archives afterwards.
  return PAK_CreateFiles(path.c_str(), kArchiveId, int(d.size()), d.data(), n.data());
}

// Ends the run, so callers use their archive pointer after it without another test. The reset has
// to come first, as nothing after vvzFailWithMessages is reached.
void failWriting(const MakeOptions& o) {
  PAK_ResetArchives();
  vvzFailWithMessages("vvz make: the archive " + o.out + " could not be written\n");
}

// A new archive: checked in the scratch folder, then written whole over the
// target (through a link), or not at all.
void packNew(const MakeOptions& o, const std::string& folder, const std::vector<vvz::describe::Member>& members) {
  MemberFiles files = writeMembers(folder, members);
  if (checkArchive(folder, files) == nullptr) failWriting(o);
  std::string refused = refusedObject(members);
  // The refusal is kept in a string, so the archives can be reset before the run fails or goes on.
  // The target is then packed with just the scratch files as its source.
  PAK_ResetArchives();
  if (!refused.empty()) vvzFail(refused);
  std::vector<const char*> d = files.diskList(), n = files.nameList();
  // Packs the same scratch files a second time, now to the target, so the content is what the
  // loader has just accepted.
  if (PAK_CreateFiles(o.out.c_str(), kArchiveId, int(d.size()), d.data(), n.data()) == nullptr) failWriting(o);
  PAK_ResetArchives();
}

// Into an existing archive, in one rewrite: the members made replace those
// of the same names (or, with --keep-existing, those stay and the run
// fails). The objects are checked first, with the pictures the archive will
// hold after the rewrite.
void packInto(const MakeOptions& o, const std::string& folder, std::vector<vvz::describe::Member> members) {
  PAK_Data* existing = PAK_Open(o.out.c_str());
  if (existing == nullptr) vvzFailWithMessages("vvz make: " + o.out + ": --add needs an archive there\n");
  // The names are copied into the set because the entries belong to the open archive, which is
  // reset right after the loop.
  std::set<std::string> stored;
  for (PAK_FileEntry* e = existing->first; e != nullptr; e = e->next) stored.insert(e->name);
  PAK_ResetArchives();
  std::vector<std::string> kept;
  if (o.keepExisting) {
    std::vector<vvz::describe::Member> fresh;
    for (vvz::describe::Member& m : members) {
      // Stored names are in archive form, so the made name is converted before the lookup; the
      // plain spelling could miss a member that is there.
      if (stored.count(vvz::kit::archiveName(m.name)) != 0) {
        kept.push_back(vvz::kit::archiveName(m.name));
      } else {
        fresh.push_back(std::move(m));
      }
    }
    // From here on members holds the new names alone, so the scratch files, the object check and
    // the rewrite all leave the kept ones out.
    members = std::move(fresh);
  }
  MemberFiles files = writeMembers(folder, members);
  // The archive opened first serves a name both hold.
  if (o.keepExisting && PAK_Open(o.out.c_str()) == nullptr) failWriting(o);
  if (checkArchive(folder, files) == nullptr) failWriting(o);
  // Without --keep-existing the check archive is already open at this point, so a new picture is
  // found before the stored one it will replace. Opening the target earlier would check the
  // objects against the old pictures.
  if (!o.keepExisting && PAK_Open(o.out.c_str()) == nullptr) failWriting(o);
  std::string refused = refusedObject(members);
  PAK_ResetArchives();
  if (!refused.empty()) vvzFail(refused);

  // Opened again because the reset above closed the archive used for the check; existing must not
  // be used any more either.
  PAK_Data* archive = PAK_Open(o.out.c_str());
  if (archive == nullptr) failWriting(o);
  std::vector<const char*> d = files.diskList(), n = files.nameList();
  std::vector<std::string> replaced;
  // A result of 0 means failure. The replaced names are printed further down, once the rewrite has
  // succeeded, so the output does not name a replacement that did not happen.
  if (PAK_ReplaceFiles(archive, int(d.size()), d.data(), n.data(), &replaced) == 0) failWriting(o);
  PAK_ResetArchives();
  for (const std::string& name : replaced) std::printf("vvz make: replaced %s in %s\n", name.c_str(), o.out.c_str());
  if (kept.empty()) return;
  // This comes after the rewrite on purpose: the new members are stored by now, and the failure
  // tells the caller that some were held back.
  std::string text;
  for (const std::string& name : kept) text += "vvz make: kept " + name + ", already in " + o.out + "\n";
  vvzFail(text + "vvz make: " + std::to_string(kept.size()) +
          " member(s) made were not written (--keep-existing); the others were added");
}

// A folder, a read-only place or a missing folder is named before anything
// is built.
void checkOutput(const std::string& out) {
  std::string why = vvzCannotCreate(out);
  if (!why.empty()) vvzFail("vvz make: cannot write " + out + ": " + why);
}

// The production description as its member, once every scene and picture it
// names is among the members made or (with --add) in the archive already.
vvz::describe::Member productionMember(const MakeOptions& o, const std::string& file, const ProductionTable& p,
                                       const std::vector<vvz::describe::Member>& members) {
  std::set<std::string> held;
  for (const auto& m : members) held.insert(vvz::kit::archiveName(m.name));
  // Opened with --add alone. An archive that does not open adds no names here, and the test below
  // then uses the made members by themselves.
  if (PAK_Data* old = o.add ? PAK_Open(o.out.c_str()) : nullptr) {
    for (PAK_FileEntry* e = old->first; e != nullptr; e = e->next) held.insert(e->name);
  }
  PAK_ResetArchives();
  // Both sides are compared in archive form. The first name not held ends the run, before anything
  // is packed.
  for (const std::string& name : vvzProductionNeeds(p)) {
    if (held.count(vvz::kit::archiveName(name)) == 0)
      vvzFail(file + ": \"" + name + "\" is not a member the archive will hold (no description given makes it" +
              (o.add ? " and " + o.out + " does not hold it)" : ")"));
  }
  std::string text = PRD_Describe(p);
  return {kProductionMember, std::vector<uint8_t>(text.begin(), text.end())};
}

// The order keeps failures early: option conflicts, then the output place, then the builds, and
// packing last. In scene mode the function returns from inside the loop, so neither the scratch
// folder nor the archive module's packing is used.
void make(const MakeOptions& o) {
  if (o.keepExisting && !o.add) throw CLI::ValidationError("--keep-existing", "goes with --add");
  bool scene = endsWithScn(o.out);
  if (scene && o.descriptions.size() != 1) throw CLI::ValidationError("-o", "FILE.scn takes one description");
  if (scene && o.add) throw CLI::ValidationError("--add", "adds to an archive, not to FILE.scn");
  checkOutput(o.out);
  std::vector<vvz::describe::Member> members;
  // The list of members with their sizes is for someone watching; with standard error sent to a
  // file or pipe, it is left out while notes and warnings still appear.
  bool terminal = isatty(STDERR_FILENO);
  std::optional<ProductionTable> production;
  std::string productionFile;
  for (const std::string& file : o.descriptions) {
    std::string error;
    std::optional<vvz::live::Read> read = vvz::live::readDescription(file, &error);
    // rfind with position 0 tests for a prefix. "a.json: the build failed: X" is printed as "vvz
    // make: a.json: the build failed: X"; other errors are printed as they come.
    if (!read) vvzFail(error.rfind(file + ": the build failed: ", 0) == 0 ? "vvz make: " + error : error);
    // A production description is set aside and the loop goes on, so the lines below, which use
    // read->build, run for scene descriptions alone. It is checked after the loop, since a later
    // description may still make a scene it names.
    if (std::optional<ProductionTable>& p = read->production) {
      if (production) vvzFail(file + ": one production description is expected, and " + productionFile + " is one");
      if (scene) vvzFail(file + ": a production description goes into an archive, not -o FILE.scn");
      production = std::move(p);
      productionFile = file;
      continue;
    }
    std::optional<vvz::describe::Build>& b = read->build;
    for (const std::string& note : b->notes) std::fprintf(stderr, "vvz make: %s\n", note.c_str());
    if (scene) {
      // Only the scene's own bytes are written; the objects and pictures in b->members are not
      // stored anywhere in this mode.
      if (!vvzWriteFile(o.out, b->scene.data(), b->scene.size(), &error)) vvzFail("vvz make: " + error);
      return;
    }
    for (auto& m : b->members) members.push_back(std::move(m));
    // The order of the descriptions decides which of two members with one name survives, because
    // withoutRepeats keeps the first.
    members.push_back({b->sceneName, std::move(b->scene)});
  }
  members = withoutRepeats(std::move(members));
  // Runs after the repeats are gone and all scenes are in the list, so the names it needs are
  // looked up in the final set. The call finishes before push_back changes members.
  if (production) members.push_back(productionMember(o, productionFile, *production, members));
  if (terminal) {
    for (const auto& m : members) std::fprintf(stderr, "vvz make: %s (%zu bytes)\n", m.name.c_str(), m.bytes.size());
  }
  std::string error;
  std::string folder = vvz::kit::scratchFolder(&error);
  if (folder.empty()) vvzFail("vvz make: " + error);
  folder += "/make";
  // EEXIST is accepted: a folder that is already there serves as well, and files in it with the
  // same numbers are written over.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    vvzFail("vvz make: cannot make " + folder + ": " + std::strerror(errno));
  if (o.add) {
    packInto(o, folder, std::move(members));
  } else {
    packNew(o, folder, members);
  }
  vvz::kit::removeScratchFolder();
}

// A list of names, wrapped after the label.
std::string wrapped(const std::string& label, const std::vector<std::string>& names) {
  // text collects the whole result, while line holds just the current output line, so its size
  // gives the column.
  std::string text = label, line = label;
  for (std::size_t i = 0; i < names.size(); i++) {
    std::string word = names[i] + (i + 1 < names.size() ? "," : "");
    // The separating space and the comma count towards the width. With 70 characters on the line
    // and a 9-character word, 70 + 1 + 9 = 80 exceeds 78, so the word starts a new line indented
    // by two spaces. A word too long for any line still gets one to itself.
    if (line.size() + 1 + word.size() > 78) text += "\n ", line = " ";
    text += " " + word, line += " " + word;
  }
  return text;
}

// One parameter as "name=default (unit)".
std::string parameterText(const vvz::describe::GeneratorParameter& p) {
  return p.name + "=" + p.fallback + (p.unit.empty() ? "" : " (" + p.unit + ")");
}

// Every generator with its parameters, then what all of them take.
std::string generatorHelp() {
  std::string text = "Mesh generators, each parameter with its default and unit:";
  for (const vvz::describe::GeneratorDoc& g : vvz::describe::generatorDocs()) {
    std::vector<std::string> words;
    for (const auto& p : g.parameters) words.push_back(parameterText(p));
    text += "\n" + wrapped("  " + g.name + ":", words);
  }
  std::vector<std::string> words;
  for (const auto& p : vvz::describe::materialParameters()) words.push_back(parameterText(p));
  return text + "\n" + wrapped("  every generator also:", words);
}

void listGenerators() {
  // ordered_json keeps the keys in the order they are set here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  auto parameter = [](const vvz::describe::GeneratorParameter& p) {
    nlohmann::ordered_json j;
    j["name"] = p.name;
    j["type"] = p.type;
    j["unit"] = p.unit;
    j["default"] = p.fallback;
    j["meaning"] = p.meaning;
    return j;
  };
  for (const vvz::describe::GeneratorDoc& g : vvz::describe::generatorDocs()) {
    nlohmann::ordered_json j;
    j["name"] = g.name;
    j["meaning"] = g.meaning;
    j["parameters"] = nlohmann::ordered_json::array();
    for (const auto& p : g.parameters) j["parameters"].push_back(parameter(p));
    list.push_back(j);
  }
  nlohmann::ordered_json all;
  all["generators"] = list;
  all["material"] = nlohmann::ordered_json::array();
  for (const auto& p : vvz::describe::materialParameters()) all["material"].push_back(parameter(p));
  std::string text = all.dump(2) + "\n";
  // The flush is part of the test, since buffered output may fail only when it is sent on.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    vvzFail("standard output cannot be written");
}

VvzCommand makeCommand("make", "Build archives from JSON scene and production descriptions", [](CLI::App& app) {
  // The callback runs after this setup function has returned, and the parser stores into these
  // objects by reference. The shared pointers captured by the callback keep them alive until then.
  auto options = std::make_shared<MakeOptions>();
  auto list = std::make_shared<bool>(false);
  app.footer(generatorHelp() + "\n" + wrapped("Drawers:", vvz::describe::drawerNames()) +
             "\nFlare size: scene units per texel of the flare's picture; a 64x64 picture at size 0.05 is\n"
             "  63 x 0.05 = 3.15 units wide, 121 pixels at 320x240 seen from 10 units at zoom 3.2.\n"
             "The fields are in docs/scene-format.md and docs/production-format.md.");
  app.add_option("DESCRIPTION", options->descriptions,
                 "scene descriptions in JSON, and at most one production description");
  app.add_option("-o", options->out, "archive to write (a new one), or FILE.scn for just the scene");
  app.add_flag("--add", options->add,
               "add to an existing archive instead of making a new one; members it already holds under the "
               "names made are replaced, each named on standard output");
  app.add_flag("--keep-existing", options->keepExisting,
               "with --add, keep the members the archive already holds and add only the new names; "
               "exit status 1 when anything was kept");
  app.add_flag("--list-generators", *list, "print the mesh generators and their parameters as JSON");
  app.callback([options, list] {
    // Handled before the tests for DESCRIPTION and -o. Those two are not marked as required to the
    // parser, because --list-generators has to work without them.
    if (*list) return listGenerators();
    if (options->descriptions.empty()) throw CLI::RequiredError("DESCRIPTION");
    if (options->out.empty()) throw CLI::RequiredError("-o");
    make(*options);
  });
});

}  // namespace

void vvzExportScene(const std::string& member, const std::string& out) {
  uint32_t size = 0;
  unsigned char* data = PAK_ReadFile(member.c_str(), &size);
  if (data == nullptr) vvzFailWithMessages();
  // Copied into a vector so the malloc'ed buffer can be freed at once, ahead of the calls below
  // that may end the run.
  std::vector<uint8_t> bytes(data, data + size);
  std::free(data);
  std::string error;
  std::optional<nlohmann::ordered_json> d = vvz::describe::exportScene(bytes, member, &error);
  if (!d) vvzFail(member + ": " + error);
  std::string text = d->dump(2) + "\n";
  if (!vvzWriteFile(out, text.data(), text.size(), &error)) vvzFail("vvz scene: " + error);
}
