/*
 * Turns the argument list into an Arguments in two stages. ParseArguments goes through the list
 * once, sorting each argument into a command file, a flag or an option with a value, and raises
 * faults of single arguments as it meets them. CheckTogether then judges the combination, so the
 * order of options does not matter there. The speed travels between the two as raw text and
 * becomes a number only in the second stage.
 */
#include "driver/options.h"

#include <cstring>

namespace burnstage {
namespace {

// The option `argument` names, if it is `name` alone or `name` "=" a value;
// sets `value` to that value when it is given so.
bool IsOption(const Text& argument, const char* name, std::optional<Text>* value) {
  const size_t length = std::strlen(name);
  // An argument shorter than the name fails here too, so the index below stays in range. For
  // "--disc", the argument "--disc=dvd" yields "dvd", while "--discs" fails at the "=" test.
  if (argument.compare(0, length, name) != 0) return false;
  if (argument.size() == length) return true;
  if (argument[length] != '=') return false;
  *value = argument.substr(length + 1);
  return true;
}

bool StartsWithTwoDashes(const Text& argument) { return argument.compare(0, 2, "--") == 0; }

// Reads the speed `text`, "max" (0) or a whole number from 1 to 999.
bool ReadSpeed(const Text& text, int* speed) {
  if (text == "max") {
    *speed = 0;
    return true;
  }
  // Three digits at most keep the value within 999 and the sum below from overflowing. The leading
  // zero test refuses "0" as well as "048".
  if (text.empty() || text.size() > 3 || text[0] == '0') return false;
  int value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    // "48" gives 4, then 4 * 10 + 8 = 48.
    value = value * 10 + (digit - '0');
  }
  *speed = value;
  return true;
}

// Raises, for the arguments `parsed` read whole, the first fault of how
// they go together, as ParseArguments tells them.
void CheckTogether(Arguments* parsed, const std::optional<Text>& speed) {
  // Counts the requests that use the staging folder's image; the checks below rely on at most one
  // being set.
  const int wanted =
      (parsed->image ? 1 : 0) + (parsed->print_size ? 1 : 0) + (parsed->burn ? 1 : 0);
  if (wanted > 1) throw UsageError("Only one of --image, --print-size and --burn can be given");
  if (parsed->disc && parsed->burn) {
    throw UsageError("--disc cannot be given with --burn, whose disc tells its size");
  }
  if (parsed->disc && wanted == 0) throw UsageError("--disc needs --image or --print-size");
  if (parsed->volume && wanted == 0) {
    throw UsageError("--volume needs --image, --print-size or --burn");
  }
  // Whether a speed was given is asked of the raw text, because parsed->speed is 0 both by default
  // and for "max". This comes before the speed is read, so a bad speed without --burn is told as
  // needing --burn.
  if (!parsed->burn) {
    const struct {
      bool given;
      const char* name;
    } burn_options[] = {{parsed->overwrite, "--overwrite"},
                        {parsed->dummy, "--dummy"},
                        {speed.has_value(), "--speed"},
                        {parsed->eject, "--eject"}};
    for (const auto& option : burn_options) {
      if (option.given) throw UsageError(Text(option.name) + " needs --burn");
    }
  }
  if (speed && !ReadSpeed(*speed, &parsed->speed)) {
    throw UsageError("Speed must be max or a whole number from 1 to 999: " + *speed);
  }
  if (parsed->check_disc || parsed->drives) {
    // --disc and the options that need --burn have already raised an error above when nothing was
    // wanted, so only the remaining ones are tested here.
    const bool alone = wanted == 0 && !parsed->command_file && !parsed->volume && !parsed->verify &&
                       !(parsed->check_disc && parsed->drives);
    if (!alone) {
      throw UsageError(Text(parsed->check_disc ? "--check-disc" : "--drives") +
                       " takes no other options");
    }
    // Returns before the last check, since neither of these two needs a command file.
    return;
  }
  if (parsed->verify && !parsed->image && !parsed->burn) {
    throw UsageError("--verify needs --image or --burn");
  }
  if (parsed->verify && parsed->dummy) throw UsageError("--verify cannot be given with --dummy");
  if (wanted == 0 && !parsed->command_file) throw UsageError("No command file given");
}

}  // namespace

Arguments ParseArguments(const std::vector<Text>& arguments) {
  Arguments parsed;
  std::optional<Text> speed;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    // After "--" even "--image" is taken as a command file, and a second one is still refused.
    if (options_ended || !StartsWithTwoDashes(argument)) {
      if (parsed.command_file) throw UsageError("More than one command file: " + argument);
      parsed.command_file = argument;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Flags must match whole, so "--dummy=1" falls through to the unknown options.
    bool* flag = argument == "--print-size"  ? &parsed.print_size
                 : argument == "--overwrite" ? &parsed.overwrite
                 : argument == "--dummy"     ? &parsed.dummy
                 : argument == "--eject"     ? &parsed.eject
                 : argument == "--verify"    ? &parsed.verify
                 : argument == "--drives"    ? &parsed.drives
                                             : nullptr;
    if (flag != nullptr) {
      if (*flag) throw UsageError("Option given twice: " + argument);
      *flag = true;
      continue;
    }
    if (argument == "--help" || argument == "--version") {
      throw UsageError(argument + " takes no other arguments");
    }
    const struct {
      const char* name;
      std::optional<Text>* target;
    } valued[] = {{"--image", &parsed.image},           {"--disc", &parsed.disc},
                  {"--volume", &parsed.volume},         {"--burn", &parsed.burn},
                  {"--check-disc", &parsed.check_disc}, {"--speed", &speed}};
    const char* name = nullptr;
    std::optional<Text>* target = nullptr;
    std::optional<Text> value;
    // IsOption fills `value` only for the "=" form. "--volume=" therefore gives an empty value
    // that is present, and the next argument is not consumed.
    for (const auto& option : valued) {
      if (IsOption(argument, option.name, &value)) {
        name = option.name;
        target = option.target;
        break;
      }
    }
    if (target == nullptr) throw UsageError("Option is not known: " + argument);
    if (*target) throw UsageError(Text("Option given twice: ") + name);
    if (!value) {
      if (i + 1 == arguments.size() || StartsWithTwoDashes(arguments[i + 1])) {
        throw UsageError(Text("Option needs a value: ") + name);
      }
      // Steps past the value, so that the loop does not read it again as a command file.
      value = arguments[++i];
    }
    // An image file needs a name.
    if (target == &parsed.image && value->empty()) {
      throw UsageError(Text("Option needs a value: ") + name);
    }
    *target = value;
  }
  CheckTogether(&parsed, speed);
  return parsed;
}

}  // namespace burnstage
