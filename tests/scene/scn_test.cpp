// The scene loader: records, links, envelopes, flares and clones built from
// .scn files, and the refusal of damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>

#include "engine/messages.h"
#include "scene/animate.h"
#include "scene/content_fixture.h"
#include "scene/flare.h"
#include "scene/scn.h"

using namespace vvz::content;
using ::testing::HasSubstr;

namespace {

// Writes scene files from plans, loads them from memory or disk, and checks either the linked
// records or the exact error text. Valid files cover how indices become pointers, how flares and
// envelopes attach to what came before them, how later chunks replace earlier ones, and how a
// clone borrows meshes. Damaged files go through a table in which each entry spoils one thing and
// names the report it must cause. The fixture's load helper owns the bytes it passes on, so a
// scene that is read afterwards must not depend on the file buffer.
class ScnTest : public vvz::ContentTest {
 protected:
  SCN_Scene* load(std::vector<uint8_t> file, SCN_Scene* source = nullptr) {
    return SCN_Load(file.data(), file.size(), source);
  }
  // One null object, one light, the camera.
  static ScnPlan minimal() {
    ScnPlan plan;
    plan.chunks = {vobjChunk(ScnObject{}), lghtChunk(ScnLight{}), camrChunk(ScnCamera{})};
    return plan;
  }
};

// Gives the six channels the values base to base + 5 and distinct spline settings, so two swapped
// fields would not compare equal.
SCN_MotionKey key(int32_t frame, float base) {
  SCN_MotionKey k{frame, 0.1f, 0.2f, 0.3f, 1, base, base + 1, base + 2, base + 3, base + 4, base + 5};
  return k;
}

// Compares bytes, so each field counts, including the spline settings and the linear mark.
bool sameKey(const SCN_MotionKey& a, const SCN_MotionKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ScnTest, RoundTripKeepsEveryChunkKind) {
  writePicture("FLARE.TGA", 7, 5);
  writePicture("RING.TGA", 3, 3);
  vvz::writeFileBytes("BALL.VEC", writeVec(triangle(5, 0)));

  ScnObject ball;
  ball.name = "BALL.VEC";
  ball.pivot[0] = 1.5f;
  ball.pivot[2] = -2.0f;
  ball.endBehaviour = 2;
  ball.lookAhead = 4;
  // A link forward: object 2 has not been read yet when this chunk is, so the index can become a
  // usable pointer only if the place of later objects is known.
  ball.parent = 2;  // a later chunk
  ball.keys = {key(0, 1), key(10, 20), key(30, 40)};
  ScnObject pivotless;
  pivotless.target = 0;
  pivotless.keys = {key(0, 7)};
  ScnObject root;
  root.endBehaviour = 1;
  ScnLight light;
  light.type = 3;
  light.colour[0] = 0.25f;
  light.colour[1] = 0.5f;
  light.colour[2] = 0.75f;
  light.range = 80;
  light.intensity = 2;
  light.coneAngle = 0.6f;
  light.edgeAngle = 0.2f;
  light.endBehaviour = 1;
  light.lookAhead = -3;
  light.target = 1;
  light.keys = {key(5, 3)};
  ScnCamera camera;
  camera.endBehaviour = 2;
  camera.parent = 0;
  camera.target = 2;
  camera.zoom = 2.5f;
  camera.keys = {key(0, 9), key(50, 19)};
  ScnFlare lightFlare;
  lightFlare.flags = 5;
  lightFlare.size = 3.0f;
  lightFlare.picture = "flare.tga";
  ScnFlare objectFlare;
  objectFlare.tag = "OFLR";
  objectFlare.flags = 2;
  objectFlare.size = 0.5f;
  objectFlare.picture = "RING.TGA";
  const char* envelopeTags[] = {"LINT", "LRNG", "LCON", "LEDG", "ZOOM"};

  ScnPlan plan;
  plan.firstFrame = -20;
  plan.framesPerSecond = 25;
  // Position decides ownership. The OFLR chunk follows the ball and belongs to object 0, the LFLR
  // chunk follows the light, and the unknown WHAT chunk with its odd length of 3 has to be passed
  // over.
  plan.chunks = {vobjChunk(ball),  flareChunk(objectFlare), vobjChunk(pivotless), rawChunk("WHAT", {1, 2, 3}),
                 lghtChunk(light), flareChunk(lightFlare)};
  for (int i = 0; i < 5; i++) {
    ScnEnvelope e;
    e.tag = envelopeTags[i];
    // Runs through 0, 1, 2, 0, 1, so neighbouring envelopes never share an end behaviour.
    e.endBehaviour = i % 3;
    e.keys = {envelopeKey(0, float(i)), envelopeKey(10 + i, float(i) + 0.5f)};
    e.keys[1].linear = 1;
    plan.chunks.push_back(envelopeChunk(e));
  }
  plan.chunks.push_back(camrChunk(camera));
  // Comes after the camera and yet is object 2, which both the ball's parent and the camera's
  // target name.
  plan.chunks.push_back(vobjChunk(root));

  SCN_Scene* s = load(writeScn(plan));
  ASSERT_NE(s, nullptr) << messages();
  // The unknown chunk must be skipped silently, not just survived.
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(s->head.command, 19);
  for (const EffectSlot& slot : s->head.slots) {
    EXPECT_EQ(slot.routine, slotEndRoutine());
    EXPECT_EQ(slot.argument, -1);
  }
  EXPECT_EQ(s->firstFrame, -20);
  EXPECT_EQ(s->framesPerSecond, 25.0f);
  EXPECT_EQ(s->cloneSource, nullptr);

  ASSERT_EQ(s->objectCount, 3);
  SCN_Object& o0 = s->objects[0];
  EXPECT_STREQ(o0.name, "BALL.VEC");
  EXPECT_EQ(o0.pivot[0], 1.5f);
  EXPECT_EQ(o0.pivot[2], -2.0f);
  EXPECT_EQ(o0.endBehaviour, 2);
  EXPECT_EQ(o0.lookAhead, 4);
  // Index 2 has become the address of the third record, and the target left at its default has
  // become null.
  EXPECT_EQ(o0.parent, &s->objects[2]);
  EXPECT_EQ(o0.target, nullptr);
  ASSERT_EQ(o0.keyCount, 3);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(sameKey(o0.keys[i], ball.keys[i]));
  ASSERT_NE(o0.object, nullptr);
  EXPECT_EQ(o0.object->head.command, 5);
  EXPECT_EQ(o0.object->faceCount, 1);
  for (const SCN_Object& o : std::span(s->objects, 3)) {
    // The two cache slots start on different negative frames and are marked as not valid.
    EXPECT_EQ(o.cache[0].frame, -1.0f);
    EXPECT_EQ(o.cache[1].frame, -2.0f);
    EXPECT_EQ(o.cache[0].valid, 0);
    EXPECT_EQ(o.cache[1].valid, 0);
  }
  EXPECT_EQ(s->objects[1].target, &s->objects[0]);
  EXPECT_EQ(s->objects[1].object->head.command, 1);
  EXPECT_EQ(s->objects[2].endBehaviour, 1);
  EXPECT_EQ(s->objects[2].keyCount, 0);
  // A track without keys has a null pointer, so the count must be looked at before the keys.
  EXPECT_EQ(s->objects[2].keys, nullptr);

  // The object flare: first slot of the mesh, the end marker after it.
  const EffectSlot* meshSlots = o0.object->head.slots;
  EXPECT_EQ(meshSlots[0].routine, FLR_Project);
  EXPECT_EQ(meshSlots[1].routine, slotEndRoutine());
  // The slot's integer argument carries the address of the flare record.
  const auto* of = reinterpret_cast<const FLR_Data*>(meshSlots[0].argument);
  EXPECT_EQ(of->kind, 10);
  EXPECT_EQ(of->priority, 240);
  EXPECT_EQ(of->flags, 2);
  // The size is divided by the global texture scale on loading, so a change of TXT_ScaleFactor
  // afterwards would not reach this flare by itself.
  EXPECT_EQ(of->size, 0.5f / TXT_ScaleFactor);
  // An object has no colour of its own to give, so its flare is white with base intensity 1.
  EXPECT_EQ(of->colour[0], 1.0f);
  EXPECT_EQ(of->baseIntensity, 1.0f);
  // The picture's width less one: RING.TGA is 3 wide, which gives 2.
  EXPECT_EQ(of->textureWidthM1, 2.0f);
  EXPECT_NE(of->texels, nullptr);
  // A null object that got no flare keeps a null routine here, not the end marker that follows a
  // flare.
  EXPECT_EQ(s->objects[1].object->head.slots[0].routine, nullptr);

  ASSERT_EQ(s->lightCount, 1);
  const SCN_Light& l = s->lights[0];
  EXPECT_EQ(l.parent, nullptr);
  EXPECT_EQ(l.target, &s->objects[1]);
  EXPECT_EQ(l.endBehaviour, 1);
  EXPECT_EQ(l.lookAhead, -3);
  ASSERT_EQ(l.keyCount, 1);
  EXPECT_TRUE(sameKey(l.keys[0], light.keys[0]));
  const SCN_LightSource& src = *l.source;
  EXPECT_EQ(src.type, 3);
  // The light's own callback holds slot 0, so its flare goes into slot 1 and the end marker into
  // slot 2. On a mesh the flare comes first.
  EXPECT_EQ(src.slots[0].routine, SCN_LightCallback);
  EXPECT_EQ(src.slots[0].argument, -1);
  EXPECT_EQ(src.slots[1].routine, FLR_Project);
  EXPECT_EQ(src.slots[2].routine, slotEndRoutine());
  EXPECT_EQ(src.colour[1], 0.5f);
  EXPECT_EQ(src.range, 80.0f);
  EXPECT_EQ(src.intensity, 2.0f);
  EXPECT_EQ(src.coneCos, std::cos(0.6f));
  // The edge angle is taken off the cone angle before the cosine: 0.6 - 0.2 gives cos(0.4), the
  // inner limit of the cone. Both angles are kept as cosines.
  EXPECT_EQ(src.edgeCos, std::cos(0.6f - 0.2f));
  // A light flare takes the light's colour.
  const auto* lf = reinterpret_cast<const FLR_Data*>(src.slots[1].argument);
  EXPECT_EQ(lf->flags, 5);
  EXPECT_EQ(lf->size, 3.0f / TXT_ScaleFactor);
  EXPECT_EQ(lf->colour[0], 0.25f);
  EXPECT_EQ(lf->colour[2], 0.75f);
  EXPECT_EQ(lf->textureWidthM1, 6.0f);
  EXPECT_EQ(lf->textureHeightM1, 4.0f);

  const SCN_Camera& c = *s->camera;
  EXPECT_EQ(c.endBehaviour, 2);
  EXPECT_EQ(c.parent, &s->objects[0]);
  EXPECT_EQ(c.target, &s->objects[2]);
  EXPECT_EQ(c.zoom, 2.5f);
  ASSERT_EQ(c.keyCount, 2);
  EXPECT_TRUE(sameKey(c.keys[1], camera.keys[1]));

  ASSERT_EQ(s->envelopeCount, 5);
  // Same order as envelopeTags. Each envelope points straight at the field it drives; LCON and
  // LEDG write to the stored cosines, not to angles.
  float* targets[] = {&l.source->intensity, &l.source->range, &l.source->coneCos, &l.source->edgeCos, &s->camera->zoom};
  for (int i = 0; i < 5; i++) {
    const SCN_Envelope& e = s->envelopes[i];
    EXPECT_EQ(e.target, targets[i]) << envelopeTags[i];
    EXPECT_EQ(e.endBehaviour, i % 3);
    ASSERT_EQ(e.keyCount, 2);
    EXPECT_EQ(e.keys[1].frame, 10 + i);
    EXPECT_EQ(e.keys[1].linear, 1);
    EXPECT_EQ(e.keys[1].value, float(i) + 0.5f);
  }
  SCN_Free(s);
  // An empty texture list shows that freeing the scene released the pictures of both flares too.
  EXPECT_EQ(TXT_First(), nullptr);
}

TEST_F(ScnTest, NullObjectNameIsCaseSensitive) {
  ScnObject lower;
  // Differs from NullObject in case alone, so it is taken for the name of a mesh file, which does
  // not exist.
  lower.name = "nullobject";
  ScnPlan plan;
  plan.chunks = {vobjChunk(lower), camrChunk(ScnCamera{})};
  EXPECT_EQ(load(writeScn(plan)), nullptr);
  // The reports run from the innermost failure outward: the mesh loader, the object setup, then
  // the scene loader.
  EXPECT_THAT(messages(), HasSubstr("VEC_Load: Error reading .vec-file.\n  ( nullobject )\n"
                                    "SCN_SetupObject: Error loading object.\n  ( nullobject )\n"
                                    "SCN_Load: Error setting up object.\n"));
}

TEST_F(ScnTest, SceneWithoutEnvelopesOrLights) {
  ScnPlan plan;
  plan.chunks = {camrChunk(ScnCamera{})};
  SCN_Scene* s = load(writeScn(plan));
  ASSERT_NE(s, nullptr) << messages();
  EXPECT_EQ(s->envelopeCount, 0);
  // With a count of 0 the array pointer is null as well.
  EXPECT_EQ(s->envelopes, nullptr);
  EXPECT_EQ(s->objectCount, 0);
  EXPECT_EQ(s->camera->zoom, 3.2f);
  SCN_Free(s);
}

TEST_F(ScnTest, LaterCameraAndFlareChunksReplaceEarlierOnes) {
  writePicture("A.TGA", 2, 2);
  writePicture("B.TGA", 4, 4);
  ScnCamera first;
  first.zoom = 1.0f;
  first.keys = {key(0, 1), key(4, 2)};
  ScnCamera second;
  second.zoom = 4.0f;
  second.target = 0;
  second.keys = {key(3, 3)};
  ScnFlare a;
  a.tag = "OFLR";
  a.picture = "A.TGA";
  ScnFlare b = a;
  b.picture = "B.TGA";
  ScnPlan plan;
  // The second flare still belongs to object 0: the camera chunks in between do not change which
  // object came last.
  plan.chunks = {vobjChunk(ScnObject{}), camrChunk(first), flareChunk(a), camrChunk(second), flareChunk(b)};
  SCN_Scene* s = load(writeScn(plan));
  ASSERT_NE(s, nullptr) << messages();
  EXPECT_EQ(s->camera->zoom, 4.0f);
  EXPECT_EQ(s->camera->target, &s->objects[0]);
  // One key, not two or three: the second camera's track takes the place of the first and is not
  // added to it.
  ASSERT_EQ(s->camera->keyCount, 1);
  EXPECT_EQ(s->camera->keys[0].frame, 3);
  const auto* flare = reinterpret_cast<const FLR_Data*>(s->objects[0].object->head.slots[0].argument);
  // B.TGA is 4 wide, so 3 shows that the later flare holds the slot; A.TGA would give 1.
  EXPECT_EQ(flare->textureWidthM1, 3.0f);
  // The replaced flare gave its picture back.
  EXPECT_EQ(vvz::count(TXT_First()), 1);
  SCN_Free(s);
}

TEST_F(ScnTest, ClonesShareTheSourceMeshes) {
  vvz::writeFileBytes("BALL.VEC", writeVec(triangle(5, 0)));
  ScnObject ball;
  ball.name = "BALL.VEC";
  ScnPlan plan;
  plan.chunks = {vobjChunk(ball), vobjChunk(ScnObject{}), camrChunk(ScnCamera{})};
  SCN_Scene* source = load(writeScn(plan));
  ASSERT_NE(source, nullptr) << messages();

  // The clone names files that do not exist: it loads none of them.
  ScnObject missing;
  missing.name = "MISSING.VEC";
  // The clone brings its own motion: this one key must appear in it although the mesh comes from
  // the source.
  missing.keys = {key(0, 5)};
  ScnPlan clonePlan;
  clonePlan.chunks = {vobjChunk(missing), vobjChunk(missing), camrChunk(ScnCamera{})};
  SCN_Scene* clone = load(writeScn(clonePlan), source);
  ASSERT_NE(clone, nullptr) << messages();
  EXPECT_EQ(clone->cloneSource, source);
  // The pairing is by index, so object 0 of the clone uses the mesh of object 0 of the source
  // whatever its name says.
  EXPECT_EQ(clone->objects[0].object, source->objects[0].object);
  EXPECT_EQ(clone->objects[1].object, source->objects[1].object);
  EXPECT_EQ(clone->objects[0].keyCount, 1);
  // Freed before the source, because the clone points at meshes the source owns. The next line
  // reads such a mesh to show that it survived.
  SCN_Free(clone);
  EXPECT_EQ(source->objects[0].object->faceCount, 1);

  ScnPlan threePlan = clonePlan;
  // Three objects against the source's two: pairing by index needs equal counts, so the clone is
  // refused.
  threePlan.chunks.insert(threePlan.chunks.begin(), vobjChunk(ScnObject{}));
  clearMessages();
  EXPECT_EQ(load(writeScn(threePlan), source), nullptr);
  EXPECT_EQ(messages(), "SCN_Load: Error cloning scene. NrObjects not equal.\n");
  SCN_Free(source);
}

TEST_F(ScnTest, LoadFileReportsTheName) {
  EXPECT_EQ(SCN_LoadFile("MISSING.SCN"), nullptr);
  EXPECT_THAT(messages(), HasSubstr("SCN_Load: Error reading .scn-file.\n  ( MISSING.SCN )\n"));
  clearMessages();
  std::vector<uint8_t> file = writeScn(minimal());
  // Byte 100 lies before the tag at 256, so the tag still passes and the checksum is what fails.
  file[100] ^= 1;
  vvz::writeFileBytes("BAD.SCN", file);
  EXPECT_EQ(SCN_LoadFile("BAD.SCN"), nullptr);
  // SCN_LoadFile adds its own line with the file name after the reason given by SCN_Load, which
  // knows no name.
  EXPECT_EQ(messages(), "SCN_Load: Checksum failure.n\nSCN_Load: Error running SCN_Load.\n  ( BAD.SCN )\n");
  clearMessages();
  vvz::writeFileBytes("GOOD.SCN", writeScn(minimal()));
  SCN_Scene* s = SCN_LoadFile("GOOD.SCN");
  ASSERT_NE(s, nullptr) << messages();
  EXPECT_EQ(s->lightCount, 1);
  SCN_Free(s);
}

// One damaged file and the complete text it must produce. The file is a function, so its bytes are
// built when the loop reaches the case.
struct Refusal {
  const char* what;
  std::function<std::vector<uint8_t>()> file;
  const char* report;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Leaves the counts to the writer, so they agree with the chunks and a case fails for its chunks
// alone.
std::vector<uint8_t> scene(std::vector<Chunk> chunks) {
  ScnPlan plan;
  plan.chunks = std::move(chunks);
  return writeScn(plan);
}

// Renews the checksum after the change. Without that, cases meant for later checks would stop at
// the checksum and never reach them.
std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t offset, uint32_t value) {
  patchU32(file, offset, value);
  fixChecksum(file);
  return file;
}

ScnObject linked(int32_t parent, int32_t target) {
  ScnObject o;
  o.parent = parent;
  o.target = target;
  return o;
}

TEST_F(ScnTest, DamagedFilesAreRefused) {
  const Chunk camera = camrChunk(ScnCamera{});
  const Chunk object = vobjChunk(ScnObject{});
  const Chunk light = lghtChunk(ScnLight{});
  // Overrides the header's counts, in the order objects, lights, envelopes, whatever the chunks
  // say.
  auto withCounts = [](std::vector<Chunk> chunks, std::array<int32_t, 3> counts) {
    ScnPlan plan;
    plan.chunks = std::move(chunks);
    plan.counts = counts;
    return writeScn(plan);
  };
  auto envelope = [](const char* tag) {
    ScnEnvelope e;
    e.tag = tag;
    return envelopeChunk(e);
  };
  auto flare = [](const char* tag) {
    ScnFlare f;
    f.tag = tag;
    f.picture = "F.TGA";
    return flareChunk(f);
  };
  // A valid file that the byte-level cases copy and then spoil in one place.
  const std::vector<uint8_t> good = scene({object, light, camera});
  const std::vector<Refusal> cases = {
      {"tag", [&] { return patched(good, 256, 0x4E454354); }, "SCN_Load: Corrupt SCN_FILE_ID.\n"},
      {"tag before checksum",
       [&] {
         // The checksum is left stale on purpose. The tag is still the one reported, so it must be
         // tested before the checksum.
         auto f = good;
         f[256] ^= 1;
         return f;
       },
       "SCN_Load: Corrupt SCN_FILE_ID.\n"},
      {"empty", [&] { return std::vector<uint8_t>(); }, "SCN_Load: Corrupt SCN_FILE_ID.\n"},
      {"header text",
       [&] {
         // Damage in the leading text counts as well, so the checksum has to cover the bytes
         // before the tag.
         auto f = good;
         f[0] ^= 0x20;
         return f;
       },
       "SCN_Load: Checksum failure.n\n"},
      {"a chunk byte",
       [&] {
         auto f = good;
         f[f.size() - 1] ^= 0x80;
         return f;
       },
       "SCN_Load: Checksum failure.n\n"},
      {"length byte",
       [&] {
         // Byte 269 is the second byte of the length field at 268. The checksum report shows that
         // the length is not judged before it.
         auto f = good;
         f[269] ^= 0x10;
         return f;
       },
       "SCN_Load: Checksum failure.n\n"},
      {"short header",
       [&] {
         // Both the bytes and the stored length are 296, so the length agrees with the file and
         // the header's size is the one thing wrong.
         auto f = good;
         f.resize(296);
         return patched(f, 268, 296);
       },
       "SCN_Load: File too short for its header.\n"},
      {"length longer than file", [&] { return patched(good, 268, uint32_t(good.size() + 1)); },
       "SCN_Load: File length does not match the file's size.\n"},
      {"length shorter than file", [&] { return patched(good, 268, uint32_t(good.size() - 8)); },
       "SCN_Load: File length does not match the file's size.\n"},
      {"negative objects",
       [&] {
         // Negative counts get a report of their own, before they are compared with the number of
         // chunks.
         return withCounts({camera}, {-1, 0, 0});
       },
       "SCN_Load: Negative object, light or envelope count.\n"},
      {"negative envelopes",
       [&] {
         return withCounts({camera}, {0, 0, INT32_MIN});
       },
       "SCN_Load: Negative object, light or envelope count.\n"},
      {"objects above VOBJ",
       [&] {
         // One object chunk with a count of 2, and in the next case a count of 0: a mismatch is
         // refused in both directions.
         return withCounts({object, camera}, {2, 0, 0});
       },
       "SCN_Load: Object count does not match the VOBJ chunks.\n"},
      {"objects below VOBJ",
       [&] {
         return withCounts({object, camera}, {0, 0, 0});
       },
       "SCN_Load: Object count does not match the VOBJ chunks.\n"},
      {"lights",
       [&] {
         return withCounts({light, camera}, {0, 3, 0});
       },
       "SCN_Load: Light count does not match the LGHT chunks.\n"},
      {"envelopes",
       [&] {
         return withCounts({camera, envelope("ZOOM")}, {0, 0, 0});
       },
       "SCN_Load: Envelope count does not match the envelope chunks.\n"},
      {"no camera",
       [&] {
         return scene({object, light});
       },
       "SCN_Load: No camera.\n"},
      {"LINT before a light",
       [&] {
         // A light follows, but too late: an envelope attaches to the last light read so far, and
         // there is none yet.
         return scene({envelope("LINT"), light, camera});
       },
       "SCN_Load: Light envelope before any light.\n"},
      {"LEDG without light",
       [&] {
         return scene({object, envelope("LEDG"), camera});
       },
       "SCN_Load: Light envelope before any light.\n"},
      {"LFLR before a light",
       [&] {
         return scene({object, flare("LFLR"), light, camera});
       },
       "SCN_Load: Light flare before any light.\n"},
      {"OFLR before an object",
       [&] {
         // The light before it does not help, since an OFLR chunk needs an object that has already
         // been read.
         return scene({light, flare("OFLR"), object, camera});
       },
       "SCN_Load: Object flare before any object.\n"},
      {"chunk past the end",
       [&] {
         auto c = camera;
         // sizeField replaces the size the writer would store. The camera is the last chunk, so a
         // claim larger than its payload reaches past the file.
         c.sizeField = 25;
         return scene({object, c});
       },
       "SCN_Load: Chunk runs past the end of the file.\n"},
      {"huge chunk size",
       [&] {
         auto c = object;
         // Added to 8 in 32 bits this gives 0, so an end computed in that width would wrap round
         // and seem to fit.
         c.sizeField = 0xFFFFFFF8u;
         return scene({c, camera});
       },
       "SCN_Load: Chunk runs past the end of the file.\n"},
      {"chunk header past the end",
       [&] {
         // The last chunk has no payload, so cutting two bytes leaves its header incomplete. The
         // length is patched to match, which keeps the earlier length check out of the way.
         auto f = scene({camera, rawChunk("ABCD", {})});
         f.resize(f.size() - 2);
         return patched(f, 268, uint32_t(f.size()));
       },
       "SCN_Load: Chunk header runs past the end of the file.\n"},
      {"parent index",
       [&] {
         // With one object the sole valid index is 0, so 1 is the first value out of range.
         return scene({vobjChunk(linked(1, -1)), camera});
       },
       "SCN_Load: Object index out of range.\n"},
      {"target index -2",
       [&] {
         // -1 means no link; other negative values are refused, not read as none.
         return scene({vobjChunk(linked(-1, -2)), camera});
       },
       "SCN_Load: Object index out of range.\n"},
      {"light target index",
       [&] {
         ScnLight l;
         l.target = 4;
         return scene({object, lghtChunk(l), camera});
       },
       "SCN_Load: Object index out of range.\n"},
      {"camera parent index",
       [&] {
         ScnCamera c;
         c.parent = 1;
         return scene({object, camrChunk(c)});
       },
       "SCN_Load: Object index out of range.\n"},
      {"own parent",
       [&] {
         // The shortest cycle, an object that is its own parent. Following such a link would never
         // end.
         return scene({vobjChunk(linked(0, -1)), camera});
       },
       "SCN_Load: Parent or target links form a cycle.\n"},
      {"own target",
       [&] {
         return scene({vobjChunk(linked(-1, 0)), camera});
       },
       "SCN_Load: Parent or target links form a cycle.\n"},
      {"target loop",
       [&] {
         // The targets run 0 to 1 to 2 and back to 0, so looking for direct self-links or pairs
         // would not be enough.
         return scene({vobjChunk(linked(-1, 1)), vobjChunk(linked(-1, 2)), vobjChunk(linked(-1, 0)), camera});
       },
       "SCN_Load: Parent or target links form a cycle.\n"},
      {"parent and target loop",
       [&] {
         // Object 0 has 1 as its parent, and object 1 has 0 as its target. Neither kind of link
         // loops by itself, so both must be followed together.
         return scene({vobjChunk(linked(1, -1)), vobjChunk(linked(-1, 0)), camera});
       },
       "SCN_Load: Parent or target links form a cycle.\n"},
      {"object chunk too short",
       [&] {
         auto c = object;
         c.payload.resize(100);
         return scene({c, camera});
       },
       "SCN_SetupObject: Chunk too short.\nSCN_Load: Error setting up object.\n"},
      {"object name without terminator",
       [&] {
         ScnObject o;
         // 1024 characters fill the name's field and leave no room for the closing zero.
         o.name = std::string(1024, 'N');
         return scene({vobjChunk(o), camera});
       },
       "SCN_SetupObject: Object name without terminator.\nSCN_Load: Error setting up object.\n"},
      {"object keys past the chunk",
       [&] {
         ScnObject o;
         o.keys = {key(0, 1)};
         // Claims two keys where the payload holds one. The writer stores keyCount as given
         // instead of counting the keys.
         o.keyCount = 2;
         return scene({vobjChunk(o), camera});
       },
       "SCN_SetupObject: Key count does not fit the chunk.\nSCN_Load: Error setting up object.\n"},
      {"negative key count",
       [&] {
         ScnObject o;
         o.keyCount = -1;
         return scene({vobjChunk(o), camera});
       },
       "SCN_SetupObject: Key count does not fit the chunk.\nSCN_Load: Error setting up object.\n"},
      {"NaN key",
       [&] {
         ScnObject o;
         // The writer passes NaN through unchanged, so it is the loader that has to look at the
         // numbers in each key.
         o.keys = {key(0, kNaN)};
         return scene({vobjChunk(o), camera});
       },
       "SCN_SetupObject: Keyframe holds a number that is not finite.\nSCN_Load: Error setting up object.\n"},
      {"NaN pivot",
       [&] {
         ScnObject o;
         o.pivot[1] = kNaN;
         return scene({vobjChunk(o), camera});
       },
       "SCN_SetupObject: Pivot is not finite.\nSCN_Load: Error setting up object.\n"},
      {"light chunk too short",
       [&] {
         auto c = light;
         c.payload.resize(40);
         return scene({c, camera});
       },
       "SCN_SetupLight: Chunk too short.\nSCN_Load: Error setting up light.\n"},
      {"NaN light colour",
       [&] {
         ScnLight l;
         // The last of the three colour components, so a check that stopped after the first would
         // miss it.
         l.colour[2] = kNaN;
         return scene({lghtChunk(l), camera});
       },
       "SCN_SetupLight: Light holds a number that is not finite.\nSCN_Load: Error setting up light.\n"},
      {"light keys past the chunk",
       [&] {
         ScnLight l;
         l.keyCount = 1;
         return scene({lghtChunk(l), camera});
       },
       "SCN_SetupLight: Key count does not fit the chunk.\nSCN_Load: Error setting up light.\n"},
      {"camera chunk too short",
       [&] {
         auto c = camera;
         c.payload.resize(20);
         return scene({c});
       },
       "SCN_SetupCamera: Chunk too short.\nSCN_Load: Error setting up camera.\n"},
      {"NaN zoom",
       [&] {
         ScnCamera c;
         c.zoom = kNaN;
         return scene({camrChunk(c)});
       },
       "SCN_SetupCamera: Zoom is not finite.\nSCN_Load: Error setting up camera.\n"},
      {"camera keys past the chunk",
       [&] {
         ScnCamera c;
         // The largest signed count: multiplied by the size of a key it no longer fits in 32 bits,
         // so the test for fit must not overflow.
         c.keyCount = 0x7FFFFFFF;
         return scene({camrChunk(c)});
       },
       "SCN_SetupCamera: Key count does not fit the chunk.\nSCN_Load: Error setting up camera.\n"},
      {"envelope chunk too short",
       [&] {
         auto e = envelope("ZOOM");
         // Four bytes are too few for both the end behaviour and the key count, so the chunk is
         // refused before any key is looked at.
         e.payload.resize(4);
         return scene({camera, e});
       },
       "SCN_SetupEnvelope: Chunk too short.\nSCN_Load: Error setting up envelope.\n"},
      {"NaN envelope value",
       [&] {
         ScnEnvelope e;
         e.tag = "ZOOM";
         e.keys = {envelopeKey(0, kNaN)};
         return scene({camera, envelopeChunk(e)});
       },
       "SCN_SetupEnvelope: Keyframe holds a number that is not finite.\nSCN_Load: Error setting up envelope.\n"},
      {"envelope keys past the chunk",
       [&] {
         ScnEnvelope e;
         e.tag = "ZOOM";
         e.keyCount = 1;
         return scene({camera, envelopeChunk(e)});
       },
       "SCN_SetupEnvelope: Key count does not fit the chunk.\nSCN_Load: Error setting up envelope.\n"},
      {"flare name without terminator",
       [&] {
         auto f = flare("LFLR");
         // The payload ends with the name's zero byte; dropping it leaves a name that runs to the
         // end of the chunk.
         f.payload.pop_back();
         return scene({light, f, camera});
       },
       "SCN_Load: Lensflare picture name without terminator.\n"},
      {"flare chunk too short",
       [&] {
         auto f = flare("OFLR");
         // Eight bytes hold the flags and the size and nothing of the name, which gives the same
         // report as a missing terminator.
         f.payload.resize(8);
         return scene({object, f, camera});
       },
       "SCN_Load: Lensflare picture name without terminator.\n"},
      {"flare name too long",
       [&] {
         ScnFlare f;
         // This name does have its terminator, so it passes that check and is refused for its
         // length.
         f.picture = std::string(1024, 'F');
         return scene({light, flareChunk(f), camera});
       },
       "SCN_Load: Lensflare picture name too long.\n"},
      {"NaN flare size",
       [&] {
         ScnFlare f;
         // F.TGA is never written to disk, and the report does not mention it: the size is refused
         // before the picture is loaded.
         f.size = kNaN;
         f.picture = "F.TGA";
         return scene({light, flareChunk(f), camera});
       },
       "SCN_Load: Lensflare size is not finite.\n"},
  };
  for (const Refusal& c : cases) {
    // Each case starts with an empty log, because the comparison below is with the whole text and
    // not with a part of it.
    clearMessages();
    SCN_Scene* s = load(c.file());
    EXPECT_EQ(s, nullptr) << c.what;
    EXPECT_EQ(messages(), c.report) << c.what;
    // For a refused file s is null, so SCN_Free has to accept null. If a case is wrongly accepted,
    // this releases the scene before the next one.
    SCN_Free(s);
  }
}

// A well-formed file can still fail on what it names: a flare without its picture refuses the
// whole scene instead of loading it without the flare.
TEST_F(ScnTest, MissingFlarePictureFailsTheScene) {
  ScnFlare f;
  f.picture = "NONE.TGA";
  std::vector<uint8_t> file = scene({lghtChunk(ScnLight{}), flareChunk(f), camrChunk(ScnCamera{})});
  EXPECT_EQ(load(file), nullptr);
  // Looks for a part of the text, which leaves room for reports from the picture loading
  // underneath.
  EXPECT_THAT(messages(), HasSubstr("FLR_Setup: Error loading texture for map.\n  ( NONE.TGA )  \n"
                                    "SCN_Load: Error setting up lensflare.\n"));
}

}  // namespace
