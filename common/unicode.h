#ifndef BURNSTAGE_COMMON_UNICODE_H_
#define BURNSTAGE_COMMON_UNICODE_H_

#include <string>
#include <string_view>

#include "common/text.h"

namespace burnstage {

// Decodes the UTF-8 `text` into UTF-16 code units. Returns false when it is
// not well-formed UTF-8: a stray or missing continuation byte, an overlong
// form, an encoded surrogate or a value above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u16string* units);

// Encodes the UTF-16 `units` as UTF-8 and appends them to `text`. Returns
// false at a surrogate without its partner.
bool EncodeUtf8(std::u16string_view units, Text* text);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_UNICODE_H_
