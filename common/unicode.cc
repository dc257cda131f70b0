/*
 * Converts between UTF-8 and UTF-16 and counts UTF-16 units and characters outside the BMP.
 * Decoding rests on DecodeSequence, which takes one sequence at a time: ForEachCodePoint stops at
 * the first malformed one, while DecodeUtf8Replacing puts a replacement in its place and goes on.
 * Converted output is appended to the caller's string, so a false result can leave a converted
 * beginning there. The counters set their result only on success.
 */
#include "common/unicode.h"

#include <cstdint>

namespace burnstage {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects a code point of at most U+10FFFF. Above U+FFFF, subtracting 0x10000 leaves 20 bits,
// split ten and ten over the pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
void AppendUtf16(char32_t code_point, std::u16string* units) {
  if (code_point < 0x10000) {
    units->push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  units->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  units->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// The high bits of the lead byte tell the length, and each later byte carries six bits: U+00E9
// becomes 0xC3 0xA9. Surrogates are not refused here; EncodeUtf8 has to sort them out first.
void AppendUtf8(char32_t code_point, Text* text) {
  if (code_point < 0x80) {
    text->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Decodes the sequence that starts at `text[at]` into `code_point` and
// sets `length` to its bytes. Returns false when it is not well-formed.
bool DecodeSequence(std::string_view text, size_t at, char32_t* code_point, size_t* length) {
  const auto lead = static_cast<uint8_t>(text[at]);
  // The smallest code point that needs the sequence's length. A lower value is an overlong form:
  // 0xE0 0x80 0xAF decodes to 0x2F, below 0x800.
  char32_t smallest = 0;
  if (lead < 0x80) {
    *code_point = lead;
    *length = 1;
    return true;
  }
  // Two-byte leads start at 0xC2: 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could
  // begin only overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    *length = 2;
    *code_point = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    *length = 3;
    *code_point = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    *length = 4;
    *code_point = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return false;
  }
  // Must come before the loop, which would otherwise read past the end. The subtraction cannot
  // wrap, because the callers pass an `at` inside the text.
  if (text.size() - at < *length) return false;
  for (size_t k = 1; k < *length; ++k) {
    const auto continuation = static_cast<uint8_t>(text[at + k]);
    if ((continuation & 0xC0) != 0x80) return false;
    *code_point = (*code_point << 6) | (continuation & 0x3Fu);
  }
  // The lead ranges alone still let through some overlong forms, surrogates and values that are
  // too large: 0xF4 0x90 0x80 0x80 decodes to 0x110000.
  return *code_point >= smallest && *code_point <= kMaxCodePoint && !IsHighSurrogate(*code_point) &&
         !IsLowSurrogate(*code_point);
}

// Calls `visit` with each code point of the UTF-8 `text`, in order.
// Returns false, having visited those before it, at the first malformed
// sequence.
template <typename Visit>
bool ForEachCodePoint(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    size_t length = 0;
    if (!DecodeSequence(text, i, &code_point, &length)) return false;
    visit(code_point);
    i += length;
  }
  return true;
}

}  // namespace

bool DecodeUtf8(std::string_view text, std::u16string* units) {
  // The byte count is enough room: no sequence gives more units than it has bytes, and four bytes
  // give two.
  units->reserve(units->size() + text.size());
  return ForEachCodePoint(text, [units](char32_t code_point) { AppendUtf16(code_point, units); });
}

bool DecodeUtf8Replacing(std::string_view text, char16_t replacement, std::u16string* units) {
  units->reserve(units->size() + text.size());
  bool well_formed = true;
  for (size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    size_t length = 0;
    if (DecodeSequence(text, i, &code_point, &length)) {
      AppendUtf16(code_point, units);
      i += length;
    } else {
      units->push_back(replacement);
      well_formed = false;
      // Skips one byte, not the length the lead announced, so that good text after a bad lead
      // survives: 0xC3 followed by "(" gives the replacement and then "(".
      ++i;
    }
  }
  return well_formed;
}

bool CountUtf16Units(std::string_view text, size_t* count) {
  size_t units = 0;
  if (!ForEachCodePoint(text,
                        [&units](char32_t code_point) { units += code_point < 0x10000 ? 1 : 2; })) {
    return false;
  }
  *count = units;
  return true;
}

bool CountCharactersOutsideBmp(std::string_view text, size_t* count) {
  size_t outside = 0;
  if (!ForEachCodePoint(text, [&outside](char32_t code_point) {
        if (code_point >= 0x10000) ++outside;
      })) {
    return false;
  }
  *count = outside;
  return true;
}

bool EncodeUtf8(std::u16string_view units, Text* text) {
  text->reserve(text->size() + units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t code_point = units[i];
    if (IsLowSurrogate(code_point)) return false;
    if (IsHighSurrogate(code_point)) {
      // The test for the last unit comes first, so that `units[i + 1]` is not read beyond the end.
      if (i + 1 == units.size() || !IsLowSurrogate(units[i + 1])) return false;
      // Reverses the split in AppendUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    AppendUtf8(code_point, text);
  }
  return true;
}

size_t CountNameCharacters(std::string_view name) {
  // This byte length remains the result when the name is malformed, because CountUtf16Units then
  // leaves `units` alone.
  size_t units = name.size();
  CountUtf16Units(name, &units);
  return units;
}

size_t CountNameCharactersOutsideBmp(std::string_view name) {
  size_t outside = 0;
  CountCharactersOutsideBmp(name, &outside);
  return outside;
}

}  // namespace burnstage
