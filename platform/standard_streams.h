// Standard output and standard error, as the system writes them.

#ifndef BURNSTAGE_PLATFORM_STANDARD_STREAMS_H_
#define BURNSTAGE_PLATFORM_STANDARD_STREAMS_H_

#include <cstdio>

#include "common/text.h"

namespace burnstage {

// True when standard output goes to a terminal or console.
bool StandardOutputIsTerminal();

// True when standard error goes to a terminal or console.
bool StandardErrorIsTerminal();

// Writes all of `text` to `stream`, standard output or standard error.
// Returns false when not all of it could be written.
bool WriteStandardStream(std::FILE* stream, const Text& text);

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_STANDARD_STREAMS_H_
