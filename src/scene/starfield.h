// The starfield: points in a box that travels with a scene's camera. Each run
// drifts every star by the velocity, wraps it back into the box, projects it
// with the camera and the renderer's projection and sets a white pixel where
// the depth test passes. It draws over the finished frame, after the scene.
//
//   STR_InstallCommands();                 // CommandTable row kCmdStarField = STR_Draw
//   static STR_StarField stars;            // box -10...10, no velocity
//   if (!stars.Init(500, scene)) ...;      // scattered with TimeBase as seed
//   stars.SetSpeed(0, 0, -0.2f);
//   ... Timeline: the scene, its objects, face sort and draw, &stars.head ...
//
// It lives beside the scene evaluation because it needs the camera's
// matrices; it draws straight into the Canvas.
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "engine/timeline.h"
#include "scene/scn.h"

// The CommandTable row of STR_Draw, and the command of a starfield record.
constexpr int32_t kStarFieldRow = kCmdStarField;

struct STR_StarField {
  TimelineEntry head;  // command kCmdStarField, every slot word 0
  int32_t count;
  float boxMin[3];  // relative to the camera position
  float boxMax[3];
  float velocity[3];  // added to every star on each run
  SCN_Scene* scene;   // whose camera and timing are used
  float* stars;       // count x (x, y, z) in world space, owned

  STR_StarField();
  ~STR_StarField();
  STR_StarField(const STR_StarField&) = delete;
  STR_StarField& operator=(const STR_StarField&) = delete;

  // Allocates the table, keeps count and scene and scatters the stars over
  // the box, seeded with TimeBase. 1, or 0 after a report.
  int Init(int32_t starCount, SCN_Scene* starScene);
  void SetBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
  void SetSpeed(float vx, float vy, float vz);
};

static_assert(offsetof(STR_StarField, count) == sizeof(TimelineEntry));

// Closing command: CurrentEntry is the STR_StarField; the frame comes from
// TimeBase and the scene's timing.
void STR_Draw();
// The steps of STR_Draw once the scene frame is known (tools draw at a frame
// of their choice).
void STR_DrawAtFrame(STR_StarField& field, float frame);

// Fills CommandTable row kCmdStarField with STR_Draw.
void STR_InstallCommands();
