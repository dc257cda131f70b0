/*
 * Checks the wording of notices, then where WriteNotice sends them with nested sinks and with
 * none.
 */
#include "common/notices.h"

#include <gtest/gtest.h>

#include "common/notices_test_support.h"

namespace burnstage {
namespace {

TEST(FolderNoticeTest, FramesTheTextWithItsFolder) {
  EXPECT_EQ(FolderNotice("C:\\src", "the following file is big: a.bin"),
            "\nIn the folder C:\\src\n\tthe following file is big: a.bin\n");
  EXPECT_EQ(FolderNotice("", "x"), "\nIn the folder \n\tx\n");
}

TEST(CountOfTest, NounIsPluralUnlessTheCountIsOne) {
  EXPECT_EQ(CountOf(1, "character"), "1 character");
  EXPECT_EQ(CountOf(6, "character"), "6 characters");
  EXPECT_EQ(CountOf(0, "character"), "0 characters");
  // The plural depends on the whole count, not its last digit: 21 still takes the "s".
  EXPECT_EQ(CountOf(21, "character"), "21 characters");
}

TEST(NoticeSinkTest, TheInnermostSinkTakesTheNoticesUntilItGoes) {
  CapturedNotices outer;
  WriteNotice("a");
  {
    // Its constructor saves the outer sink as the previous one; the closing brace reinstalls that,
    // so "d" joins "a" there.
    CapturedNotices inner;
    WriteNotice("b");
    WriteNotice("c");
    EXPECT_EQ(inner.Take(), "bc");
    EXPECT_EQ(inner.Take(), "");
  }
  WriteNotice("d");
  EXPECT_EQ(outer.Take(), "ad");
}

// Holds only while no sink is installed, since an installed one would leave the captured output
// empty.
TEST(NoticeSinkTest, WithoutASinkNoticesGoToStandardOutput) {
  testing::internal::CaptureStdout();
  WriteNotice(FolderNotice("src", "a notice"));
  // The 15 bytes are 10 before the NUL, the NUL and 4 after it; without the length the text would
  // end at the NUL.
  WriteNotice(Text("with a NUL\0byte", 15));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nIn the folder src\n\ta notice\n" + Text("with a NUL\0byte", 15));
}

}  // namespace
}  // namespace burnstage
