// The frame effects of a production's parts: one record per effect, each a
// Timeline entry of its own that the part's Timeline runs after the scene and
// before the flash. Slot 0 of every record is a gate that decides, from
// TimeBase, the showing's start and the effect's sync marks, whether its
// closing command runs this frame (else the entry closes with CMD_None).
//
//   std::vector<TimelineEntry*> heads;
//   if (!PRT_BuildEffects(part.effects, *scene, heads)) ...;   // a report appended
//   ... PartWords w; w.effects = &heads; ...
//   PRT_ShowingStart = switchTime;        // at every part switch
//   PRT_ReleaseEffects();                 // when the production goes
#pragma once

#include <cstdint>
#include <vector>

#include "engine/timeline.h"
#include "runtime/production.h"
#include "scene/scn.h"

// The switch time that began the showing on screen: effects count their
// start from it, and only marks heard since restart them.
extern int32_t PRT_ShowingStart;

// Makes the records of the effects (kept by this module; the effect
// descriptions must outlive them) and appends their heads, in order. 1, or 0
// after a report.
int PRT_BuildEffects(const std::vector<PartEffect>& effects, SCN_Scene& scene, std::vector<TimelineEntry*>& heads);

// Releases every record made.
void PRT_ReleaseEffects();

// The gate of one effect's record (slot 0).
void PRT_EffectGate();
