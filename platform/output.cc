#include "platform/output.h"

#include <cstdio>

#include "common/errors.h"
#include "platform/standard_streams.h"

namespace burnstage {

void RaiseOutputFailure() { throw TextError("Could not write to standard output"); }

void WriteOutput(const Text& text) {
  if (!WriteStandardStream(stdout, text)) RaiseOutputFailure();
}

void FlushOutput() {
  if (std::fflush(stdout) != 0) RaiseOutputFailure();
}

void WriteError(const Text& text) { WriteStandardStream(stderr, text); }

void StandardOutputSink::Write(const Text& text) { WriteOutput(text); }

}  // namespace burnstage
