#include "common/windows_names.h"

#include <string>

namespace burnstage {

namespace {

// The part of `name` that Win32 takes for a device: before its first dot,
// without the spaces at its end, in ASCII capitals.
std::string DeviceBase(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return upper;
}

}  // namespace

bool IsWindowsConsoleName(std::string_view name) {
  const std::string upper = DeviceBase(name);
  return upper == "CONIN$" || upper == "CONOUT$";
}

bool IsWindowsDeviceName(std::string_view name) {
  const std::string upper = DeviceBase(name);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view whole = upper;
  const std::string_view number = whole.substr(3);
  // A digit from 1 to 9, or the superscript 1, 2 or 3 of Latin-1 in UTF-8.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool WindowsDropsEndOf(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && (name.back() == ' ' || name.back() == '.');
}

}  // namespace burnstage
