// Standard output and standard error over the C library's streams.

#include <unistd.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace burnstage {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool WriteStandardStream(std::FILE* stream, const Text& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace burnstage
