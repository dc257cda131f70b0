/*
 * Pins down how a destination typed on a command line becomes a folder below the staging root, and
 * with what message a text is refused. The tests of FormDestination and CheckDestination work on
 * text alone, while the one of CheckDestinationFolders builds a tree in a temporary folder.
 * Refusals are compared with the full message, so rewording it, or reordering the checks where a
 * text breaks two rules, fails here.
 */
#include "staging/destination.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// True where the names follow Windows' rules, which the cases with
// Windows' paths in them need.
bool OnWindows() { return kPathSeparator == '\\'; }

TEST(FormDestinationTest, AllowsSubfoldersThatStayInside) {
  // In "A//../B" the empty element is not kept, so ".." takes back A and leaves B. "A/B/../.." and
  // "." collapse to nothing, which yields the root itself with no separator after it. "..x" and
  // "x.." are ordinary names, since only an element that is exactly ".." climbs.
  const struct {
    const char* subfolder;
    const char* destination;
  } cases[] = {
      {"Docs", "root/Docs"},   {"/abs", "root/abs"},
      {"A//B/", "root/A//B/"},  // no dot element: kept as it is
      {"..x/y", "root/..x/y"}, {"x..y", "root/x..y"},
      {"A/../B", "root/B"},    {"A/B/../..", "root"},
      {".", "root"},           {"./x", "root/x"},
      {"A//../B", "root/B"},   {"A/./B/", "root/A/B/"},
      {"/A/../B", "root/B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormDestination(P("root", '/'), P(c.subfolder, '/')), P(c.destination, '/'))
        << c.subfolder;
  }
}

TEST(FormDestinationTest, RefusesSubfoldersThatClimbOut) {
  // Once the depth falls below zero, what follows cannot make up for it: "A/../../x" counts 1, 0,
  // -1 and is refused before x is seen. "../root/x" would come back to the same folder, yet the
  // root's name plays no part in the count.
  for (const char* subfolder : {"..", "../x", "A/../../x", "./..", "A/B/../../..", "../root/x"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination(P("root", '/'), P(subfolder, '/')); }),
              "Destination leaves the staging folder: " + P(subfolder, '/'))
        << subfolder;
  }
}

TEST(FormDestinationTest, NamesEndingWithASpaceOrADotAreFineOnPosix) {
  if (OnWindows()) GTEST_SKIP() << "POSIX holds such names";
  for (const char* subfolder : {"x..", "Out /In", "a.", "a "}) {
    EXPECT_FALSE(SystemCannotHoldName(subfolder)) << subfolder;
    EXPECT_EQ(FormDestination("root", subfolder), std::string("root/") + subfolder);
  }
}

TEST(FormDestinationTest, RefusesNamesThatEndWithASpaceOrADot) {
  if (!OnWindows()) GTEST_SKIP() << "Windows' rules for names";
  for (const char* subfolder : {"Out /In", "Out./In", "a ", "a.", "x..", "A\\B \\C", "A/B./"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination("C:\\root", subfolder); }),
              std::string("Destination may not hold a name that ends with a space or a dot: ") +
                  subfolder)
        << subfolder;
  }
  // Elements are checked before they are collapsed, so "." and ".." must pass although they end
  // with a dot. Only a text that holds such an element is rebuilt; " a/.b" keeps its slash as
  // typed.
  const struct {
    const char* subfolder;
    const char* destination;
  } allowed[] = {
      {".", "C:\\root"},
      {"./a", "C:\\root\\a"},
      {"a/../b", "C:\\root\\b"},
      {" a/.b", "C:\\root\\ a/.b"},
      {"a.b/c d", "C:\\root\\a.b/c d"},
  };
  for (const auto& c : allowed) {
    EXPECT_EQ(FormDestination("C:\\root", c.subfolder), c.destination) << c.subfolder;
  }
}

TEST(FormDestinationTest, RefusesNamesThatWindowsReservesForDevices) {
  if (!OnWindows()) GTEST_SKIP() << "Windows' rules for names";
  // Neither case, nor what follows the first dot, nor spaces before that dot make a difference:
  // "cOn  .x" still counts as CON.
  for (const char* subfolder :
       {"NUL", "Out\\aux.c", "COM1", "CON", "lpt1.txt", "prn", "Out/nul .txt", "A/com9/B",
        "LPT\xC2\xB2", "com\xC2\xB9.log", "Aux.tar.gz", "cOn  .x"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination("C:\\root", subfolder); }),
              std::string("Destination may not hold a name that Windows reserves for a device: ") +
                  subfolder)
        << subfolder;
  }
  // Names that only look like one.
  for (const char* subfolder : {"COM0", "COM10", "LPT", "console", "auxiliary", "xnul", "con_",
                                "nul-x.txt", "a.con", "COM\xC2\xB4"}) {
    EXPECT_EQ(FormDestination("C:\\root", subfolder), std::string("C:\\root\\") + subfolder);
  }
}

// Each element is held to the longest name the system's file system holds,
// counted as the system counts: bytes on POSIX, UTF-16 units on Windows.
TEST(CheckDestinationTest, RefusesAnElementLongerThanTheFileSystemAllows) {
  const Text two_bytes = "\xC3\xA9";  // one UTF-16 unit, two bytes
  // The limit of 4 is inclusive and holds for each element alone: "abcd/abcd" passes with nine
  // characters in all.
  const Text fit[] = {"", "abcd", "abcd/abcd", "A/../abcd", "/abcd/"};
  for (const Text& subfolder : fit) EXPECT_NO_THROW(CheckDestination(P(subfolder, '/'), 4));
  // "abcde/.." would collapse to nothing, but the length is taken of the elements as typed.
  const Text too_long[] = {"abcde", "a/abcde", "abcde/a", "abcde/.."};
  for (const Text& subfolder : too_long) {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckDestination(P(subfolder, '/'), 4); }),
              "Destination holds a name longer than the file system allows: " + P(subfolder, '/'))
        << subfolder;
  }
  const Text wide = two_bytes + two_bytes + two_bytes;  // 3 units, 6 bytes
  // The limit lies between the two counts, so the same text passes at 3 units and fails at 6
  // bytes.
  if (OnWindows()) {
    EXPECT_NO_THROW(CheckDestination(wide, 4));
  } else {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckDestination(wide, 4); }),
              "Destination holds a name longer than the file system allows: " + wide);
  }
}

TEST(FormDestinationTest, RefusesDestinationsThatNameADriveAShareOrADevicePath) {
  if (!OnWindows()) GTEST_SKIP() << "Windows' rules for paths";
  // The check for a root comes before the one for characters, so "a:b" is reported as leaving the
  // staging folder, not for its colon.
  for (const char* subfolder :
       {"C:\\evil", "C:evil", "c:", "a:b", "C:/x", "\\\\server\\share", "//server/share",
        "\\\\.\\C:\\evil", "\\\\?\\C:\\evil", "\\\\?\\UNC\\s\\x", "\\/x"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination("C:\\root", subfolder); }),
              std::string("Destination leaves the staging folder: ") + subfolder)
        << subfolder;
  }
  // One separator first is a folder of the staging folder, as elsewhere.
  EXPECT_EQ(FormDestination("C:\\root", "\\abs"), "C:\\root\\abs");
}

TEST(FormDestinationTest, RefusesCharactersThatWindowsAllowsInNoName) {
  // In "nul:stream" the colon follows more than one letter, so it marks no drive, and the
  // character check speaks before the one for devices.
  const char* const subfolders[] = {"Out/aux:", "nul:stream", "a*b",  "a?b",    "a<b", "a>b",
                                    "a|b",      "Out\\\"q\"", "a\tb", "x/\x01", "\x1F"};
  for (const char* subfolder : subfolders) {
    if (!OnWindows()) {
      EXPECT_FALSE(SystemRefusesNameCharacter(subfolder)) << subfolder;
      continue;
    }
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination("C:\\root", subfolder); }),
              std::string(
                  "Destination may not hold a character that Windows does not allow in a name: ") +
                  subfolder)
        << subfolder;
  }
  if (!OnWindows()) return;
  for (const char* subfolder : {"a b", "a+b", "a;b", "a=b", "a[b]", "a'b", "\x7F", "\xC3\xA9"}) {
    EXPECT_EQ(FormDestination("C:\\root", subfolder), std::string("C:\\root\\") + subfolder)
        << subfolder;
  }
}

TEST(FormDestinationTest, RefusesTheConsoleDevicesWithAnyExtension) {
  if (!OnWindows()) GTEST_SKIP() << "Windows' rules for names";
  for (const char* subfolder :
       {"conin$", "CONOUT$", "CONIN$.txt", "Out/conout$.log", "ConIn$ .x"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { FormDestination("C:\\root", subfolder); }),
              std::string("Destination may not hold a name that Windows reserves for a device: ") +
                  subfolder)
        << subfolder;
  }
  // The dollar sign is part of the device's name and must end it, so "conin" and "conin$x" are
  // ordinary names.
  for (const char* subfolder : {"conin", "conout", "conin$x", "CONERR$", "xconin$"}) {
    EXPECT_EQ(FormDestination("C:\\root", subfolder), std::string("C:\\root\\") + subfolder);
  }
}

TEST(CheckDestinationFoldersTest, RefusesAFileOnTheWay) {
  TempFolder temp;
  const std::string root = temp / "root";
  WriteFile(temp.path() / "root" / "A" / "file", "x");
  std::filesystem::create_directories(temp.path() / "root" / "A" / "B");
  // Dot elements are resolved first and empty ones skipped, so "A/B/../file/" is looked up as A,
  // then A/file, where the walk stops.
  for (const char* subfolder : {"A/file", "A/file/C", "A/B/../file/", "A//file"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckDestinationFolders(root, P(subfolder, '/')); }),
              "Destination is a file: " + P(subfolder, '/'))
        << subfolder;
  }
  // Folders that exist, or that are yet to be made, are no file.
  for (const char* subfolder : {"A", "A/B", "A/B/new/deeper", "new", "", ".", "A/file/.."}) {
    // An exception that escapes fails the test, so no expectation is needed. "A/file/.." collapses
    // to A, so the file is never looked at.
    CheckDestinationFolders(root, P(subfolder, '/'));
  }
}

}  // namespace
}  // namespace burnstage
