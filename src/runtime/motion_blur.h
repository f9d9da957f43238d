// The production's motion-blur record: a global that exists before main runs
// (command 26, no slots, no history yet). main gives it its history at start
// up, a part's Timeline may place it after the scene, and its history is
// released when the program ends.
//
//   if (!MBL_Init(&MotionBlurData)) ...;             // main, step 4
//   timeline.push_back(uintptr_t(&MotionBlurData.head));
#pragma once

#include "display/effects.h"

extern MBL_Data MotionBlurData;
