// On Windows the tool asks the shell for the user's CD burning folder, and
// where the shell knows none, for the Cookies folder, whose parent it takes
// as the profile folder. The shell reads where these folders are from the
// user's "User Shell Folders" registry key and expands the environment
// variables in those values from the calling process's environment. Wine
// expands %USERPROFILE% there from the user's name and not from the
// environment, so no variable that a child is given moves the defaults. The
// test user's Cookies folder is therefore set, once, to
// %BURNSTAGE_TEST_PROFILE%\Cookies, the CD burning folder to
// %BURNSTAGE_TEST_CD_BURNING% and the local application data folder to
// %BURNSTAGE_TEST_LOCAL_APPDATA%, and every run of the tool is given these
// variables; an empty one makes the shell answer an empty path. As that changes the user's registry
// for good, the Windows tests run in a Wine prefix of their own (tools/wine-run).

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/profile.h"
#include "tests/profile_windows.h"

namespace burnstage {

const char kProfileVariable[] = "BURNSTAGE_TEST_PROFILE";
const char kCdBurningVariable[] = "BURNSTAGE_TEST_CD_BURNING";
const char kLocalAppDataVariable[] = "BURNSTAGE_TEST_LOCAL_APPDATA";
const char kCdBurningInProfile[] = "AppData/Local/Microsoft/Windows/Burn/Burn";

namespace {

constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kCookiesFolder[] = "%BURNSTAGE_TEST_PROFILE%\\Cookies";
constexpr char kCdBurningFolder[] = "%BURNSTAGE_TEST_CD_BURNING%";
constexpr char kLocalAppDataFolder[] = "%BURNSTAGE_TEST_LOCAL_APPDATA%";

// Closes a registry key when it goes.
class UniqueKey {
 public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  ~UniqueKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

long PointShellFoldersAtTestVariables() {
  UniqueKey key;
  const LONG opened = RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0,
                                      KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (opened != ERROR_SUCCESS) return opened;
  const LONG cookies =
      RegSetValueExA(key.get(), "Cookies", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(kCookiesFolder), sizeof kCookiesFolder);
  if (cookies != ERROR_SUCCESS) return cookies;
  const LONG burning =
      RegSetValueExA(key.get(), "CD Burning", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(kCdBurningFolder), sizeof kCdBurningFolder);
  if (burning != ERROR_SUCCESS) return burning;
  return RegSetValueExA(key.get(), "Local AppData", 0, REG_EXPAND_SZ,
                        reinterpret_cast<const BYTE*>(kLocalAppDataFolder),
                        sizeof kLocalAppDataFolder);
}

void UseAsProfileFolder(const std::filesystem::path& profile, ProcessOptions* options) {
  static const long pointed = PointShellFoldersAtTestVariables();
  ASSERT_EQ(pointed, ERROR_SUCCESS) << "cannot set the shell folders in the registry";
  // The shell gives only a Cookies folder that exists.
  std::filesystem::create_directories(profile / "Cookies");
  options->environment.emplace_back(kProfileVariable, profile.string());
  options->environment.emplace_back(
      kCdBurningVariable,
      (profile / std::filesystem::path(kCdBurningInProfile).make_preferred()).string());
  options->environment.emplace_back(kLocalAppDataVariable,
                                    (profile / "AppData" / "Local").string());
}

std::string StagingFolderInProfile() { return kCdBurningInProfile; }

std::vector<std::string> PreparedProfileTree() { return {"Cookies/"}; }

}  // namespace burnstage
