// Objects: triangle meshes with their materials, loaded from .vec files.
// A VEC_Object is also a Timeline entry whose command is its drawer.
//
//   VEC_Object* mesh = VEC_LoadFile("x:\\fast\\objects\\ring.vec");
//   ... place it in a Timeline; the drawer reads mesh->toCamera ...
//   VEC_Free(mesh);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/timeline.h"
#include "scene/mtx.h"

// The vertex record of a mesh. The loader fills the object-space position,
// the normal and the stamp; the drawers and the clipper write the rest every
// frame. Aligned to 16 bytes: the drawers and the rasterizer's set-up load
// four fields at a time, and no such load then straddles two cache lines.
struct alignas(16) ScreenVertex {
  float ox, oy, oz;
  float invZ;
  float sx, sy;
  float cx, cy, cz;
  float nx, ny, nz;
  float envX, envY;
  int32_t behind;   // 1 when cz < nearZ
  int32_t stamp;    // drawStamp of the drawer call that transformed it last
  int32_t outcode;  // screen-edge bits: 1 left, 2 right, 4 top, 8 bottom
};
static_assert(sizeof(ScreenVertex) == 20 * 4);

// Head of every item of the depth-sorted face list: faces and flares.
struct FaceItem {
  FaceItem* next;
  uint32_t depthKey;
  int32_t kind;      // face kind 1 to 10; 0 ends the draw pass
  int32_t priority;  // last sort key: 250 opaque, 240 blended
};

struct VEC_Material {
  int32_t kind;  // material kind from the file (signed byte)
  float colour[3];
  float ambient;
  float diffuse;
  float transparency;
  int32_t textureWidth;
  int32_t textureHeight;
  uint32_t* texels;  // pixels of the picture's TXT_Data, or null
};

struct VEC_Face {
  // The face-sort head (same layout as FaceItem).
  FaceItem* next;
  uint32_t depthKey;
  int32_t kind;
  int32_t priority;
  float normal[3];  // unit face normal, object space
  ScreenVertex* corners[3];
  VEC_Material* material;
  float shade[3];  // light per channel, red, green, blue
  float uv[6];     // u, v of corners a, b, c in texels
  int32_t behindCount;
  uint32_t queuedEpoch;  // face list begin count when last queued (0: never)
};
static_assert(offsetof(VEC_Face, next) == offsetof(FaceItem, next));
static_assert(offsetof(VEC_Face, depthKey) == offsetof(FaceItem, depthKey));
static_assert(offsetof(VEC_Face, kind) == offsetof(FaceItem, kind));
static_assert(offsetof(VEC_Face, priority) == offsetof(FaceItem, priority));

// A face as the face queue holds it, and back: its head is a FaceItem's.
inline FaceItem* VEC_FaceItem(VEC_Face* face) { return reinterpret_cast<FaceItem*>(face); }
inline const VEC_Face* VEC_OfFaceItem(const FaceItem* item) { return reinterpret_cast<const VEC_Face*>(item); }

struct VEC_Object {
  TimelineEntry head;  // command = the object kind, its drawer's row
  Matrix34 toCamera;   // written by the scene command every frame
  int32_t vertexCount;
  ScreenVertex* vertices;
  int32_t faceCount;
  VEC_Face* faces;
  int32_t materialCount;
  VEC_Material* materials;
};

// The four bytes "VECF" at offset 256, read as a little-endian word.
constexpr uint32_t VEC_FILE_ID = 0x46434556u;

// Object kinds a file may carry: 1 (draws nothing) and the drawer kinds.
bool VEC_IsObjectKind(int32_t kind);
// Drawer kinds whose faces read their material's texels.
bool VEC_IsTexturedKind(int32_t kind);

// Builds an object from a whole file image of `length` bytes. Clears the
// image's checksum field. Null after a report on failure, with everything
// built for the object released.
VEC_Object* VEC_Load(unsigned char* image, size_t length);
// Reads the member through PAK_ReadFile, loads it, releases the image.
VEC_Object* VEC_LoadFile(const char* name);
// The empty object of a null object: command kCmdNone, no vertices, faces or
// materials. Null when out of memory (no report: the caller has its own).
VEC_Object* VEC_CreateNullObject();
// Releases the arrays, gives every material's picture back, then the record.
// Null is ignored. Slots are not looked at: whoever put a flare there
// releases it.
void VEC_Free(VEC_Object* object);

// Turns a glass picture's texels into the bump texture of the glass filler:
// width * height 16-bit texels at the start of the same buffer. 0 when the
// work buffer cannot be allocated (the texels are then unchanged).
int VEC_MakeBumpMap(uint32_t* texels, int32_t width, int32_t height);
