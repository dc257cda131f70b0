// Text conversions and name lengths: UTF-8 throughout.

#include <string>

#include "common/unicode.h"
#include "staging/platform.h"

namespace burnstage {

// Text is UTF-8 here, so eight-bit content passes unchanged, while name lengths are counted by
// decoding.
bool ConvertUtf16ToText(const std::u16string& units, Text* text) {
  text->clear();
  return EncodeUtf8(units, text);
}

bool ConvertEightBitText(Text* /*content*/) { return true; }

size_t CountNameCharacters(const Text& name) {
  // The byte count stands if CountUtf16Units leaves `units` untouched.
  size_t units = name.size();
  CountUtf16Units(name, &units);
  return units;
}

size_t CountNameCharactersOutsideBmp(const Text& name) {
  size_t outside = 0;
  CountCharactersOutsideBmp(name, &outside);
  return outside;
}

}  // namespace burnstage
