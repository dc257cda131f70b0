/*
 * Checks that the writer of temporary names and the test that recognises them agree on one form.
 * Names built with either lead must be accepted, and near misses, mostly one change away from that
 * form, must be refused.
 */
#include "platform/temporary_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace burnstage {
namespace {

TEST(TemporaryNamesTest, NamesOfBothPlatformsAreTold) {
  EXPECT_EQ(TemporaryCopyName(kLinuxTemporaryLead, 4242, 1767225600, 0),
            ".burnstage-4242-1767225600-0.tmp");
  EXPECT_EQ(TemporaryCopyName(kWindowsTemporaryLead, 7, 123456789, 31),
            "~burnstage-7-123456789-31.tmp");
  for (const char lead : {kLinuxTemporaryLead, kWindowsTemporaryLead}) {
    // The edges of the number rule: 0 may stand alone, 10 has a zero that does not lead, and
    // UINT64_MAX has exactly the 20 digits allowed.
    for (const uint64_t number : {uint64_t{0}, uint64_t{1}, uint64_t{10}, UINT64_MAX}) {
      const Text name = TemporaryCopyName(lead, number, number, number);
      EXPECT_TRUE(IsTemporaryCopyName(name)) << name;
    }
  }
}

// Only that very form: a file of a source that merely looks like one is
// staged, imaged and named as it is.
TEST(TemporaryNamesTest, OtherNamesAreNot) {
  // "01" fails for its leading zero, the 21-digit number for its length, and "3x.tmp" because
  // "x.tmp" is left where ".tmp" must end the name.
  for (const char* name : {"",
                           ".burnstage-1-2-3.tmp ",
                           "burnstage-1-2-3.tmp",
                           "_burnstage-1-2-3.tmp",
                           ".burnstage-1-2.tmp",
                           ".burnstage-1-2-3-4.tmp",
                           ".burnstage--2-3.tmp",
                           ".burnstage-1-2-.tmp",
                           ".burnstage-01-2-3.tmp",
                           ".burnstage-1-2-3.tmp.txt",
                           ".burnstage-1-2-3.TMP",
                           ".Burnstage-1-2-3.tmp",
                           ".burnstage-1-2-3",
                           ".burnstage-a-2-3.tmp",
                           ".burnstage-1-2-3x.tmp",
                           ".burnstage-+1-2-3.tmp",
                           ".burnstage-123456789012345678901-2-3.tmp",
                           "~burnstage-1-2-3.tmp~",
                           ".burnstage-tmp",
                           ".a.burnstage-tmp"}) {
    EXPECT_FALSE(IsTemporaryCopyName(name)) << name;
  }
  // The length 21 takes in the NUL after the 20 visible characters; passed as a plain C string,
  // the name would end before it and be accepted.
  EXPECT_FALSE(IsTemporaryCopyName(std::string_view(".burnstage-1-2-3.tmp\0", 21)));
}

}  // namespace
}  // namespace burnstage
