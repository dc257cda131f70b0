// The disc as the oracle of the notices: stages trees, makes an image of the
// staging folder with the README's xorriso command, reads back its Joliet
// tree (the names Windows reads) and holds the notices against it both ways.

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

const char kXorriso[] = "/usr/bin/xorriso";
const char kGrinning[] = "\xF0\x9F\x98\x80";  // U+1F600, beyond UCS-2

// The name Joliet gives a folder named `name`, as libisofs makes it: each
// character beyond UCS-2 becomes '_', and the name is cut to 64 code units.
std::string JolietFolderName(const std::string& name) {
  std::u16string units;
  EXPECT_TRUE(DecodeUtf8(name, &units)) << name;
  std::u16string joliet;
  for (size_t i = 0; i < units.size(); ++i) {
    const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    joliet.push_back(pair ? u'_' : units[i]);
    if (pair) ++i;
  }
  std::string text;
  EXPECT_TRUE(EncodeUtf8(joliet.substr(0, 64), &text));
  return text;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct Notice {
  std::string folder;  // after "In the folder "
  std::string text;    // the line after it, without its tab
  std::string name;    // the name the notice ends with
  std::string other;   // the name a notice of two names the disc confuses names first
};

const char kCannotTell[] = "the disc cannot tell the following ";

// The notices in the output `output`, in order.
std::vector<Notice> NoticesIn(const std::string& output) {
  static const std::string kFrame = "\nIn the folder ";
  std::vector<Notice> notices;
  for (size_t at = output.find(kFrame); at != std::string::npos; at = output.find(kFrame, at)) {
    const size_t folder_end = output.find("\n\t", at + kFrame.size());
    const size_t line_end = output.find('\n', folder_end + 2);
    EXPECT_NE(line_end, std::string::npos) << output;
    if (line_end == std::string::npos) break;
    Notice notice;
    notice.folder = output.substr(at + kFrame.size(), folder_end - at - kFrame.size());
    notice.text = output.substr(folder_end + 2, line_end - folder_end - 2);
    const size_t colon = notice.text.find(": ");
    notice.name = notice.text.substr(colon + 2);
    if (notice.text.rfind(kCannotTell, 0) == 0) {
      const size_t from = notice.text.find(" from ") + 6;
      notice.other = notice.text.substr(from, colon - from);
    }
    notices.push_back(notice);
    at = line_end;
  }
  return notices;
}

class DiscTest : public StagingFixture {
 protected:
  void SetUp() override {
    if (!fs::exists(kXorriso)) GTEST_SKIP() << "xorriso is not installed";
  }

  // Runs xorriso with `arguments` in a UTF-8 locale, as names are on the
  // systems that burn them.
  static ProcessResult Xorriso(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kXorriso);
    ProcessOptions options;
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    return RunProcess(arguments, options);
  }

  // Makes the image of the staging folder with the README's command.
  ProcessResult MakeImage(const std::string& image) const {
    fs::remove(image);
    return Xorriso({"-as", "mkisofs", "-J", "-R", "-o", image, StagingRoot()});
  }

  // Makes the image of the staging folder as the README does and returns
  // the paths of its Joliet tree, relative and without the leading '/'.
  std::set<std::string> JolietTree() const {
    const std::string image = temp() / "stage.iso";
    const ProcessResult made = MakeImage(image);
    EXPECT_EQ(made.exit_status, 0) << made.error;
    const ProcessResult found = Xorriso({"-read_fs", "norock", "-indev", image, "-find", "/"});
    EXPECT_EQ(found.exit_status, 0) << found.error;
    std::set<std::string> tree;
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.size() < 3 || line.front() != '\'' || line.back() != '\'') continue;
      const std::string path = line.substr(1, line.size() - 2);
      if (path != "/") tree.insert(path.substr(1));
    }
    return tree;
  }

  // "In the folder" of the notices of the staged entry `path`, relative to
  // the staging root, staged from the folder `source_root` by the line
  // whose destination is `destination` (empty for the staging root): the
  // source folder for a file, the folder that holds it for a folder.
  std::string FolderOfNotices(const std::string& path, bool is_folder,
                              const std::string& destination) const {
    const std::string parent = ParentOf(path);
    if (is_folder) return parent.empty() ? StagingRoot() : Staged(parent);
    const std::string inside = destination.empty()
                                   ? parent
                                   : parent.substr(std::min(parent.size(), destination.size() + 1));
    return Source(inside);
  }
};

TEST_F(DiscTest, NoticesNameWhatTheDiscsJolietTreeChanges) {
  const std::string name64 = Repeat("n", 60) + ".txt";
  const std::string name65 = Repeat("o", 61) + ".txt";
  const std::string name100 = Repeat("p", 96) + ".txt";
  const std::string d60 = Repeat("D", 60);
  const std::string l100 = Repeat("L", 100);
  const std::string e_acute = "\xC3\xA9";
  const std::string name_cjk65 = Repeat("\xE5\x90\x8D", 61) + ".txt";
  const struct {
    const char* what;
    std::vector<std::string> entries;  // below the source folder; folders end in '/'
    const char* command;
    std::string destination;  // "" for the staging root itself
  } cases[] = {
      {"names that fit", {"a.txt", "Sub/", "Sub/b.txt", "Sub/Deeper/"}, "RecursiveCopy", "Fits"},
      {"file names of 64, 65 and 100 units", {name64, name65, name100}, "Copy", "Names"},
      {"folder names of 64, 65 and 100 units",
       {Repeat("F", 64) + "/a.txt", Repeat("G", 65) + "/a.txt", Repeat("H", 100) + "/a.txt"},
       "RecursiveCopy",
       "Folders"},
      // Paths of 120 and 121 units, two levels below the root: files, and
      // a folder whose own path is too long.
      {"paths of 120 and 121 units",
       {d60 + "/" + Repeat("f", 58), d60 + "/" + Repeat("g", 59), d60 + "/" + Repeat("E", 59) + "/",
        Repeat("M", 100) + "/" + Repeat("h", 54), Repeat("M", 100) + "/" + Repeat("i", 55)},
       "RecursiveCopy",
       ""},
      // A long destination, cut on the disc, and the paths of its files as
      // the disc measures them with the cut name. At three levels and more
      // libisofs counts each separator as one byte where Joliet counts two,
      // and so keeps paths of a unit or so over 120: the table keeps off
      // those lengths, where the notice warns of what other burners drop.
      {"a long destination", {"a.txt", Repeat("x", 50), Repeat("y", 52)}, "Copy", l100 + "/sub"},
      // Characters Joliet does not allow and a name that is not UTF-8,
      // which xorriso replaces by '_', and the names they then clash with;
      // names equal in their first 64 units, which it numbers; names and
      // folders that differ in case, which it keeps and Windows cannot
      // tell apart.
      {"names the disc cannot tell apart",
       {"a:b.txt", "a_b.txt", "caf\xE9.txt", Repeat("V", 64), Repeat("V", 65), "xt_mark.h",
        "xt_MARK.h", "Pod/a.txt", "pod/b.txt"},
       "RecursiveCopy",
       "Joliet"},
      {"emoji, CJK and accented names",
       {Repeat(kGrinning, 30) + ".txt", "\xE5\x90\x8D\xE5\x89\x8D.txt", name_cjk65,
        "Donn" + e_acute + "es/\xC5\x81" + e_acute + ".txt", std::string(kGrinning) + "dir/a.txt",
        Repeat(e_acute, 64) + "/b.txt"},
       "RecursiveCopy",
       "Intl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSourceAfresh(c.entries);
    const std::string destination = c.destination.empty() ? "." : "\"" + c.destination + "\"";
    const ProcessResult result =
        Run(std::string(c.command) + " *.* " + Quoted(Source()) + " " + destination + "\n");
    ASSERT_EQ(result.exit_status, 0) << result.error;
    const std::vector<Notice> notices = NoticesIn(result.output);
    const std::set<std::string> joliet = JolietTree();
    ASSERT_FALSE(joliet.empty());

    // Walk the staged tree and find each entry's counterpart on the disc:
    // its own name, or for a folder the name Joliet makes of it, below its
    // parent's counterpart. An entry without one under its own name is
    // changed by the disc.
    std::map<std::string, std::string> on_disc;  // staged path -> Joliet path
    std::map<std::string, bool> changed;
    std::map<std::string, bool> is_folder;
    for (std::string entry : StagedTree()) {
      const bool folder = entry.back() == '/';
      if (folder) entry.pop_back();
      is_folder[entry] = folder;
      const std::string parent = ParentOf(entry);
      const auto parent_on_disc = on_disc.find(parent);
      if (!parent.empty() && parent_on_disc == on_disc.end()) {
        changed[entry] = true;  // its folder is not on the disc
        continue;
      }
      const std::string prefix = parent.empty() ? "" : parent_on_disc->second + "/";
      if (joliet.count(prefix + NameOf(entry)) != 0) {
        on_disc[entry] = prefix + NameOf(entry);
        changed[entry] = false;
        continue;
      }
      changed[entry] = true;
      if (folder && joliet.count(prefix + JolietFolderName(NameOf(entry))) != 0) {
        on_disc[entry] = prefix + JolietFolderName(NameOf(entry));
      }
    }
    ASSERT_FALSE(changed.empty());

    // Every entry the disc changes drew a notice that names it, its own or
    // that of the name it clashes with.
    for (const auto& staged : changed) {
      if (!staged.second) continue;
      const std::string& entry = staged.first;
      const std::string folder = FolderOfNotices(entry, is_folder[entry], c.destination);
      const bool noticed = std::any_of(notices.begin(), notices.end(), [&](const Notice& n) {
        return n.folder == folder && (n.name == NameOf(entry) || n.other == NameOf(entry));
      });
      EXPECT_TRUE(noticed) << "the disc changes " << entry << " without a notice:\n"
                           << result.output;
    }
    // Every notice names a staged entry that the disc changes; a file name
    // of more than 64 units draws its notice whatever the disc keeps, and
    // two names that the disc keeps but that differ in case alone are one
    // name to Windows (the trees' names differ in ASCII letters).
    const auto folded = [](std::string name) {
      for (char& byte : name)
        byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
      return name;
    };
    for (const Notice& notice : notices) {
      const bool long_file_name = notice.text.rfind("the name of the following file is ", 0) == 0;
      const auto named = std::find_if(changed.begin(), changed.end(), [&](const auto& staged) {
        return NameOf(staged.first) == notice.name &&
               FolderOfNotices(staged.first, is_folder[staged.first], c.destination) ==
                   notice.folder;
      });
      ASSERT_NE(named, changed.end()) << "a notice names nothing staged: " << notice.text;
      bool kept_in_another_case = false;
      if (!notice.other.empty() && !named->second) {
        const std::string parent = ParentOf(named->first);
        const std::string prefix = parent.empty() ? "" : on_disc[parent] + "/";
        kept_in_another_case =
            folded(notice.other) == folded(notice.name) && joliet.count(prefix + notice.other) != 0;
      }
      EXPECT_TRUE(named->second || long_file_name || kept_in_another_case)
          << "a notice names what the disc keeps: " << notice.text;
    }
  }
}

// A file of 4 GiB, sparse: the notice names it, the README's command
// refuses the image, and level 3 takes it. The staging folder is on a
// loop-mounted XFS, where its copy shares the file's extents, when the
// test may mount one; elsewhere the file is copied whole.
TEST_F(DiscTest, FileOfFourGibibytesIsNoticedAndTakesLevelThree) {
  const std::string image = temp() / "xfs.img";
  WriteFile(image, "");
  fs::resize_file(image, uintmax_t{512} << 20);
  // Unmounts the staging folder's file system when the test ends.
  struct Unmount {
    fs::path folder;
    bool mounted;
    ~Unmount() {
      if (mounted && umount2(folder.c_str(), 0) != 0) umount2(folder.c_str(), MNT_DETACH);
    }
  };
  const Unmount unmount{
      home(), RunProcess({"/bin/sh", "-c", "mkfs.xfs -q \"$0\" 2>&1", image}).exit_status == 0 &&
                  RunProcess({"/bin/sh", "-c", "mount -o loop \"$0\" \"$1\" 2>&1", image, home()})
                          .exit_status == 0};
  const std::string source = home() / "big";  // on the staging folder's file system
  fs::create_directories(source);
  WriteFile(source + "/big.bin", "");
  fs::resize_file(source + "/big.bin", uintmax_t{1} << 32);
  WriteFile(source + "/small.txt", "small");
  const ProcessResult result = Run("Copy *.* " + Quoted(source) + " Big\n");
  EXPECT_EQ(result.exit_status, 0) << result.error;
  const std::vector<Notice> notices = NoticesIn(result.output);
  ASSERT_EQ(notices.size(), 1u) << result.output;
  EXPECT_EQ(notices[0].folder, source);
  EXPECT_EQ(notices[0].text,
            "the following file is 4 GiB or larger, which only discs of ISO 9660 level 3 hold: "
            "big.bin");
  const ProcessResult made = MakeImage(temp() / "stage.iso");
  EXPECT_NE(made.exit_status, 0);
  EXPECT_NE(made.error.find("\"/Big/big.bin\" cannot be added to image because its size is 4 GiB"),
            std::string::npos)
      << made.error;
  const ProcessResult level3 =
      Xorriso({"-as", "mkisofs", "-J", "-R", "-iso-level", "3", "-print-size", StagingRoot()});
  EXPECT_EQ(level3.exit_status, 0) << level3.error;
}

}  // namespace
}  // namespace burnstage
