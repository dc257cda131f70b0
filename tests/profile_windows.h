#ifndef BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
#define BURNSTAGE_TESTS_PROFILE_WINDOWS_H_

namespace burnstage {

// The environment variable that names the profile folder of the test user.
extern const char kProfileVariable[];

// The environment variable that names the test user's CD burning folder.
extern const char kCdBurningVariable[];

// The environment variable that names the test user's local application
// data folder.
extern const char kLocalAppDataVariable[];

// The CD burning folder the shell of Windows Vista and later has inside the
// profile folder, with '/' separators.
extern const char kCdBurningInProfile[];

// Sets the test user's Cookies folder in the registry to the folder Cookies
// inside the folder that kProfileVariable names, the CD burning folder to
// the folder that kCdBurningVariable names and the local application data
// folder to the one kLocalAppDataVariable names, as the shell expands them
// in each process. Returns the registry's error code, zero when done.
long PointShellFoldersAtTestVariables();

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
