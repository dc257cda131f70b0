#ifndef BURNSTAGE_TESTS_STAGING_FIXTURE_H_
#define BURNSTAGE_TESTS_STAGING_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/temp_folder.h"

namespace burnstage {

// A temporary folder with a user profile folder inside it, in which the
// tool runs as that user.
class StagingFixture : public testing::Test {
 protected:
  StagingFixture() { std::filesystem::create_directory(home()); }

  const TempFolder& temp() const { return temp_; }
  std::filesystem::path home() const { return temp_.path() / "home"; }

  // The user's staging folder, spelt as the tool spells it.
  std::string StagingRoot() const {
    return (home() / "Local Settings/Application Data/Microsoft/CD Burning").string();
  }

  // Every entry below the staging folder, as ListTree gives it.
  std::vector<std::string> StagedTree() const { return ListTree(StagingRoot()); }

  ProcessOptions options() const {
    ProcessOptions options;
    options.environment.emplace_back("HOME", home().string());
    return options;
  }

  // Writes `commands` to a command file and runs the tool on it.
  ProcessResult Run(const std::string& commands) {
    return Run(commands, options());
  }
  ProcessResult Run(const std::string& commands, const ProcessOptions& options) {
    const std::string path = temp_ / "commands.txt";
    WriteFile(path, commands);
    return RunProcess({BURNSTAGE_EXECUTABLE, path}, options);
  }

  static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

  static std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
  }

 private:
  TempFolder temp_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_STAGING_FIXTURE_H_
