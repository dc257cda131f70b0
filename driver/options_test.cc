#include "driver/options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace burnstage {
namespace {

std::string Shown(const std::vector<Text>& arguments) {
  std::string shown;
  for (const Text& argument : arguments) shown += " [" + argument + "]";
  return shown;
}

// Every order of the options and the command file reads the same.
TEST(ParseArgumentsTest, OptionsInEveryOrderAroundTheCommandFile) {
  std::vector<std::vector<Text>> groups = {
      {"--image", "out.iso"}, {"--disc", "dvd"}, {"--volume", "NAME"}, {"commands.txt"}};
  std::sort(groups.begin(), groups.end());
  int orders = 0;
  do {
    std::vector<Text> arguments;
    for (const auto& group : groups) arguments.insert(arguments.end(), group.begin(), group.end());
    const std::optional<Arguments> parsed = ParseArguments(arguments);
    ASSERT_TRUE(parsed) << Shown(arguments);
    EXPECT_EQ(parsed->image, Text("out.iso")) << Shown(arguments);
    EXPECT_EQ(parsed->disc, Text("dvd")) << Shown(arguments);
    EXPECT_EQ(parsed->volume, Text("NAME")) << Shown(arguments);
    EXPECT_EQ(parsed->command_file, Text("commands.txt")) << Shown(arguments);
    EXPECT_FALSE(parsed->print_size) << Shown(arguments);
    ++orders;
  } while (std::next_permutation(groups.begin(), groups.end()));
  EXPECT_EQ(orders, 24);
}

TEST(ParseArgumentsTest, ValuesJoinedOrApartAndCommandFilesThatLookLikeOptions) {
  const struct {
    std::vector<Text> arguments;
    std::optional<Text> command_file;
    std::optional<Text> image;
    bool print_size;
    std::optional<Text> disc;
  } cases[] = {
      {{"c"}, "c", {}, false, {}},
      {{"--image=a.iso"}, {}, "a.iso", false, {}},
      {{"--image", "--x"}, {}, "--x", false, {}},  // a value is taken as it is
      {{"--print-size"}, {}, {}, true, {}},
      {{"--print-size", "--disc=100", "c"}, "c", {}, true, "100"},
      {{"--", "--print-size"}, "--print-size", {}, false, {}},
      {{"--image", "a", "--", "--x"}, "--x", "a", false, {}},
      {{"./--x"}, "./--x", {}, false, {}},
      {{"-x"}, "-x", {}, false, {}},
      {{"-"}, "-", {}, false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<Arguments> parsed = ParseArguments(c.arguments);
    ASSERT_TRUE(parsed) << Shown(c.arguments);
    EXPECT_EQ(parsed->command_file, c.command_file) << Shown(c.arguments);
    EXPECT_EQ(parsed->image, c.image) << Shown(c.arguments);
    EXPECT_EQ(parsed->print_size, c.print_size) << Shown(c.arguments);
    EXPECT_EQ(parsed->disc, c.disc) << Shown(c.arguments);
  }
}

TEST(ParseArgumentsTest, BurnAndItsOptions) {
  const std::optional<Arguments> parsed =
      ParseArguments({"--speed=12", "--burn", "stdio:/tmp/x", "--eject", "c", "--dummy",
                      "--overwrite", "--volume", "V"});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->burn, Text("stdio:/tmp/x"));
  EXPECT_EQ(parsed->command_file, Text("c"));
  EXPECT_EQ(parsed->volume, Text("V"));
  EXPECT_TRUE(parsed->eject);
  EXPECT_TRUE(parsed->dummy);
  EXPECT_TRUE(parsed->overwrite);
  EXPECT_EQ(parsed->speed, 12);
  const struct {
    const char* speed;
    int value;
  } speeds[] = {{"max", 0}, {"1", 1}, {"999", 999}};
  for (const auto& c : speeds) {
    const std::optional<Arguments> with =
        ParseArguments({"--burn", "/dev/sr0", "--speed", c.speed});
    ASSERT_TRUE(with) << c.speed;
    EXPECT_EQ(with->speed, c.value) << c.speed;
    EXPECT_FALSE(with->command_file);
    EXPECT_FALSE(with->dummy || with->overwrite || with->eject);
  }
}

TEST(ParseArgumentsTest, RefusesWhatTheUsageTextAnswers) {
  const std::vector<Text> refused[] = {
      {},
      {"--image"},
      {"c", "--image"},
      {"--disc"},
      {"--print-size", "--disc"},
      {"--print-size", "--volume"},
      {"--x"},
      {"--x", "c"},
      {"--HELP"},
      {"--help", "c"},
      {"--version", "c"},
      {"--images", "a"},
      {"--image-a"},
      {"a", "b"},
      {"--print-size", "a", "b"},
      {"--image", "a", "--image", "b"},
      {"--print-size", "--print-size"},
      {"--image", "a", "--print-size"},
      {"--disc", "dvd", "c"},
      {"--volume", "V", "c"},
      {"--"},
      {"--", "a", "b"},
      {"--burn"},
      {"--burn", "d", "--burn", "e"},
      {"--burn", "d", "--image", "a"},
      {"--burn", "d", "--print-size"},
      {"--burn", "d", "--disc", "dvd"},
      {"--burn", "d", "--dummy", "--dummy"},
      {"--burn", "d", "--speed"},
      {"--burn", "d", "--speed", "0"},
      {"--burn", "d", "--speed", "01"},
      {"--burn", "d", "--speed", "1000"},
      {"--burn", "d", "--speed", "2x"},
      {"--burn", "d", "--speed", ""},
      {"--overwrite", "c"},
      {"--dummy", "c"},
      {"--eject", "c"},
      {"--speed", "4", "c"},
      {"--image", "a", "--overwrite"},
  };
  for (const auto& arguments : refused) {
    EXPECT_FALSE(ParseArguments(arguments)) << Shown(arguments);
  }
}

}  // namespace
}  // namespace burnstage
