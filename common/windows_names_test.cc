/*
 * Runs each of the three name rules over a table of names it must accept and one it must refuse,
 * printing the name that fails.
 */
#include "common/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace burnstage {
namespace {

// "NUL  .tar.gz" is cut at its first dot to "NUL  ", then loses its end spaces and matches.
// Leading spaces stay, so " con" is refused, and COM10 fails because one digit at most may follow.
TEST(WindowsNamesTest, DeviceNamesWithAndWithoutExtension) {
  for (const char* name :
       {"CON", "con", "PRN", "Aux", "nul", "aux.c", "con.h", "nul .txt", "NUL  .tar.gz", "COM1",
        "com9.log", "LPT1", "lpt1.tar.gz", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "con."}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name :
       {"", ".", "..", "CONS", "xcon", "con_h", " con", "COM0", "COM10", "LPT", "com", "LPTx",
        "conin$", "CONOUT$", "COM\xC2\xB4", "nul_.txt", "aux-c", "auxiliary.txt", "main.aux"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

TEST(WindowsNamesTest, ConsolesWithAndWithoutExtension) {
  for (const char* name : {"conin$", "CONOUT$", "CONIN$.txt", "conout$.log", "ConIn$ .x"}) {
    EXPECT_TRUE(IsWindowsConsoleName(name)) << name;
  }
  for (const char* name : {"conin", "conout", "conin$x", "CONERR$", "xconin$", "con"}) {
    EXPECT_FALSE(IsWindowsConsoleName(name)) << name;
  }
}

// Just "." and ".." are exempt, so "..." counts as a dropped end. The brackets make an end space
// visible in a failure.
TEST(WindowsNamesTest, EndsThatWin32Drops) {
  for (const char* name : {"f.", "g ", "a..", "a. ", " ", "...", "sub."}) {
    EXPECT_TRUE(WindowsDropsEndOf(name)) << "[" << name << "]";
  }
  for (const char* name : {"", ".", "..", "a", ".a", " a", "a.txt", "a .b"}) {
    EXPECT_FALSE(WindowsDropsEndOf(name)) << "[" << name << "]";
  }
}

}  // namespace
}  // namespace burnstage
