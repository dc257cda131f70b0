#include "commandfile/command_file_decoder.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors.h"
#include "common/unicode.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace burnstage {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads `bytes` as UTF-16 code units; false for an odd number of bytes.
bool SplitUtf16(std::string_view bytes, bool big_endian, std::u16string* units) {
  if (bytes.size() % 2 != 0) return false;
  units->reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units->push_back(
        static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  return true;
}

// True when `units` read as a command file's text: well-formed UTF-16 (no
// lone surrogate), no U+0000, and its first character that is not a space,
// a tab or a line end is ASCII, as a command word or a comment marker is.
// The units of a character beyond ASCII, read in the other byte order, are
// never an ASCII character, so at most one order reads.
bool ReadsAsCommandText(const std::u16string& units) {
  if (units.find(u'\0') != std::u16string::npos) return false;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  const size_t first = units.find_first_not_of(u" \t\r\n");
  return first == std::u16string::npos || units[first] < 0x80;
}

// Reads `bytes`, which hold a NUL byte and no mark, as UTF-16 without a
// mark, as "cmd /u" writes it: in the one byte order in which they read as
// a command file's text (ReadsAsCommandText), whatever share of it is
// ASCII. Returns false for bytes that read so in neither order or in both.
bool SplitUnmarkedUtf16(std::string_view bytes, std::u16string* units) {
  std::u16string little;
  std::u16string big;
  if (!SplitUtf16(bytes, false, &little) || !SplitUtf16(bytes, true, &big)) return false;
  const bool little_reads = ReadsAsCommandText(little);
  const bool big_reads = ReadsAsCommandText(big);
  if (little_reads == big_reads) return false;
  *units = little_reads ? std::move(little) : std::move(big);
  return true;
}

}  // namespace

Text DecodeCommandFile(Text content, const Text& path) {
  const std::string_view bytes = content;
  std::u16string units;
  bool decoded = false;
  // Each decoding branch has read all of `bytes` before `content` is
  // replaced.
  if (StartsWith(bytes, kUtf8Mark)) {
    decoded =
        DecodeUtf8(bytes.substr(kUtf8Mark.size()), &units) && ConvertUtf16ToText(units, &content);
  } else if (StartsWith(bytes, kUtf16LittleEndianMark)) {
    decoded = SplitUtf16(bytes.substr(kUtf16LittleEndianMark.size()), false, &units) &&
              ConvertUtf16ToText(units, &content);
  } else if (StartsWith(bytes, kUtf16BigEndianMark)) {
    decoded = SplitUtf16(bytes.substr(kUtf16BigEndianMark.size()), true, &units) &&
              ConvertUtf16ToText(units, &content);
  } else if (HoldsNulByte(content)) {
    decoded = SplitUnmarkedUtf16(bytes, &units) && ConvertUtf16ToText(units, &content);
  } else {
    decoded = ConvertEightBitText(&content);
  }
  // A NUL is no character of a command file: what holds one is not text.
  if (!decoded || HoldsNulByte(content)) {
    throw TextError("Command file cannot be decoded: " + path);
  }
  return content;
}

}  // namespace burnstage
