/*
 * Holds one flag for the whole process, set but never cleared.
 */
#include "services/run_stop.h"

#include "platform/platform.h"

namespace {

bool g_bStopped = false;

}  // namespace

bool RunMustStop() { return g_bStopped || Interrupted(); }

void StopBeforeNextMove() { g_bStopped = true; }
