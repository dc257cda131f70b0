#ifndef BURNSTAGE_DRIVER_COMMAND_TABLE_H_
#define BURNSTAGE_DRIVER_COMMAND_TABLE_H_

#include "common/text.h"
#include "staging/disc_limits.h"

namespace burnstage {

// A staging operation: pattern, source folder, destination folder, and the
// limits of the disc the staging folder becomes.
using StagingOperation = void (*)(const Text& pattern, const Text& source, const Text& destination,
                                  const DiscLimits& disc);

// Returns the operation of the command `name`, compared byte for byte, or
// nullptr when no command has that name.
StagingOperation FindCommand(const Text& name);

}  // namespace burnstage

#endif  // BURNSTAGE_DRIVER_COMMAND_TABLE_H_
