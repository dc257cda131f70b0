// The platform operations over the real Win32 functions: the results and
// error codes the staging code relies on.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/unicode.h"
#include "driver/driver.h"
#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/standard_streams.h"
#include "platform/text.h"
#include "staging/paths.h"
#include "tests/long_names.h"
#include "tests/profile_windows.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable that the test user's shell folders follow
// for one test, and puts the old value back afterwards.
class VariableOverride {
 public:
  // Keeps the pointer `name`, not a copy, so the string must outlive the object; the tests pass
  // constants.
  VariableOverride(const char* name, const std::string& value) : name_(name) {
    // Win32 holds a variable to 32,767 characters, so each value fits with its NUL.
    char old[32768];
    const DWORD length = GetEnvironmentVariableA(name_, old, sizeof old);
    // A length of 0 means unset or empty, and one of the buffer's size or more means that nothing
    // usable was stored. Either way `old_` stays without a value.
    if (length > 0 && length < sizeof old) old_ = std::string(old, length);
    SetEnvironmentVariableA(name_, value.c_str());
  }
  VariableOverride(const VariableOverride&) = delete;
  VariableOverride& operator=(const VariableOverride&) = delete;
  // A null value deletes the variable, which is how one that was not set before goes away again.
  ~VariableOverride() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// GoogleTest makes a new fixture object for each test, so each one starts with a temporary folder
// of its own. The aliases of this class only let tests run under another suite name.
class WindowsPlatformTest : public testing::Test {
 protected:
  TempFolder temp_;
};

using ProfileFolderTest = WindowsPlatformTest;

// The profile folder is expected to be the parent of the Cookies folder that the shell answers,
// and the staging path is then joined to it. The Cookies folder is created first, because the
// shell fails for one that is missing, as the next test shows.
TEST_F(ProfileFolderTest, CookiesFolderIsTheOneTheUserShellFoldersName) {
  ASSERT_EQ(PointShellFoldersAtTestVariables(), 0);
  fs::create_directories(temp_.path() / "Ann" / "Cookies");
  const VariableOverride profile(kProfileVariable, temp_ / "Ann");
  Text cookies;
  ASSERT_EQ(SHGetFolderPathA(kCsidlCookies, &cookies), 0);
  EXPECT_EQ(cookies, temp_ / "Ann/Cookies");
  EXPECT_EQ(GetProfileFolder(), temp_ / "Ann");
  EXPECT_EQ(AppendPathElement(GetProfileFolder(), StagingSubpath),
            temp_ / "Ann/Local Settings/Application Data/Microsoft/CD Burning");
}

TEST_F(ProfileFolderTest, MissingCookiesFolderIsAFailure) {
  ASSERT_EQ(PointShellFoldersAtTestVariables(), 0);
  const VariableOverride profile(kProfileVariable, temp_ / "Nobody");
  const VariableOverride burning(kCdBurningVariable, "");
  // A marker: a failing call must leave the caller's text alone, not empty it.
  Text cookies = "unchanged";
  // Below zero is a real failure code; S_FALSE, which is 1, would not pass.
  EXPECT_LT(SHGetFolderPathA(kCsidlCookies, &cookies), 0);
  EXPECT_EQ(cookies, "unchanged");
  // Both functions rest on the shell's answer here, and both must turn its failure into a
  // MessageError that names the shell function.
  for (Text (*get)() : {&GetProfileFolder, &GetStagingRoot}) {
    EXPECT_EQ(RaisedError<MessageError>(get), "SHGetFolderPath");
  }
}

// The rows go down the order of choice: the shell's burn folder, then the Burn folder below local
// application data, then the old folder in the profile. An answer counts only if it is absolute.
// "C:Burn" depends on the current folder of drive C and "\Burn" on the current drive, so both fall
// through to `burn`. In the last row "Localrel" fails in the same way, which leaves `old_rule`.
TEST_F(ProfileFolderTest, StagingRootIsTheShellsBurnFolderWhereItTellsAnAbsoluteOne) {
  ASSERT_EQ(PointShellFoldersAtTestVariables(), 0);
  fs::create_directories(temp_.path() / "Ann" / "Cookies");
  const VariableOverride profile(kProfileVariable, temp_ / "Ann");
  const Text local = temp_ / "Ann/AppData/Local";
  const Text burn = temp_ / "Ann/AppData/Local/Microsoft/Windows/Burn/Burn";
  const Text old_rule = temp_ / "Ann/Local Settings/Application Data/Microsoft/CD Burning";
  const struct {
    Text burn_folder;  // as the shell answers it
    Text local_folder;
    Text staging_root;
  } cases[] = {
      {temp_ / "Ann/Elsewhere", local, temp_ / "Ann/Elsewhere"},
      // A share is absolute too.
      {"\\\\server\\share\\Burn", local, "\\\\server\\share\\Burn"},
      // No answer, or one that is not absolute: the shell's folder of Vista
      // and later in the local application data folder.
      {"", local, burn},
      {"Burnrel", local, burn},
      {"%NOSUCHVAR%\\Burn", local, burn},
      {"C:Burn", local, burn},
      {"\\Burn", local, burn},
      // Neither: the folder beside the Cookies folder.
      {"", "", old_rule},
      {"Burnrel", "Localrel", old_rule},
  };
  for (const auto& c : cases) {
    // The overrides end with each pass, so no row sees the values of the one before.
    const VariableOverride burning(kCdBurningVariable, c.burn_folder);
    const VariableOverride local_data(kLocalAppDataVariable, c.local_folder);
    EXPECT_EQ(GetStagingRoot(), c.staging_root) << c.burn_folder << " " << c.local_folder;
  }
  // Asking makes no folder: the tool creates the staging folder only to
  // stage into it.
  EXPECT_EQ(ListTree(temp_.path()), (std::vector<std::string>{"Ann/", "Ann/Cookies/"}));
}

TEST(PathSeparatorTest, BothSlashesSeparateFolders) {
  EXPECT_EQ(kPathSeparator, '\\');
  for (const char byte : {'\\', '/'}) EXPECT_TRUE(IsPathSeparator(byte)) << byte;
  for (const char byte : {':', '.', 'a', ' ', '\0'}) EXPECT_FALSE(IsPathSeparator(byte)) << byte;
}

// Makes `handle` the standard output handle for one test, closes it and
// puts the old one back afterwards.
class StandardOutputOverride {
 public:
  // Takes over `handle`, which the destructor closes. The old handle is read in the initializer
  // list, before the body replaces it.
  explicit StandardOutputOverride(HANDLE handle)
      : old_(GetStdHandle(STD_OUTPUT_HANDLE)), handle_(handle) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle_);
  }
  StandardOutputOverride(const StandardOutputOverride&) = delete;
  StandardOutputOverride& operator=(const StandardOutputOverride&) = delete;
  ~StandardOutputOverride() {
    // The old handle goes back first, so that standard output never names a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, old_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

 private:
  HANDLE old_;
  HANDLE handle_;
};

// NUL is the harder case: it is a character device, as a console is, so a test of the file type
// alone would take it for a terminal.
TEST_F(WindowsPlatformTest, FilesAndDevicesOtherThanTheConsoleAreNoTerminal) {
  for (const Text& path : {temp_ / "output.txt", Text("NUL")}) {
    const StandardOutputOverride output(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    // An invalid handle is no terminal either, and the check below would then pass without having
    // tested anything.
    ASSERT_NE(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE) << path;
    EXPECT_FALSE(StandardOutputIsTerminal()) << path;
  }
}

TEST(StandardStreamTest, ConsoleShowsTheCharactersOfTheText) {
  // A screen buffer of the console the tests run in. Under Wine there is
  // one only on a terminal, which tests/CMakeLists.txt gives a second run of
  // this test, one that must not skip.
  const HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
  // A missing console normally skips the test, but the variable turns that into a failure, so that
  // the run meant to have a console cannot pass by skipping.
  if (buffer == INVALID_HANDLE_VALUE) {
    if (std::getenv("BURNSTAGE_TEST_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console: standard input is no terminal";
  }
  // Owns the buffer from here on and closes it at the end of the test, also when an ASSERT leaves
  // early.
  const StandardOutputOverride output(buffer);
  // The bytes of the ANSI code page, which the console would take in its
  // own, OEM, code page.
  Text text;
  ASSERT_TRUE(ConvertUtf16ToText(u"Donn\u00E9es \u00A7", &text));
  ASSERT_TRUE(WriteStandardStream(stdout, text));
  wchar_t shown[16] = {};
  DWORD count = 0;
  // Reads the cells back from the buffer, which need not be the one on display. The text is nine
  // characters long: seven letters, a space and the section sign. Two cells for the accented
  // letter would show that UTF-8 bytes had been written unconverted.
  ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, shown, 9, COORD{0, 0}, &count));
  EXPECT_EQ(std::wstring(shown, count), L"Donn\u00E9es \u00A7");
}

TEST(CommandFileTextTest, TextThatIsNotUtf8IsTheSystemsAnsiCodePage) {
  // The test runs in code page 1252 (tools/wine-run), and without the
  // manifest's UTF-8 code page, on which nothing depends.
  DWORD code_page = 0;
  ASSERT_NE(
      GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page), 2),
      0);
  if (code_page != 1252) GTEST_SKIP() << "no case for code page " << code_page;
  // The byte E9 followed by "es" is not valid UTF-8, so it is read in code page 1252 and becomes
  // C3 A9. The second text is valid UTF-8 already and must stay as it is. In the third, 80 and 9C
  // become the euro sign and the oe ligature. The literals are split after an escape because the
  // "e" that follows would be taken for one more hex digit.
  const struct {
    Text content;
    Text text;
  } cases[] = {
      {"Donn\xE9"
       "es",
       "Donn\xC3\xA9"
       "es"},
      {"Donn\xC3\xA9"
       "es \xF0\x9F\x98\x80",
       "Donn\xC3\xA9"
       "es \xF0\x9F\x98\x80"},
      {"\x80 \x9C", "\xE2\x82\xAC \xC5\x93"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Text converted = c.content;
    EXPECT_TRUE(ConvertEightBitText(&converted)) << c.content;
    EXPECT_EQ(converted, c.text);
  }
}

TEST(TextTest, NamesAreUtf8WhateverTheAnsiCodePage) {
  // With UTF-8 as the ANSI code page, a conversion that wrongly went through that code page would
  // pass as well.
  ASSERT_NE(GetACP(), UINT{CP_UTF8});
  Text text;
  ASSERT_TRUE(ConvertUtf16ToText(u"\u540D\u524D \U0001F600 \u0142", &text));
  EXPECT_EQ(text, "\xE5\x90\x8D\xE5\x89\x8D \xF0\x9F\x98\x80 \xC5\x82");
  // Half of a surrogate pair stands for no character, so the conversion must fail and not put a
  // substitute in the name.
  EXPECT_FALSE(ConvertUtf16ToText(std::u16string(1, char16_t{0xD800}), &text));
  // One unit for the first character, one for the space and two for the emoji, which is a
  // surrogate pair in UTF-16.
  EXPECT_EQ(CountNameCharacters("\xE5\x90\x8D \xF0\x9F\x98\x80"), 4U);
  EXPECT_EQ(CountNameCharacters("\xE9t\xE9"), 3U);  // not UTF-8: its bytes
}

TEST(NameComparisonTest, NamesAreTheSameWhereCompareStringOrdinalIgnoresTheirCase) {
  // `second` is an index, and equals the size of the list when no two names match. In "b", "a",
  // "B", "A" the answer is 2, as "B" repeats "b" before "A" repeats "a".
  const struct {
    NameList names;
    size_t second;  // the first that equals one before it
  } cases[] = {
      {{}, 0},
      {{"a"}, 1},
      {{"a", "b", "c"}, 3},
      {{"Sub", "x", "sub"}, 2},
      {{"b", "a", "B", "A"}, 2},
      {{"a.txt", "B", "b", "A.TXT"}, 2},
      {{"\xC3\x89.txt", "\xC3\xA9.txt"}, 1},  // É and é
      {{"\xC5\x81", "x", "\xC5\x82"}, 2},     // Ł and ł
      // Ordinal, not linguistic: ß is not SS, nor é e.
      {{"\xC3\x9F", "SS", "ss"}, 2},
      {{"e", "\xC3\xA9"}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstNameSystemCannotTellApart(c.names), c.second) << testing::PrintToString(c.names);
  }
}

// A path typed as `root` with names joined to it, spelt as the system is
// given it: through an extended-length path, which Win32 never rewrites.
std::wstring Exact(const Text& root, const std::wstring& names) {
  std::wstring wide = fs::path(root).wstring();
  // An extended-length path takes only the backslash as a separator; a slash would be passed on as
  // part of a name.
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return L"\\\\?\\" + wide + L"\\" + names;
}

TEST_F(WindowsPlatformTest, NamesJoinedToATypedPathReachTheSystemAsTheyAre) {
  fs::create_directory(temp_.path() / "src");
  fs::create_directory(temp_.path() / "out");
  const Text source = temp_ / "src";
  const Text target = temp_ / "out";
  // Must live as long as the calls below: while it does, ToSystemPath joins the names after these
  // roots unchanged. Without it the paths would go through GetFullPathNameW, which cuts the dot of
  // "f." and the space of "g " and can take "aux" for a device.
  const TypedPaths typed({source, target});
  // Names that a typed path could not carry: device names with and without an extension, one that
  // ends in a dot and one that ends in a space.
  const std::wstring names[] = {L"aux", L"con.h", L"COM1.log", L"f.", L"g ", L"nul .txt"};
  for (const std::wstring& name : names) {
    // Created with the Win32 call and an exact path, so that the files are there whatever the code
    // under test does with such names.
    const HANDLE file =
        CreateFileW(Exact(source, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
  }
  FindData data;
  const SearchHandle search = FindFirstFileA(source + "\\*.*", &data);
  ASSERT_NE(search, kInvalidSearchHandle) << GetLastError();
  std::vector<std::string> listed;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") listed.push_back(name);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  // The search gives no fixed order. Sorted by bytes, upper case comes first, which puts
  // "COM1.log" before "aux".
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"COM1.log", "aux", "con.h", "f.", "g ", "nul .txt"}));
  for (const std::string& name : listed) {
    ASSERT_TRUE(CopyFileA(source + "\\" + name, target + "\\" + name))
        << name << ": " << GetLastError();
    const std::wstring staged = Exact(target, fs::u8path(name).wstring());
    EXPECT_NE(GetFileAttributesW(staged.c_str()), INVALID_FILE_ATTRIBUTES) << name;
    // The closing dot makes the folder a test of its own: a rewritten path would create it without
    // the dot, and the exact path below would not find it.
    const Text folder = target + "\\" + name + "-folder.";
    ASSERT_TRUE(CreateDirectoryA(folder)) << name << ": " << GetLastError();
    FolderIdentity identity;
    EXPECT_TRUE(GetFolderIdentity(folder, &identity)) << name << ": " << GetLastError();
    const DWORD attributes =
        GetFileAttributesW(Exact(target, fs::u8path(name).wstring() + L"-folder.").c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << name;
  }
  // A typed path ends at a separator: "out2" is no name below "out".
  ASSERT_TRUE(CreateDirectoryA(target + "2")) << GetLastError();
  EXPECT_TRUE(fs::is_directory(temp_.path() / "out2"));
  // Removed by exact path, as an ordinary path would lose the dots and spaces or lead to a device.
  for (const std::wstring& name : names) {
    for (const Text& folder : {source, target}) DeleteFileW(Exact(folder, name).c_str());
    RemoveDirectoryW(Exact(target, name + L"-folder.").c_str());
  }
}

TEST_F(WindowsPlatformTest, SearchInAFileFailsForAnotherCause) {
  WriteFile(temp_.path() / "file", "x");
  FindData data;
  EXPECT_EQ(FindFirstFileA(temp_ / "file/*.*", &data), kInvalidSearchHandle);
  // Read once and kept, since a later call, even one made to print a failure, can change the last
  // error.
  const uint32_t error = GetLastError();
  // These two codes would say that nothing is there, while here the path leads through a file that
  // exists.
  EXPECT_NE(error, kErrorFileNotFound);
  EXPECT_NE(error, kErrorPathNotFound);
  EXPECT_NE(error, 0u);
}

TEST_F(WindowsPlatformTest, SearchDeliversNamesAndFolderAttributes) {
  fs::create_directory(temp_.path() / "Folder");
  WriteFile(temp_.path() / "file.txt", "x");
  // Longer than the names the tool gives a notice for; the whole path of a
  // name of the longest kind would pass the MAX_PATH of the ANSI calls.
  const std::string long_name(100, 'n');
  WriteFile(temp_.path() / long_name, "x");
  const struct {
    std::string name;
    bool folder;
  } cases[] = {{"Folder", true}, {"file.txt", false}, {long_name, false}};
  for (const auto& c : cases) {
    FindData data;
    // A pattern without wildcards matches just the entry of that name, so the next step of the
    // search must already report the end.
    const SearchHandle search = FindFirstFileA(temp_ / c.name, &data);
    ASSERT_NE(search, kInvalidSearchHandle) << c.name;
    EXPECT_EQ(data.cFileName, c.name);
    EXPECT_EQ((data.dwFileAttributes & kFileAttributeDirectory) != 0, c.folder) << c.name;
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
    EXPECT_TRUE(FindClose(search));
  }
}

TEST_F(WindowsPlatformTest, SearchDeliversEveryEntryOnce) {
  std::vector<std::string> expected = {".", ".."};
  // Enough entries that a search which fetches them in batches is likely to need several, where
  // one could be lost or repeated at a seam.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "entry" + std::to_string(i);
    WriteFile(temp_.path() / name, name);
    expected.push_back(name);
  }
  std::vector<std::string> names;
  FindData data;
  const SearchHandle search = FindFirstFileA(temp_ / "*.*", &data);
  ASSERT_NE(search, kInvalidSearchHandle) << GetLastError();
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileA(search, &data));
  // The loop ends on any failure; only this code tells the end of the folder from an error on the
  // way.
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(FindClose(search));
  // Both lists are sorted, as the order of a search is up to the file system. Comparing whole
  // lists also catches an entry that came twice.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

using CopyFileTest = WindowsPlatformTest;

TEST_F(CopyFileTest, CopiesContentAttributesAndLastWriteTime) {
  std::string content(1 << 20, '\0');
  // The first term repeats every 256 bytes, and i / 1000 shifts the pattern along. Byte 0 is 0 and
  // byte 1024 is 1, so blocks written in the wrong place are likely to show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  WriteFile(temp_.path() / "source.bin", content);
  // A year back, so that a copy which merely got the time of its own creation cannot match.
  const fs::file_time_type written =
      fs::last_write_time(temp_.path() / "source.bin") - std::chrono::hours(24 * 365);
  fs::last_write_time(temp_.path() / "source.bin", written);
  // Comes last, since a read-only file can no longer be opened to write its content.
  ASSERT_TRUE(SetFileAttributesA((temp_ / "source.bin").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  ASSERT_TRUE(CopyFileA(temp_ / "source.bin", temp_ / "copy.bin")) << GetLastError();
  EXPECT_EQ(ReadFile(temp_.path() / "copy.bin"), content);
  EXPECT_EQ(fs::last_write_time(temp_.path() / "copy.bin"), written);
  // The leading :: picks the Win32 function over the one of this namespace, so the check does not
  // depend on the code under test.
  const DWORD attributes = ::GetFileAttributesA((temp_ / "copy.bin").c_str());
  // Only the two bits that were set are compared; the file system may add others, such as the
  // archive bit.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
  for (const char* name : {"source.bin", "copy.bin"}) {
    // Win32 refuses to delete a read-only file, so the attribute must go before the folder is
    // cleaned up.
    SetFileAttributesA((temp_ / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A run killed after the copy's delete mark is taken off and before it
// has its name leaves the temporary: that one must stay hidden.
TEST_F(CopyFileTest, CopyIsHiddenUntilItHasItsName) {
  const struct {
    const char* name;
    DWORD attributes;  // of the source
  } cases[] = {
      {"plain", FILE_ATTRIBUTE_NORMAL},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"locked", FILE_ATTRIBUTE_READONLY},
  };
  // The bits that the finished copy must share with its source; the hidden one is forced on only
  // while the copy has its temporary name.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  fs::create_directory(temp_.path() / "out");
  for (const auto& c : cases) {
    WriteFile(temp_.path() / "src" / c.name, c.name);
    ASSERT_TRUE(SetFileAttributesA((temp_ / "src/" + c.name).c_str(), c.attributes));
  }
  FolderCopy copy(temp_ / "src", temp_ / "out");
  for (const auto& c : cases) {
    // Prepare leaves a complete copy under a temporary name, and Name gives it the final one. The
    // checks between the two calls see the state that a killed run would leave.
    PreparedCopy prepared = copy.Prepare(c.name);
    ASSERT_FALSE(prepared.failed()) << c.name;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileW((fs::path(temp_ / "out").wstring() + L"\\~burnstage-*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.name << ": no temporary";
    // For "locked" this means read-only and hidden now, but read-only alone once the copy has its
    // name. For "hidden" the bits are the same at both points.
    EXPECT_EQ(found.dwFileAttributes & kKept, (c.attributes & kKept) | FILE_ATTRIBUTE_HIDDEN)
        << c.name;
    // Exactly one match: the temporary of the pass before must have gone when it was named.
    EXPECT_FALSE(FindNextFileW(search, &found)) << c.name;
    ::FindClose(search);
    ASSERT_TRUE(copy.Name(prepared)) << c.name << ": " << GetLastError();
    prepared = PreparedCopy();  // closes the copy
    EXPECT_EQ(::GetFileAttributesA((temp_ / "out/" + c.name).c_str()) & kKept, c.attributes & kKept)
        << c.name;
    EXPECT_EQ(ReadFile(temp_.path() / "out" / c.name), c.name);
  }
  for (const auto& c : cases) {
    for (const char* folder : {"src/", "out/"}) {
      SetFileAttributesA((temp_ / folder + c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

TEST_F(CopyFileTest, NeverOverwrites) {
  WriteFile(temp_.path() / "source", "new");
  WriteFile(temp_.path() / "target", "old");
  fs::create_directory(temp_.path() / "folder");
  // A folder in the way must give the same code as a file, so that callers need only one test for
  // a name that is taken.
  for (const char* target : {"target", "folder"}) {
    EXPECT_FALSE(CopyFileA(temp_ / "source", temp_ / target)) << target;
    EXPECT_EQ(GetLastError(), kErrorFileExists) << target;
  }
  EXPECT_EQ(ReadFile(temp_.path() / "target"), "old");
  // The exact listing also shows that no temporary stayed behind after the refusal.
  EXPECT_EQ(ListTree(temp_.path()), (std::vector<std::string>{"folder/", "source", "target"}));
}

TEST_F(CopyFileTest, LeavesNoOtherFileBehind) {
  // Large enough to take more than one read; one a read-only and hidden
  // source, which the copy must not lose before its name is given.
  WriteFile(temp_.path() / "big", std::string((3 << 20) + 5, 'b'));
  WriteFile(temp_.path() / "locked", "r");
  ASSERT_TRUE(SetFileAttributesA((temp_ / "locked").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  fs::create_directory(temp_.path() / "out");
  for (const char* name : {"big", "locked"}) {
    ASSERT_TRUE(CopyFileA(temp_ / name, temp_ / "out/" + name)) << name << ": " << GetLastError();
  }
  EXPECT_EQ(ReadFile(temp_.path() / "out/big"), ReadFile(temp_.path() / "big"));
  EXPECT_EQ(ListTree(temp_.path() / "out"), (std::vector<std::string>{"big", "locked"}));
  // Nothing more when copying onto a read-only name fails.
  EXPECT_FALSE(CopyFileA(temp_ / "big", temp_ / "out/locked"));
  EXPECT_EQ(ListTree(temp_.path() / "out"), (std::vector<std::string>{"big", "locked"}));
  for (const char* name : {"locked", "out/locked"}) {
    SetFileAttributesA((temp_ / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Each row has its own target name, so a file made by mistake would show in the listing at the
// end. The explicit length in Text("\0x", 2) keeps the NUL, where a plain literal would end.
// ToSystemPath refuses such a path; passed on as a C string, it would be cut at the NUL and "t4"
// would be created.
TEST_F(CopyFileTest, FailuresCopyNothing) {
  WriteFile(temp_.path() / "source", "x");
  fs::create_directory(temp_.path() / "folder");
  const struct {
    Text source;
    Text target;
    uint32_t error;
  } cases[] = {
      {temp_ / "missing", temp_ / "t1", kErrorFileNotFound},
      {temp_ / "source", temp_ / "missing/t2", kErrorPathNotFound},
      {temp_ / "folder", temp_ / "t3", kErrorAccessDenied},
      {temp_ / "source", (temp_ / "t4") + Text("\0x", 2), kErrorInvalidName},
      {(temp_ / "source") + Text("\0x", 2), temp_ / "t5", kErrorInvalidName},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CopyFileA(c.source, c.target)) << c.source << " to " << c.target;
    EXPECT_EQ(GetLastError(), c.error) << c.source << " to " << c.target;
  }
  EXPECT_EQ(ListTree(temp_.path()), (std::vector<std::string>{"folder/", "source"}));
}

// Names that take more than 255 bytes in UTF-8, which no Linux disk file
// system holds: in the folder "src" of a tests/long_names_fs.cc mount that
// tests/CMakeLists.txt gives this test.
TEST_F(WindowsPlatformTest, NamesOverTwoHundredFiftyFiveBytesAreListedAndReadWhole) {
  const char* const mount = std::getenv("BURNSTAGE_TEST_LONG_NAMES_FOLDER");
  if (mount == nullptr) {
    // Holds the reason why there is no mount, if one was given, and becomes the message of the
    // skipped test.
    const char* const refused = std::getenv("BURNSTAGE_TEST_LONG_NAMES_REFUSED");
    GTEST_SKIP() << (refused != nullptr ? refused : "no long_names_fs mount given");
  }
  std::vector<std::string> expected = LongNames();
  std::sort(expected.begin(), expected.end());
  const std::string source = std::string(mount) + "\\src";
  FindData data;
  const SearchHandle search = FindFirstFileA(source + "\\*.*", &data);
  ASSERT_NE(search, kInvalidSearchHandle) << GetLastError();
  std::vector<std::string> names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  FindClose(search);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  int copy = 0;
  for (const std::string& name : expected) {
    // The targets get short numbered names, since the temporary folder may be on a file system
    // that cannot hold the long ones.
    const Text target = temp_ / (std::to_string(copy++) + ".txt");
    ASSERT_TRUE(CopyFileA(source + "\\" + name, target)) << name << ": " << GetLastError();
    // The check expects each file to hold its own name, so a copy that had read another file would
    // be found out.
    EXPECT_EQ(ReadFile(target), name);
  }
}

TEST_F(WindowsPlatformTest, FolderIdentityIsTheSameForEverySpelling) {
  fs::create_directories(temp_.path() / "real" / "sub");
  fs::create_directory(temp_.path() / "other");
  FolderIdentity real;
  ASSERT_TRUE(GetFolderIdentity(temp_ / "real", &real)) << GetLastError();
  // The spellings differ in separator, in case, by a separator at the end and by a ".." element.
  // Each must lead to the same volume and index.
  for (const Text& spelling :
       {temp_.path().string() + "/real", temp_ / "REAL", temp_ / "real\\", temp_ / "real/sub/.."}) {
    FolderIdentity same;
    ASSERT_TRUE(GetFolderIdentity(spelling, &same)) << spelling << ": " << GetLastError();
    EXPECT_EQ(same, real) << spelling;
  }
  // A neighbour and a folder inside "real" must both differ, so the identity belongs to the folder
  // itself and not to its volume or path.
  for (const char* folder : {"other", "real/sub"}) {
    FolderIdentity different;
    ASSERT_TRUE(GetFolderIdentity(temp_ / folder, &different)) << folder;
    EXPECT_FALSE(different == real) << folder;
  }
  FolderIdentity missing;
  EXPECT_FALSE(GetFolderIdentity(temp_ / "missing", &missing));
  // Only the last name is missing here, which Win32 tells apart from a missing folder on the way,
  // kErrorPathNotFound.
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // Cut at the NUL, this path would name the existing folder "real", so it has to fail before it
  // reaches the system.
  EXPECT_FALSE(GetFolderIdentity((temp_ / "real") + Text("\0x", 2), &missing));
  EXPECT_EQ(GetLastError(), kErrorInvalidName);
}

}  // namespace
}  // namespace burnstage
