/*
 * Frames notice texts and sends each to the one sink that a file-wide pointer names, or to
 * standard output while it is null. Each ScopedNoticeSink saves the pointer it replaces and
 * restores it, so nested ones must end in reverse order.
 */
#include "common/notices.h"

#include <cstdint>
#include <cstdio>

#include "common/errors.h"
#include "common/number_to_text.h"

namespace burnstage {
namespace {

NoticeSink* installed_sink = nullptr;

}  // namespace

Text FolderNotice(const Text& folder, const Text& text) {
  return "\nIn the folder " + folder + "\n\t" + text + "\n";
}

Text CountOf(size_t count, const char* noun) {
  return NumberToText(static_cast<int32_t>(count)) + " " + noun + (count == 1 ? "" : "s");
}

ScopedNoticeSink::ScopedNoticeSink(NoticeSink& sink) : previous_(installed_sink) {
  // Only the address is kept, so the sink must outlive this object.
  installed_sink = &sink;
}

ScopedNoticeSink::~ScopedNoticeSink() { installed_sink = previous_; }

void WriteNotice(const Text& text) {
  if (installed_sink != nullptr) {
    installed_sink->Write(text);
  } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw TextError("Could not write to standard output");
  }
}

}  // namespace burnstage
