// The object drawers: closing commands of meshes (the kCmdDraw* rows of
// engine/commands.h). Each transforms the mesh of CurrentEntry with its
// object-to-camera matrix, culls back faces, faces beyond one screen edge and
// faces wholly behind the camera, lights the rest from ActiveLightList, and
// queues them with their depth key, filler kind and priority.
//
//   RND_InstallDrawers();    // fills the twelve rows
//   glassPriority = 240;     // the priority the glass drawer gives its faces
#pragma once

#include <cstdint>

// Priority of the glass drawer's faces.
extern int32_t glassPriority;

void RND_InstallDrawers();
