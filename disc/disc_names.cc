/*
 * Reduces a staged UTF-8 name to the form in which two names can be compared as the disc and
 * Windows would, and tells which names Windows could not open. Both public functions decode to
 * UTF-16 first, because the length limit counts code units, not bytes.
 */
#include "disc/disc_names.h"

#include <algorithm>

#include "common/unicode.h"
#include "common/windows_names.h"
#include "platform/text.h"

namespace burnstage {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// True for a unit that Win32 drops from the end of a name.
bool IsDroppedAtTheEnd(char16_t unit) { return unit == u'.' || unit == u' '; }

char16_t Uppercase(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
  const char32_t upper = UppercaseCharacter(unit);
  // A capital that needs more than 16 bits does not fit in one unit, so the unit then stays as it
  // is.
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
    // The extra step skips the low half, so a pair gives one '_': 40 emoji make 40 units, not 80.
    if (IsHighSurrogate(unit) && i + 1 < units.size()) {
      unit = u'_';
      ++i;
    } else if (IsNotAllowedOnDisc(unit)) {
      unit = u'_';
    }
    compared.push_back(Uppercase(unit));
  }
  while (!compared.empty() && IsDroppedAtTheEnd(compared.back())) compared.pop_back();
  return compared;
}

bool WindowsCannotOpenFromDisc(std::string_view name) {
  if (IsWindowsDeviceName(name)) return true;
  std::u16string units;
  DecodeUtf8Replacing(name, u'_', &units);
  // The cut comes before the look at the end: 63 letters and ".txt" end in a dot only once cut.
  if (units.size() > MaxNameLength) units.resize(MaxNameLength);
  if (units.find_first_of(u"<>|\"") != std::u16string::npos) return true;
  return !units.empty() && IsDroppedAtTheEnd(units.back());
}

}  // namespace burnstage
