// The staging folder of a POSIX user: inside HOME, as the profile folder.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/folders.h"
#include "staging/paths.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// Sets HOME for one test and puts the old value back afterwards.
class HomeOverride {
 public:
  explicit HomeOverride(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (home) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~HomeOverride() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

Text PasswordHome() {
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : "";
}

TEST(ProfileFolderTest, CookiesFolderLiesInHome) {
  const struct {
    const char* home;
    Text cookies;
    Text profile;
  } cases[] = {
      {"/home/ann", "/home/ann/Cookies", "/home/ann"},
      {"/home/ann/", "/home/ann//Cookies", "/home/ann/"},
      {"/", "//Cookies", "/"},
      {"", PasswordHome() + "/Cookies", PasswordHome()},
      {nullptr, PasswordHome() + "/Cookies", PasswordHome()},
  };
  for (const auto& c : cases) {
    const HomeOverride home(c.home);
    Text cookies;
    ASSERT_EQ(SHGetFolderPathA(kCsidlCookies, &cookies), 0);
    EXPECT_EQ(cookies, c.cookies);
    EXPECT_EQ(GetProfileFolder(), c.profile);
  }
}

TEST(ProfileFolderTest, RelativeHomeIsRefused) {
  for (const char* relative : {"build/home", "./home", "home", "~", " /home/ann"}) {
    const HomeOverride home(relative);
    Text cookies;
    EXPECT_LT(SHGetFolderPathA(kCsidlCookies, &cookies), 0) << relative;
    EXPECT_EQ(cookies, "") << relative;
    EXPECT_EQ(RaisedError<MessageError>([] { GetStagingRoot(); }), "SHGetFolderPath") << relative;
  }
}

TEST(ProfileFolderTest, StagingRootOfRootHomeIsAbsolute) {
  const HomeOverride home("/");
  EXPECT_EQ(GetStagingRoot(), "/Local Settings/Application Data/Microsoft/CD Burning");
}

TEST(ProfileFolderTest, OnlyTheCookiesFolderIsKnown) {
  Text path;
  EXPECT_LT(SHGetFolderPathA(0x05, &path), 0);
  // No shell here tells a CD burning folder.
  EXPECT_LT(SHGetFolderPathA(kCsidlCdburnArea | kCsidlFlagDontVerify, &path), 0);
  EXPECT_EQ(path, "");
}

}  // namespace
}  // namespace burnstage
