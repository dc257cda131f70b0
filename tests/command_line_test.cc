// The tool gets its argument as it was given, whatever bytes it holds: on
// Windows the C runtime splits the command line that RunProcess quotes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

constexpr char kUsage[] =
    "USAGE: Burnstage <file>\t\twhere <file> is a file containing copy commands\n";

// Stand for the answers to --help and --version in the table below, which
// checks them with ExpectHelp and ExpectVersion.
constexpr char kHelp[] = "<help>";
constexpr char kVersion[] = "<version>";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The usage text, then a description that fits a terminal, names the
// manual and says where bugs go.
void ExpectHelp(std::string help) {
  // The console on Windows ends lines with CR LF.
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  ASSERT_EQ(help.substr(0, sizeof kUsage - 1), kUsage);
  const std::vector<std::string> lines = LinesOf(help.substr(sizeof kUsage - 1));
  ASSERT_GE(lines.size(), 8u) << help;
  EXPECT_EQ(lines.front(), "") << "no blank line after the usage text";
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(help.find("Copy|RecursiveCopy"), std::string::npos) << help;
  EXPECT_NE(help.find("CD Burning"), std::string::npos) << help;
  EXPECT_NE(help.find("man burnstage"), std::string::npos) << help;
  // The options of the image, only in a build that makes images.
  for (const char* option : {"--image FILE", "--print-size", "--disc KIND", "--volume NAME"}) {
    if (BURNSTAGE_IMAGES) {
      EXPECT_NE(help.find(option), std::string::npos) << option << " not listed in\n" << help;
    } else {
      EXPECT_EQ(help.find(std::string(option).substr(0, std::string(option).find(' '))),
                std::string::npos)
          << option << " listed in a build without images:\n"
          << help;
    }
  }
  EXPECT_EQ(lines.back(), std::string("Report bugs to: ") + BURNSTAGE_MAINTAINER);
  EXPECT_EQ(help.back(), '\n');
}

// The version line that scripts read, then copyright and licence in the
// form GNU tools use.
void ExpectVersion(std::string version) {
  version.erase(std::remove(version.begin(), version.end(), '\r'), version.end());
  const std::vector<std::string> lines = LinesOf(version);
  ASSERT_EQ(lines.size(), 5u) << version;
  EXPECT_EQ(lines[0], std::string("burnstage ") + BURNSTAGE_VERSION);
  EXPECT_EQ(lines[1], "Copyright (C) 2026 The Burnstage developers");
  EXPECT_EQ(lines[2], "License MIT: the MIT License <https://opensource.org/licenses/MIT>.");
  EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
  EXPECT_EQ(version.back(), '\n');
}

// The usage text for a command line the tool cannot read: its fault on a
// line of its own, then the pointer to --help.
std::string Fault(const std::string& fault) {
  return kUsage + fault + "\nTry 'burnstage --help' for more information.\n";
}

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
// any other lone argument names a command file unless it starts with "--",
// which makes it an option, known or not; arguments the options do not
// take are refused.
TEST(UsageTest, ArgumentsSelectUsageVersionOrCommandFile) {
  const bool windows = std::filesystem::path::preferred_separator == '\\';
  const TempFolder temp;
  const std::string help_file = (temp.path() / "--help").string();
  const CommandLineCase cases[] = {
      {{}, 1, "", kUsage},
      {{"a", "b"}, 1, "", Fault("More than one command file: b")},
      {{"--help"}, 0, kHelp, ""},
      {{"-h"}, 0, kHelp, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"--help", "--help"}, 1, "", Fault("--help takes no other arguments")},
      {{"--version", "file"}, 1, "", Fault("--version takes no other arguments")},
      {{"-h", "--version"}, 1, "", Fault("--version takes no other arguments")},
      {{"/?"}, windows ? 0 : 1, windows ? kHelp : "", windows ? "" : FopenFailure("/?")},
      {{"--HELP"}, 1, "", Fault("Option is not known: --HELP")},
      {{"--", "--HELP"}, 1, "", FopenFailure("--HELP")},
      {{"./--HELP"}, 1, "", FopenFailure("./--HELP")},
      {{"-H"}, 1, "", FopenFailure("-H")},
      {{"--version "}, 1, "", Fault("Option is not known: --version ")},
      {{"--", "--version "}, 1, "", FopenFailure("--version ")},
      {{"--image"}, 1, "", Fault("Option needs a value: --image")},
      {{"file", "--image"}, 1, "", Fault("Option needs a value: --image")},
      {{"--image", "--print-size"}, 1, "", Fault("Option needs a value: --image")},
      {{"--disc"}, 1, "", Fault("Option needs a value: --disc")},
      {{"--print-size", "--volume"}, 1, "", Fault("Option needs a value: --volume")},
      {{"--print-size", "--help"}, 1, "", Fault("--help takes no other arguments")},
      {{"--help", "--print-size"}, 1, "", Fault("--help takes no other arguments")},
      {{"--help", "--image", "a.iso"}, 1, "", Fault("--help takes no other arguments")},
      {{"--version", "--print-size"}, 1, "", Fault("--version takes no other arguments")},
      {{"--print-size", "--image", "a.iso"},
       1,
       "",
       Fault("Only one of --image, --print-size and --burn can be given")},
      {{"--disc", "dvd", "file"}, 1, "", Fault("--disc needs --image or --print-size")},
      {{"--volume", "V", "file"}, 1, "", Fault("--volume needs --image, --print-size or --burn")},
      {{"--print-size", "a", "b"}, 1, "", Fault("More than one command file: b")},
      {{"--", "a", "--print-size"}, 1, "", Fault("More than one command file: --print-size")},
      {{"--image", "a.iso", "--image", "b.iso"}, 1, "", Fault("Option given twice: --image")},
      {{"--images", "a.iso"}, 1, "", Fault("Option is not known: --images")},
      {{"--x"}, 1, "", Fault("Option is not known: --x")},
      {{"--"}, 1, "", Fault("No command file given")},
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
    if (c.output == kHelp) {
      ExpectHelp(result.output);
    } else if (c.output == kVersion) {
      ExpectVersion(result.output);
    } else {
      EXPECT_EQ(result.output, c.output) << shown;
    }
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

// Where the build makes no images (on Windows, and without libisofs) the
// options that ask for one say so, before anything is staged.
TEST(CommandLineTest, ImageOptionsWithoutImagesSaySo) {
  if (BURNSTAGE_IMAGES) GTEST_SKIP() << "this build makes images";
  const TempFolder temp;
  const std::string image = temp / "a.iso";
  const std::string commands = temp / "missing.txt";
  const CommandLineCase cases[] = {
      {{"--image", image}, 1, "", "Something threw: Not available in this build: --image\n"},
      {{"--image", image, "--disc", "x", commands},
       1,
       "",
       "Something threw: Not available in this build: --image\n"},
      {{"--print-size"}, 1, "", "Something threw: Not available in this build: --print-size\n"},
      {{"--image", image, "--verify"},
       1,
       "",
       "Something threw: Not available in this build: --verify\n"},
      {{commands, "--print-size", "--volume", std::string(40, 'V')},
       1,
       "",
       "Something threw: Not available in this build: --print-size\n"},
  };
  for (const CommandLineCase& c : cases) {
    std::vector<std::string> arguments{BURNSTAGE_EXECUTABLE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = RunProcess(arguments);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.arguments[0];
    EXPECT_EQ(result.output, c.output) << c.arguments[0];
    EXPECT_EQ(result.error, c.error) << c.arguments[0];
  }
  EXPECT_FALSE(std::filesystem::exists(image));
}

// Where the build burns no discs (on Windows, and without libburn) --burn
// says so, before the drive, its other options or the command file are
// looked at.
TEST(CommandLineTest, BurnWithoutBurningSaysSo) {
  if (BURNSTAGE_BURNING) GTEST_SKIP() << "this build burns discs";
  const TempFolder temp;
  const std::string drive = "stdio:" + (temp / "disc.iso");
  const std::string commands = temp / "missing.txt";
  const struct {
    std::vector<std::string> arguments;
    const char* option;  // the one the answer names
  } cases[] = {
      {{"--burn", drive}, "--burn"},
      {{commands, "--burn", drive, "--dummy", "--speed", "4", "--eject", "--overwrite"}, "--burn"},
      {{"--burn", "/dev/sr0", "--volume", std::string(40, 'V')}, "--burn"},
      {{"--check-disc", drive}, "--check-disc"},
      {{"--drives"}, "--drives"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{BURNSTAGE_EXECUTABLE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = RunProcess(arguments);
    EXPECT_EQ(result.exit_status, 1) << c.option;
    EXPECT_EQ(result.output, "") << c.option;
    EXPECT_EQ(result.error,
              std::string("Something threw: Not available in this build: ") + c.option + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "disc.iso"));
}

}  // namespace
}  // namespace burnstage
