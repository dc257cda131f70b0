// End-to-end cases that only Windows has: the shell's CD burning folder,
// file names and command files beyond the legacy ANSI code page, both
// separators, and a copy killed midway.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/process_windows.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::string>;

// How a case's command file is saved.
enum class Encoding {
  kUtf8,           // as Notepad saves it since Windows 10 1903
  kUtf8WithMark,   // "UTF-8 with BOM"
  kUtf16WithMark,  // "Unicode": UTF-16 little-endian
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

// The ANSI code page of the user's locale, which Wine takes from the
// locale it runs in (tools/wine-run).
UINT UserAnsiCodePage() {
  wchar_t digits[8] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits, 8);
  return static_cast<UINT>(std::wcstoul(digits, nullptr, 10));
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
      case Encoding::kLegacy:
        content = FromUtf8(commands, UserAnsiCodePage());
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
       "\nIn the folder %T\\src\n\tthe name of the following file is 1 character too long(65): " +
           long65 + "\n.",
       "",
       {"Long/", "Long/" + long65}},
      {"names with a character beyond the BMP",
       {"src/" + grinning + ".txt"},
       "Copy *.* \"%T\\src\" \"Intl\\" + grinning + grinning + "\"\n",
       Encoding::kUtf8,
       0,
       "\nIn the folder %S\\Intl\n\tthe name of the following folder holds 2 characters that a CD "
       "cannot show: " +
           grinning + grinning +
           "\n\nIn the folder %T\\src\n\tthe name of the following file holds 1 character that a "
           "CD cannot show: " +
           grinning + ".txt\n.",
       "",
       {"Intl/", "Intl/" + grinning + grinning + "/",
        "Intl/" + grinning + grinning + "/" + grinning + ".txt"}},
  };
  for (const Case& c : cases) RunCase(c);
}

// Runs under the pinned locale, code page 1252, and again under a Japanese
// one, code page 932 (tests/CMakeLists.txt).
TEST_F(WindowsStagingTest, AnsiCommandFileIsReadInTheUsersCodePage) {
  const UINT code_page = UserAnsiCodePage();
  const std::string folder = code_page == 932 ? kNamae : kDonnees;
  const Case decoded = {"an ANSI command file",
                        {folder + "/a.txt"},
                        "Copy *.* \"%T\\" + folder + "\" " + folder + "\r\n",
                        Encoding::kLegacy,
                        0,
                        ".",
                        "",
                        {folder + "/", folder + "/a.txt"}};
  const Case undecodable = {"an ANSI command file that its code page cannot decode",
                            {"src/a.txt"},
                            "Copy *.* \"%T\\src\" Docs \x81\n",
                            Encoding::kUtf8,
                            1,
                            "",
                            "Something threw: Command file cannot be decoded: %T\\commands.txt\n",
                            {}};
  switch (code_page) {
    case 1252:
      RunCase(decoded);
      break;
    case 932:
      RunCase(decoded);
      // A lead byte needs a second byte, which a line end is not.
      RunCase(undecodable);
      break;
    default:
      GTEST_SKIP() << "no case for code page " << code_page;
  }
}

// True when the files `a` and `b` hold the same bytes.
bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  std::vector<char> block_a(1 << 20);
  std::vector<char> block_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + in_a.gcount(), block_b.begin())) {
      return false;
    }
  }
  return in_a.eof() && in_b.eof();
}

TEST_F(WindowsStagingTest, KilledCopyLeavesNothingAndTheNextRunStagesIt) {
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
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Big\n");
  const HANDLE process = StartProcess({BURNSTAGE_EXECUTABLE, commands}, options());
  ASSERT_NE(process, nullptr);
  // Kill the tool once the copy has begun, which shows as a new entry.
  const std::string pattern = Staged("Big\\*");
  bool copying = false;
  while (!copying && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") copying = true;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  const bool killed = copying && TerminateProcess(process, 99);
  WaitForSingleObject(process, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  if (!killed || exit_code != 99) GTEST_SKIP() << "the copy ended before it could be killed";

  EXPECT_EQ(StagedTree(), (Tree{"Big/"}));
  const ProcessResult again = RunProcess({BURNSTAGE_EXECUTABLE, commands}, options());
  EXPECT_EQ(again.exit_status, 0) << again.error;
  EXPECT_EQ(again.output, ".");
  EXPECT_EQ(StagedTree(), (Tree{"Big/", "Big/big.bin"}));
  EXPECT_TRUE(SameContent(Source("big.bin"), Staged("Big/big.bin")));
}

}  // namespace
}  // namespace burnstage
