#ifndef BURNSTAGE_TESTS_STAGING_FIXTURE_H_
#define BURNSTAGE_TESTS_STAGING_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/profile.h"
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
    return (home() / std::filesystem::path(StagingFolderInProfile()).make_preferred()).string();
  }
  // The outermost folder the tool makes in the profile folder to stage.
  std::filesystem::path OutermostStagingFolder() const {
    return home() / *std::filesystem::path(StagingFolderInProfile()).begin();
  }

  // Every entry below the staging folder, as ListTree gives it.
  std::vector<std::string> StagedTree() const { return ListTree(StagingRoot()); }

  // The path of `relative` below the test's source folder.
  std::string Source(const std::string& relative = "") const {
    return relative.empty() ? temp() / "src" : temp() / ("src/" + relative);
  }
  // The path of `relative` below the staging folder.
  std::string Staged(const std::string& relative) const {
    return (std::filesystem::path(StagingRoot()) / std::filesystem::path(relative).make_preferred())
        .string();
  }
  // Makes the source folder with `entries` below it: a name ending in '/'
  // is a folder, any other a file holding "content of " and its name.
  void MakeSource(const std::vector<std::string>& entries) const {
    std::filesystem::create_directories(Source());
    for (const std::string& file : entries) {
      if (file.back() == '/') {
        std::filesystem::create_directories(Source(file));
      } else {
        WriteFile(Source(file), "content of " + file);
      }
    }
  }
  // Starts a case of a table afresh: an empty home folder, and a source
  // folder made anew with `entries` (as MakeSource).
  void MakeSourceAfresh(const std::vector<std::string>& entries) const {
    std::filesystem::remove_all(Source());
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    MakeSource(entries);
  }

  // The options that run the tool with home() as the user's profile folder.
  ProcessOptions options() const {
    ProcessOptions options;
    UseAsProfileFolder(home(), &options);
    return options;
  }

  // Writes `commands` to a command file and runs the tool on it.
  ProcessResult Run(const std::string& commands) { return Run(commands, options()); }
  ProcessResult Run(const std::string& commands, const ProcessOptions& options) {
    return RunProcess({BURNSTAGE_EXECUTABLE, CommandFile(commands)}, options);
  }

  // Writes `commands` to the test's command file and returns its path.
  std::string CommandFile(const std::string& commands) const {
    std::string path = temp_ / "commands.txt";
    WriteFile(path, commands);
    return path;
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
