// Fuzz target of the whole scene path: the input is a bundle of files that is
// packed into an archive; the first file is loaded as a scene through the
// archive (its objects and their pictures by name as the scene gives them),
// and one frame of it is drawn into a headless 320 x 240 Canvas, at the
// scene's first frame and at a time taken from the input.
//
// Bundle: records of a zero-terminated member name, a 32-bit little-endian
// size and that many content bytes (cut at the end of the input); a record
// without a whole name or size ends it. Scene and object files get their
// checksum made right (unless their uninterpreted header byte 264 is 0xFF),
// so that mutations reach the chunks and records. JPEG pictures are held to
// a million pixels so that a few bytes cannot ask for gigabytes (a TGA's
// size is bounded by the bytes it needs).

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/jpg.h"
#include "assets/pak.h"
#include "assets/pak_build.h"
#include "assets/txt.h"
#include "content/chunk_file.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/messages.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Member {
  std::string name;
  Bytes content;
};

uint32_t get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(Bytes& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::vector<Member> unbundle(const uint8_t* data, size_t size) {
  std::vector<Member> members;
  size_t at = 0;
  while (at < size && members.size() < 64) {
    const void* end = std::memchr(data + at, 0, std::min<size_t>(size - at, kPakNameSize));
    if (end == nullptr) break;
    size_t nameLength = static_cast<const uint8_t*>(end) - (data + at);
    std::string name(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength + 1;
    if (size - at < 4) break;
    size_t length = std::min<size_t>(get32(data + at), size - at - 4);
    at += 4;
    Bytes content(data + at, data + at + length);
    at += length;
    if (content.size() >= 276 && content[264] != 0xFF &&
        (std::memcmp(content.data() + 256, "SCEN", 4) == 0 || std::memcmp(content.data() + 256, "VECF", 4) == 0)) {
      vvz::content::fixChecksum(content);
    }
    members.push_back({name, std::move(content)});
  }
  return members;
}

// The archive as the builder writes it, with every name upper-cased; a name
// that is there already or does not fit is left out.
Bytes archiveOf(const std::vector<Member>& members) {
  Bytes out(kPakHeaderSize, 0);
  out[0] = 0x1A;
  std::memcpy(out.data() + 256, "PAKF", 4);
  Bytes map;
  std::vector<std::string> names;
  for (const Member& m : members) {
    std::string upper = m.name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    bool twice = false;
    for (const std::string& n : names) twice = twice || n == upper;
    if (twice || upper.size() >= static_cast<size_t>(kPakNameSize)) continue;
    names.push_back(upper);
    uLongf packedSize = compressBound(m.content.size());
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, m.content.data(), m.content.size(), 1) != Z_OK) continue;
    packed.resize(packedSize);
    Bytes entry(kPakEntrySize, 0);
    std::memcpy(entry.data(), upper.data(), upper.size());
    put32(entry, 1024, static_cast<uint32_t>(m.content.size()));
    put32(entry, 1028, static_cast<uint32_t>(packed.size()));
    put32(entry, 1032, PAK_Checksum(packed.data(), packed.size()));
    put32(entry, 1036, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    map.insert(map.end(), entry.begin(), entry.end());
  }
  uint32_t mapOffset = static_cast<uint32_t>(out.size());
  if (!names.empty()) {
    uLongf packedSize = compressBound(map.size());
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, map.data(), map.size(), 1) != Z_OK) return {};
    packed.resize(packedSize);
    put32(out, 268, PAK_Checksum(packed.data(), packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  put32(out, 260, static_cast<uint32_t>(out.size()));
  put32(out, 264, static_cast<uint32_t>(names.size()));
  put32(out, 272, mapOffset);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/frame_fuzz." + std::to_string(getpid()) + ".pak";
  static bool installed = false;
  if (!installed) {
    JPG_SetFatalHandler(JPG_ReturnOnFatal);
    JPG_SetPixelLimit(1u << 20);
    DisplayOptions display;
    display.kind = DisplayKind::Headless;
    DSP_Configure(display);
    SCN_InstallFrameCommands();
    installed = true;
  }
  InitMessages();
  std::vector<Member> members = unbundle(data, size);
  if (members.empty()) return 0;
  Bytes archive = archiveOf(members);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(archive.data(), archive.size(), 1, file);
  std::fclose(file);

  if (PAK_Open(path.c_str()) != nullptr) {
    if (SCN_Scene* scene = SCN_LoadFile(members[0].name.c_str())) {
      // The scene is loaded before the set-up, as the player does: glass
      // asks for the frame copy.
      if (CNV_Setup()) {
        SceneFrame frame;
        SCN_BuildFrame(frame, *scene, true);
        SCN_RunFrameAt(frame, static_cast<float>(scene->firstFrame));
        scene->startTime = 0;
        SCN_RunFrameAtTime(frame, static_cast<int32_t>(get32(data) & 0x00FFFFFF));
      }
      CNV_Release();
      SCN_Free(scene);
    }
  }
  PAK_ResetArchives();
  TXT_FreeAll();
  GlassFlag = 0;
  unlink(path.c_str());
  return 0;
}
