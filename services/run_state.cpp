/*
 * Either cause is enough, and the unrecorded flag is never cleared.
 */
#include "services/run_state.h"

#include "platform/platform.h"

bool RunStop::RunMustStop() const { return bUnrecorded_ || Interrupted(); }
