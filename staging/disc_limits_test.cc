/*
 * Checks the lengths DiscLimits measures and the exact notices it writes, mostly at the last value
 * that fits and the first that does not. Paths are plain text below a root that need not exist;
 * only the large-file test touches real files. CapturedNotices collects what a call writes, and
 * Take returns it for comparison, so an empty expected text means that nothing was written.
 */
#include "staging/disc_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/notices.h"
#include "common/notices_test_support.h"
#include "common/unicode.h"
#include "platform/paths.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

const Text kRoot = P("C:\\Burn");

// Each element costs its characters plus one separator: "\Projects\src" is 1 + 8 + 1 + 3 = 13. An
// element counts at most 64, so 100 letters followed by "\b" give 65 + 2 = 67.
TEST(DiscLimitsTest, MeasuresPathsOnTheDiscFromTheStagingRoot) {
  const struct {
    Text path;
    size_t length;
  } cases[] = {
      {kRoot, 0},
      {P("C:\\Burn\\Projects\\src"), 13},
      {P("C:\\Burn\\Projects\\\\src\\"), 13},  // runs and a trailing separator
      {P("C:\\Burn\\") + Repeat('a', 64), 65},
      {P("C:\\Burn\\") + Repeat('a', 65), 65},  // the disc cuts the name to 64
      {P("C:\\Burn\\") + Repeat('a', 100) + P("\\b"), 67},
  };
  const DiscLimits disc(kRoot);
  for (const auto& c : cases) EXPECT_EQ(disc.PathLength(c.path), c.length) << c.path;
}

// The total is the folder's length, one separator and the name cut to 64. 55 + 1 + 64 = 120 still
// fits, 56 + 1 + 64 = 121 is one too long, and 100 + 1 + 21 = 122 is two too long.
TEST(DiscLimitsTest, NotesFilesWhosePathOnTheDiscIsTooLong) {
  const Text source = P("D:\\src");
  const struct {
    size_t folder_length;
    Text name;
    Text notices;
  } cases[] = {
      {13, "a.txt", ""},
      {55, Repeat('f', 64), ""},  // 120
      {56, Repeat('f', 64),
       FolderNotice(P("D:\\src"),
                    "the path on the disc of the following file is 1 character too long(121): " +
                        Repeat('f', 64))},
      {100, Repeat('g', 21),
       FolderNotice(source,
                    "the path on the disc of the following file is 2 characters too long(122): " +
                        Repeat('g', 21))},
      {55, Repeat('h', 90), ""},  // the disc cuts the name to 64: 120
  };
  const DiscLimits disc(kRoot);
  for (const auto& c : cases) {
    // Made anew for each case, so that a case sees only its own notices.
    CapturedNotices notices;
    disc.WriteFileNotices(source, c.folder_length, c.name);
    EXPECT_EQ(notices.Take(), c.notices) << c.folder_length << " and " << c.name;
  }
}

TEST(DiscLimitsTest, NotesFoldersWhoseNameOrPathIsTooLong) {
  // Measures 61 on the disc: one separator and 60 letters. A child of 58 letters brings it to 61 +
  // 1 + 58 = 120, the longest that fits, and one of 59 letters to 121.
  const Text parent = P("C:\\Burn\\") + Repeat('a', 60);
  // "C:\Burnt" begins with the text of the root but has no separator after it, so it is a sibling
  // and writes nothing. The 70-letter folder gets two notices, name first: the name is 6 over 64,
  // while the path counts it as 64 and reaches 61 + 65 = 126, which is 6 over 120.
  const struct {
    Text folder;
    Text notices;
  } cases[] = {
      {kRoot, ""},
      {P("C:\\"), ""},  // an ancestor of the staging root: not on the disc
      {P("C:\\Burnt"), ""},
      {P("C:\\Burn\\Projects"), ""},
      {P("C:\\Burn\\") + Repeat('b', 64), ""},
      {P("C:\\Burn\\") + Repeat('b', 65) + P("\\"),
       FolderNotice(
           P("C:\\Burn"),
           "the name of the following folder is 1 character too long(65): " + Repeat('b', 65))},
      {parent + P("\\") + Repeat('c', 58), ""},  // 120
      {parent + P("\\") + Repeat('c', 59),
       FolderNotice(parent,
                    "the path on the disc of the following folder is 1 character too long(121): " +
                        Repeat('c', 59))},
      {parent + P("\\") + Repeat('d', 70),
       FolderNotice(parent, "the name of the following folder is 6 characters too long(70): " +
                                Repeat('d', 70)) +
           FolderNotice(parent,
                        "the path on the disc of the following folder is 6 characters too "
                        "long(126): " +
                            Repeat('d', 70))},
  };
  const DiscLimits disc(kRoot);
  for (const auto& c : cases) {
    CapturedNotices notices;
    disc.WriteFolderNotices(c.folder);
    EXPECT_EQ(notices.Take(), c.notices) << c.folder;
  }
}

TEST(DiscLimitsTest, NotesNamesWithCharactersACdCannotShow) {
  const Text grinning = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP
  // One such character takes two UTF-16 units. Another count means that names are not read as
  // UTF-8, and the expected texts below would not apply.
  if (CountNameCharacters(grinning) != 2) GTEST_SKIP() << "names are not decoded as UTF-8 here";
  const DiscLimits disc(kRoot);
  CapturedNotices notices;
  // The notice counts characters, not units: two of these make 2, not 4, and the accented letter
  // between them is not counted.
  disc.WriteFileNotices(P("D:\\src"), 5, grinning + "\xC3\xA9" + grinning + ".txt");
  disc.WriteFileNotices(P("D:\\src"), 5, "\xC3\xA9\xE5\x90\x8D.txt");  // all in the BMP
  // All three calls write into the same capture, so the expected text also fixes their order.
  disc.WriteFolderNotices(P("C:\\Burn\\") + grinning);
  EXPECT_EQ(
      notices.Take(),
      FolderNotice(P("D:\\src"),
                   "the name of the following file holds 2 characters that a CD cannot show: " +
                       grinning + "\xC3\xA9" + grinning + ".txt") +
          FolderNotice(
              P("C:\\Burn"),
              "the name of the following folder holds 1 character that a CD cannot show: " +
                  grinning));
}

TEST(DiscLimitsTest, NotesCharactersACdDoesNotAllowAndNamesThatAreNotUnicode) {
  const Text source = P("D:\\src");
  const auto in_source = [&source](const Text& text) { return FolderNotice(source, text); };
  // "a_b.txt" shows that "_", which stands in for bytes that do not decode, is itself allowed. So
  // in "\x01:\xE9" only the control character and the colon are counted, and the last byte shows
  // up in the second notice alone.
  const struct {
    Text name;
    Text notices;
  } cases[] = {
      {"a_b.txt", ""},
      {"a:b.txt",
       in_source(
           "the name of the following file holds 1 character that a CD does not allow: a:b.txt")},
      {"a?b*c;d\x1F.txt",
       in_source("the name of the following file holds 4 characters that a CD does not allow: "
                 "a?b*c;d\x1F.txt")},
      {"caf\xE9.txt", in_source("the name of the following file is not Unicode text: caf\xE9.txt")},
      {"\x01:\xE9",
       in_source("the name of the following file holds 2 characters that a CD does not allow: "
                 "\x01:\xE9") +
           in_source("the name of the following file is not Unicode text: \x01:\xE9")},
  };
  const DiscLimits disc(kRoot);
  for (const auto& c : cases) {
    CapturedNotices notices;
    disc.WriteFileNotices(source, 5, c.name);
    // Prints the name escaped, since some names hold control characters or bytes that are not
    // valid text.
    EXPECT_EQ(notices.Take(), c.notices) << testing::PrintToString(c.name);
  }
  CapturedNotices notices;
  // The byte FF cannot occur in UTF-8, so the folder's name gets both notices, in the same order
  // as a file's.
  disc.WriteFolderNotices(P("C:\\Burn\\Pod:1\xFF"));
  EXPECT_EQ(notices.Take(),
            FolderNotice(P("C:\\Burn"),
                         "the name of the following folder holds 1 character that a CD does not "
                         "allow: Pod:1\xFF") +
                FolderNotice(P("C:\\Burn"),
                             "the name of the following folder is not Unicode text: Pod:1\xFF"));
}

// One byte below the limit writes nothing and the limit itself writes the notice. "missing.bin"
// has no size to read and is passed over in silence.
TEST(DiscLimitsTest, NotesFilesOfFourGibibytesOrMore) {
  const TempFolder temp;
  const Text source = temp.path().string();
  for (const char* name : {"under.bin", "four.bin"}) WriteFile(temp / name, "");
  // Sparse: no data is written.
  std::filesystem::resize_file(temp / "under.bin", kLargeFileSize - 1);
  std::filesystem::resize_file(temp / "four.bin", kLargeFileSize);
  CapturedNotices notices;
  for (const char* name : {"under.bin", "four.bin", "missing.bin"}) {
    // No size is given, so the function has to read it by name.
    WriteLargeFileNotice(source, name);
  }
  EXPECT_EQ(notices.Take(),
            FolderNotice(source,
                         "the following file is 4 GiB or larger, which only discs of ISO 9660 "
                         "level 3 hold: four.bin"));
}

}  // namespace
}  // namespace burnstage
