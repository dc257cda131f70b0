#include "disc/disc_size.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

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
  for (const char* kind : {"", "cd", "CD", "dvd ", "dvd_dl", "dvddl", "bd-", " 1", "-1", "+1",
                           "1e3", "12x", "0x10", "\xC4\xB1"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { DiscSectors(kind); }),
              Text("Disc is not known: ") + kind)
        << "[" << kind << "]";
  }
}

TEST(DiscSectorsTest, NumbersOutOfRangeSaySo) {
  for (const char* kind : {"0", "000", "4294967296", "99999999999999999999999",
                           "18446744073709551616", "184467440737095516160"}) {
    EXPECT_EQ(RaisedError<TextError>([&] { DiscSectors(kind); }),
              Text("Disc size must be from 1 to 4294967295 sectors: ") + kind)
        << "[" << kind << "]";
  }
}

TEST(CheckVolumeNameTest, ThirtyTwoCharactersAtMost) {
  const Text fits[] = {"", "BURNSTAGE", Text(32, 'V'), "\xC5\x81" + Text(31, 'a')};
  for (const Text& name : fits) EXPECT_NO_THROW(CheckVolumeName(name)) << name;
  // 33 letters; 31 and one emoji (two UTF-16 units); 33 bytes that are not UTF-8.
  const Text too_long[] = {Text(33, 'V'), Text(31, 'a') + "\xF0\x9F\x98\x80", Text(33, '\xe9')};
  for (const Text& name : too_long) {
    EXPECT_EQ(RaisedError<TextError>([&] { CheckVolumeName(name); }),
              "Volume name is longer than 32 characters: " + name);
  }
}

TEST(SizeOnDiscTextTest, PercentRoundedDown) {
  EXPECT_EQ(SizeOnDiscText(175, 360000), "175 sectors of the 360000 of the disc (0%)");
  EXPECT_EQ(SizeOnDiscText(359999, 360000), "359999 sectors of the 360000 of the disc (99%)");
  EXPECT_EQ(SizeOnDiscText(360000, 360000), "360000 sectors of the 360000 of the disc (100%)");
  EXPECT_EQ(SizeOnDiscText(602389, 360000), "602389 sectors of the 360000 of the disc (167%)");
  EXPECT_EQ(SizeOnDiscText(24438784, 24438784),
            "24438784 sectors of the 24438784 of the disc (100%)");
}

}  // namespace
}  // namespace burnstage
