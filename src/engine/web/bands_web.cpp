// The band pool where there are no threads (the browser build): one part per
// job, run on the caller, and a sync that only runs its done routine.

#include "engine/bands.h"

int32_t BND_Cores() { return 1; }

int32_t BND_DefaultThreads(int32_t, int32_t) { return 1; }

int32_t BND_Threads() { return 1; }

int32_t BND_Width() { return 1; }

void BND_SetThreads(int32_t) {}

void BND_Rest() {}

void BND_Run(void (*job)(void*, int32_t), void* context) { job(context, 0); }

void BND_Sync(void (*done)(void*), void* context) {
  if (done != nullptr) done(context);
}
