// Scene evaluation: the scene command that animates a scene once per frame,
// the evaluators of objects, lights and the camera, and the light callback.
//
//   SCN_InstallCommands();                 // CommandTable row kCmdAnimate = SCN_Animate
//   CurrentEntry = &scene->head; SCN_Animate();   // as the Timeline runs it
//   SlotRecord = light.source; SCN_LightCallback(); // as LGT_RunList runs it
//
// SCN_Animate writes every object's world and mesh-to-camera matrix, every
// light's world and light-to-camera matrix, the camera's view, the envelope
// values and TheCanvas.scaleX/scaleY. Nothing is allocated while evaluating.
#pragma once

#include <cstdint>

#include "engine/commands.h"
#include "scene/mtx.h"
#include "scene/scn.h"

// The CommandTable row of the scene command; a scene record names the same row.
constexpr int32_t kSCNAnimateRow = kCmdAnimate;
static_assert(kSCNAnimateRow == kSceneCommand, "a scene record must call SCN_Animate");

// Parent and target chains deeper than this are cut, and a link back to an
// object under evaluation (a cycle, refused by the loader) is cut the same way:
// the cut link counts as the identity.
constexpr int kSCNMaxLinkDepth = 1024;

// Closing command of a scene record: CurrentEntry is the SCN_Scene.
void SCN_Animate();
// Steps of SCN_Animate after the frame is known: the tools evaluate a scene at
// a frame of their choice with it.
void SCN_AnimateFrame(SCN_Scene& scene, float frame);

// Object to world at a frame. Keeps the last two results in the object's
// cache, so repeated parent and target requests in one frame are lookups.
Matrix34 SCN_EvaluateObject(float frame, SCN_Object& object);
// Light to world at a frame (no cache, no pivot).
Matrix34 SCN_EvaluateLight(float frame, const SCN_Light& light);
// World to camera at a frame: the inverse of the camera's world matrix.
Matrix34 SCN_EvaluateCamera(float frame, const SCN_Camera& camera);
// The same world matrix of the camera that SCN_EvaluateCamera inverts.
Matrix34 SCN_EvaluateCameraWorld(float frame, const SCN_Camera& camera);

// Slot routine of every light source: SlotRecord is the SCN_LightSource.
void SCN_LightCallback();

// Empties both entries of every object's cache (the entries start empty; tools
// and tests that rewrite tracks between evaluations call this).
void SCN_ResetCache(SCN_Scene& scene);

// Fills CommandTable row kCmdAnimate with SCN_Animate.
void SCN_InstallCommands();
