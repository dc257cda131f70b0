// Holds MatchesWildcard against the real folder search of Windows: for every
// pattern, the names that FindFirstFileA and FindNextFileA deliver from a
// folder are the names that MatchesWildcard accepts. FindFirstFileA is given
// ASCII names; names beyond ASCII go through FindFirstFileW and reach the
// matcher as the UTF-8 it takes on POSIX (this test runs in code page 1252,
// whose ANSI names would not be UTF-8).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "platform/wildcard.h"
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

// The UTF-8 of the UTF-16 `units`.
std::string Utf8(const std::u16string& units) {
  std::string text;
  EXPECT_TRUE(EncodeUtf8(units, &text));
  return text;
}

TEST(WildcardWindowsUnicodeTest, MatchesWhatTheWideFolderSearchDelivers) {
  const std::u16string files[] = {u"\u0142.txt",  u"\u0141\u0142.TXT", u"\u00E9t\u00E9.txt",
                                  u"\u00C4rger",  u"\u540D\u524D.txt", u"\U0001F600.txt",
                                  u"stra\u00DFe", u"STRASSE",          u"a\u00E9"};
  // Names that differ in case only would be one file on Windows.
  TempFolder temp;
  for (const std::u16string& file : files) WriteFile(temp.path() / file, "x");
  const std::u16string patterns[] = {
      u"?.txt",   u"??.txt",    u"???.txt",        u"\u0141*", u"\u0142*",      u"\u00C9*",
      u"\u00E4*", u"*\u00C9.*", u"STRA\u00DF*",    u"*SS*",    u"a?",           u"*.*",
      u"?\u00E9", u"*\u524D*",  u"\u00E9T\u00C9.", u"*.TXT",   u"*\U0001F600*",
  };
  for (const std::u16string& pattern : patterns) {
    const std::wstring search = (temp.path() / pattern).wstring();
    WIN32_FIND_DATAW found;
    const HANDLE handle = ::FindFirstFileW(search.c_str(), &found);
    Names searched;
    if (handle != INVALID_HANDLE_VALUE) {
      do {
        const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != u"." && name != u"..") searched.push_back(Utf8(name));
      } while (::FindNextFileW(handle, &found));
      ::FindClose(handle);
    }
    std::sort(searched.begin(), searched.end());
    Names matched;
    for (const std::u16string& file : files) {
      if (MatchesWildcard(Utf8(pattern), Utf8(file))) matched.push_back(Utf8(file));
    }
    std::sort(matched.begin(), matched.end());
    EXPECT_EQ(matched, searched) << "pattern " << Utf8(pattern);
  }
}

}  // namespace
}  // namespace burnstage
