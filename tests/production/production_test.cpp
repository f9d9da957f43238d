// The production as the player reads it: the archive the build made, its
// members, its twelve scenes, what they use of the engine, and a frame from
// the middle of every part.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/numbers.h"
#include "platform/display.h"
#include "production/production.h"
#include "runtime/intro.h"
#include "runtime/scene_frame.h"
#include "scene/flare.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

// Each part's length on the schedule, in music patterns.
constexpr double kPartPatterns[kPartCount] = {1, 1, 1, 1, 1, 2, 0.5, 5, 2, 1, 1, 1};

std::string builtArchive() {
  const char* build = std::getenv("VVZ_BUILD_DIR");
  return std::string(build ? build : ".") + "/data/orb.kul";
}

using SceneHandle = std::unique_ptr<SCN_Scene, void (*)(SCN_Scene*)>;

class ProductionTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(PAK_Open(builtArchive().c_str()), nullptr) << messages();
  }
  void TearDown() override {
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
  std::vector<SceneHandle> loadParts() {
    std::vector<SceneHandle> scenes;
    for (const char* name : kPartSceneNames) {
      scenes.emplace_back(SCN_LoadFile(name), SCN_Free);
      EXPECT_NE(scenes.back(), nullptr) << name << "\n" << messages();
    }
    return scenes;
  }
};

TEST_F(ProductionTest, ArchiveVerifiesAndIsMadeAgainByteForByte) {
  PAK_Header* header = PAK_Verify(builtArchive().c_str());
  EXPECT_NE(header, nullptr) << messages();
  std::free(header);
  for (PAK_FileEntry* e = PAK_FirstArchive()->first; e != nullptr; e = e->next) {
    EXPECT_LE(e->size, 3u * 1024 * 1024) << e->name;
  }
  vvz::production::Production again;
  vvz::production::buildParts(again);
  std::string error;
  ASSERT_TRUE(again.writeArchive(tempPath("again.kul"), &error)) << error;
  EXPECT_TRUE(vvz::readFileBytes(tempPath("again.kul")) == vvz::readFileBytes(builtArchive()));
}

// One pass over every scene and object records what the production uses.
TEST_F(ProductionTest, EveryPartLoadsAndTheEngineIsShownWhole) {
  std::vector<SceneHandle> scenes = loadParts();
  std::set<int32_t> kinds, lightTypes, ends, lightFlareFlags, objectFlareFlags;
  std::set<std::string> envelopes;
  bool pivotedChild = false, target = false, lookAhead = false, bumpedGlass = false;
  auto flareFlags = [](const EffectSlot& slot, std::set<int32_t>& into) {
    if (slot.routine == FLR_Project) {
      int32_t f = reinterpret_cast<const FLR_Data*>(slot.argument)->flags;
      for (int32_t bit = 1; bit <= 4; bit <<= 1) {
        if (f & bit) into.insert(bit);
      }
    }
  };
  for (const SceneHandle& s : scenes) {
    if (s == nullptr) continue;
    for (int32_t i = 0; i < s->objectCount; i++) {
      const SCN_Object& o = s->objects[i];
      const VEC_Object& v = *o.object;
      kinds.insert(v.head.command);
      ends.insert(o.endBehaviour);
      pivotedChild |= o.parent != nullptr && (o.pivot[0] != 0 || o.pivot[1] != 0 || o.pivot[2] != 0);
      target |= o.target != nullptr;
      lookAhead |= o.lookAhead != 0;
      flareFlags(v.head.slots[0], objectFlareFlags);
      for (int32_t m = 0; m < v.materialCount; m++) {
        bumpedGlass |= v.head.command == kCmdDrawGlass && v.materials[m].kind == 5 && v.materials[m].texels != nullptr;
      }
    }
    for (int32_t i = 0; i < s->lightCount; i++) {
      const SCN_Light& l = s->lights[i];
      lightTypes.insert(l.source->type);
      ends.insert(l.endBehaviour);
      target |= l.target != nullptr;
      flareFlags(l.source->slots[1], lightFlareFlags);
    }
    ends.insert(s->camera->endBehaviour);
    target |= s->camera->target != nullptr;
    lookAhead |= s->camera->lookAhead != 0;
    for (int32_t e = 0; e < s->envelopeCount; e++) {
      const float* t = s->envelopes[e].target;
      if (t == &s->camera->zoom) envelopes.insert("ZOOM");
      for (int32_t i = 0; i < s->lightCount; i++) {
        const SCN_LightSource* l = s->lights[i].source;
        if (t == &l->intensity) envelopes.insert("LINT");
        if (t == &l->range) envelopes.insert("LRNG");
        if (t == &l->coneCos) envelopes.insert("LCON");
        if (t == &l->edgeCos) envelopes.insert("LEDG");
      }
    }
  }
  EXPECT_EQ(kinds, (std::set<int32_t>{1, 3, 5, 10, 12, 13, 14, 20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(lightTypes, (std::set<int32_t>{1, 2, 3}));
  EXPECT_EQ(lightFlareFlags, (std::set<int32_t>{1, 2, 4}));
  EXPECT_EQ(objectFlareFlags, (std::set<int32_t>{1, 2, 4}));
  EXPECT_EQ(envelopes, (std::set<std::string>{"LINT", "LRNG", "LCON", "LEDG", "ZOOM"}));
  EXPECT_EQ(ends, (std::set<int32_t>{kEndRunOn, kEndHold, kEndRepeat}));
  EXPECT_TRUE(pivotedChild);
  EXPECT_TRUE(target);
  EXPECT_TRUE(lookAhead);
  EXPECT_TRUE(bumpedGlass);

  // Pictures: TGA at each depth, plain and run-length, and JPEG.
  std::set<std::string> pictures;
  for (PAK_FileEntry* e = PAK_FirstArchive()->first; e != nullptr; e = e->next) {
    std::string name = e->name;
    if (name.size() < 4) continue;
    std::string ending = name.substr(name.size() - 4);
    if (ending == ".JPG") pictures.insert("jpeg");
    if (ending != ".TGA") continue;
    std::unique_ptr<unsigned char, void (*)(void*)> data(PAK_ReadFile(PAK_FirstArchive(), e), std::free);
    ASSERT_NE(data, nullptr);
    pictures.insert(std::to_string(data.get()[16]) + (data.get()[2] == 10 ? " rle" : " plain"));
  }
  for (const char* kind : {"jpeg", "15 plain", "15 rle", "16 plain", "16 rle", "24 plain", "24 rle"}) {
    EXPECT_EQ(pictures.count(kind), 1u) << kind;
  }
}

TEST_F(ProductionTest, TheMiddleOfEveryPartShowsAPicture) {
  std::vector<SceneHandle> scenes = loadParts();
  struct CanvasRelease {
    ~CanvasRelease() { CNV_Release(); }
  } release;
  TheCanvas.width = 320;
  TheCanvas.height = 240;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  ASSERT_TRUE(CNV_Setup()) << messages();
  for (int part = 0; part < kPartCount; part++) {
    if (scenes[part] == nullptr) continue;
    SceneFrame frame;
    SCN_BuildFrame(frame, *scenes[part], false);
    scenes[part]->startTime = 0;
    double middle = kPartPatterns[part] * vvz::production::kPatternSeconds / 2;
    SCN_RunFrameAtTime(frame, roundNearest(middle * 65536.0));
    std::map<uint32_t, int> counts;
    int most = 0;
    for (int i = 0; i < 320 * 240; i++) most = std::max(most, ++counts[TheCanvas.frameBuffer[i] & 0xFFFFFF]);
    EXPECT_LT(most, 320 * 240 / 4) << kPartSceneNames[part];
    EXPECT_GT(counts.size(), 500u) << kPartSceneNames[part];
  }
}

}  // namespace
