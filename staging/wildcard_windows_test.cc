// Holds MatchesWildcard against the real folder search of Windows: for every
// pattern, the names that FindFirstFileA and FindNextFileA deliver from a
// folder are the names that MatchesWildcard accepts. The names are ASCII:
// beyond it Windows folds case by its ANSI code page, the matcher does not.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "staging/wildcard.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

using Names = std::vector<std::string>;

const Names kFiles = {"a.txt",     "README",       ".hidden", "abc",     "ac",   "ABC.TXT",
                      "a.txt.bak", "x.y.z",        "b",       "ab.c",    "abcd", "a.b",
                      "txt",       "report 1.doc", "a..b",    "ab.cde.f"};
const Names kFolders = {"Sub", "sub.d", ".git"};

class WildcardWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& file : kFiles) WriteFile(temp_.path() / file, file);
    for (const std::string& folder : kFolders) {
      std::filesystem::create_directory(temp_.path() / folder);
    }
  }

  // The names the real folder search delivers for `pattern`, sorted.
  Names Searched(const std::string& pattern) const {
    const std::string search = temp_ / pattern;
    WIN32_FIND_DATAA found;
    const HANDLE handle = ::FindFirstFileA(search.c_str(), &found);
    Names names;
    if (handle == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(::GetLastError(), DWORD{ERROR_FILE_NOT_FOUND}) << pattern;
      return names;
    }
    do {
      names.emplace_back(found.cFileName);
    } while (::FindNextFileA(handle, &found));
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_NO_MORE_FILES}) << pattern;
    ::FindClose(handle);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The names of the folder, "." and ".." among them, that MatchesWildcard
  // accepts for `pattern`, sorted.
  static Names Matched(const std::string& pattern) {
    Names all = kFiles;
    all.insert(all.end(), kFolders.begin(), kFolders.end());
    all.insert(all.end(), {".", ".."});
    Names names;
    std::copy_if(all.begin(), all.end(), std::back_inserter(names),
                 [&](const std::string& name) { return MatchesWildcard(pattern, name); });
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
};

TEST_F(WildcardWindowsTest, MatchesWhatTheFolderSearchDelivers) {
  const char* const patterns[] = {
      "*.*", "*",        "*.txt",  "*.TXT", "a?c",   "*.",    "?",     "??",   "???",     "A*",
      "*c",  ".*",       "a??",    "ab?",   "?b?",   "*.?",   "*.t?t", "a*.*", "*.*.*",   "x.*",
      "*z",  "README.*", "*.b*",   "?c",    "a.txt", "A.TXT", "*a*",   "a.*",  "*.c*",    "*b",
      "txt", "*txt",     "*.*t",   "a..b",  "a.?",   "*.bak", "s*",    "*.d",  "report*", "* *",
      "sub", "none",     "*.none", "a",     "**",    "*.**",  "?*",    "a*.",  "b.",      "README.",
      "*..", "ab.c.",    "?.*",    "a.?*",  "*.c.*", "txt.*",
      // Not "*?": Wine's search takes a '?' right after a '*' for the
      // character itself and so finds nothing, where Windows finds every name.
  };
  for (const char* pattern : patterns) {
    EXPECT_EQ(Matched(pattern), Searched(pattern)) << "pattern " << pattern;
  }
}

}  // namespace
}  // namespace burnstage
