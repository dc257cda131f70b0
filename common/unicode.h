#ifndef BURNSTAGE_COMMON_UNICODE_H_
#define BURNSTAGE_COMMON_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

namespace burnstage {

// Decodes the UTF-8 `text` into UTF-16 code units. Returns false when it is
// not well-formed UTF-8: a stray or missing continuation byte, an overlong
// form, an encoded surrogate or a value above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u16string* units);

// Decodes the UTF-8 `text` into UTF-16 code units as DecodeUtf8 does,
// except that each byte that starts no well-formed sequence becomes
// `replacement` and the decoding goes on at the byte after it: "x\xE9y"
// gives "x_y" with '_'. Returns false when some byte was replaced.
bool DecodeUtf8Replacing(std::string_view text, char16_t replacement, std::u16string* units);

// Sets `count` to the number of UTF-16 code units of the UTF-8 `text`.
// Returns false, leaving `count` as it was, when `text` is not well-formed
// UTF-8 (as DecodeUtf8 refuses it).
bool CountUtf16Units(std::string_view text, size_t* count);

// Sets `count` to the number of characters of the UTF-8 `text` that lie
// outside the Basic Multilingual Plane (above U+FFFF, two UTF-16 code units
// each). Returns false, leaving `count` as it was, when `text` is not
// well-formed UTF-8.
bool CountCharactersOutsideBmp(std::string_view text, size_t* count);

// Returns the length of the file name `name` in UTF-16 code units, as a
// CD's Joliet names and the Windows file systems count it, or its length in
// bytes when it is not UTF-8.
size_t CountNameCharacters(std::string_view name);

// Returns the number of characters of the file name `name` that lie outside
// the Basic Multilingual Plane (each two UTF-16 code units); zero when it
// is not UTF-8.
size_t CountNameCharactersOutsideBmp(std::string_view name);

// Encodes the UTF-16 `units` as UTF-8 and appends them to `text`. Returns
// false at a surrogate without its partner.
bool EncodeUtf8(std::u16string_view units, Text* text);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_UNICODE_H_
