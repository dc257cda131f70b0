#ifndef BURNSTAGE_DRIVER_DRIVER_H_
#define BURNSTAGE_DRIVER_DRIVER_H_

#include "common/text.h"

namespace burnstage {

// Runs the tool for the arguments `argv[0..argc)` and returns the exit
// status: 0 after a run without error, 1 after the usage text, an
// unterminated quote or a reported error. Errors are reported here, once,
// on standard error. A lone argument "--help", "-h" (or the platform's own
// help request) writes the usage text to standard output instead, and
// "--version" the line "burnstage " and the version; both return 0.
int RunBurnstage(int argc, const char* const argv[]);

// Raises TextError "Destination leaves the staging folder: <subfolder>"
// when the ".." elements of the destination `subfolder` climb above where
// it starts, and TextError "Destination may not hold a name that ends with
// a space or a dot: <subfolder>" when the system cannot hold one of its
// elements (SystemCannotHoldName), and TextError "Destination may not hold
// a name that Windows reserves for a device: <subfolder>" when the system
// reserves one of them for a device (SystemReservesName). Looks at the text
// alone.
void CheckDestination(const Text& subfolder);

// Returns the destination folder of a command line: `subfolder` joined to
// `staging_root`, with AppendPathElement's notice when `subfolder` is empty.
// Raises CheckDestination's errors first. The "." and ".." elements are
// resolved in the text, before the system sees the path, so a ".." never
// leads back out through a link.
Text FormDestination(const Text& staging_root, const Text& subfolder);

}  // namespace burnstage

#endif  // BURNSTAGE_DRIVER_DRIVER_H_
