#include "platform/output.h"

#include <cstdio>

#include "common/errors.h"
#include "platform/standard_streams.h"

namespace burnstage {
namespace {

// True when the last byte WriteOutput wrote was not a line end. Standard
// output is written by the one thread that runs the commands.
bool output_line_open = false;

}  // namespace

void RaiseOutputFailure() { throw TextError("Could not write to standard output"); }

void WriteOutput(const Text& text) {
  if (text.empty()) return;
  output_line_open = text.back() != '\n';
  if (!WriteStandardStream(stdout, text)) RaiseOutputFailure();
}

void StartOutputLine() {
  if (output_line_open) WriteOutput("\n");
}

void FlushOutput() {
  if (std::fflush(stdout) != 0) RaiseOutputFailure();
}

void WriteError(const Text& text) { WriteStandardStream(stderr, text); }

void StandardOutputSink::Write(const Text& text) { WriteOutput(text); }

}  // namespace burnstage
