// The path helper of tests/test_helpers.h, apart from the rest as it needs
// the library's platform layer, which only the unit tests link.

#include "platform/paths.h"
#include "tests/test_helpers.h"

namespace burnstage {

Text P(Text path, char separator) {
  for (char& byte : path) {
    if (byte == separator) byte = kPathSeparator;
  }
  return path;
}

}  // namespace burnstage
