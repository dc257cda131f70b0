#ifndef BURNSTAGE_TESTS_PROFILE_H_
#define BURNSTAGE_TESTS_PROFILE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"

namespace burnstage {

// Makes `profile` the user profile folder of the tool run with `options`:
// creates what the platform's shell needs inside it (PreparedProfileTree)
// and sets the variables of the child's environment that point there.
void UseAsProfileFolder(const std::filesystem::path& profile, ProcessOptions* options);

// The entries UseAsProfileFolder creates below the profile folder, as
// ListTree gives them.
std::vector<std::string> PreparedProfileTree();

// The folder the tool stages into, relative to the profile folder, with '/'
// separators.
std::string StagingFolderInProfile();

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROFILE_H_
