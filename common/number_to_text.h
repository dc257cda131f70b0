#ifndef BURNSTAGE_COMMON_NUMBER_TO_TEXT_H_
#define BURNSTAGE_COMMON_NUMBER_TO_TEXT_H_

#include <cstdint>

#include "common/text.h"

namespace burnstage {

// Returns `number` in decimal: a minus sign when negative, no leading zeros,
// spaces or grouping. Raises MessageError "Logic error" if the stream fails.
Text NumberToText(int32_t number);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_NUMBER_TO_TEXT_H_
