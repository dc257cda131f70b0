#ifndef BURNSTAGE_DRIVER_OPTIONS_H_
#define BURNSTAGE_DRIVER_OPTIONS_H_

#include <optional>
#include <vector>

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

// Reads the arguments after the program's name, in the GNU style: the
// options "--image FILE", "--print-size", "--disc KIND", "--volume NAME",
// "--burn DRIVE", "--overwrite", "--dummy", "--speed N|max", "--eject",
// "--verify", "--check-disc DRIVE" and "--drives"
// (a value also as "--image=FILE"), in any order and before or after the
// one command file; "--" ends the options, so that the next argument is the
// command file whatever it starts with. Any other argument that starts with
// "--" is not known; one that starts with a single "-" is a command file.
// Returns nothing, for the usage text, for an option that is not known,
// given twice, or without its value, for a second command file, for more
// than one of "--image", "--print-size" and "--burn", for "--disc" with
// "--burn" (the disc tells its size) or without the other two, for
// "--volume" without any, for "--overwrite", "--dummy", "--speed" or
// "--eject" without "--burn", for a speed other than "max" or a whole
// number from 1 to 999, for "--verify" without "--image" or "--burn" or
// with "--dummy", for "--check-disc DRIVE" or "--drives" with anything
// else, and for none of them and no command file.
std::optional<Arguments> ParseArguments(const std::vector<Text>& arguments);

}  // namespace burnstage

#endif  // BURNSTAGE_DRIVER_OPTIONS_H_
