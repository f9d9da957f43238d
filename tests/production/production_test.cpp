// The production as the player reads it: the archive the build made, its
// members, its twelve scenes, what they use of the engine, and a frame from
// the middle of every part.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "display/canvas.h"
#include "display/canvas_setup.h"
#include "engine/numbers.h"
#include "music/song.h"
#include "platform/display.h"
#include "production/production.h"
#include "runtime/intro.h"
#include "runtime/production.h"
#include "runtime/scene_frame.h"
#include "scene/flare.h"
#include "scene/scn.h"
#include "support/support.h"

namespace {

// Each part's length on the schedule, in music patterns.
constexpr double kPartPatterns[kPartCount] = {1, 1, 1, 1, 1, 2, 0.5, 5, 2, 1, 1, 1};

// The path is relative to the working directory when VVZ_BUILD_DIR is unset: "./data/orb.kul".
std::string builtArchive() {
  const char* build = std::getenv("VVZ_BUILD_DIR");
  return std::string(build ? build : ".") + "/data/orb.kul";
}

using SceneHandle = std::unique_ptr<SCN_Scene, void (*)(SCN_Scene*)>;

// Opens the built archive before each test and drops it afterwards, so the loads by name in
// loadParts and the walks from PAK_FirstArchive depend on SetUp having succeeded.
class ProductionTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so no test runs without an archive;
    // TearDown still runs.
    ASSERT_NE(PAK_Open(builtArchive().c_str()), nullptr) << messages();
  }
  void TearDown() override {
    PAK_ResetArchives();
    EngineTest::TearDown();
  }
  // Element i belongs to kPartSceneNames[i]. A scene that fails to load is reported but keeps its
  // place as a null handle, so callers must test for null and can still index by part.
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
  // The header returned by PAK_Verify belongs to the caller; free accepts null, so a failed check
  // needs no branch.
  std::free(header);
  for (PAK_FileEntry* e = PAK_FirstArchive()->first; e != nullptr; e = e->next) {
    EXPECT_LE(e->size, 3u * 1024 * 1024) << e->name;
  }
  vvz::production::Production again;
  vvz::production::buildParts(again);
  std::string error;
  ASSERT_TRUE(again.writeArchive(tempPath("again.kul"), &error)) << error;
  // Comparing inside EXPECT_TRUE reports a mismatch without printing the contents of both
  // archives.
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
  // Releases the canvas on every way out, a failed ASSERT included. Being declared after the
  // scenes, it is destroyed before them.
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
    // Half the part's length in seconds, turned below into 16.16 fixed point: 1.5 s becomes 98304.
    // A part of 0.5 patterns is looked at a quarter of a pattern in.
    double middle = kPartPatterns[part] * vvz::production::kPatternSeconds / 2;
    SCN_RunFrameAtTime(frame, roundNearest(middle * 65536.0));
    std::map<uint32_t, int> counts;
    int most = 0;
    // The mask drops the top byte, so pixels that differ only there count as one colour.
    for (int i = 0; i < 320 * 240; i++) most = std::max(most, ++counts[TheCanvas.frameBuffer[i] & 0xFFFFFF]);
    // No single colour may fill a quarter of the frame, 19200 of 76800 pixels; a blank frame would
    // score 76800.
    EXPECT_LT(most, 320 * 240 / 4) << kPartSceneNames[part];
    EXPECT_GT(counts.size(), 500u) << kPartSceneNames[part];
  }
}

// The production's description: every kind of frame effect is on screen in
// some part, some answer the music's marks, and in the middle of every
// effect's first span (from its start in the part's first showing, or from
// its first mark) the player's frames differ from those of an archive whose
// description leaves that effect out.
class ProductionEffectsTest : public ProductionTest {
 protected:
  // The player on the archive in dir from `from` on, frames at 60 a
  // second to `to`: each frame's PNG bytes (none when the player failed).
  std::vector<std::vector<unsigned char>> frames(const std::string& dir, double from, double to,
                                                 const std::string& name) {
    const char* build = std::getenv("VVZ_BUILD_DIR");
    std::string player = std::string(build ? build : ".") + "/vovevazer";
    std::string out = dir + "/" + name;
    int count = int(std::lround((to - from) * 60)) + 1;
    char start[32];
    std::snprintf(start, sizeof start, "%.4f", from);
    std::vector<std::string> args = {player,    "--data", dir,        "--capture",          out, "--size", "160x120",
                                     "--start", start,    "--frames", std::to_string(count)};
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen((dir + "/err.txt").c_str(), "w", stderr);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(player.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::vector<unsigned char>> result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
    for (int i = 0; i < count; i++) {
      char file[32];
      std::snprintf(file, sizeof file, "/frame_%06d.png", i);
      result.push_back(vvz::readFileBytes(out + file));
    }
    std::filesystem::remove_all(out);
    return result;
  }
};

TEST_F(ProductionEffectsTest, EveryEffectKindShowsAndEachChangesTheFrameItRunsOn) {
  uint32_t size = 0;
  unsigned char* text = PAK_ReadFile(kProductionMember, &size);
  ASSERT_NE(text, nullptr) << messages();
  std::string description(reinterpret_cast<char*>(text), size);
  std::free(text);
  std::string error;
  std::optional<ProductionTable> table = PRD_Parse(description, kProductionMember, &error);
  ASSERT_TRUE(table) << error;

  std::set<EffectKind> kinds;
  int markDriven = 0;
  for (const ProductionPart& part : table->parts) {
    for (const PartEffect& e : part.effects) {
      kinds.insert(e.kind);
      if (e.mark.channel >= 0) markDriven++;
    }
  }
  for (EffectKind k : {EffectKind::Fade, EffectKind::InverseFade, EffectKind::Blur, EffectKind::Glow, EffectKind::Fog,
                       EffectKind::Overlay, EffectKind::Stars})
    EXPECT_TRUE(kinds.count(k)) << PRD_EffectName(k) << " is in no part";
  EXPECT_GT(markDriven, 0);

  // The accents' marks by time, from the song as the build composes it (its
  // rows within a millisecond of their place on the schedule).
  ItwModule song;
  SNG_Compose(song);
  std::vector<std::pair<double, int>> accents;
  const double row = vvz::production::kPatternSeconds / 64;
  for (int r = 0; r < kSngPatterns * 64; r++) {
    const ItwCell& c = song.patterns[r / 64].at(r % 64, kSngAccentChannel);
    if (c.effect != 0) accents.push_back({r * row, c.param});
  }

  // The player's folder: the archive, the music and the variants.
  std::string dir = tempPath("play");
  std::filesystem::create_directories(dir);
  std::string data = builtArchive().substr(0, builtArchive().rfind('/'));
  std::filesystem::copy_file(data + "/song2.it", dir + "/song2.it");
  std::filesystem::copy_file(builtArchive(), dir + "/orb.kul");
  std::string variantDir = tempPath("variant");
  std::filesystem::create_directories(variantDir);
  std::filesystem::copy_file(data + "/song2.it", variantDir + "/song2.it");

  for (size_t p = 0; p < table->parts.size(); p++) {
    // The part's showings: from each switch to it to the next switch.
    std::vector<std::pair<double, double>> showings;
    if (p == 0) showings.push_back({0, -1});
    for (const ScheduleRow& r : table->schedule) {
      double at = r.at.time / 65536.0;
      if (!showings.empty() && showings.back().second < 0) showings.back().second = at;
      if (r.action == RowAction::Show && r.part == int32_t(p)) showings.push_back({at, -1});
    }
    ASSERT_FALSE(showings.empty()) << table->parts[p].name;
    for (size_t k = 0; k < table->parts[p].effects.size(); k++) {
      const PartEffect& e = table->parts[p].effects[k];
      std::string what = table->parts[p].name + " effect " + std::to_string(k) + " (" + PRD_EffectName(e.kind) + ")";
      // Its first span: from its start in the first showing, or from the
      // first of its marks in any showing.
      double from = showings[0].first, to = showings[0].second;
      double start = from + (e.startGiven ? e.start.time / 65536.0 : 0);
      if (e.mark.channel >= 0) {
        ASSERT_EQ(e.mark.channel, kSngAccentChannel) << what;
        bool found = false;
        for (const auto& [showFrom, showTo] : showings) {
          double earliest = showFrom + (e.startGiven ? e.start.time / 65536.0 : 0);
          auto m = std::find_if(accents.begin(), accents.end(), [&](const auto& a) {
            return a.first > earliest + 0.05 && a.first < showTo - 0.1 && a.second == e.mark.value;
          });
          if (m == accents.end()) continue;
          from = showFrom, to = showTo, start = m->first, found = true;
          break;
        }
        ASSERT_TRUE(found) << what << ": no mark of it in any showing";
      }
      double end = e.length.time >= 0 ? std::min(to, start + e.length.time / 65536.0) : to;
      ASSERT_GT(end, start) << what;
      // The frames compared: around the middle of a span that starts at a
      // time; the whole span of one that a mark starts, and a little before
      // it (the player hears a mark within the block of sound it renders).
      double first = (start + end) / 2 - 0.1, last = (start + end) / 2 + 0.1;
      if (e.mark.channel >= 0) first = start - 0.12, last = end;
      ProductionTable without = *table;
      without.parts[p].effects.erase(without.parts[p].effects.begin() + std::ptrdiff_t(k));
      std::string json = variantDir + "/production.json";
      std::string describe = PRD_Describe(without);
      std::FILE* f = std::fopen(json.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(describe.data(), 1, describe.size(), f);
      std::fclose(f);
      std::filesystem::copy_file(builtArchive(), variantDir + "/orb.kul",
                                 std::filesystem::copy_options::overwrite_existing);
      PAK_Data* variant = PAK_Open((variantDir + "/orb.kul").c_str());
      ASSERT_NE(variant, nullptr) << messages();
      const char* disk[] = {json.c_str()};
      const char* member[] = {kProductionMember};
      ASSERT_EQ(PAK_ReplaceFiles(variant, 1, disk, member, nullptr), 1) << messages();

      // Played from a little before, through the part's switch when the
      // span starts with it.
      double lead = std::max(0.0, std::min(first, start) - 0.4);
      auto with = frames(dir, lead, last, "with");
      auto left = frames(variantDir, lead, last, "without");
      ASSERT_FALSE(with.empty()) << what;
      ASSERT_EQ(with.size(), left.size()) << what;
      int differing = 0;
      for (size_t i = 0; i < with.size(); i++) {
        double t = lead + double(i) / 60;
        if (t >= first && t <= last && with[i] != left[i]) differing++;
      }
      EXPECT_GT(differing, 0) << what << " changes nothing from " << first << " to " << last << " s";
    }
  }
}

}  // namespace
