// Lens flares: a picture drawn additively around the screen position of a
// light or an object, queued in the face list like a face (kind 10).
//
// The scene loader attaches a flare to its owner's slots; every frame the slot
// routine FLR_Project computes its rectangle and queues it, and the face draw
// calls the flare sprite to draw it.
//
//   FLR_QueueRoutine = appendToFaceList;   // the renderer installs it
//   SlotArgument = flare; SlotRecord = owner; FLR_Project();   // as the slots run
#pragma once

#include <cstdint>

#include "scene/mtx.h"
#include "scene/vec.h"

struct FLR_Data {
  // The face-sort head (same layout as FaceItem).
  FaceItem* next;
  uint32_t depthKey;
  int32_t kind;      // 10
  int32_t priority;  // 240: drawn among the blended faces
  int32_t flags;     // 1 occlusion test, 2 fade off axis, 4 only when facing
  float size;        // world units per texel
  float colour[3];
  float intensity;      // this frame's, after the fades
  float baseIntensity;  // before the fades
  int32_t centreColumn;
  int32_t centreRow;
  uint32_t depthValue;  // of the owner, in the depth-buffer scale
  float left, top, right, bottom;
  float textureWidthM1;   // picture width - 1
  float textureHeightM1;  // picture height - 1
  uint32_t* texels;
  uint32_t queuedEpoch;  // face list begin count when last queued (0: never)
};
static_assert(offsetof(FLR_Data, next) == offsetof(FaceItem, next));
static_assert(offsetof(FLR_Data, depthKey) == offsetof(FaceItem, depthKey));
static_assert(offsetof(FLR_Data, kind) == offsetof(FaceItem, kind));
static_assert(offsetof(FLR_Data, priority) == offsetof(FaceItem, priority));

// A flare as the face queue holds it, and back: its head is a FaceItem's.
inline FaceItem* FLR_FaceItem(FLR_Data* flare) { return reinterpret_cast<FaceItem*>(flare); }
inline FLR_Data* FLR_OfFaceItem(FaceItem* item) { return reinterpret_cast<FLR_Data*>(item); }
inline const FLR_Data* FLR_OfFaceItem(const FaceItem* item) { return reinterpret_cast<const FLR_Data*>(item); }

// A flare at its construction values: kind 10, priority 240, size, colour and
// intensities 1.0, no picture. Null when out of memory.
FLR_Data* FLR_Create();
// Loads the flare's picture (variant 0) and keeps its texels and sizes - 1.
// 0 after a report when the picture cannot be loaded.
int FLR_Setup(FLR_Data* flare, const char* pictureName);
// Gives the picture back and releases the record. Null is ignored.
void FLR_Free(FLR_Data* flare);

// The projection of one frame: from the owner's to-camera matrix and the
// Canvas's projection, writes the flare's depth key and, when it touches the
// screen, its rectangle, centre, depth value and intensity. True when the
// flare is to be queued; false when the owner is nearer than the near plane
// (or behind the camera) or the rectangle lies wholly off the screen.
bool FLR_ProjectFlare(FLR_Data* flare, const Matrix34& toCamera);

// How FLR_Project queues a flare: the face list append, which the renderer
// installs (the face queue lives above the scene). While it is null flares
// are projected but not queued.
extern void (*FLR_QueueRoutine)(FaceItem* item);

// Slot routine: SlotArgument is the FLR_Data, SlotRecord its owner (a light
// source or a mesh, both with their to-camera matrix after the slots).
void FLR_Project();
