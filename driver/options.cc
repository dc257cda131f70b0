#include "driver/options.h"

#include <cstring>

namespace burnstage {
namespace {

// The option `argument` names, if it is `name` alone or `name` "=" a value;
// sets `value` to that value when it is given so.
bool IsOption(const Text& argument, const char* name, std::optional<Text>* value) {
  const size_t length = std::strlen(name);
  if (argument.compare(0, length, name) != 0) return false;
  if (argument.size() == length) return true;
  if (argument[length] != '=') return false;
  *value = argument.substr(length + 1);
  return true;
}

// Reads the speed `text`, "max" (0) or a whole number from 1 to 999.
bool ReadSpeed(const Text& text, int* speed) {
  if (text == "max") {
    *speed = 0;
    return true;
  }
  if (text.empty() || text.size() > 3 || text[0] == '0') return false;
  int value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + (digit - '0');
  }
  *speed = value;
  return true;
}

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<Text>& arguments) {
  Arguments parsed;
  std::optional<Text> speed;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (options_ended || argument.compare(0, 2, "--") != 0) {
      if (parsed.command_file) return std::nullopt;
      parsed.command_file = argument;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    bool* flag = argument == "--print-size"  ? &parsed.print_size
                 : argument == "--overwrite" ? &parsed.overwrite
                 : argument == "--dummy"     ? &parsed.dummy
                 : argument == "--eject"     ? &parsed.eject
                 : argument == "--verify"    ? &parsed.verify
                 : argument == "--drives"    ? &parsed.drives
                                             : nullptr;
    if (flag != nullptr) {
      if (*flag) return std::nullopt;
      *flag = true;
      continue;
    }
    std::optional<Text>* target = nullptr;
    std::optional<Text> value;
    if (IsOption(argument, "--image", &value)) {
      target = &parsed.image;
    } else if (IsOption(argument, "--disc", &value)) {
      target = &parsed.disc;
    } else if (IsOption(argument, "--volume", &value)) {
      target = &parsed.volume;
    } else if (IsOption(argument, "--burn", &value)) {
      target = &parsed.burn;
    } else if (IsOption(argument, "--check-disc", &value)) {
      target = &parsed.check_disc;
    } else if (IsOption(argument, "--speed", &value)) {
      target = &speed;
    } else {
      return std::nullopt;
    }
    if (*target) return std::nullopt;
    if (!value) {
      if (i + 1 == arguments.size()) return std::nullopt;
      value = arguments[++i];
    }
    *target = value;
  }
  const int wanted = (parsed.image ? 1 : 0) + (parsed.print_size ? 1 : 0) + (parsed.burn ? 1 : 0);
  if (wanted > 1) return std::nullopt;
  if (parsed.disc && !parsed.image && !parsed.print_size) return std::nullopt;
  if (parsed.volume && wanted == 0) return std::nullopt;
  if ((parsed.overwrite || parsed.dummy || speed || parsed.eject) && !parsed.burn) {
    return std::nullopt;
  }
  if (speed && !ReadSpeed(*speed, &parsed.speed)) return std::nullopt;
  if (parsed.verify && ((!parsed.image && !parsed.burn) || parsed.dummy)) return std::nullopt;
  if (parsed.check_disc || parsed.drives) {
    const bool alone = wanted == 0 && !parsed.command_file && !parsed.volume && !parsed.verify;
    if (!alone || (parsed.check_disc && parsed.drives)) return std::nullopt;
    return parsed;
  }
  if (wanted == 0 && !parsed.command_file) return std::nullopt;
  return parsed;
}

}  // namespace burnstage
