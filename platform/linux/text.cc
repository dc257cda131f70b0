// Text conversions and name lengths: UTF-8 throughout.

#include <clocale>
#include <cwctype>
#include <string>

#include "common/unicode.h"
#include "platform/text.h"

namespace burnstage {

bool ConvertUtf16ToText(const std::u16string& units, Text* text) {
  text->clear();
  return EncodeUtf8(units, text);
}

bool ConvertEightBitText(Text* /*content*/) { return true; }

char32_t UppercaseCharacter(char32_t character) {
  // Unicode's case mappings, whatever locale the process runs in. Without
  // C.UTF-8 (a C library older than glibc 2.35 may lack it) the C locale
  // maps ASCII letters only.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const auto wide = static_cast<wint_t>(character);
  return static_cast<char32_t>(unicode != locale_t{} ? towupper_l(wide, unicode) : towupper(wide));
}

}  // namespace burnstage
