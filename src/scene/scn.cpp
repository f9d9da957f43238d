// The scene loader: .scn file images into SCN_Scene records with their
// objects, lights, camera, envelopes and flares. Used by the intro timeline's
// set-up, vvz scene and the tests.

#include "scene/scn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "assets/pak.h"
#include "assets/txt.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "scene/animate.h"
#include "scene/file_image.h"
#include "scene/file_layout.h"
#include "scene/flare.h"

namespace {

using namespace scn_detail;
using namespace scn_layout;
using scn_detail::fail;
using chunk_layout::kChunkPayload;
using chunk_layout::kChunkSize;

// Chunk tags are compared as whole 32-bit words, matching what readU32 takes from the start of a
// chunk. A tag that matches none of these is stepped over by both census and SCN_Load.
constexpr uint32_t kVOBJ = tagWord("VOBJ"), kLGHT = tagWord("LGHT"), kCAMR = tagWord("CAMR");
constexpr uint32_t kLINT = tagWord("LINT"), kLRNG = tagWord("LRNG"), kLCON = tagWord("LCON"), kLEDG = tagWord("LEDG"),
                   kZOOM = tagWord("ZOOM");
constexpr uint32_t kLFLR = tagWord("LFLR"), kOFLR = tagWord("OFLR");

// The four light envelopes and the zoom envelope share one chunk layout and one array. Census and
// the loader both classify through this function, so the counted envelopes and the filled records
// agree.
bool isEnvelope(uint32_t tag) { return tag == kLINT || tag == kLRNG || tag == kLCON || tag == kLEDG || tag == kZOOM; }

// Joins the calling routine's name to the message and always returns 0, so a caller can report and
// refuse in one return statement. The one-argument fail from scn_detail is used where the text
// already carries its prefix.
int fail(const char* who, const char* message) {
  std::string text = std::string(who) + ": " + message;
  AppendMessages(1, text.c_str());
  return 0;
}

// True only if no value is a NaN or an infinity. One such number in a key or a light would
// otherwise spread through the interpolation into everything computed from it.
bool finite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Reads the key count at countAt and the keys from keysAt; the chunk must hold
// them all.
template <typename Key>
int readKeys(const unsigned char* chunk, size_t size, size_t countAt, size_t keysAt, const char* who, int32_t* count,
             Key** keys) {
  // Requires size >= keysAt, or the subtraction below would wrap; the callers refuse shorter
  // chunks first. Dividing the room by the key size avoids an overflowing product: with 100 bytes
  // left and 44-byte motion keys 2 keys fit, so a count of 3 is refused.
  int32_t n = readI32(chunk + countAt);
  if (n < 0 || static_cast<size_t>(n) > (size - keysAt) / sizeof(Key)) {
    return fail(who, "Key count does not fit the chunk.\n");
  }
  // A count of 0 is valid and yields a null array, which the interpolation evaluates to zeros.
  Key* copy = nullptr;
  if (n > 0) {
    copy = static_cast<Key*>(std::malloc(static_cast<size_t>(n) * sizeof(Key)));
    if (copy == nullptr) return fail(who, "Not enough memory for keyframes.\n");
    // Keys are stored in the file exactly as they are held in memory.
    std::memcpy(copy, chunk + keysAt, static_cast<size_t>(n) * sizeof(Key));
  }
  // Only the float fields need this test, as any bit pattern is a valid integer. The order of the
  // key frames is not checked here; the interpolation copes with equal and unordered frames by
  // itself.
  for (int32_t i = 0; i < n; i++) {
    bool ok;
    if constexpr (std::is_same_v<Key, SCN_MotionKey>) {
      const SCN_MotionKey& k = copy[i];
      ok = finite({k.tension, k.continuity, k.bias, k.x, k.y, k.z, k.pitch, k.heading, k.bank});
    } else {
      const SCN_EnvelopeKey& k = copy[i];
      ok = finite({k.tension, k.continuity, k.bias, k.value});
    }
    // The outputs are written only after every key has passed, so on failure the copy is released
    // here and the caller's count and pointer stay as they were.
    if (!ok) {
      std::free(copy);
      return fail(who, "Keyframe holds a number that is not finite.\n");
    }
  }
  *count = n;
  *keys = copy;
  return 1;
}

// An object index of a chunk as a pointer into the object array.
int resolveLink(int32_t index, SCN_Scene* scene, SCN_Object** link) {
  // -1 is the file's way of saying no link; any other negative index is refused. The object array
  // has its full size before the first chunk is read, so an index may name an object whose chunk
  // comes later.
  if (index == -1) {
    *link = nullptr;
    return 1;
  }
  if (index < 0 || index >= scene->objectCount) return fail("SCN_Load: Object index out of range.\n");
  *link = &scene->objects[index];
  return 1;
}

// The parent index comes first and the target index four bytes after it. If the parent is refused,
// the target is not looked at, so one bad chunk gives one message.
int resolveLinks(const unsigned char* at, SCN_Scene* scene, SCN_Object** parent, SCN_Object** target) {
  return resolveLink(readI32(at), scene, parent) && resolveLink(readI32(at + 4), scene, target);
}

// Evaluation follows parent and target links recursively, so a cycle through
// either kind of link (a self-target included) would never end.
bool hasCycle(const SCN_Scene* scene) {
  // Depth-first walk with an explicit stack, so a long parent chain cannot exhaust the call stack.
  // Only objects are walked: links always lead to objects, so a light or the camera can start a
  // chain but never close a cycle.
  int32_t n = scene->objectCount;
  std::vector<uint8_t> state(static_cast<size_t>(n), 0);  // 0 new, 1 on the path, 2 done
  // Each entry is an object and the next edge to try: 0 its parent, 1 its target, 2 both done.
  std::vector<std::pair<int32_t, int>> path;
  auto next = [&](int32_t i, int edge) -> SCN_Object* {
    return edge == 0 ? scene->objects[i].parent : scene->objects[i].target;
  };
  for (int32_t start = 0; start < n; start++) {
    if (state[start] != 0) continue;
    state[start] = 1;
    path.push_back({start, 0});
    while (!path.empty()) {
      // These are references into the vector's last element. The push_back below may move the
      // storage, so they must not be used after it; that is why edge is advanced before the push.
      auto& [node, edge] = path.back();
      if (edge == 2) {
        state[node] = 2;
        path.pop_back();
        continue;
      }
      SCN_Object* link = next(node, edge++);
      if (link == nullptr) continue;
      int32_t j = static_cast<int32_t>(link - scene->objects);
      // Meeting an object that is still on the path closes a cycle. If object 0 has parent 1 and
      // object 1 has target 0, the walk goes 0, 1 and finds 0 in state 1. An object in state 2 is
      // merely shared by two chains and is not walked again.
      if (state[j] == 1) return true;
      if (state[j] == 0) {
        state[j] = 1;
        path.push_back({j, 0});
      }
    }
  }
  return false;
}

// Releases the slot's argument only if the routine is FLR_Project, since other routines' arguments
// are not flares. The slot is then reset to the list end, so a second call on it does nothing.
void freeSlotFlare(EffectSlot& slot) {
  if (slot.routine == FLR_Project) {
    FLR_Free(ArgumentRecord<FLR_Data>(slot.argument));
    slot.routine = slotEndRoutine();
    slot.argument = kNoArgument;
  }
}

// Puts the flare into slot `at` of an owner's slot list and ends the list
// after it. A flare already there is replaced and released.
void attachFlare(EffectSlot* slots, int at, FLR_Data* flare) {
  // The slot after the flare is written as well, so the list needs at least at + 2 entries, and
  // whatever routine stood in that next slot is dropped.
  freeSlotFlare(slots[at]);
  slots[at].routine = FLR_Project;
  slots[at].argument = RecordArgument(flare);
  slots[at + 1].routine = slotEndRoutine();
}

// Builds one flare and hands it to the light or object read most recently. Until attachFlare has
// run the flare belongs to this function, so each refusal after FLR_Create must free it;
// afterwards the slot owns it.
int setupFlare(const unsigned char* chunk, size_t size, uint32_t tag, SCN_Scene* scene, int32_t lastObject,
               int32_t lastLight) {
  // The name runs to the end of the chunk instead of filling a fixed field, so the terminator is
  // searched within the chunk's own bytes. At least one name byte must exist before the search
  // length is computed.
  if (size < kFlareName + 1 || std::memchr(chunk + kFlareName, 0, size - kFlareName) == nullptr) {
    return fail("SCN_Load: Lensflare picture name without terminator.\n");
  }
  const char* name = reinterpret_cast<const char*>(chunk + kFlareName);
  if (std::strlen(name) >= kNameSize) return fail("SCN_Load: Lensflare picture name too long.\n");
  int32_t flags = readI32(chunk + kFlareFlags);
  float flareSize = readF32(chunk + kFlareSize);
  if (!std::isfinite(flareSize)) return fail("SCN_Load: Lensflare size is not finite.\n");
  FLR_Data* flare = FLR_Create();
  if (flare == nullptr) return fail("SCN_Load: Error allocating memory for lensflare.\n");
  if (!FLR_Setup(flare, name)) {
    FLR_Free(flare);
    return fail("SCN_Load: Error setting up lensflare.\n");
  }
  // Sized in texels of the picture as loaded: a scaled picture keeps the
  // flare's size on the screen.
  flare->size = flareSize / TXT_ScaleFactor;
  flare->flags = flags;
  flare->baseIntensity = 1.0f;
  if (tag == kLFLR) {
    // Census has ensured that a light precedes this chunk, so lastLight is at least 0. The light's
    // colour is copied now; the flare holds its own values from here on. Slot 0 holds the light's
    // callback, hence the flare goes into slot 1.
    SCN_LightSource* source = scene->lights[lastLight].source;
    for (int c = 0; c < 3; c++) flare->colour[c] = source->colour[c];
    attachFlare(source->slots, 1, flare);
  } else {
    // In a clone this is the source scene's mesh, so the flare replaces the one in the shared slot
    // and is released together with the mesh, not with the clone.
    VEC_Object* mesh = scene->objects[lastObject].object;
    if (mesh == nullptr) {
      FLR_Free(flare);
      return fail("SCN_Load: Lensflare on an object without a mesh.\n");
    }
    attachFlare(mesh->head.slots, 0, flare);
  }
  return 1;
}

// Structure of the chunk list, checked before anything is allocated.
struct ChunkCensus {
  int32_t objects = 0, lights = 0, envelopes = 0, cameras = 0;
};

// Walks the chunks as SCN_Load will and counts them. The loader repeats the walk without bounds
// checks of its own, so both must start at the same offset and step by the same amount.
int census(const unsigned char* image, size_t length, ChunkCensus& c) {
  // The chunks start at kChunkStart whatever the header size field says.
  for (size_t offset = kChunkStart; offset < length;) {
    // Both tests subtract from length instead of adding to offset, so a huge size field cannot
    // wrap around and pass. The first one also guarantees that the second subtraction does not go
    // below zero.
    if (length - offset < kChunkPayload) return fail("SCN_Load: Chunk header runs past the end of the file.\n");
    uint32_t tag = readU32(image + offset);
    size_t size = readU32(image + offset + kChunkSize);
    if (size > length - offset - kChunkPayload) return fail("SCN_Load: Chunk runs past the end of the file.\n");
    if (tag == kVOBJ) c.objects++;
    if (tag == kLGHT) c.lights++;
    if (tag == kCAMR) c.cameras++;
    if (isEnvelope(tag)) {
      // The loader binds a light envelope to the light before it, at index nextLight - 1, which
      // would be -1 here. Zoom is exempt because it drives the camera record, which exists before
      // any chunk is read.
      if (tag != kZOOM && c.lights == 0) return fail("SCN_Load: Light envelope before any light.\n");
      c.envelopes++;
    }
    if (tag == kLFLR && c.lights == 0) return fail("SCN_Load: Light flare before any light.\n");
    if (tag == kOFLR && c.objects == 0) return fail("SCN_Load: Object flare before any object.\n");
    offset += kChunkPayload + size;
  }
  return 1;
}

}  // namespace

// Here size counts from the chunk's start, header included, and so do the layout offsets. On
// failure the object may be partly filled; the record must have been zeroed beforehand so that
// SCN_Free can release what is there.
int SCN_SetupObject(const unsigned char* chunk, size_t size, SCN_Object* object, int load) {
  const char* who = "SCN_SetupObject";
  if (size < kObjectMotion.keys) return fail(who, "Chunk too short.\n");
  if (std::memchr(chunk + kObjectName, 0, kNameSize) == nullptr) return fail(who, "Object name without terminator.\n");
  std::memcpy(object->name, chunk + kObjectName, kNameSize);
  for (int i = 0; i < 3; i++) object->pivot[i] = readF32(chunk + kObjectPivot + 4 * i);
  if (!finite({object->pivot[0], object->pivot[1], object->pivot[2]})) return fail(who, "Pivot is not finite.\n");
  object->endBehaviour = readI32(chunk + kObjectMotion.end);
  object->lookAhead = readI32(chunk + kObjectMotion.lookAhead);
  object->parent = nullptr;  // the scene loader links them
  object->target = nullptr;
  if (!readKeys(chunk, size, kObjectMotion.keyCount, kObjectMotion.keys, who, &object->keyCount, &object->keys)) return 0;
  // With load at 0 the mesh pointer is left alone, and SCN_Load fills it from the source scene.
  // The keys are the object's own in either case.
  if (!load) return 1;
  // Case matters: "nullobject" is a file name.
  if (std::strcmp(object->name, "NullObject") == 0) {
    object->object = VEC_CreateNullObject();
    if (object->object == nullptr) return fail("SCN_SetupObject: Not enough memory for nullobject.\n");
    return 1;
  }
  object->object = VEC_LoadFile(object->name);
  if (object->object == nullptr) {
    AppendMessages(1, "SCN_SetupObject: Error loading object.\n");
    AppendMessages(3, "  ( ", object->name, " )\n");
    return 0;
  }
  return 1;
}

int SCN_SetupLight(const unsigned char* chunk, size_t size, SCN_Light* light) {
  const char* who = "SCN_SetupLight";
  if (size < kLightMotion.keys) return fail(who, "Chunk too short.\n");
  // All numbers are read and tested before the source is allocated, so refusing them leaves
  // nothing to release.
  float colour[3] = {readF32(chunk + kLightColour), readF32(chunk + kLightColour + 4),
                     readF32(chunk + kLightColour + 8)};
  float range = readF32(chunk + kLightRange);
  float intensity = readF32(chunk + kLightIntensity);
  float cone = readF32(chunk + kLightCone);
  float edge = readF32(chunk + kLightEdge);
  if (!finite({colour[0], colour[1], colour[2], range, intensity, cone, edge})) {
    return fail(who, "Light holds a number that is not finite.\n");
  }
  auto* source = static_cast<SCN_LightSource*>(std::calloc(1, sizeof(SCN_LightSource)));
  if (source == nullptr) return fail("SCN_SetupLight: Not enough memory for light.\n");
  for (EffectSlot& slot : source->slots) slot = kSlotListEnd;
  source->type = readI32(chunk + kLightType);
  // The callback takes slot 0 and the remaining slots stay list ends, which leaves slot 1 for a
  // flare that a later chunk may attach.
  source->slots[0].routine = SCN_LightCallback;
  for (int c = 0; c < 3; c++) source->colour[c] = colour[c];
  source->range = range;
  source->intensity = intensity;
  // The angles are kept as cosines, and the cosine falls as the angle grows. With cone 0.5 and
  // edge 0.1, coneCos is cos(0.5), about 0.878, and edgeCos is cos(0.4), about 0.921, so the inner
  // angle has the larger value.
  source->coneCos = cosSingle(cone);
  source->edgeCos = cosSingle(cone - edge);
  // Stored before the keys are read: if readKeys fails, SCN_Free finds the source through the
  // light and releases it.
  light->source = source;
  light->endBehaviour = readI32(chunk + kLightMotion.end);
  light->lookAhead = readI32(chunk + kLightMotion.lookAhead);
  light->parent = nullptr;
  light->target = nullptr;
  return readKeys(chunk, size, kLightMotion.keyCount, kLightMotion.keys, who, &light->keyCount, &light->keys);
}

int SCN_SetupCamera(const unsigned char* chunk, size_t size, SCN_Camera* camera) {
  const char* who = "SCN_SetupCamera";
  if (size < kCameraMotion.keys) return fail(who, "Chunk too short.\n");
  float zoom = readF32(chunk + kCameraZoom);
  if (!std::isfinite(zoom)) return fail(who, "Zoom is not finite.\n");
  // The keys go into locals first, so a refused chunk leaves the camera with its earlier keys
  // still valid and owned.
  int32_t keyCount = 0;
  SCN_MotionKey* keys = nullptr;
  if (!readKeys(chunk, size, kCameraMotion.keyCount, kCameraMotion.keys, who, &keyCount, &keys)) return 0;
  // A later camera chunk replaces the values of an earlier one.
  std::free(camera->keys);
  camera->endBehaviour = readI32(chunk + kCameraMotion.end);
  camera->lookAhead = readI32(chunk + kCameraMotion.lookAhead);
  camera->parent = nullptr;
  camera->target = nullptr;
  camera->zoom = zoom;
  camera->keyCount = keyCount;
  camera->keys = keys;
  return 1;
}

// Leaves the target unset, because the chunk's tag, which only SCN_Load looks at, decides which
// float the envelope drives.
int SCN_SetupEnvelope(const unsigned char* chunk, size_t size, SCN_Envelope* envelope) {
  const char* who = "SCN_SetupEnvelope";
  if (size < kEnvelopeKeys) return fail(who, "Chunk too short.\n");
  envelope->endBehaviour = readI32(chunk + kEnvelopeEnd);
  return readKeys(chunk, size, kEnvelopeKeyCount, kEnvelopeKeys, who, &envelope->keyCount, &envelope->keys);
}

// Also releases half-built scenes. It relies on the records being zeroed when allocated: a null
// pointer means not reached yet. A source scene must outlive its clones, as they point at its
// meshes.
void SCN_Free(SCN_Scene* scene) {
  if (scene == nullptr) return;
  if (scene->objects != nullptr) {
    for (int32_t i = 0; i < scene->objectCount; i++) {
      SCN_Object& o = scene->objects[i];
      // A clone's meshes belong to its source, flares in their slots too.
      if (scene->cloneSource != nullptr) o.object = nullptr;
      std::free(o.keys);
      if (o.object != nullptr) {
        // The slot lies inside the mesh, so its flare has to be released before the mesh is.
        freeSlotFlare(o.object->head.slots[0]);
        VEC_Free(o.object);
      }
    }
  }
  if (scene->lights != nullptr) {
    for (int32_t i = 0; i < scene->lightCount; i++) {
      SCN_Light& l = scene->lights[i];
      std::free(l.keys);
      if (l.source != nullptr) {
        freeSlotFlare(l.source->slots[1]);
        std::free(l.source);
      }
    }
  }
  if (scene->camera != nullptr) std::free(scene->camera->keys);
  if (scene->envelopes != nullptr) {
    for (int32_t i = 0; i < scene->envelopeCount; i++) std::free(scene->envelopes[i].keys);
  }
  std::free(scene->objects);
  std::free(scene->lights);
  std::free(scene->camera);
  std::free(scene->envelopes);
  std::free(scene);
}

// Validates the whole image, then allocates the arrays from the header counts, then fills them in
// a second walk over the chunks. Given a source, it makes a clone: keys, lights, camera and
// envelopes are its own, while the meshes are borrowed by index. Any failure reports a message,
// releases everything built so far and returns null.
SCN_Scene* SCN_Load(unsigned char* image, size_t length, SCN_Scene* source) {
  static const FileImageReports reports = {
      "SCN_Load: Corrupt SCN_FILE_ID.\n", "SCN_Load: File too short for its header.\n",
      "SCN_Load: Checksum failure.n\n", "SCN_Load: File length does not match the file's size.\n"};
  if (!checkFileImage(image, length, SCN_FILE_ID, kChunkStart, reports)) return nullptr;
  int32_t objectCount = readI32(image + kObjectCount);
  int32_t lightCount = readI32(image + kLightCount);
  int32_t envelopeCount = readI32(image + kEnvelopeCount);
  if (objectCount < 0 || lightCount < 0 || envelopeCount < 0) {
    fail("SCN_Load: Negative object, light or envelope count.\n");
    return nullptr;
  }
  // Counts, order and the camera are checked before anything is allocated:
  // the arrays are sized from the header and filled from the chunks.
  ChunkCensus c;
  if (!census(image, length, c)) return nullptr;
  // Reports the first disagreement only. The counts must match exactly: a header count of 2 with 3
  // VOBJ chunks would make the loop below write past the array, and the reverse would leave an
  // object without name or mesh. Several cameras are allowed, and the last one wins.
  const char* mismatch = c.objects != objectCount ? "SCN_Load: Object count does not match the VOBJ chunks.\n"
                         : c.lights != lightCount ? "SCN_Load: Light count does not match the LGHT chunks.\n"
                         : c.envelopes != envelopeCount
                             ? "SCN_Load: Envelope count does not match the envelope chunks.\n"
                         : c.cameras == 0 ? "SCN_Load: No camera.\n"
                                          : nullptr;
  if (mismatch != nullptr) {
    fail(mismatch);
    return nullptr;
  }

  auto* scene = static_cast<SCN_Scene*>(std::calloc(1, sizeof(SCN_Scene)));
  if (scene == nullptr) {
    fail("SCN_Load: Not enough memory for SCN-header.\n");
    return nullptr;
  }
  // The single way out once the scene exists. Null is passed where the failing helper has already
  // reported its message.
  auto refuse = [&](const char* message) -> SCN_Scene* {
    if (message != nullptr) fail(message);
    SCN_Free(scene);
    return nullptr;
  };
  scene->head.command = kSceneCommand;
  for (EffectSlot& slot : scene->head.slots) slot = kSlotListEnd;
  if (objectCount > 0) {
    scene->objects = static_cast<SCN_Object*>(std::calloc(static_cast<size_t>(objectCount), sizeof(SCN_Object)));
    if (scene->objects == nullptr) return refuse("SCN_Load: Not enough memory for SCN-objects.\n");
    // The count is set only once its array exists, so SCN_Free never loops over a missing array.
    // The same order holds for lights and envelopes.
    scene->objectCount = objectCount;
    for (int32_t i = 0; i < objectCount; i++) {
      // Zeroed memory would label both cache entries as frame 0, a real frame. They get two
      // different negative frames instead.
      scene->objects[i].cache[0].frame = -1.0f;
      scene->objects[i].cache[1].frame = -2.0f;
    }
  }
  if (lightCount > 0) {
    scene->lights = static_cast<SCN_Light*>(std::calloc(static_cast<size_t>(lightCount), sizeof(SCN_Light)));
    if (scene->lights == nullptr) return refuse("SCN_Load: Not enough memory for SCN-lights.\n");
    scene->lightCount = lightCount;
  }
  if (envelopeCount > 0) {
    scene->envelopes =
        static_cast<SCN_Envelope*>(std::calloc(static_cast<size_t>(envelopeCount), sizeof(SCN_Envelope)));
    if (scene->envelopes == nullptr) return refuse("SCN_Load: Not enough memory for SCN-envelopes.\n");
    scene->envelopeCount = envelopeCount;
  }
  scene->camera = static_cast<SCN_Camera*>(std::calloc(1, sizeof(SCN_Camera)));
  if (scene->camera == nullptr) return refuse("SCN_Load: Not enough memory for SCN-camera.\n");
  scene->camera->zoom = 3.2f;
  scene->firstFrame = readI32(image + kFirstFrame);
  scene->framesPerSecond = static_cast<float>(readU32(image + kFramesPerSecond));
  if (source != nullptr) {
    // Set before the first chunk is read, so that a refusal part-way does not free borrowed
    // meshes. Only the number of objects is compared with the source, not their names, and this is
    // what keeps the index into source->objects in range.
    scene->cloneSource = source;
    if (source->objectCount != objectCount) return refuse("SCN_Load: Error cloning scene. NrObjects not equal.\n");
  }

  int32_t nextObject = 0, nextLight = 0, nextEnvelope = 0;
  for (size_t offset = kChunkStart; offset < length;) {
    const unsigned char* chunk = image + offset;
    uint32_t tag = readU32(chunk);
    // Unlike in census, the size here includes the chunk header. The setup functions need it that
    // way, and it is also the step to the next chunk.
    size_t size = kChunkPayload + static_cast<size_t>(readU32(chunk + kChunkSize));
    if (tag == kVOBJ) {
      SCN_Object* object = &scene->objects[nextObject];
      if (!SCN_SetupObject(chunk, size, object, source == nullptr))
        return refuse("SCN_Load: Error setting up object.\n");
      if (source != nullptr) object->object = source->objects[nextObject].object;
      if (!resolveLinks(chunk + kObjectMotion.links, scene, &object->parent, &object->target)) return refuse(nullptr);
      nextObject++;
    } else if (tag == kLGHT) {
      SCN_Light* light = &scene->lights[nextLight];
      if (!SCN_SetupLight(chunk, size, light)) return refuse("SCN_Load: Error setting up light.\n");
      if (!resolveLinks(chunk + kLightMotion.links, scene, &light->parent, &light->target)) return refuse(nullptr);
      nextLight++;
    } else if (tag == kCAMR) {
      SCN_Camera* camera = scene->camera;
      if (!SCN_SetupCamera(chunk, size, camera)) return refuse("SCN_Load: Error setting up camera.\n");
      if (!resolveLinks(chunk + kCameraMotion.links, scene, &camera->parent, &camera->target)) return refuse(nullptr);
    } else if (isEnvelope(tag)) {
      SCN_Envelope* envelope = &scene->envelopes[nextEnvelope];
      if (!SCN_SetupEnvelope(chunk, size, envelope)) return refuse("SCN_Load: Error setting up envelope.\n");
      if (tag == kZOOM) {
        // The camera record is allocated once and filled in place, so this address stays valid
        // even when a camera chunk follows the zoom envelope.
        envelope->target = &scene->camera->zoom;
      } else {
        // Each light source is its own allocation that stays put until SCN_Free, so the envelope
        // can keep a plain pointer into it. The light meant is the latest one read, which makes
        // chunk order significant.
        SCN_LightSource* light = scene->lights[nextLight - 1].source;
        envelope->target = tag == kLINT   ? &light->intensity
                           : tag == kLRNG ? &light->range
                           : tag == kLCON ? &light->coneCos
                                          : &light->edgeCos;
      }
      nextEnvelope++;
    } else if (tag == kLFLR || tag == kOFLR) {
      if (!setupFlare(chunk, size, tag, scene, nextObject - 1, nextLight - 1)) return refuse(nullptr);
    }
    offset += size;
  }
  // Can only run after the last chunk, since links may point forward and a cycle may be closed by
  // the final object.
  if (hasCycle(scene)) return refuse("SCN_Load: Parent or target links form a cycle.\n");
  return scene;
}

// Loads from the pak without a source, so the scene owns its meshes. A failure adds the file name
// to the messages SCN_Load has already written.
SCN_Scene* SCN_LoadFile(const char* name) {
  uint32_t size = 0;
  unsigned char* image = PAK_ReadFile(name, &size);
  if (image == nullptr) {
    AppendMessages(1, "SCN_Load: Error reading .scn-file.\n");
    AppendMessages(3, "  ( ", name, " )\n");
    return nullptr;
  }
  SCN_Scene* scene = SCN_Load(image, size, nullptr);
  if (scene == nullptr) {
    AppendMessages(1, "SCN_Load: Error running SCN_Load.\n");
    AppendMessages(3, "  ( ", name, " )\n");
  }
  // The image is released on success too, as the scene keeps copies of the names and keys and no
  // pointers into it.
  std::free(image);
  return scene;
}
