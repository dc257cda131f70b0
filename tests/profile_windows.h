#ifndef BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
#define BURNSTAGE_TESTS_PROFILE_WINDOWS_H_

namespace burnstage {

// The environment variable that names the profile folder of the test user.
extern const char kProfileVariable[];

// Sets the test user's Cookies folder in the registry to the folder Cookies
// inside the folder that kProfileVariable names, as the shell expands it in
// each process. Returns the registry's error code, zero when done.
long PointCookiesFolderAtProfileVariable();

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROFILE_WINDOWS_H_
