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

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<Text>& arguments) {
  Arguments parsed;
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
    if (argument == "--print-size") {
      if (parsed.print_size) return std::nullopt;
      parsed.print_size = true;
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
  const bool disc_wanted = parsed.image || parsed.print_size;
  if (parsed.image && (parsed.print_size || parsed.image->empty())) return std::nullopt;
  if ((parsed.disc || parsed.volume) && !disc_wanted) return std::nullopt;
  if (!disc_wanted && !parsed.command_file) return std::nullopt;
  return parsed;
}

}  // namespace burnstage
