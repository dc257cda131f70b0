#ifndef BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
#define BURNSTAGE_TESTS_PROFILE_WINDOWS_H_

namespace burnstage {

// The environment variable that names the profile folder of the test user.
extern const char kProfileVariable[];

// The environment variable that names the test user's CD burning folder.
extern const char kCdBurningVariable[];

// The CD burning folder the shell of Windows Vista and later has inside the
// profile folder, with '/' separators.
extern const char kCdBurningInProfile[];

// Sets the test user's Cookies folder in the registry to the folder Cookies
// inside the folder that kProfileVariable names, and the CD burning folder
// to the folder that kCdBurningVariable names, as the shell expands them in
// each process. Returns the registry's error code, zero when done.
long PointShellFoldersAtTestVariables();

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
