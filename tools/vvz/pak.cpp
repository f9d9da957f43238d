// vvz pak: creates archives, adds files, lists, extracts and checks members.
// Built on the archive module; verify checks every rule of the format itself.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "vvz.h"

namespace {

struct PakOptions {
  std::string archive;
  std::string id = std::string(kProductName) + " archive";
  std::vector<std::string> files;
  std::string as;
  bool json = false;
  std::string member;
  std::string output;
};

PAK_Data* openArchive(const std::string& name) {
  PAK_Data* archive = PAK_Open(name.c_str());
  if (archive == nullptr) vvzFailWithMessages();
  return archive;
}

void runCreate(const PakOptions& o) {
  if (PAK_Create(o.archive.c_str(), o.id.c_str()) == nullptr) vvzFailWithMessages();
}

void runAdd(const PakOptions& o) {
  if (!o.as.empty() && o.files.size() != 1) throw CLI::ValidationError("--as", "needs exactly one FILE");
  PAK_Data* archive = openArchive(o.archive);
  std::vector<const char*> disk, members;
  for (const std::string& f : o.files) {
    disk.push_back(f.c_str());
    members.push_back(o.as.empty() ? f.c_str() : o.as.c_str());
  }
  if (!PAK_AddFiles(archive, static_cast<int>(disk.size()), disk.data(), members.data())) vvzFailWithMessages();
}

void runList(const PakOptions& o) {
  PAK_Data* archive = openArchive(o.archive);
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
      list.push_back({{"name", e->name}, {"size", e->size}, {"packedSize", e->packedSize},
                      {"checksum", e->checksum}, {"offset", e->offset}});
    }
    std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    return;
  }
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
    std::printf("%s\t%u\t%u\t%u\n", e->name, e->size, e->packedSize, e->offset);
  }
}

void runExtract(const PakOptions& o) {
  PAK_Data* archive = openArchive(o.archive);
  PAK_FileEntry* entry = PAK_FindFile(archive, o.member.c_str());
  if (entry == nullptr) vvzFail("vvz pak extract: no member " + o.member + " in " + o.archive);
  unsigned char* data = PAK_ReadFile(archive, entry);
  if (data == nullptr) vvzFailWithMessages();
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(data, &std::free);
  std::FILE* out = o.output.empty() ? stdout : std::fopen(o.output.c_str(), "wb");
  if (out == nullptr) vvzFail("vvz pak extract: cannot create " + o.output);
  bool written = entry->size == 0 || std::fwrite(data, entry->size, 1, out) == 1;
  if (out != stdout) {
    if (std::fclose(out) != 0) written = false;
  } else if (std::fflush(out) != 0) {
    written = false;
  }
  if (!written) vvzFail("vvz pak extract: cannot write " + (o.output.empty() ? std::string("standard output") : o.output));
}

uint32_t get32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Every rule of the format, then every member read and unpacked.
void runVerify(const PakOptions& o) {
  std::string defects;
  auto defect = [&](const std::string& what) { defects += o.archive + ": " + what + "\n"; };
  auto finish = [&]() { vvzFail(defects); };

  std::FILE* file = std::fopen(o.archive.c_str(), "rb");
  if (file == nullptr) vvzFail(o.archive + ": cannot open");
  std::unique_ptr<std::FILE, decltype(&std::fclose)> closer(file, &std::fclose);
  std::fseek(file, 0, SEEK_END);
  long long length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  unsigned char header[kPakHeaderSize];
  if (length < kPakHeaderSize || std::fread(header, sizeof header, 1, file) != 1) {
    defect("shorter than the 276-byte header");
    finish();
  }
  if (std::memcmp(header + 256, "PAKF", 4) != 0) {
    defect("no PAKF tag at offset 256");
    finish();
  }
  int last = 255;
  while (last >= 0 && header[last] == 0) last--;
  if (last < 0 || header[last] != 0x1A) defect("IDString does not end in 0x1A followed by zeros");
  uint32_t mapEnd = get32(header + 260), mapChecksum = get32(header + 268), mapOffset = get32(header + 272);
  int32_t fileCount = static_cast<int32_t>(get32(header + 264));
  auto num = [](long long v) { return std::to_string(v); };
  if (fileCount < 0 || fileCount > 3024) {
    defect("fileCount " + num(fileCount) + " outside 0 to 3024");
    finish();
  }
  if (mapOffset < 276 || mapOffset > mapEnd || mapEnd > length) {
    defect("mapOffset " + num(mapOffset) + " and mapEnd " + num(mapEnd) + " do not satisfy 276 <= mapOffset <= mapEnd <= length " +
           num(length));
    finish();
  }
  if (fileCount == 0) {
    if (mapOffset != 276 || mapEnd != 276 || mapChecksum != 0) {
      defect("an empty archive must have mapOffset = mapEnd = 276 and mapChecksum 0");
      finish();
    }
    std::printf("%s: 0 members, %lld bytes, sound\n", o.archive.c_str(), length);
    return;
  }

  std::vector<unsigned char> packed(mapEnd - mapOffset);
  if (packed.empty() || std::fseek(file, mapOffset, SEEK_SET) != 0 ||
      std::fread(packed.data(), packed.size(), 1, file) != 1) {
    defect("file map cannot be read");
    finish();
  }
  if (PAK_Checksum(packed.data(), packed.size()) != mapChecksum) defect("mapChecksum does not match the file map");
  MessageBuffer[0] = 0;
  uint32_t mapSize = 0;
  unsigned char* map = PAK_Decode(packed.data(), &mapSize, static_cast<uint32_t>(packed.size()));
  if (map == nullptr) {
    defects += MessageBuffer;
    defect("file map does not unpack");
    finish();
  }
  std::unique_ptr<unsigned char, decltype(&std::free)> mapOwner(map, &std::free);
  if (mapSize != static_cast<uint64_t>(fileCount) * kPakEntrySize) {
    defect("file map unpacks to " + num(mapSize) + " bytes, not fileCount x 1040 = " + num(int64_t{fileCount} * kPakEntrySize));
    finish();
  }

  std::set<std::string> names;
  uint64_t expected = 276, unpackedTotal = 0;
  for (int i = 0; i < fileCount; i++) {
    const unsigned char* e = map + static_cast<std::size_t>(i) * kPakEntrySize;
    std::string where = "entry " + num(i);
    const void* end = std::memchr(e, 0, kPakNameSize);
    if (end == nullptr) {
      defect(where + ": name has no terminator");
    } else {
      std::size_t n = static_cast<const unsigned char*>(end) - e;
      std::string name(reinterpret_cast<const char*>(e), n);
      where += " (" + name + ")";
      for (std::size_t k = n; k < kPakNameSize; k++) {
        if (e[k] != 0) {
          defect(where + ": bytes after the name's terminator are not 0");
          break;
        }
      }
      for (char c : name) {
        if (c >= 'a' && c <= 'z') {
          defect(where + ": name is not upper-cased");
          break;
        }
      }
      if (!names.insert(name).second) defect(where + ": name appears twice");
    }
    uint32_t size = get32(e + 1024), packedSize = get32(e + 1028), offset = get32(e + 1036);
    if (size > kPakUnpackBufferSize) defect(where + ": size " + num(size) + " exceeds 3145728");
    if (packedSize == 0) defect(where + ": packedSize is 0");
    if (offset != expected) defect(where + ": offset " + num(offset) + ", expected " + num(expected));
    expected = uint64_t{offset} + packedSize;
    if (expected > mapOffset) defect(where + ": data runs past mapOffset");
    unpackedTotal += size;
  }
  if (expected != mapOffset) defect("member data ends at " + num(static_cast<long long>(expected)) + ", mapOffset is " + num(mapOffset));

  // Each member through the module's own reader, with its reports.
  MessageBuffer[0] = 0;
  PAK_Data* archive = PAK_Open(o.archive.c_str());
  if (archive == nullptr) {
    defects += MessageBuffer;
    finish();
  }
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
    MessageBuffer[0] = 0;
    unsigned char* data = PAK_ReadFile(archive, e);
    if (data == nullptr) defects += MessageBuffer;
    std::free(data);
  }
  if (!defects.empty()) finish();
  std::printf("%s: %d members, %llu bytes unpacked, %lld bytes, sound\n", o.archive.c_str(), fileCount,
              static_cast<unsigned long long>(unpackedTotal), length);
}

VvzCommand pakCommand("pak", "Create, fill, list, extract and check PAK archives", [](CLI::App& app) {
  auto o = std::make_shared<PakOptions>();
  app.require_subcommand(1);

  CLI::App* create = app.add_subcommand("create", "Create an empty archive (an existing file is emptied)");
  create->add_option("ARCHIVE", o->archive, "Archive file")->required();
  create->add_option("--id", o->id, "Free header text, at most 255 characters");
  create->callback([o] { runCreate(*o); });

  CLI::App* add = app.add_subcommand("add", "Add files; members already there are skipped with a warning");
  add->add_option("ARCHIVE", o->archive, "Archive file")->required();
  add->add_option("FILE", o->files, "Files to add, stored under their names upper-cased")->required();
  add->add_option("--as", o->as, "Member name for the one FILE (such as x:\\fast\\scenes\\bilde.scn)");
  add->callback([o] { runAdd(*o); });

  CLI::App* list = app.add_subcommand("list", "List the members in map order: name, size, packed size, offset");
  list->add_option("ARCHIVE", o->archive, "Archive file")->required();
  list->add_flag("--json", o->json, "Print a JSON array (name, size, packedSize, checksum, offset)");
  list->callback([o] { runList(*o); });

  CLI::App* extract = app.add_subcommand("extract", "Write one member's content");
  extract->add_option("ARCHIVE", o->archive, "Archive file")->required();
  extract->add_option("MEMBER", o->member, "Member name (letters in any case)")->required();
  extract->add_option("-o", o->output, "Output file (standard output without it)");
  extract->callback([o] { runExtract(*o); });

  CLI::App* verify = app.add_subcommand("verify", "Check every rule of the format and read every member");
  verify->add_option("ARCHIVE", o->archive, "Archive file")->required();
  verify->callback([o] { runVerify(*o); });
});

}  // namespace
