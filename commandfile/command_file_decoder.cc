#include "commandfile/command_file_decoder.h"

#include <algorithm>
#include <string>
#include <string_view>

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

// Reads `bytes`, which hold a NUL byte and no mark, as UTF-16 without a
// mark, as "cmd /u" writes it: in the byte order in which more than half
// of the units are ASCII characters (a command file's keywords, spaces and
// line ends are), where none is NUL. Returns false for any other bytes.
bool SplitUnmarkedUtf16(std::string_view bytes, std::u16string* units) {
  if (bytes.size() % 2 != 0) return false;
  const auto ascii_units = [&bytes](bool big_endian) {
    size_t count = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
      const char high = bytes[big_endian ? i : i + 1];
      const char low = bytes[big_endian ? i + 1 : i];
      if (high == '\0' && low != '\0' && static_cast<unsigned char>(low) < 0x80) ++count;
    }
    return count;
  };
  const size_t little = ascii_units(false);
  const size_t big = ascii_units(true);
  const bool big_endian = big > little;
  if (2 * std::max(little, big) <= bytes.size() / 2) return false;
  if (!SplitUtf16(bytes, big_endian, units)) return false;
  return units->find(u'\0') == std::u16string::npos;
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
