// The tool gets its argument as it was given, whatever bytes it holds: on
// Windows the C runtime splits the command line that RunProcess quotes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

constexpr char kUsage[] =
    "USAGE: Burnstage <file>\t\twhere <file> is a file containing copy commands\n";

std::string FopenFailure(const std::string& path) {
  return "Something threw: fopen(" + path + ")\n";
}

struct CommandLineCase {
  std::vector<std::string> arguments;  // after the program name
  int exit_status;
  std::string output;
  std::string error;
};

// Only a lone argument that is exactly one of the words asks about the tool;
// any other lone argument names a command file, any other count is refused.
TEST(UsageTest, ArgumentsSelectUsageVersionOrCommandFile) {
  const bool windows = std::filesystem::path::preferred_separator == '\\';
  const TempFolder temp;
  const std::string help_file = (temp.path() / "--help").string();
  const std::string version = std::string("burnstage ") + BURNSTAGE_VERSION + "\n";
  const CommandLineCase cases[] = {
      {{}, 1, "", kUsage},
      {{"a", "b"}, 1, "", kUsage},
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"--version"}, 0, version, ""},
      {{"--help", "--help"}, 1, "", kUsage},
      {{"--version", "file"}, 1, "", kUsage},
      {{"-h", "--version"}, 1, "", kUsage},
      {{"/?"}, windows ? 0 : 1, windows ? kUsage : "", windows ? "" : FopenFailure("/?")},
      {{"--HELP"}, 1, "", FopenFailure("--HELP")},
      {{"-H"}, 1, "", FopenFailure("-H")},
      {{"--version "}, 1, "", FopenFailure("--version ")},
      {{"-version"}, 1, "", FopenFailure("-version")},
      {{"-?"}, 1, "", FopenFailure("-?")},
      {{help_file}, 1, "", FopenFailure(help_file)},
  };
  for (const CommandLineCase& c : cases) {
    std::vector<std::string> arguments{BURNSTAGE_EXECUTABLE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = RunProcess(arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
    EXPECT_EQ(result.exit_status, c.exit_status) << shown;
    EXPECT_EQ(result.output, c.output) << shown;
    EXPECT_EQ(result.error, c.error) << shown;
  }
}

TEST(CommandLineTest, CommandFilePathReachesTheToolUnchanged) {
  const TempFolder temp;
  const std::string folder =
      temp.path().string() + static_cast<char>(std::filesystem::path::preferred_separator);
  const std::string paths[] = {
      folder + "with space.txt",
      folder + "quote\"inside.txt",
      folder + "trailing backslash\\",
      folder + "two\\\\backslashes\\\\\"then a quote",
      folder + "tab\tinside",
      folder + "\"quoted\"",
      "",
  };
  for (const std::string& path : paths) {
    const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, path});
    EXPECT_EQ(result.exit_status, 1) << path;
    EXPECT_EQ(result.output, "") << path;
    EXPECT_EQ(result.error, FopenFailure(path)) << path;
  }
}

}  // namespace
}  // namespace burnstage
