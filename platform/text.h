// Text as the system encodes it, and its case mapping.

#ifndef BURNSTAGE_PLATFORM_TEXT_H_
#define BURNSTAGE_PLATFORM_TEXT_H_

#include <string>

#include "common/text.h"

namespace burnstage {

// Sets `text` to the UTF-16 code units `units` in UTF-8. Returns false at
// a surrogate without its partner.
bool ConvertUtf16ToText(const std::u16string& units, Text* text);

// Brings the command file content `content`, which has no byte order mark,
// into UTF-8: on POSIX it is taken as it is; on Windows content that is not
// UTF-8 is decoded from the system's ANSI code page, in which "ANSI" files
// are saved. Returns false when it cannot be decoded.
bool ConvertEightBitText(Text* content);

// Returns the simple uppercase mapping of the Unicode character `character`,
// or `character` itself when it has none (as U+00DF, the sharp s), by which
// a folder search lets letters match either case.
char32_t UppercaseCharacter(char32_t character);

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_TEXT_H_
