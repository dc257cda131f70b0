#include "disc/disc_names.h"

#include <algorithm>

#include "common/unicode.h"
#include "platform/text.h"

namespace burnstage {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

char16_t Uppercase(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
  const char32_t upper = UppercaseCharacter(unit);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

bool IsNotAllowedOnDisc(char16_t unit) {
  return unit < 0x20 || unit == u'*' || unit == u'/' || unit == u':' || unit == u';' ||
         unit == u'?' || unit == u'\\';
}

std::u16string DiscComparedName(std::string_view name) {
  std::u16string units;
  DecodeUtf8Replacing(name, u'_', &units);
  std::u16string compared;
  compared.reserve(std::min(units.size(), MaxNameLength));
  for (size_t i = 0; i < units.size() && compared.size() < MaxNameLength; ++i) {
    char16_t unit = units[i];
    if (IsHighSurrogate(unit) && i + 1 < units.size()) {
      unit = u'_';
      ++i;
    } else if (IsNotAllowedOnDisc(unit)) {
      unit = u'_';
    }
    compared.push_back(Uppercase(unit));
  }
  return compared;
}

}  // namespace burnstage
