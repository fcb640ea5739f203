#pragma once

#include "platform/system_services.h"

namespace nimbrel {

// Removes what an earlier update left beside the running executable: the previous
// executable ("nimbrel_old.exe"), then an update that was never installed
// ("nimbrel_update.tmp.exe"). Meant for the very start of the program. Every failure is
// ignored, an unknown executable path included: leftovers only cost disk space.
void remove_update_leftovers(SystemServices& system);

}  // namespace nimbrel
