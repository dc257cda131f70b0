// The tool gets its argument as it was given, whatever bytes it holds: on
// Windows the C runtime splits the command line that RunProcess quotes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/process.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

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
    EXPECT_EQ(result.error, "Something threw: fopen(" + path + ")\n") << path;
  }
}

}  // namespace
}  // namespace burnstage
