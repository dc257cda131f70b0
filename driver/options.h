#ifndef BURNSTAGE_DRIVER_OPTIONS_H_
#define BURNSTAGE_DRIVER_OPTIONS_H_

#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace burnstage {

// What the command line asks for, as given: nothing is checked but its form.
struct Arguments {
  std::optional<Text> command_file;
  std::optional<Text> image;       // --image FILE
  bool print_size = false;         // --print-size
  std::optional<Text> disc;        // --disc KIND
  std::optional<Text> volume;      // --volume NAME
  std::optional<Text> burn;        // --burn DRIVE
  bool overwrite = false;          // --overwrite
  bool dummy = false;              // --dummy
  int speed = 0;                   // --speed N, or 0 for "max"
  bool eject = false;              // --eject
  bool verify = false;             // --verify
  std::optional<Text> check_disc;  // --check-disc DRIVE
  bool drives = false;             // --drives
};

// A command line the tool cannot read; its text names the argument and what
// is wrong with it. Answered by the usage text, that text and the pointer to
// --help.
class UsageError : public TextError {
 public:
  using TextError::TextError;
};

// Reads the arguments after the program's name, in the GNU style: the
// options "--image FILE", "--print-size", "--disc KIND", "--volume NAME",
// "--burn DRIVE", "--overwrite", "--dummy", "--speed N|max", "--eject",
// "--verify", "--check-disc DRIVE" and "--drives", in any order and before
// or after the one command file. A value is the next argument, unless that
// starts with "--", or follows "=" in the same argument ("--image=FILE"),
// whatever it starts with. "--" ends the options: every argument after it
// is a command file, whatever it starts with. Any other argument that
// starts with "--" is not known; one that starts with a single "-" is a
// command file. Raises UsageError, for the first fault found:
//   "Option is not known: " + the argument,
//   "--help takes no other arguments" (as "--version takes ..."), for
//     either among other arguments: each is answered only alone,
//   "Option given twice: " + the option,
//   "Option needs a value: " + the option (none follows it, or an option;
//     for "--image" also an empty FILE),
//   "More than one command file: " + the second one,
//   "Only one of --image, --print-size and --burn can be given",
//   "--disc cannot be given with --burn, whose disc tells its size",
//   "--disc needs --image or --print-size",
//   "--volume needs --image, --print-size or --burn",
//   the option + " needs --burn", for "--overwrite", "--dummy", "--speed"
//     and "--eject" without it,
//   "Speed must be max or a whole number from 1 to 999: " + the speed,
//   "--verify needs --image or --burn", "--verify cannot be given with
//     --dummy",
//   the option + " takes no other options", for "--check-disc" and
//     "--drives" with anything else,
//   "No command file given" (and none of --image, --print-size, --burn).
Arguments ParseArguments(const std::vector<Text>& arguments);

}  // namespace burnstage

#endif  // BURNSTAGE_DRIVER_OPTIONS_H_
