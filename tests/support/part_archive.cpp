// Twelve small scenes packed under the parts' member names.

#include "support/part_archive.h"

#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "runtime/intro.h"
#include "support/support.h"

namespace vvz {

// Parts sixteen apart share a colour, so part 16 looks like part 0. The part must not be negative,
// because % keeps the sign and would index before the table.
uint32_t partColour(int part) {
  static const uint32_t colours[16] = {0xC03020, 0x20C030, 0x2030C0, 0xC0C020, 0x20C0C0, 0xC020C0, 0x806040, 0x408060,
                                       0x604080, 0xA0A0A0, 0x602020, 0x206020, 0x202060, 0xE08020, 0x20E080, 0x8020E0};
  return colours[part % 16];
}

namespace {

// A quad of 8 x 6 units at z = 0 in the part's colour, lit by its ambient
// term alone.
std::vector<uint8_t> quad(int part) {
  using namespace content;
  VecPlan plan;
  plan.kind = 5;
  plan.vertices = {{-4, -3, 0}, {4, -3, 0}, {4, 3, 0}, {-4, 3, 0}};
  // Two triangles share the diagonal from corner 0 to corner 2. Both wind so that their normal
  // points to -z, towards the camera that addPart puts at z = -10; keep the index order and the
  // texture pairs in step.
  plan.faces = {{0, 2, 1, {0, 0, 1, 1, 1, 0}, 0}, {0, 3, 2, {0, 0, 0, 1, 1, 1}, 0}};
  plan.materials.resize(1);
  uint32_t c = partColour(part);
  // Bytes become fractions of 255: part 0 has red 0xC0, so 192 / 255 gives about 0.753.
  plan.materials[0].colour[0] = float((c >> 16) & 255) / 255.0f;
  plan.materials[0].colour[1] = float((c >> 8) & 255) / 255.0f;
  plan.materials[0].colour[2] = float(c & 255) / 255.0f;
  plan.materials[0].ambient = 1.0f;
  plan.materials[0].diffuse = 0.0f;
  return writeVec(plan);
}

}  // namespace

namespace {

// Scene p of the archive: its quad when coloured, null objects and lights.
void addPart(int p, const std::string& sceneName, const std::string& workDir, int objects, int lights, bool coloured,
             std::vector<std::string>& disk, std::vector<std::string>& members) {
  using namespace content;
  ScnPlan plan;
  if (coloured) {
    std::string name = "x:\\fast\\objects\\quad" + std::to_string(p) + ".vec";
    // disk and members grow in step, since pack stores file i under member name i. The object
    // carries the same member name, which ties the scene to its packed quad.
    disk.push_back(workDir + "/quad" + std::to_string(p) + ".vec");
    members.push_back(name);
    writeFileBytes(disk.back(), quad(p));
    ScnObject o;
    o.name = name;
    o.keys = {motionKey(0)};
    plan.chunks.push_back(vobjChunk(o));
  }
  for (int i = 0; i < objects; i++) {
    ScnObject o;
    // x tells the part and y the object: object 1 of part 3 moves from (3, 1, 0) at key 60's start
    // partner, key 0, to (3, 1, 10). In a coloured scene the quad's chunk comes before these.
    o.keys = {motionKey(0, float(p), float(i), 0), motionKey(60, float(p), float(i), 10)};
    plan.chunks.push_back(vobjChunk(o));
  }
  for (int i = 0; i < lights; i++) {
    ScnLight l;
    l.type = 2;
    l.keys = {motionKey(0, 0, 5, -5)};
    plan.chunks.push_back(lghtChunk(l));
  }
  ScnCamera camera;
  camera.keys = {motionKey(0, 0, 0, -10)};
  plan.chunks.push_back(camrChunk(camera));
  disk.push_back(workDir + "/part" + std::to_string(p) + ".scn");
  members.push_back(sceneName);
  writeFileBytes(disk.back(), writeScn(plan));
}

bool pack(const std::string& archivePath, const std::vector<std::string>& disk,
          const std::vector<std::string>& members) {
  PAK_Data* pak = PAK_Create(archivePath.c_str(), "parts");
  if (pak == nullptr) return false;
  // These pointers borrow the strings' own storage, so disk and members must stay unchanged until
  // PAK_AddFiles returns.
  std::vector<const char*> d, m;
  for (size_t i = 0; i < disk.size(); i++) {
    d.push_back(disk[i].c_str());
    m.push_back(members[i].c_str());
  }
  int ok = PAK_AddFiles(pak, int(disk.size()), d.data(), m.data());
  // The reset runs after a failed add as well, so the result is kept in ok first and pak is not
  // used afterwards.
  PAK_ResetArchives();
  return ok == 1;
}

}  // namespace

bool writePartArchive(const std::string& archivePath, const std::string& workDir, int objects, int lights,
                      bool coloured) {
  std::vector<std::string> disk, members;
  for (int p = 0; p < kPartCount; p++)
    addPart(p, kPartSceneNames[p], workDir, objects, lights, coloured, disk, members);
  return pack(archivePath, disk, members);
}

std::string productionPartName(int part) { return "x:\\parts\\p" + std::to_string(part) + ".scn"; }

bool writeProductionArchive(const std::string& archivePath, const std::string& workDir, int parts,
                            const std::string& description) {
  std::vector<std::string> disk, members;
  // Each part adds its quad and then its scene, so three parts make six entries and a description
  // becomes the seventh.
  for (int p = 0; p < parts; p++) addPart(p, productionPartName(p), workDir, 0, 1, true, disk, members);
  if (!description.empty()) {
    disk.push_back(workDir + "/production.json");
    members.push_back(kProductionMember);
    writeFileBytes(disk.back(), std::vector<unsigned char>(description.begin(), description.end()));
  }
  return pack(archivePath, disk, members);
}

}  // namespace vvz
