#ifndef BURNSTAGE_PLATFORM_OUTPUT_H_
#define BURNSTAGE_PLATFORM_OUTPUT_H_

#include "common/notices.h"
#include "common/text.h"

namespace burnstage {

// Raises TextError "Could not write to standard output".
[[noreturn]] void RaiseOutputFailure();

// Writes every byte of `text` to standard output, NUL bytes included.
// Raises as RaiseOutputFailure when not all of it could be written.
void WriteOutput(const Text& text);

// Writes a line end to standard output when what WriteOutput wrote there
// last left its line open (progress dots, a notice without a line end), so
// that what follows starts a line of its own; writes nothing otherwise.
// Raises as WriteOutput does.
void StartOutputLine();

// Writes out what standard output still holds back. Raises as
// RaiseOutputFailure when that fails.
void FlushOutput();

// Writes `text` to standard error, as far as it can be written.
void WriteError(const Text& text);

// The sink of the notices of the tool's run: writes each notice to standard
// output as WriteOutput does, among the progress dots, and raises as it does.
class StandardOutputSink : public NoticeSink {
 public:
  void Write(const Text& text) override;
};

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_OUTPUT_H_
