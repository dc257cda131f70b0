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

}  // namespace burnstage

#endif  // BURNSTAGE_DRIVER_DRIVER_H_
