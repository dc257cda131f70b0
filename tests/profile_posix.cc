// On POSIX the tool finds the profile folder in HOME; it needs nothing in it.

#include "tests/profile.h"

namespace burnstage {

void UseAsProfileFolder(const std::filesystem::path& profile, ProcessOptions* options) {
  options->environment.emplace_back("HOME", profile.string());
}

std::vector<std::string> PreparedProfileTree() { return {}; }

std::string StagingFolderInProfile() {
  return "Local Settings/Application Data/Microsoft/CD Burning";
}

}  // namespace burnstage
