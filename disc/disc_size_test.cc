/*
 * Pins down which disc kinds are accepted, which of the two errors a refused one draws, where the
 * volume label's limit lies and how the percentage rounds. The expected errors are compared as
 * whole texts, so a change of wording in the code must be made here too.
 */
#include "disc/disc_size.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

// Leading zeros are accepted and do not make a number octal: "007" is 7.
TEST(DiscSectorsTest, NamedDiscsAndNumbers) {
  const struct {
    const char* kind;
    uint64_t sectors;
  } cases[] = {
      {"cd74", 333000},
      {"cd80", 360000},
      {"dvd", 2295104},
      {"dvd-dl", 4171712},
      {"bd", 12219392},
      {"bd-dl", 24438784},
      {"1", 1},
      {"100", 100},
      {"007", 7},
      {"4294967295", 4294967295u},
      {"CD80", 360000},
      {"DVD", 2295104},
      {"Dvd-Dl", 4171712},
      {"bD-dL", 24438784},
  };
  for (const auto& c : cases) EXPECT_EQ(DiscSectors(c.kind), c.sectors) << c.kind;
}

TEST(DiscSectorsTest, RefusesWhatIsNeitherKindNorNumber) {
  // Spaces and signs are not skipped, and digits followed by a letter, as in "12x", count as an
  // unknown name, not as a bad size.
  for (const char* kind : {"", "cd", "CD", "dvd ", "dvd_dl", "dvddl", "bd-", " 1", "-1", "+1",
                           "1e3", "12x", "0x10", "\xC4\xB1"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { DiscSectors(kind); }),
              Text("Disc is not known: ") + kind)
        << "[" << kind << "]";
  }
}

TEST(DiscSectorsTest, NumbersOutOfRangeSaySo) {
  // 4294967296 is one above the limit. 18446744073709551616 is 2 to the 64th, more than uint64_t
  // holds, so the range has to be watched while the digits are read.
  for (const char* kind : {"0", "000", "4294967296", "99999999999999999999999",
                           "18446744073709551616", "184467440737095516160"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { DiscSectors(kind); }),
              Text("Disc size must be from 1 to 4294967295 sectors: ") + kind)
        << "[" << kind << "]";
  }
}

TEST(CheckVolumeNameTest, SixteenUnitsOfTheJolietLabelAtMost) {
  // 16 letters; 15 and a capital L with stroke (two bytes, one unit); 14 and
  // an emoji (two units); 16 bytes that are not UTF-8.
  const Text fits[] = {"",
                       "BURNSTAGE",
                       Text(16, 'V'),
                       "\xC5\x81" + Text(15, 'a'),
                       Text(14, 'a') + "\xF0\x9F\x98\x80",
                       Text(16, '\xe9')};
  for (const Text& name : fits) EXPECT_NO_THROW(CheckVolumeName(name)) << name;
  // The first four are one unit over the limit, the emoji counting as two: 15 + 2 = 17. The 32
  // letters show that the limit is 16 units, not 32 bytes of the UTF-8 text.
  const Text too_long[] = {Text(17, 'V'), "\xC5\x81" + Text(16, 'a'),
                           Text(15, 'a') + "\xF0\x9F\x98\x80", Text(17, '\xe9'), Text(32, 'V')};
  for (const Text& name : too_long) {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckVolumeName(name); }),
              "Volume name is longer than the 16 characters a disc's Joliet label holds: " + name);
  }
}

// The rows around 3600 and 360000 catch a division that rounds down or to the nearest: 3601 is
// just over 1% and must read 2, and 360001 must read 101. The last row's product, 429496729500,
// needs more than 32 bits.
TEST(SizeOnDiscTextTest, PercentRoundedUp) {
  const struct {
    uint64_t sectors;
    uint64_t disc;
    const char* percent;
  } cases[] = {
      {0, 360000, "0"},
      {1, 360000, "1"},
      {175, 360000, "1"},
      {3600, 360000, "1"},
      {3601, 360000, "2"},
      {359999, 360000, "100"},
      {360000, 360000, "100"},
      {360001, 360000, "101"},
      {144, 143, "101"},
      {602389, 360000, "168"},
      {24438784, 24438784, "100"},
      {4294967295u, 1, "429496729500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeOnDiscText(c.sectors, c.disc), std::to_string(c.sectors) + " sectors of the " +
                                                     std::to_string(c.disc) + " of the disc (" +
                                                     c.percent + "%)");
  }
}

}  // namespace
}  // namespace burnstage
