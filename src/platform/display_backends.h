// The display back ends, made by DSP_Create. Internal to the display layer.
#pragma once

#include "platform/display.h"

// A window, or null with a reason in *why when SDL has no video device.
std::unique_ptr<Display> DSP_CreateWindow(const DisplayOptions& options, const char* title, const char** why);
std::unique_ptr<Display> DSP_CreateHeadless(const DisplayOptions& options);
