// Twelve small scenes packed under the parts' member names.

#include "support/part_archive.h"

#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "content/scn_writer.h"
#include "runtime/intro.h"
#include "support/support.h"

namespace vvz {

bool writePartArchive(const std::string& archivePath, const std::string& workDir, int objects, int lights) {
  using namespace content;
  std::vector<std::string> disk, members;
  for (int p = 0; p < kPartCount; p++) {
    ScnPlan plan;
    for (int i = 0; i < objects; i++) {
      ScnObject o;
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
    members.push_back(kPartSceneNames[p]);
    writeFileBytes(disk.back(), writeScn(plan));
  }
  PAK_Data* pak = PAK_Create(archivePath.c_str(), "parts");
  if (pak == nullptr) return false;
  std::vector<const char*> d, m;
  for (int p = 0; p < kPartCount; p++) {
    d.push_back(disk[size_t(p)].c_str());
    m.push_back(members[size_t(p)].c_str());
  }
  int ok = PAK_AddFiles(pak, kPartCount, d.data(), m.data());
  PAK_ResetArchives();
  return ok == 1;
}

}  // namespace vvz
