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

bool StartsWithTwoDashes(const Text& argument) { return argument.compare(0, 2, "--") == 0; }

}  // namespace

Arguments ParseArguments(const std::vector<Text>& arguments) {
  Arguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (options_ended || !StartsWithTwoDashes(argument)) {
      if (parsed.command_file) throw UsageError("More than one command file: " + argument);
      parsed.command_file = argument;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--print-size") {
      if (parsed.print_size) throw UsageError("Option given twice: " + argument);
      parsed.print_size = true;
      continue;
    }
    if (argument == "--help" || argument == "--version") {
      throw UsageError(argument + " takes no other arguments");
    }
    const char* name = nullptr;
    std::optional<Text>* target = nullptr;
    std::optional<Text> value;
    if (IsOption(argument, "--image", &value)) {
      name = "--image";
      target = &parsed.image;
    } else if (IsOption(argument, "--disc", &value)) {
      name = "--disc";
      target = &parsed.disc;
    } else if (IsOption(argument, "--volume", &value)) {
      name = "--volume";
      target = &parsed.volume;
    } else {
      throw UsageError("Option is not known: " + argument);
    }
    if (*target) throw UsageError(Text("Option given twice: ") + name);
    if (!value) {
      if (i + 1 == arguments.size() || StartsWithTwoDashes(arguments[i + 1])) {
        throw UsageError(Text("Option needs a value: ") + name);
      }
      value = arguments[++i];
    }
    // An image file needs a name.
    if (target == &parsed.image && value->empty()) {
      throw UsageError(Text("Option needs a value: ") + name);
    }
    *target = value;
  }
  const bool disc_wanted = parsed.image || parsed.print_size;
  if (parsed.image && parsed.print_size) {
    throw UsageError("--image and --print-size cannot be given together");
  }
  if (!disc_wanted) {
    if (parsed.disc) throw UsageError("--disc needs --image or --print-size");
    if (parsed.volume) throw UsageError("--volume needs --image or --print-size");
    if (!parsed.command_file) throw UsageError("No command file given");
  }
  return parsed;
}

}  // namespace burnstage
