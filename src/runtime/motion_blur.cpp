// The production's motion-blur record.

#include "runtime/motion_blur.h"

MBL_Data MotionBlurData;
