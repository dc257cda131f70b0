// The names the tool gives the files it writes before they take their own
// (the hidden copies and the image's hidden file on Linux, the hidden copies
// on Windows), and the one test that tells them from every other name, for
// what a run that was stopped may leave behind.

#ifndef BURNSTAGE_PLATFORM_TEMPORARY_NAMES_H_
#define BURNSTAGE_PLATFORM_TEMPORARY_NAMES_H_

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace burnstage {

// The first character of a temporary name on Linux, which hides it there.
constexpr char kLinuxTemporaryLead = '.';
// The first character of a temporary name on Windows, which marks its
// files hidden by their attribute.
constexpr char kWindowsTemporaryLead = '~';

// Returns "<lead>burnstage-<process>-<time>-<count>.tmp", each number in
// decimal: the temporary name of the run of the process id `process` that
// made its first such name at `time` (seconds on Linux, the tick count on
// Windows), the `count`th of that run, counted from 0.
Text TemporaryCopyName(char lead, uint64_t process, uint64_t time, uint64_t count);

// True when `name` is a name TemporaryCopyName gives with either lead:
// exactly that form, each number one or more decimal digits without a zero
// before them (0 itself allowed), at most 20 of them.
bool IsTemporaryCopyName(std::string_view name);

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_TEMPORARY_NAMES_H_
