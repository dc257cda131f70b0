/*
 * Formats an integer through a string stream and raises an error when the stream fails.
 */
#include "common/number_to_text.h"

#include <locale>
#include <sstream>

#include "common/errors.h"

namespace burnstage {

Text NumberToText(int32_t number) {
  std::ostringstream stream;
  // A new stream takes the global locale, which may group digits, as in 1,000,000.
  stream.imbue(std::locale::classic());
  stream << number;
  if (stream.fail()) throw MessageError("Logic error");
  return stream.str();
}

}  // namespace burnstage
