#include "platform/temporary_names.h"

#include <string>

namespace burnstage {
namespace {

constexpr std::string_view kStem = "burnstage-";
constexpr std::string_view kEnd = ".tmp";
constexpr size_t kMostDigits = 20;  // those of the largest 64-bit number

// Takes a decimal number off the front of `rest`, as std::to_string writes
// one; returns false when `rest` does not start with one.
bool TakeNumber(std::string_view* rest) {
  size_t digits = 0;
  while (digits < rest->size() && (*rest)[digits] >= '0' && (*rest)[digits] <= '9') ++digits;
  if (digits == 0 || digits > kMostDigits || (digits > 1 && (*rest)[0] == '0')) return false;
  rest->remove_prefix(digits);
  return true;
}

bool TakeText(std::string_view* rest, std::string_view text) {
  if (rest->substr(0, text.size()) != text) return false;
  rest->remove_prefix(text.size());
  return true;
}

}  // namespace

Text TemporaryCopyName(char lead, uint64_t process, uint64_t time, uint64_t count) {
  return lead + Text(kStem) + std::to_string(process) + "-" + std::to_string(time) + "-" +
         std::to_string(count) + Text(kEnd);
}

bool IsTemporaryCopyName(std::string_view name) {
  if (name.empty() || (name[0] != kLinuxTemporaryLead && name[0] != kWindowsTemporaryLead)) {
    return false;
  }
  std::string_view rest = name.substr(1);
  return TakeText(&rest, kStem) && TakeNumber(&rest) && TakeText(&rest, "-") && TakeNumber(&rest) &&
         TakeText(&rest, "-") && TakeNumber(&rest) && rest == kEnd;
}

}  // namespace burnstage
