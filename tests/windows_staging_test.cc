// End-to-end cases that only Windows has: the shell's CD burning folder,
// file names and command files beyond the legacy ANSI code page, names and
// paths beyond MAX_PATH, both separators, names Windows cannot hold or
// takes for devices, names it cannot tell apart, a copy killed midway, and
// copies by worker threads against one file at a time.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/notices.h"
#include "tests/process.h"
#include "tests/process_windows.h"
#include "tests/profile.h"
#include "tests/profile_windows.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// How a case's command file is saved.
enum class Encoding {
  kUtf8,           // as Notepad saves it since Windows 10 1903
  kUtf8WithMark,   // "UTF-8 with BOM"
  kUtf16WithMark,  // "Unicode": UTF-16 little-endian
  kUtf16,          // UTF-16 little-endian without a mark, as "cmd /u" writes it
  kLegacy,         // "ANSI": the case's legacy code page
};

// `utf8` converted to the code page `code_page`; fails the test when a
// character is missing there.
std::string FromUtf8(const std::string& utf8, UINT code_page) {
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), size)));
  if (code_page == 1200) {
    std::string bytes;
    for (const wchar_t unit : wide) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
  }
  std::string bytes(4 * wide.size(), '\0');
  BOOL missing = FALSE;
  bytes.resize(static_cast<size_t>(
      WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, &missing)));
  EXPECT_FALSE(missing) << utf8 << " in code page " << code_page;
  return bytes;
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The ANSI code page of the system locale (`LOCALE_SYSTEM_DEFAULT`) or of
// the user's (`LOCALE_USER_DEFAULT`), which Wine takes from LC_CTYPE and
// LC_MESSAGES (tools/wine-run).
UINT AnsiCodePage(LCID locale) {
  DWORD code_page = 0;
  GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                 reinterpret_cast<LPWSTR>(&code_page), 2);
  return code_page;
}

// `path` as the wide functions take it at any length: absolute, with '\\'
// separators, behind the extended-length prefix.
std::wstring LongPath(const std::string& path) {
  std::wstring wide = fs::u8path(path).wstring();
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return L"\\\\?\\" + wide;
}

// Every entry below the folder `root` (a LongPath), as ListTree gives
// them, in UTF-8; listed by the wide find functions, which take any length.
Tree ListLongTree(const std::wstring& root, const std::string& prefix = "") {
  Tree entries;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string entry = prefix + fs::path(name).u8string();
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entries.push_back(entry + "/");
      const Tree below = ListLongTree(root + L"\\" + name, entry + "/");
      entries.insert(entries.end(), below.begin(), below.end());
    } else {
      entries.push_back(entry);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Everything in the file `path` (a LongPath); empty when it cannot be read.
std::string ReadLongFile(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string content;
  if (file == INVALID_HANDLE_VALUE) return content;
  char buffer[4096];
  DWORD count = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    content.append(buffer, count);
  }
  CloseHandle(file);
  return content;
}

// Writes `content` to the new file `path` (a LongPath), making its folders.
void WriteLongFile(const std::wstring& path, const std::string& content) {
  for (size_t at = path.find(L'\\', 7); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot make a source: " << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(file);
}

// Removes the folder `root` (a LongPath) and everything in it, names that
// Win32 would take for a device or cut included.
void RemoveLongTree(const std::wstring& root) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = root + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveLongTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(root.c_str());
}

const std::string kEAcute = "\xC3\xA9";
const std::string kDonnees = "Donn" + kEAcute + "es";
const std::string kNamae = "\xE5\x90\x8D\xE5\x89\x8D";  // two kanji

// One run of the tool. In the commands and outputs %T stands for the
// temporary folder and %S for the staging folder; a source file holds its
// own path.
struct Case {
  const char* what;
  Tree sources;  // below the temporary folder, in UTF-8
  std::string commands;
  Encoding encoding;
  int exit_status;
  std::string output;
  std::string error;
  Tree staged;  // empty: no staging folder at all
};

class WindowsStagingTest : public StagingFixture {
 protected:
  // The temporary folder as the tool spells it, in UTF-8.
  std::string Temp() const { return temp().path().u8string(); }

  // Every entry below the staging folder, as ListTree gives them, in UTF-8.
  Tree StagedUtf8Tree() const {
    Tree entries;
    const fs::path root = fs::u8path(StagingRoot());
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string relative = fs::relative(entry.path(), root).generic_u8string();
      if (entry.is_directory()) relative += '/';
      entries.push_back(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Runs the tool as `c` says, on fresh sources and an empty profile, and
  // checks what it does.
  void RunCase(const Case& c) {
    fs::remove_all(temp().path() / "src");
    fs::remove_all(fs::u8path(StagingRoot()));
    for (const std::string& source : c.sources) {
      WriteFile(fs::u8path(Temp() + "/" + source), source);
    }
    const std::string commands = Replace(c.commands, "%T", Temp());
    std::string content;
    switch (c.encoding) {
      case Encoding::kUtf8:
        content = commands;
        break;
      case Encoding::kUtf8WithMark:
        content = "\xEF\xBB\xBF" + commands;
        break;
      case Encoding::kUtf16WithMark:
        content = "\xFF\xFE" + FromUtf8(commands, 1200);
        break;
      case Encoding::kUtf16:
        content = FromUtf8(commands, 1200);
        break;
      case Encoding::kLegacy:
        content = FromUtf8(commands, AnsiCodePage(LOCALE_SYSTEM_DEFAULT));
        ASSERT_NE(content, commands) << c.what << ": the command file would be UTF-8 too";
        break;
    }
    const ProcessResult result = Run(content);
    const auto expand = [&](const std::string& text) {
      return Replace(Replace(text, "%T", Temp()), "%S", StagingRoot());
    };
    EXPECT_EQ(result.exit_status, c.exit_status) << c.what << ": " << result.error;
    EXPECT_EQ(result.output, expand(c.output)) << c.what;
    EXPECT_EQ(result.error, expand(c.error)) << c.what;
    if (c.staged.empty()) {
      EXPECT_FALSE(fs::exists(fs::u8path(StagingRoot()))) << c.what;
      return;
    }
    EXPECT_EQ(StagedUtf8Tree(), c.staged) << c.what;
    for (const std::string& staged : c.staged) {
      if (staged.back() == '/') continue;
      const std::string name = fs::u8path(staged).filename().u8string();
      const auto source = std::find_if(c.sources.begin(), c.sources.end(), [&](const auto& s) {
        return fs::u8path(s).filename().u8string() == name;
      });
      ASSERT_NE(source, c.sources.end()) << c.what << ": " << staged;
      EXPECT_EQ(ReadFile(fs::u8path(StagingRoot()) / fs::u8path(staged)), *source)
          << c.what << ": " << staged;
    }
  }
};

TEST_F(WindowsStagingTest, NamesAndCommandFilesBeyondTheLegacyCodePage) {
  const std::string l_stroke = "\xC5\x82";
  std::string long64;
  for (int i = 0; i < 60; ++i) long64 += kEAcute;
  const std::string long65 = long64 + kEAcute + ".txt";
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, beyond UCS-2
  long64 += ".txt";
  // Names long enough that most of a command line naming them three times
  // is beyond ASCII, short enough to draw no notice: two kanji written 16
  // times over, and "Фото" 8 times.
  const std::string japanese = Repeat(kNamae, 16);
  const std::string cyrillic = Repeat("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", 8);
  const Case cases[] = {
      {"the shell's burn folder is the staging folder",
       {"src/a.txt"},
       "Copy *.* \"%T\\src\" \"\"\n",
       Encoding::kUtf8,
       0,
       "Element was empty: %S.",
       "",
       {"a.txt"}},
      {"names outside the legacy code page, one beside its best fit",
       {"src/" + kNamae + ".txt", "src/" + l_stroke + ".txt", "src/l.txt"},
       "Copy *.* \"%T\\src\" Names\n",
       Encoding::kUtf8,
       0,
       "...",
       "",
       {"Names/", "Names/l.txt", "Names/" + l_stroke + ".txt", "Names/" + kNamae + ".txt"}},
      {"'/' in source and nested destinations",
       {"src/a.txt", "src/Sub/b.txt"},
       "Copy *.* \"%T/src\" Out/Deep/er\nRecursiveCopy *.* \"%T/src/\" Mix\\ed/Path/\n",
       Encoding::kUtf8,
       0,
       "...",
       "",
       {"Mix/", "Mix/ed/", "Mix/ed/Path/", "Mix/ed/Path/Sub/", "Mix/ed/Path/Sub/b.txt",
        "Mix/ed/Path/a.txt", "Out/", "Out/Deep/", "Out/Deep/er/", "Out/Deep/er/a.txt"}},
      {"a UTF-8 command file",
       {kDonnees + "/a.txt"},
       "Copy *.* \"%T\\" + kDonnees + "\" " + kDonnees + "\n",
       Encoding::kUtf8,
       0,
       ".",
       "",
       {kDonnees + "/", kDonnees + "/a.txt"}},
      {"a UTF-8 command file with a byte order mark",
       {kDonnees + "/a.txt"},
       "Copy *.* \"%T\\" + kDonnees + "\" " + kDonnees + "\n",
       Encoding::kUtf8WithMark,
       0,
       ".",
       "",
       {kDonnees + "/", kDonnees + "/a.txt"}},
      {"a UTF-16 command file",
       {kDonnees + "/a.txt"},
       "Copy *.* \"%T\\" + kDonnees + "\" " + kDonnees + "\r\n",
       Encoding::kUtf16WithMark,
       0,
       ".",
       "",
       {kDonnees + "/", kDonnees + "/a.txt"}},
      {"a UTF-16 command file without a mark, of Japanese names",
       {japanese + "/a.txt"},
       "Copy *.* \"%T\\" + japanese + "\" " + japanese + "\\" + japanese + "\r\n",
       Encoding::kUtf16,
       0,
       ".",
       "",
       {japanese + "/", japanese + "/" + japanese + "/", japanese + "/" + japanese + "/a.txt"}},
      {"a UTF-16 command file without a mark, of Cyrillic names",
       {cyrillic + "/a.txt"},
       "RecursiveCopy *.* \"%T\\" + cyrillic + "\" " + cyrillic + "\\" + cyrillic + "\r\n",
       Encoding::kUtf16,
       0,
       ".",
       "",
       {cyrillic + "/", cyrillic + "/" + cyrillic + "/", cyrillic + "/" + cyrillic + "/a.txt"}},
      {"a name of 64 characters in more bytes",
       {"src/" + long64},
       "Copy *.* \"%T\\src\" Long\n",
       Encoding::kUtf8,
       0,
       ".",
       "",
       {"Long/", "Long/" + long64}},
      {"a name of 65 characters",
       {"src/" + long65},
       "Copy *.* \"%T\\src\" Long\n",
       Encoding::kUtf8,
       0,
       FolderNotice("%T\\src",
                    "the name of the following file is 1 character too long(65): " + long65) +
           ".",
       "",
       {"Long/", "Long/" + long65}},
      {"names with a character beyond the BMP",
       {"src/" + grinning + ".txt"},
       "Copy *.* \"%T\\src\" \"Intl\\" + grinning + grinning + "\"\n",
       Encoding::kUtf8,
       0,
       FolderNotice("%S\\Intl",
                    "the name of the following folder holds 2 characters that a CD cannot show: " +
                        grinning + grinning) +
           FolderNotice("%T\\src",
                        "the name of the following file holds 1 character that a CD cannot show: " +
                            grinning + ".txt") +
           ".",
       "",
       {"Intl/", "Intl/" + grinning + grinning + "/",
        "Intl/" + grinning + grinning + "/" + grinning + ".txt"}},
  };
  for (const Case& c : cases) RunCase(c);
}

// Runs under the pinned locale, code page 1252, and again under a Polish
// system locale with an English user and a Japanese system locale with a
// Polish user (tests/CMakeLists.txt): "ANSI" is the system's code page.
TEST_F(WindowsStagingTest, AnsiCommandFileIsReadInTheSystemsCodePage) {
  const UINT code_page = AnsiCodePage(LOCALE_SYSTEM_DEFAULT);
  const auto decoded = [](const std::string& folder) {
    return Case{"an ANSI command file",
                {folder + "/a.txt"},
                "Copy *.* \"%T\\" + folder + "\" " + folder + "\r\n",
                Encoding::kLegacy,
                0,
                ".",
                "",
                {folder + "/", folder + "/a.txt"}};
  };
  const Case undecodable = {"an ANSI command file that its code page cannot decode",
                            {"src/a.txt"},
                            "Copy *.* \"%T\\src\" Docs \x81\n",
                            Encoding::kUtf8,
                            1,
                            "",
                            "Something threw: Command file cannot be decoded: %T\\commands.txt\n",
                            {}};
  if (code_page != 1252) {
    // Only a user locale of another code page tells the two apart.
    EXPECT_NE(AnsiCodePage(LOCALE_USER_DEFAULT), code_page);
  }
  switch (code_page) {
    case 1252:
      RunCase(decoded(kDonnees));
      break;
    case 1250:
      RunCase(
          decoded("Zdj\xC4\x99"
                  "cia"));  // Zdjęcia
      RunCase(
          decoded("\xC5\x81\xC3\xB3"
                  "d\xC5\xBA"));  // Łódź
      break;
    case 932:
      RunCase(decoded(kNamae));
      // A lead byte needs a second byte, which a line end is not.
      RunCase(undecodable);
      break;
    default:
      GTEST_SKIP() << "no case for code page " << code_page;
  }
}

TEST_F(WindowsStagingTest, NamesByTheJolietStandardDrawNotices) {
  const std::string v64(64, 'V');
  const std::string v65(65, 'V');
  const std::string d64(64, 'D');
  const std::string d65(65, 'D');
  const Case cases[] = {
      {"a character a CD does not allow",
       {"src/a;b.txt"},
       "Copy *.* \"%T\\src\" D\n",
       Encoding::kUtf8,
       0,
       FolderNotice("%T\\src",
                    "the name of the following file holds 1 character that a CD does not allow: "
                    "a;b.txt") +
           ".",
       "",
       {"D/", "D/a;b.txt"}},
      {"names the disc cannot tell apart, by three lines",
       {"src/one/a_b.txt", "src/one/" + v64, "src/two/a;b.txt", "src/two/" + v65},
       "Copy *.* \"%T\\src\\one\" D\nCopy a* \"%T\\src\\two\" D\nCopy V* \"%T\\src\\two\" D\n",
       Encoding::kUtf8,
       0,
       ".." +
           FolderNotice("%T\\src\\two",
                        "the name of the following file holds 1 character that a CD does not "
                        "allow: a;b.txt") +
           FolderNotice("%T\\src\\two",
                        "the disc cannot tell the following file from a_b.txt: a;b.txt") +
           "." +
           FolderNotice("%T\\src\\two",
                        "the name of the following file is 1 character too long(65): " + v65) +
           FolderNotice("%T\\src\\two",
                        "the disc cannot tell the following file from " + v64 + ": " + v65) +
           ".",
       "",
       {"D/", "D/" + v64, "D/" + v65, "D/a;b.txt", "D/a_b.txt"}},
      {"folders the disc cannot tell apart",
       {"src/one/" + d64 + "/a.txt", "src/two/" + d65 + "/b.txt"},
       "RecursiveCopy *.* \"%T\\src\\one\" D\nRecursiveCopy *.* \"%T\\src\\two\" D\n",
       Encoding::kUtf8,
       0,
       "." +
           FolderNotice("%S\\D",
                        "the name of the following folder is 1 character too long(65): " + d65) +
           FolderNotice("%S\\D",
                        "the disc cannot tell the following folder from " + d64 + ": " + d65) +
           ".",
       "",
       {"D/", "D/" + d64 + "/", "D/" + d64 + "/a.txt", "D/" + d65 + "/", "D/" + d65 + "/b.txt"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST_F(WindowsStagingTest, NamesAndPathsBeyondTheOldLimits) {
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "\xE5\x90\x8D";
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string units255(251, 'n');
  const struct {
    const char* what;
    std::string name;  // a file name, in UTF-8
  } cases[] = {
      {"80 CJK characters", cjk + ".txt"},
      {"60 emoji, 124 UTF-16 units in 244 bytes", emoji + ".txt"},
      {"255 UTF-16 units, the longest name NTFS holds", units255 + ".txt"},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp().path() / "src");
    fs::remove_all(fs::u8path(StagingRoot()));
    WriteLongFile(LongPath(Temp() + "/src/" + c.name), c.name);
    const ProcessResult result = Run("Copy *.* \"" + Temp() + "\\src\" Names\n");
    EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.error;
    EXPECT_EQ(result.error, "") << c.what;
    EXPECT_EQ(ListLongTree(LongPath(StagingRoot())), (Tree{"Names/", "Names/" + c.name})) << c.what;
    EXPECT_EQ(ReadLongFile(LongPath(StagingRoot() + "/Names/" + c.name)), c.name) << c.what;
  }
}

TEST_F(WindowsStagingTest, CommandFileIsOpenedByItsWideNameAtAnyLength) {
  MakeSource({"a.txt"});
  // A name outside the test's code page, 1252, in a folder past MAX_PATH.
  const std::string path =
      Temp() + "\\" + std::string(250, 'c') + "\\" + kDonnees + "-" + kNamae + ".txt";
  ASSERT_GT(path.size(), 260U);
  WriteLongFile(LongPath(path), "Copy *.* " + Quoted(Source()) + " Out\n");
  const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, path}, options());
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.output, ".");
  EXPECT_EQ(StagedTree(), (Tree{"Out/", "Out/a.txt"}));
}

TEST_F(WindowsStagingTest, DeepTreesAreStagedWhole) {
  // Folders of 50 characters: the staged paths pass 260 characters in the
  // fourth, and 1,000 in the twentieth.
  std::string relative;
  Tree staged = {"Deep/"};
  for (int depth = 1; depth <= 20; ++depth) {
    relative += std::string(47, static_cast<char>('a' + depth)) + "-" + std::to_string(depth / 10) +
                std::to_string(depth % 10) + "/";
    staged.push_back("Deep/" + relative);
    if (depth % 4 == 0) {
      WriteLongFile(LongPath(Temp() + "/src/" + relative + "f.txt"), relative);
      staged.push_back("Deep/" + relative + "f.txt");
    }
  }
  std::sort(staged.begin(), staged.end());
  ASSERT_GT(StagingRoot().size() + relative.size(), 1000U);
  const ProcessResult result = Run("RecursiveCopy *.* \"" + Temp() + "\\src\" Deep\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  // A dot for each file, between the notices of paths too long for a disc.
  std::istringstream lines(result.output);
  int dots = 0;
  for (std::string line; std::getline(lines, line);) dots += line == "." ? 1 : 0;
  EXPECT_EQ(dots, 5) << result.output;
  EXPECT_EQ(ListLongTree(LongPath(StagingRoot())), staged);
  EXPECT_EQ(ReadLongFile(LongPath(StagingRoot() + "/Deep/" + relative + "f.txt")), relative);
}

TEST_F(WindowsStagingTest, ShellAnswerThatIsNotAnAbsolutePathFallsBackToTheBurnFolder) {
  MakeSource({"a.txt"});
  for (const std::string& answer :
       {std::string("Burnrel"), std::string("%NOSUCHVAR%\\Burn"), std::string()}) {
    fs::remove_all(fs::u8path(StagingRoot()));
    ProcessOptions relative = options();
    relative.environment.emplace_back(kCdBurningVariable, answer);
    // Where a relative answer would lead.
    relative.current_folder = Temp() + "\\current";
    fs::create_directories(relative.current_folder);
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Out\n", relative);
    EXPECT_EQ(result.exit_status, 0) << answer << ": " << result.error;
    // ...\AppData\Local\Microsoft\Windows\Burn\Burn, in the profile.
    EXPECT_EQ(StagedTree(), (Tree{"Out/", "Out/a.txt"})) << answer;
    EXPECT_EQ(ListTree(relative.current_folder), Tree{}) << answer;
  }
}

TEST_F(WindowsStagingTest, NameThatEndsWithASpaceOrADotIsRefusedBeforeAnythingIsMade) {
  MakeSource({"a.txt"});
  for (const std::string& destination :
       {std::string("Out \\In"), std::string("Out/In."), std::string("A/B./C")}) {
    const ProcessResult result =
        Run("Copy *.* " + Quoted(Source()) + " " + Quoted(destination) + "\n");
    EXPECT_EQ(result.exit_status, 1) << destination;
    EXPECT_EQ(result.output, "") << destination;
    EXPECT_EQ(result.error,
              "Something threw: Destination may not hold a name that ends with a space or a dot: " +
                  destination + "\n");
    EXPECT_EQ(ListTree(home()), PreparedProfileTree()) << destination;
  }
}

// Takes the notices "\nIn the folder <folder>\n\tthe name of the following
// <kind> is one that Windows cannot open from a disc: <name>\n" out of
// `output`; returns them as "<kind> <name>", in order.
std::vector<std::string> TakeCannotOpenNotices(std::string* output) {
  static const std::string kFrame = "\nIn the folder ";
  static const std::string kLine = "\n\tthe name of the following ";
  static const std::string kCannotOpen = " is one that Windows cannot open from a disc: ";
  std::vector<std::string> names;
  for (size_t at = output->find(kFrame); at != std::string::npos; at = output->find(kFrame, at)) {
    const size_t line = output->find(kLine, at + kFrame.size());
    const size_t kind_end = line == std::string::npos ? line : output->find(kCannotOpen, line);
    const size_t end = kind_end == std::string::npos ? kind_end : output->find('\n', kind_end);
    if (end == std::string::npos || output->find(kFrame, at + 1) < kind_end) {
      ++at;
      continue;
    }
    const std::string kind = output->substr(line + kLine.size(), kind_end - line - kLine.size());
    names.push_back(
        kind + " " +
        output->substr(kind_end + kCannotOpen.size(), end - kind_end - kCannotOpen.size()));
    output->erase(at, end + 1 - at);
  }
  return names;
}

std::vector<std::string> Concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Names that Win32 takes for a device ("aux.c" is \\.\aux) or cuts ("f."
// is "f") wherever it makes a path full: each listed name is joined to the
// typed folder as it is. Sources are written, and the staged tree read,
// through extended-length paths only.
TEST_F(WindowsStagingTest, NamesOfDevicesAndNamesEndingInADotOrASpaceAreStagedAsTheyAre) {
  const Tree devices = {"aux/in.txt",  "aux.c",  "con.h",    "nul.txt",   "COM1.log",
                        "lpt1.tar.gz", "conin$", "nul .txt", "con/y.txt", "prn/z.txt"};
  const Tree devices_staged = {"Out/",           "Out/COM1.log",    "Out/aux.c",    "Out/aux/",
                               "Out/aux/in.txt", "Out/con.h",       "Out/con/",     "Out/con/y.txt",
                               "Out/conin$",     "Out/lpt1.tar.gz", "Out/nul .txt", "Out/nul.txt",
                               "Out/prn/",       "Out/prn/z.txt"};
  const Tree trimmed = {"f.", "g ", "sub./x.txt", "sub./g ./h."};
  const Tree trimmed_staged = {"Out/",          "Out/f.",          "Out/g ",        "Out/sub./",
                               "Out/sub./g ./", "Out/sub./g ./h.", "Out/sub./x.txt"};
  // Windows cannot open such names from a disc either.
  const std::vector<std::string> device_files = {"file aux.c",    "file COM1.log",
                                                 "file con.h",    "file lpt1.tar.gz",
                                                 "file nul .txt", "file nul.txt"};
  const std::vector<std::string> trimmed_notices = {"file f.", "file g ", "file h.", "folder sub.",
                                                    "folder g ."};
  const struct {
    const char* what;
    std::string folder;  // below the temporary folder
    Tree sources;        // below `folder`
    std::string command;
    std::string output;
    std::string error;
    Tree staged;  // below the staging folder
    // The names of the notices "the name of the following <kind> is one
    // that Windows cannot open from a disc: <name>", as "<kind> <name>",
    // which come in the order of the listings, left out of `output`.
    std::vector<std::string> cannot_open = {};
  } cases[] = {
      {"a LaTeX tree",
       "thesis",
       {"main.tex", "aux/main.aux", "src/x.tex"},
       "RecursiveCopy *.* \"%F\" Thesis",
       "...",
       "",
       {"Thesis/", "Thesis/aux/", "Thesis/aux/main.aux", "Thesis/main.tex", "Thesis/src/",
        "Thesis/src/x.tex"},
       {"folder aux"}},
      {"names of devices", "dev", devices, "RecursiveCopy *.* \"%F\" Out", "..........", "",
       devices_staged, Concatenated(device_files, {"folder aux", "folder con", "folder prn"})},
      {"names of devices, one folder",
       "dev",
       devices,
       "Copy *.* \"%F\" Out",
       ".......",
       "",
       {"Out/", "Out/COM1.log", "Out/aux.c", "Out/con.h", "Out/conin$", "Out/lpt1.tar.gz",
        "Out/nul .txt", "Out/nul.txt"},
       device_files},
      {"a pattern that names a device",
       "dev",
       devices,
       "Copy con.* \"%F\" Out",
       ".",
       "",
       {"Out/", "Out/con.h"},
       {"file con.h"}},
      {"names that end in a dot or a space", "trim", trimmed, "RecursiveCopy *.* \"%F\" Out",
       "....", "", trimmed_staged, trimmed_notices},
      {"the same folder typed as an extended-length path", "trim", trimmed,
       "RecursiveCopy *.* \"\\\\?\\%F\" Out", "....", "", trimmed_staged, trimmed_notices},
      {"a typed folder that ends in a space is that folder",
       "tsp ",
       {"t.txt", "in/i.txt"},
       "RecursiveCopy *.* \"%F\" Tsp",
       "..",
       "",
       {"Tsp/", "Tsp/in/", "Tsp/in/i.txt", "Tsp/t.txt"}},
      {"a folder typed with a dot at its end is read as Win32 reads it, without",
       "trim",
       trimmed,
       "RecursiveCopy *.* \"%F\\sub.\" Out",
       "",
       "Something threw: Path not found: %F\\sub.\\*.*\n",
       {"Out/"}},
      {"the same typed as an extended-length path",
       "trim",
       trimmed,
       "RecursiveCopy *.* \"\\\\?\\%F\\sub.\" Out",
       "..",
       "",
       {"Out/", "Out/g ./", "Out/g ./h.", "Out/x.txt"},
       {"file h.", "folder g ."}},
      {"a folder typed as a device path is read as its extended-length form", "trim", trimmed,
       "RecursiveCopy *.* \"\\\\.\\%F\\.\\sub.\\..\" Out", "....", "", trimmed_staged,
       trimmed_notices},
      {"an extended-length path with a \"..\" element names nothing",
       "trim",
       trimmed,
       "RecursiveCopy *.* \"\\\\?\\%F\\sub.\\..\" Out",
       "",
       "Something threw: Path not found: \\\\?\\%F\\sub.\\..\\*.*\n",
       {"Out/"}},
      {"and with a \".\" element",
       "trim",
       trimmed,
       "Copy *.* \"\\\\?\\%F\\.\" Out",
       "",
       "Something threw: Path not found: \\\\?\\%F\\.\\*.*\n",
       {"Out/"}},
  };
  for (const auto& c : cases) {
    const std::string folder = Temp() + "\\" + c.folder;
    RemoveLongTree(LongPath(folder));
    RemoveLongTree(LongPath(StagingRoot()));
    for (const std::string& source : c.sources) {
      WriteLongFile(LongPath(folder + "\\" + source), c.folder + "/" + source);
    }
    const auto expand = [&](const std::string& text) { return Replace(text, "%F", folder); };
    const ProcessResult result = Run(expand(c.command) + "\n");
    EXPECT_EQ(result.exit_status, c.error.empty() ? 0 : 1) << c.what << ": " << result.error;
    std::string output = result.output;
    std::vector<std::string> cannot_open = TakeCannotOpenNotices(&output);
    std::sort(cannot_open.begin(), cannot_open.end());
    std::vector<std::string> expected = c.cannot_open;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cannot_open, expected) << c.what;
    EXPECT_EQ(output, c.output) << c.what;
    EXPECT_EQ(result.error, expand(c.error)) << c.what;
    EXPECT_EQ(ListLongTree(LongPath(StagingRoot())), c.staged) << c.what;
    for (const std::string& staged : c.staged) {
      if (staged.back() == '/') continue;
      // Each file holds its source's path below the temporary folder,
      // which ends as its path below the destination does.
      const std::string content = ReadLongFile(LongPath(StagingRoot() + "/" + staged));
      const std::string below = staged.substr(staged.find('/'));
      EXPECT_TRUE(content.size() >= below.size() &&
                  content.compare(content.size() - below.size(), below.size(), below) == 0)
          << c.what << ": " << staged << " holds " << content;
    }
  }
  for (const char* folder : {"thesis", "dev", "trim", "tsp "}) {
    RemoveLongTree(LongPath(Temp() + "\\" + folder));
  }
  RemoveLongTree(LongPath(StagingRoot()));
}

TEST_F(WindowsStagingTest, DestinationNamedForADeviceIsRefusedBeforeAnythingIsMade) {
  MakeSource({"a.txt"});
  for (const std::string& destination :
       {std::string("NUL"), std::string("Out\\aux.c"), std::string("COM1"), std::string("CON"),
        std::string("lpt1.txt"), std::string("Out/nul .txt"), std::string("A/prn/B"),
        std::string("LPT\xC2\xB2")}) {
    const ProcessResult result =
        Run("Copy *.* " + Quoted(Source()) + " " + Quoted(destination) + "\n");
    EXPECT_EQ(result.exit_status, 1) << destination;
    EXPECT_EQ(result.output, "") << destination;
    EXPECT_EQ(result.error,
              "Something threw: Destination may not hold a name that Windows reserves for a "
              "device: " +
                  destination + "\n");
    EXPECT_EQ(ListTree(home()), PreparedProfileTree()) << destination;
  }
}

// Every destination that Windows cannot hold as a folder below the staging
// folder is refused before anything is made, also by a line after one that
// would stage.
TEST_F(WindowsStagingTest, DestinationsThatWindowsCannotHoldAreRefusedBeforeTheFirstLine) {
  MakeSource({"a.txt"});
  const std::string leaves = "Destination leaves the staging folder: ";
  const std::string device = "Destination may not hold a name that Windows reserves for a device: ";
  const std::string character =
      "Destination may not hold a character that Windows does not allow in a name: ";
  const struct {
    std::string destination;  // written as it is, a plain token
    std::string message;
  } cases[] = {
      {"conin$", device},
      {"CONOUT$", device},
      {"CONIN$.txt", device},
      {"Out\\conout$.log", device},
      {"a:b", leaves},
      {"aux:", character},
      {"nul:stream", character},
      {"Out\\x:y", character},
      {"C:\\evil", leaves},
      {"C:evil", leaves},
      {"\\\\.\\C:\\evil", leaves},
      {"\\\\?\\C:\\evil", leaves},
      {"\\\\server\\share", leaves},
      {"a*b", character},
      {"a?b", character},
      {"a<b", character},
      {"a|b", character},
      {"a>b", character},
      {"Out\\q\"", character},
      {"a\x01b", character},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " First\nCopy *.* " +
                                     Quoted(Source()) + " " + c.destination + "\n");
    EXPECT_EQ(result.exit_status, 1) << c.destination;
    EXPECT_EQ(result.output, "") << c.destination;
    EXPECT_EQ(result.error, "Something threw: " + c.message + c.destination + "\n");
    EXPECT_EQ(ListTree(home()), PreparedProfileTree()) << c.destination;
  }
}

// A file where the destination needs a folder ends the run when its line
// runs, after the lines before it.
TEST_F(WindowsStagingTest, DestinationThroughAFileIsRefusedWhenItsLineRuns) {
  MakeSource({"a.txt"});
  for (const std::string destination : {"First\\a.txt", "First\\a.txt\\In", "First/a.txt/"}) {
    fs::remove_all(fs::u8path(StagingRoot()));
    const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " First\nCopy *.* " +
                                     Quoted(Source()) + " " + Quoted(destination) + "\n");
    EXPECT_EQ(result.exit_status, 1) << destination;
    EXPECT_EQ(result.output, ".") << destination;
    EXPECT_EQ(result.error, "Something threw: Destination is a file: " + destination + "\n");
    EXPECT_EQ(StagedUtf8Tree(), (Tree{"First/", "First/a.txt"})) << destination;
  }
}

// Names that differ only in case, which Wine cannot make (it opens the name
// that exists): in the folder that tests/with-case-twins makes on the host
// for this test (tests/CMakeLists.txt).
TEST_F(WindowsStagingTest, NamesThatWindowsCannotTellApartEndTheRunBeforeTheSecondIsStaged) {
  const char* const made = std::getenv("BURNSTAGE_TEST_CASE_TWINS_FOLDER");
  if (made == nullptr) GTEST_SKIP() << "no folder of names that differ only in case given";
  const std::string twins = made;
  // The one of `pair` that the folder `folder` lists second.
  const auto listed_second = [](const std::string& folder, const Tree& pair) {
    Tree listed;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(LongPath(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::string();
    do {
      const std::string name = fs::path(found.cFileName).u8string();
      if (std::find(pair.begin(), pair.end(), name) != pair.end()) listed.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return listed.size() == 2 ? listed[1] : std::string();
  };
  const struct {
    const char* what;
    std::string command;  // %F is the folder of twins
    std::string folder;   // the folder that holds the pair, below it
    Tree pair;
    std::string output;
    Tree staged;
  } cases[] = {
      {"two folders", "RecursiveCopy *.* \"%F\\tree\" Out", "tree", {"Sub", "sub"}, "", {"Out/"}},
      {"two files", "Copy *.* \"%F\\files\" Out", "files", {"a.txt", "A.TXT"}, "", {"Out/"}},
      {"two files below the top of a tree",
       "RecursiveCopy *.txt \"%F\\deep\" Out",
       "deep\\in",
       {"a.txt", "A.TXT"},
       ".",
       {"Out/", "Out/in/", "Out/top.txt"}},
      {"letters beyond ASCII",
       "Copy *.* \"%F\\accents\" Out",
       "accents",
       {"\xC3\x89.txt", "\xC3\xA9.txt"},
       "",
       {"Out/"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(StagingRoot());
    const std::string second = listed_second(twins + "\\" + c.folder, c.pair);
    ASSERT_FALSE(second.empty()) << c.what << ": the pair is not there";
    const ProcessResult result = Run(Replace(c.command, "%F", twins) + "\n");
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(result.error,
              "Something threw: Source holds two names that Windows cannot tell apart: " + twins +
                  "\\" + c.folder + "\\" + second + "\n")
        << c.what;
    EXPECT_EQ(StagedUtf8Tree(), c.staged) << c.what;
  }
  // A file and a folder of one name to the system, which a recursive copy
  // would stage into one folder: refused before either is staged, the
  // folder named, whichever the folder lists first.
  const struct {
    const char* what;
    std::string command;
    std::string second;  // below the folder of twins
    std::string output;
    Tree staged;
  } mixed_cases[] = {
      {"a file and a folder", "RecursiveCopy *.* \"%F\\mixed\" Out", "mixed\\README", "", {"Out/"}},
      {"a file and a folder below the top of a tree",
       "RecursiveCopy *.* \"%F\\deep-mixed\" Out",
       "deep-mixed\\in\\NOTES",
       ".",
       {"Out/", "Out/in/", "Out/top.txt"}},
  };
  for (const auto& c : mixed_cases) {
    fs::remove_all(StagingRoot());
    const ProcessResult result = Run(Replace(c.command, "%F", twins) + "\n");
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(result.error,
              "Something threw: Source holds two names that Windows cannot tell "
              "apart: " +
                  twins + "\\" + c.second + "\n")
        << c.what;
    EXPECT_EQ(StagedUtf8Tree(), c.staged) << c.what;
  }
  // Only names that are staged count; and ß is no SS to the system.
  const struct {
    const char* what;
    std::string command;
    std::string output;
    Tree staged;
  } staged_cases[] = {
      {"a pattern that keeps one of them", "Copy *.c \"%F\\files\" Out", ".", {"Out/", "Out/k.c"}},
      {"a file beside a folder of its name, copied without folders",
       "Copy *.* \"%F\\mixed\" Out",
       "..",
       {"Out/", "Out/Readme", "Out/k.c"}},
      {"a pattern that keeps no file beside the folder",
       "RecursiveCopy *.c \"%F\\mixed\" Out",
       ".",
       {"Out/", "Out/README/", "Out/k.c"}},
      {"names that fold to the same letters only linguistically",
       "Copy *.* \"%F\\sharp\" Out",
       "..",
       {"Out/", "Out/SS.txt", "Out/\xC3\x9F.txt"}},
  };
  for (const auto& c : staged_cases) {
    fs::remove_all(StagingRoot());
    const ProcessResult result = Run(Replace(c.command, "%F", twins) + "\n");
    EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.error;
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(StagedUtf8Tree(), c.staged) << c.what;
  }
}

TEST_F(WindowsStagingTest, ClosedStandardOutputCopiesNothing) {
  MakeSource({"a.txt", "b.txt"});
  ProcessOptions closed = options();
  closed.output_closed = true;
  const ProcessResult result = Run("Copy *.* " + Quoted(Source()) + " Out\n", closed);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, "Something threw: Could not write to standard output\n");
  EXPECT_EQ(ListTree(home()), PreparedProfileTree());
}

// A killed copy, its parameter true where the target's path fits in
// MAX_PATH and its temporary's does not.
class KilledCopyTest : public WindowsStagingTest, public testing::WithParamInterface<bool> {};

TEST_P(KilledCopyTest, LeavesNothingAndTheNextRunStagesIt) {
  // Large enough that copying it takes a while after it has begun.
  fs::create_directories(Source());
  {
    std::ofstream big(Source("big.bin"), std::ios::binary);
    std::vector<unsigned> block(1 << 18);
    for (unsigned part = 0; part < 256; ++part) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = part * 7919U + static_cast<unsigned>(i);
      big.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof block[0]));
    }
    ASSERT_TRUE(big) << "cannot write the big file";
  }
  std::string folder = "Big";
  if (GetParam()) {
    // The target's path takes 255 characters; the temporary beside it
    // ("~burnstage-<process>-<time>-<count>.tmp") passes 260.
    const size_t fixed = StagingRoot().size() + std::string("\\Big\\big.bin").size();
    ASSERT_LT(fixed, 200U);
    folder += "\\" + std::string(255 - fixed - 1, 'x');
    ASSERT_EQ(Staged(folder + "\\big.bin").size(), 255U);
  }
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " " + folder + "\n");
  const HANDLE process = StartProcess({BURNSTAGE_EXECUTABLE, commands}, options());
  ASSERT_NE(process, nullptr);
  // Kill the tool once the copy has begun, which shows as a new entry.
  const std::wstring pattern = LongPath(Staged(folder)) + L"\\*";
  bool copying = false;
  while (!copying && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") copying = true;
      // The temporary stays hidden until it has its name. Wine stores the
      // attribute apart from the file, just after making it, so a listing
      // can see a new empty temporary without it; by the time the copy
      // writes to it, it is set.
      if (name.rfind(L"~burnstage-", 0) == 0 && (found.nFileSizeLow | found.nFileSizeHigh) != 0) {
        EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u) << fs::path(name).u8string();
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  const bool killed = copying && TerminateProcess(process, 99);
  WaitForSingleObject(process, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  if (!killed || exit_code != 99) GTEST_SKIP() << "the copy ended before it could be killed";

  Tree expected = {"Big/"};
  if (GetParam()) expected.push_back("Big/" + folder.substr(4) + "/");
  const std::string target_folder = expected.back();
  EXPECT_EQ(ListLongTree(LongPath(StagingRoot())), expected);
  const ProcessResult again = RunProcess({BURNSTAGE_EXECUTABLE, commands}, options());
  EXPECT_EQ(again.exit_status, 0) << again.error;
  EXPECT_EQ(again.output, ".");
  expected.push_back(target_folder + "big.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListLongTree(LongPath(StagingRoot())), expected);
  EXPECT_TRUE(SameContent(Source("big.bin"), Staged(folder + "\\big.bin")));
}

INSTANTIATE_TEST_SUITE_P(Targets, KilledCopyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "NearMaxPath" : "Short");
                         });

// A run that ends on an error while workers prepare copies ends the
// process with their temporary files just made: none may stay. The end
// comes at a moment no test can choose, so the run is made many times over
// (BURNSTAGE_TEST_ERROR_END_RUNS, 100 unless told); every one must leave
// nothing but the copies named before the error.
TEST_F(WindowsStagingTest, RunEndingOnAnErrorWhileCopiesArePreparedLeavesNoTemporary) {
  std::vector<std::string> sources(64);
  for (size_t i = 0; i < sources.size(); ++i) sources[i] = "f" + std::to_string(100 + i) + ".txt";
  MakeSource(sources);
  const char* const told = std::getenv("BURNSTAGE_TEST_ERROR_END_RUNS");
  const long runs = told != nullptr ? std::strtol(told, nullptr, 10) : 100;
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Out\n");
  ProcessOptions workers = options();
  workers.environment.emplace_back("BURNSTAGE_COPY_WORKERS", "8");
  int leftovers = 0;
  for (long run = 0; run < runs; ++run) {
    fs::remove_all(fs::u8path(StagingRoot()));
    // The third file is there already: its copy ends the run while the
    // workers prepare the files after it.
    WriteFile(fs::u8path(Staged("Out\\f102.txt")), "there");
    const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, commands}, workers);
    ASSERT_EQ(result.exit_status, 1) << result.error;
    ASSERT_EQ(result.error.rfind("Something threw: CopyFile error copying ", 0), 0U)
        << result.error;
    for (const std::string& entry : StagedUtf8Tree()) {
      if (entry.find("~burnstage-") != std::string::npos) {
        ++leftovers;
        ADD_FAILURE() << "run " << run << " left " << entry;
      }
    }
  }
  EXPECT_EQ(leftovers, 0) << "of " << runs << " runs";
}

TEST_F(WindowsStagingTest, WorkerThreadsStageAsOneFileAtATime) {
  fs::create_directories(Source());
  for (int i = 0; i < 300; ++i) {
    WriteFile(Source("f" + std::to_string(i) + ".txt"),
              std::string(static_cast<size_t>(i % 5) * 3000 + 1, static_cast<char>('a' + i % 26)));
  }
  // The search's order is the order of the copies.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(Source())) {
    listed.push_back(entry.path().filename().string());
  }
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " T\n");
  struct Outcome {
    ProcessResult result;
    std::vector<std::pair<std::string, std::string>> staged;
  };
  const auto stage_with = [&](const std::string& workers) {
    fs::remove_all(OutermostStagingFolder());
    // A name taken part way ends the run there.
    WriteFile(Staged("T\\" + listed.at(150)), "taken");
    ProcessOptions with_workers = options();
    with_workers.environment.emplace_back("BURNSTAGE_COPY_WORKERS", workers);
    Outcome outcome{RunProcess({BURNSTAGE_EXECUTABLE, commands}, with_workers), {}};
    for (const std::string& entry : StagedTree()) {
      outcome.staged.emplace_back(entry, entry.back() == '/' ? "" : ReadFile(Staged(entry)));
    }
    return outcome;
  };
  const Outcome one_at_a_time = stage_with("0");
  EXPECT_EQ(one_at_a_time.result.exit_status, 1);
  EXPECT_EQ(one_at_a_time.result.output, std::string(151, '.'));
  EXPECT_EQ(one_at_a_time.staged.size(), 152u);  // T/, 150 copies, the taken name
  const Outcome parallel = stage_with("16");
  EXPECT_EQ(parallel.result.exit_status, one_at_a_time.result.exit_status);
  EXPECT_EQ(parallel.result.output, one_at_a_time.result.output);
  EXPECT_EQ(parallel.result.error, one_at_a_time.result.error);
  EXPECT_TRUE(parallel.staged == one_at_a_time.staged);
}

}  // namespace
}  // namespace burnstage
