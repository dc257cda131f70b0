#ifndef BURNSTAGE_COMMON_OUTPUT_H_
#define BURNSTAGE_COMMON_OUTPUT_H_

#include <cstdio>

#include "common/text.h"

namespace burnstage {

// Writes every byte of `text` to `stream`, NUL bytes included.
inline void WriteText(std::FILE* stream, const Text& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_OUTPUT_H_
