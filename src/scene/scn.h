// Scenes: objects, lights, one camera and envelopes, loaded from .scn files.
// An SCN_Scene is a Timeline entry (command kCmdAnimate, the scene command) and its
// light sources stand in a LightList.
//
//   SCN_Scene* scene = SCN_LoadFile("x:\\fast\\scenes\\bilde.scn");
//   scene->startTime = TimeBase;   // the part begins now
//   ... Timeline: the scene, the lights' entry, each objects[i].object ...
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "engine/timeline.h"
#include "scene/keys.h"
#include "scene/mtx.h"
#include "scene/vec.h"

struct SCN_CacheEntry {
  float frame;
  int32_t valid;  // set once the entry holds a result; frames may be negative
  Matrix34 matrix;
};

struct SCN_Object {
  char name[1024];          // object file name, or "NullObject"
  SCN_CacheEntry cache[2];  // the last two results of the object's evaluation
  Matrix34 world;
  float pivot[3];
  SCN_Object* parent;
  SCN_Object* target;
  int32_t endBehaviour;
  int32_t lookAhead;  // frames ahead along its path that it faces; 0 = off
  int32_t keyCount;
  SCN_MotionKey* keys;
  VEC_Object* object;  // owned unless the scene is a clone
};

// The light record of a LightList: its first word is the light type, then the
// slots where a Timeline entry has them.
struct SCN_LightSource {
  int32_t type;  // 1 distant, 2 point, 3 spot; 0 no light
  EffectSlot slots[kSlotCount];
  Matrix34 toCamera;  // written by the scene command every frame
  float lightVector[3];
  float colour[3];
  float intensity;
  float range;
  float intensityPerRange;
  float coneCos;
  float edgeCos;
};
static_assert(offsetof(SCN_LightSource, slots) == offsetof(TimelineEntry, slots));
static_assert(offsetof(SCN_LightSource, toCamera) == offsetof(VEC_Object, toCamera));

struct SCN_Light {
  Matrix34 world;
  SCN_Object* parent;
  SCN_Object* target;
  int32_t endBehaviour;
  int32_t lookAhead;
  int32_t keyCount;
  SCN_MotionKey* keys;
  SCN_LightSource* source;  // owned
};

struct SCN_Camera {
  Matrix34 view;  // world to camera
  SCN_Object* parent;
  SCN_Object* target;
  int32_t endBehaviour;
  int32_t lookAhead;
  float zoom;  // 3.2 after construction
  int32_t keyCount;
  SCN_MotionKey* keys;
};

struct SCN_Scene {
  TimelineEntry head;  // command kCmdAnimate, every slot -1
  int32_t firstFrame;
  float framesPerSecond;
  int32_t startTime;  // TimeBase at which the scene's first frame plays
  float currentFrame;
  SCN_Scene* cloneSource;
  int32_t objectCount;
  SCN_Object* objects;
  int32_t lightCount;
  SCN_Light* lights;
  SCN_Camera* camera;
  int32_t envelopeCount;
  SCN_Envelope* envelopes;
};

// The four bytes "SCEN" at offset 256, read as a little-endian word.
constexpr uint32_t SCN_FILE_ID = 0x4E454353u;
// Row of the scene command in the CommandTable.
constexpr int32_t kSceneCommand = kCmdAnimate;

// Builds a scene from a whole file image of `length` bytes. With a source
// scene, the objects take the source's meshes (same object count) instead of
// loading them; the clone must be released before its source. Clears the
// image's checksum field. Null after a report on failure; a partly built
// scene is released.
SCN_Scene* SCN_Load(unsigned char* image, size_t length, SCN_Scene* source);
// Reads the member through PAK_ReadFile, loads it, releases the image.
SCN_Scene* SCN_LoadFile(const char* name);

// Fill one record from a whole chunk (tag, size and payload: `size` bytes from
// `chunk`). They check the chunk's own fields (room for the keys, finite
// numbers, the name's terminator) and report in their own name. The object's
// mesh is loaded only when `load` is nonzero.
int SCN_SetupObject(const unsigned char* chunk, size_t size, SCN_Object* object, int load);
int SCN_SetupLight(const unsigned char* chunk, size_t size, SCN_Light* light);
int SCN_SetupCamera(const unsigned char* chunk, size_t size, SCN_Camera* camera);
int SCN_SetupEnvelope(const unsigned char* chunk, size_t size, SCN_Envelope* envelope);

// Releases the scene with its records, keys, light sources, flares and (unless
// it is a clone) its meshes. Null is ignored.
void SCN_Free(SCN_Scene* scene);
