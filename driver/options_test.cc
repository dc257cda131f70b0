/*
 * Checks how a list of command-line arguments becomes an Arguments value, or a UsageError when the
 * list makes no sense. The lists hold no program name: the first element is already an argument to
 * be read. Accepted lists are compared field by field, and refused ones by the text of the error
 * they raise. Most checks run over tables of cases, so a new rule of the parser is usually one
 * more row. The cases share no state; what ties a failure to its row is the argument list or speed
 * printed with it.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// Brackets each argument so that empty ones and those with spaces stay visible in a failure
// message: {"--image", ""} gives " [--image] []".
std::string Shown(const std::vector<Text>& arguments) {
  std::string shown;
  for (const Text& argument : arguments) shown += " [" + argument + "]";
  return shown;
}

// Every order of the options and the command file reads the same.
TEST(ParseArgumentsTest, OptionsInEveryOrderAroundTheCommandFile) {
  // An option and its value form one group, so that reordering the groups never parts them.
  std::vector<std::vector<Text>> groups = {
      {"--image", "out.iso"}, {"--disc", "dvd"}, {"--volume", "NAME"}, {"commands.txt"}};
  // next_permutation returns false after the last order in sorting sequence, so the loop meets
  // every order only if it starts from the smallest. Here "--disc" has to come before "--image".
  std::sort(groups.begin(), groups.end());
  int orders = 0;
  do {
    std::vector<Text> arguments;
    for (const auto& group : groups) arguments.insert(arguments.end(), group.begin(), group.end());
    const std::optional<Arguments> parsed = ParseArguments(arguments);
    EXPECT_EQ(parsed->image, Text("out.iso")) << Shown(arguments);
    EXPECT_EQ(parsed->disc, Text("dvd")) << Shown(arguments);
    EXPECT_EQ(parsed->volume, Text("NAME")) << Shown(arguments);
    EXPECT_EQ(parsed->command_file, Text("commands.txt")) << Shown(arguments);
    EXPECT_FALSE(parsed->print_size) << Shown(arguments);
    ++orders;
  } while (std::next_permutation(groups.begin(), groups.end()));
  // Four different groups give 4 * 3 * 2 * 1 = 24 orders. A group added above changes this number,
  // and two equal groups would lower it, as equal orders are visited once.
  EXPECT_EQ(orders, 24);
}

TEST(ParseArgumentsTest, ValuesJoinedOrApartAndCommandFilesThatLookLikeOptions) {
  // The rows fill these fields by position, so a field moved here must move in every row. An empty
  // {} after the arguments means that the value is absent, which differs from a present but empty
  // text.
  const struct {
    std::vector<Text> arguments;
    std::optional<Text> command_file;
    std::optional<Text> image;
    bool print_size;
    std::optional<Text> disc;
  } cases[] = {
      {{"c"}, "c", {}, false, {}},
      {{"--image=a.iso"}, {}, "a.iso", false, {}},
      {{"--image=--x"}, {}, "--x", false, {}},  // after "=" a value is taken as it is
      {{"--disc=--print-size", "--print-size"}, {}, {}, true, "--print-size"},
      {{"--image", "-x"}, {}, "-x", false, {}},
      {{"--print-size"}, {}, {}, true, {}},
      {{"--print-size", "--disc=100", "c"}, "c", {}, true, "100"},
      {{"--", "--print-size"}, "--print-size", {}, false, {}},
      {{"--", "--"}, "--", {}, false, {}},
      {{"--image", "a", "--", "--x"}, "--x", "a", false, {}},
      {{"--print-size", "--", "-"}, "-", {}, true, {}},
      {{"./--x"}, "./--x", {}, false, {}},
      {{"-x"}, "-x", {}, false, {}},
      {{"-"}, "-", {}, false, {}},
  };
  // A single leading dash marks no option: "-x" and "-" serve as command files, and "-x" also as
  // the value of --image. A bare "--" ends the options, so in {"--", "--"} the second one is the
  // command file.
  for (const auto& c : cases) {
    std::optional<Arguments> parsed;
    // A throw would leave `parsed` empty, and the checks below dereference it; the ASSERT form
    // therefore ends the test here, without trying the remaining rows.
    ASSERT_NO_THROW(parsed = ParseArguments(c.arguments)) << Shown(c.arguments);
    EXPECT_EQ(parsed->command_file, c.command_file) << Shown(c.arguments);
    EXPECT_EQ(parsed->image, c.image) << Shown(c.arguments);
    EXPECT_EQ(parsed->print_size, c.print_size) << Shown(c.arguments);
    EXPECT_EQ(parsed->disc, c.disc) << Shown(c.arguments);
  }
}

TEST(ParseArgumentsTest, BurnAndItsOptions) {
  // Mixes joined and separate values, flags and the command file "c", which stands between two
  // flags and is still found.
  const Arguments parsed = ParseArguments({"--speed=12", "--burn", "stdio:/tmp/x", "--eject", "c",
                                           "--dummy", "--overwrite", "--volume", "V"});
  EXPECT_EQ(parsed.burn, Text("stdio:/tmp/x"));
  EXPECT_EQ(parsed.command_file, Text("c"));
  EXPECT_EQ(parsed.volume, Text("V"));
  EXPECT_TRUE(parsed.eject);
  EXPECT_TRUE(parsed.dummy);
  EXPECT_TRUE(parsed.overwrite);
  EXPECT_EQ(parsed.speed, 12);
  // "max" is stored as 0. That cannot be confused with a typed number, as "0" is refused by the
  // table in the next test. 1 and 999 are the two ends of the accepted range.
  const struct {
    const char* speed;
    int value;
  } speeds[] = {{"max", 0}, {"1", 1}, {"999", 999}};
  for (const auto& c : speeds) {
    // --burn is enough without a command file, and the flags not given stay false.
    const Arguments with = ParseArguments({"--burn", "/dev/sr0", "--speed", c.speed});
    EXPECT_EQ(with.speed, c.value) << c.speed;
    EXPECT_FALSE(with.command_file);
    EXPECT_FALSE(with.dummy || with.overwrite || with.eject);
  }
}

// Each fault names the argument and what is wrong; the first one found
// counts.
TEST(ParseArgumentsTest, RefusesWhatTheUsageTextAnswersNamingTheFault) {
  // Where a list could be faulted in several ways, the row fixes which fault wins. In {"--image",
  // "--x", "c"} the argument after --image starts with two dashes, so it is no value, and the
  // missing value is reported before the unknown --x. In {"--image=", "c"} the empty joined value
  // is not replaced by the next argument.
  const struct {
    std::vector<Text> arguments;
    // The full message, compared for equality. An empty speed is reported as a bad speed, not as a
    // missing value, so that message ends in a colon and a space.
    const char* fault;
  } refused[] = {
      {{}, "No command file given"},
      {{"--image"}, "Option needs a value: --image"},
      {{"c", "--image"}, "Option needs a value: --image"},
      {{"--disc"}, "Option needs a value: --disc"},
      {{"--print-size", "--disc"}, "Option needs a value: --disc"},
      {{"--print-size", "--volume"}, "Option needs a value: --volume"},
      {{"--image", "--print-size"}, "Option needs a value: --image"},
      {{"--image", "--x", "c"}, "Option needs a value: --image"},
      {{"--image", "--"}, "Option needs a value: --image"},
      {{"--print-size", "--disc", "--volume", "V"}, "Option needs a value: --disc"},
      {{"--x"}, "Option is not known: --x"},
      {{"--x", "c"}, "Option is not known: --x"},
      {{"--HELP"}, "Option is not known: --HELP"},
      {{"--images", "a"}, "Option is not known: --images"},
      {{"--image-a"}, "Option is not known: --image-a"},
      {{"--print-size=1"}, "Option is not known: --print-size=1"},
      {{"--help", "c"}, "--help takes no other arguments"},
      {{"c", "--version"}, "--version takes no other arguments"},
      {{"a", "b"}, "More than one command file: b"},
      {{"--print-size", "a", "b"}, "More than one command file: b"},
      {{"--", "a", "b"}, "More than one command file: b"},
      {{"--", "a", "--print-size"}, "More than one command file: --print-size"},
      {{"--image", "a", "--image", "b"}, "Option given twice: --image"},
      {{"--image=a", "--image=b"}, "Option given twice: --image"},
      {{"--print-size", "--print-size"}, "Option given twice: --print-size"},
      {{"--image", "a", "--print-size"},
       "Only one of --image, --print-size and --burn can be given"},
      {{"--disc", "dvd", "c"}, "--disc needs --image or --print-size"},
      {{"--volume", "V", "c"}, "--volume needs --image, --print-size or --burn"},
      {{"--"}, "No command file given"},
      {{"--image", ""}, "Option needs a value: --image"},
      {{"--image=", "c"}, "Option needs a value: --image"},
      {{"c", "--image", ""}, "Option needs a value: --image"},
      {{"--burn"}, "Option needs a value: --burn"},
      {{"--burn", "d", "--burn", "e"}, "Option given twice: --burn"},
      {{"--burn", "d", "--image", "a"},
       "Only one of --image, --print-size and --burn can be given"},
      {{"--burn", "d", "--print-size"},
       "Only one of --image, --print-size and --burn can be given"},
      {{"--burn", "d", "--disc", "dvd"},
       "--disc cannot be given with --burn, whose disc tells its size"},
      {{"--burn", "d", "--dummy", "--dummy"}, "Option given twice: --dummy"},
      {{"--burn", "d", "--speed"}, "Option needs a value: --speed"},
      {{"--burn", "d", "--speed", "0"}, "Speed must be max or a whole number from 1 to 999: 0"},
      {{"--burn", "d", "--speed", "01"}, "Speed must be max or a whole number from 1 to 999: 01"},
      {{"--burn", "d", "--speed", "1000"},
       "Speed must be max or a whole number from 1 to 999: 1000"},
      {{"--burn", "d", "--speed", "2x"}, "Speed must be max or a whole number from 1 to 999: 2x"},
      {{"--burn", "d", "--speed", ""}, "Speed must be max or a whole number from 1 to 999: "},
      {{"--overwrite", "c"}, "--overwrite needs --burn"},
      {{"--dummy", "c"}, "--dummy needs --burn"},
      {{"--eject", "c"}, "--eject needs --burn"},
      {{"--speed", "4", "c"}, "--speed needs --burn"},
      {{"--image", "a", "--overwrite"}, "--overwrite needs --burn"},
      {{"--verify", "c"}, "--verify needs --image or --burn"},
      {{"--burn", "d", "--dummy", "--verify"}, "--verify cannot be given with --dummy"},
      {{"--check-disc", "d", "c"}, "--check-disc takes no other options"},
      {{"--drives", "--check-disc", "d"}, "--check-disc takes no other options"},
      {{"--drives", "--verify"}, "--drives takes no other options"},
  };
  for (const auto& c : refused) {
    // EXPECT lets the loop go on after a mismatch, so one run shows every row that fails this
    // comparison.
    EXPECT_EQ(RaisedError<UsageError>([&] { ParseArguments(c.arguments); }), Text(c.fault))
        << Shown(c.arguments);
  }
}

}  // namespace
}  // namespace burnstage
