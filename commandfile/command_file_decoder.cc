#include "commandfile/command_file_decoder.h"

#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/unicode.h"
#include "staging/platform.h"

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

}  // namespace

Text DecodeCommandFile(Text content, const Text& path) {
  const std::string_view bytes = content;
  std::u16string units;
  bool decoded = false;
  // Each marked branch has read all of `bytes` before `content` is replaced.
  if (StartsWith(bytes, kUtf8Mark)) {
    decoded =
        DecodeUtf8(bytes.substr(kUtf8Mark.size()), &units) && ConvertUtf16ToText(units, &content);
  } else if (StartsWith(bytes, kUtf16LittleEndianMark)) {
    decoded = SplitUtf16(bytes.substr(kUtf16LittleEndianMark.size()), false, &units) &&
              ConvertUtf16ToText(units, &content);
  } else if (StartsWith(bytes, kUtf16BigEndianMark)) {
    decoded = SplitUtf16(bytes.substr(kUtf16BigEndianMark.size()), true, &units) &&
              ConvertUtf16ToText(units, &content);
  } else {
    decoded = ConvertEightBitText(&content);
  }
  if (!decoded) throw TextError("Command file cannot be decoded: " + path);
  return content;
}

}  // namespace burnstage
