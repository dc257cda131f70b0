// The image the tool writes, read back by readers that are not ours:
// xorriso (Rock Ridge, and Joliet with -read_fs norock) and isoinfo (-R,
// -J). Its files extracted are held against the staging folder byte for
// byte, with their modes and times; its Joliet tree against the account the
// tool gives of it, both ways; its size against xorriso's -print-size.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/notices.h"
#include "common/unicode.h"
#include "tests/process.h"
#include "tests/staging_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

const char kXorriso[] = "/usr/bin/xorriso";
const char kIsoinfo[] = "/usr/bin/isoinfo";
const char kGrinning[] = "\xF0\x9F\x98\x80";  // U+1F600, beyond UCS-2
// The padding xorriso -as mkisofs adds to an image unless -no-pad: 300 KiB.
constexpr long long kXorrisoPadding = 150;

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The paths xorriso's -find prints, one quoted per line, relative.
std::set<std::string> FoundPaths(const std::string& output) {
  std::set<std::string> paths;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line.front() != '\'' || line.back() != '\'') continue;
    std::string path = line.substr(1, line.size() - 2);
    for (size_t at; (at = path.find("'\"'\"'")) != std::string::npos;) path.replace(at, 5, "'");
    if (path != "/") paths.insert(path.substr(1));
  }
  return paths;
}

// The paths isoinfo -f prints, relative.
std::set<std::string> ListedPaths(const std::string& output) {
  std::set<std::string> paths;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() == '/') paths.insert(line.substr(1));
  }
  return paths;
}

// `path` as isoinfo -J prints Joliet names: each UTF-16 unit up to U+00FF
// as its Latin-1 byte, any other as '_'.
std::string AsIsoinfoShowsJoliet(const std::string& path) {
  std::u16string units;
  EXPECT_TRUE(DecodeUtf8(path, &units)) << path;
  std::string shown;
  for (const char16_t unit : units) shown += unit <= 0xFF ? static_cast<char>(unit) : '_';
  return shown;
}

// Makes the sparse file `path` of `size` bytes with a few bytes of text at
// each offset of `parts`, holes elsewhere.
void MakeSparseFile(const std::string& path, long long size,
                    const std::vector<long long>& parts = {}) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool made = fd >= 0 && ftruncate(fd, size) == 0;
  for (const long long at : parts) {
    const std::string data = "part at " + std::to_string(at) + std::string(4000, '#');
    made = made && pwrite(fd, data.data(), data.size(), at) == static_cast<ssize_t>(data.size());
  }
  if (fd >= 0) close(fd);
  ASSERT_TRUE(made) << path << ": " << std::strerror(errno);
}

// The notice of a leftover of a stopped run, which the image leaves out.
const char kUnfinished[] =
    "the disc leaves out the following file, which a stopped run left unfinished: ";

struct Account {
  std::map<std::string, std::string> renamed;  // staged path -> its Joliet name
  std::set<std::string> left_out;              // staged paths
  std::string size_line;                       // without its line end
  std::string before;                          // what comes before the account
};

class ImageTest : public StagingFixture {
 protected:
  void SetUp() override {
    if (!BURNSTAGE_IMAGES) GTEST_SKIP() << "this build makes no images";
    if (!fs::exists(kXorriso) || !fs::exists(kIsoinfo)) {
      GTEST_SKIP() << "xorriso or isoinfo (genisoimage) is not installed";
    }
  }

  std::string Image() const { return temp() / "stage.iso"; }

  // Runs the tool with `arguments` as the fixture's user.
  ProcessResult Tool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), BURNSTAGE_EXECUTABLE);
    return RunProcess(arguments, options());
  }

  // Runs `program` with `arguments` in a UTF-8 locale.
  static ProcessResult Reader(const char* program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    ProcessOptions options;
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    return RunProcess(arguments, options);
  }

  // Stages `entries` into the staging folder directly: a name ending in '/'
  // is a folder, any other a file holding "content of " and its path.
  void Stage(const std::vector<std::string>& entries) const {
    fs::create_directories(StagingRoot());
    for (const std::string& entry : entries) {
      if (entry.back() == '/') {
        fs::create_directories(Staged(entry));
      } else {
        WriteFile(Staged(entry), "content of " + entry);
      }
    }
  }

  // Reads the account and the size line from the tool's output `output`,
  // which ends with them.
  Account AccountIn(const std::string& output) const {
    Account account;
    static const std::string kFrame = "\nIn the folder ";
    const size_t size_at = output.rfind("Image ");
    EXPECT_NE(size_at, std::string::npos) << output;
    if (size_at == std::string::npos) return account;
    account.size_line = output.substr(size_at, output.size() - size_at - 1);
    EXPECT_EQ(output.back(), '\n');
    size_t at = size_at;
    for (;;) {
      const size_t frame = output.rfind(kFrame, at == 0 ? 0 : at - 1);
      if (frame == std::string::npos) break;
      const size_t folder_end = output.find("\n\t", frame + kFrame.size());
      const size_t line_end = output.find('\n', folder_end + 2);
      if (line_end + 1 != at) break;
      const std::string line = output.substr(folder_end + 2, line_end - folder_end - 2);
      if (line.rfind("the disc ", 0) != 0 || line.rfind(kUnfinished, 0) == 0) break;
      const std::string folder =
          output.substr(frame + kFrame.size(), folder_end - frame - kFrame.size());
      EXPECT_EQ(folder.rfind(StagingRoot(), 0), 0u) << folder;
      std::string inside = folder.substr(std::min(folder.size(), StagingRoot().size()));
      if (!inside.empty()) inside = inside.substr(1) + "/";
      static const std::string kLeftOut[] = {"the disc leaves out the following file: ",
                                             "the disc leaves out the following folder: "};
      static const std::string kNamed[] = {"the disc names the following file ",
                                           "the disc names the following folder "};
      bool read = false;
      for (const std::string& prefix : kLeftOut) {
        if (line.rfind(prefix, 0) == 0) {
          account.left_out.insert(inside + line.substr(prefix.size()));
          read = true;
        }
      }
      for (const std::string& prefix : kNamed) {
        if (read || line.rfind(prefix, 0) != 0) continue;
        // "<Joliet name>: <name>": the staged name is the one staged.
        const std::string rest = line.substr(prefix.size());
        bool found = false;
        for (size_t colon = rest.find(": "); colon != std::string::npos;
             colon = rest.find(": ", colon + 1)) {
          const std::string name = rest.substr(colon + 2);
          if (fs::exists(fs::symlink_status(Staged(inside + name)))) {
            account.renamed[inside + name] = rest.substr(0, colon);
            found = true;
            break;
          }
        }
        EXPECT_TRUE(found) << "the account names nothing staged: " << line;
        read = true;
      }
      EXPECT_TRUE(read) << line;
      at = frame;
    }
    account.before = output.substr(0, at);
    return account;
  }

  // Writes the image of the staging folder and holds it against the
  // staging folder and the account; returns the account.
  Account WriteAndCheckImage() {
    fs::remove(Image());
    const ProcessResult made = Tool({"--image", Image()});
    EXPECT_EQ(made.exit_status, 0) << made.error;
    EXPECT_EQ(made.error, "");
    Account account = AccountIn(made.output);
    EXPECT_EQ(account.before, "") << made.output;
    CheckSize(account);
    CheckRockRidge();
    CheckJoliet(account);
    return account;
  }

  // The size line tells the image's size, --print-size the same, and
  // xorriso's -print-size the same with its padding.
  void CheckSize(const Account& account) const {
    const auto sectors = static_cast<long long>(fs::file_size(Image()) / 2048);
    EXPECT_EQ(fs::file_size(Image()) % 2048, 0u);
    const std::string tail = std::to_string(sectors) + " sectors of the 360000 of the disc (" +
                             std::to_string((sectors * 100 + 359999) / 360000) + "%)";
    EXPECT_EQ(account.size_line, "Image " + Image() + ": " + tail);
    const ProcessResult size = Tool({"--print-size"});
    EXPECT_EQ(size.exit_status, 0) << size.error;
    EXPECT_EQ(size.output, tail + "\n");
    // xorriso tells nothing for an empty folder ("No image modifications
    // pending").
    if (fs::exists(StagingRoot()) && !fs::is_empty(StagingRoot())) {
      const ProcessResult xorriso = Reader(kXorriso, {"-as", "mkisofs", "-J", "-R", "-iso-level",
                                                      "3", "-print-size", StagingRoot()});
      EXPECT_EQ(xorriso.exit_status, 0) << xorriso.error;
      EXPECT_EQ(std::stoll(xorriso.output), sectors + kXorrisoPadding) << xorriso.output;
    }
  }

  // The Rock Ridge tree as both readers list it is the staging folder, and
  // what xorriso extracts of it has the staged bytes, modes and times.
  void CheckRockRidge() const {
    std::set<std::string> staged;
    if (fs::exists(StagingRoot())) {
      for (std::string entry : StagedTree()) {
        if (entry.back() == '/') entry.pop_back();
        staged.insert(entry);
      }
    }
    const ProcessResult found = Reader(kXorriso, {"-indev", Image(), "-find", "/"});
    EXPECT_EQ(found.exit_status, 0) << found.error;
    EXPECT_EQ(FoundPaths(found.output), staged);
    const ProcessResult listed = Reader(kIsoinfo, {"-f", "-R", "-i", Image()});
    EXPECT_EQ(listed.exit_status, 0) << listed.error;
    EXPECT_EQ(ListedPaths(listed.output), staged);

    const std::string out = temp() / "extracted";
    fs::remove_all(out);
    const ProcessResult extracted =
        Reader(kXorriso, {"-osirrox", "on", "-indev", Image(), "-extract", "/", out});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.error;
    for (const std::string& entry : staged) {
      struct stat want;
      struct stat got;
      ASSERT_EQ(lstat(Staged(entry).c_str(), &want), 0) << entry;
      ASSERT_EQ(lstat((out + "/" + entry).c_str(), &got), 0) << entry << " not extracted";
      EXPECT_EQ(got.st_mode, want.st_mode) << entry;
      EXPECT_EQ(got.st_mtime, want.st_mtime) << entry;
      if (S_ISREG(want.st_mode)) {
        EXPECT_EQ(ReadFile(out + "/" + entry), ReadFile(Staged(entry))) << entry;
      }
    }
  }

  // The Joliet tree as both readers list it is the staging folder as the
  // account says the disc names it, and what xorriso extracts of it has
  // the bytes of the staged file each name stands for.
  void CheckJoliet(const Account& account) const {
    std::map<std::string, std::string> on_disc;  // staged path -> Joliet path
    std::set<std::string> expected;
    if (fs::exists(StagingRoot())) {
      for (std::string entry : StagedTree()) {
        if (entry.back() == '/') entry.pop_back();
        const std::string parent = ParentOf(entry);
        if (!parent.empty() && on_disc.count(parent) == 0) continue;  // its folder is left out
        if (account.left_out.count(entry) != 0) continue;
        const auto renamed = account.renamed.find(entry);
        const std::string name = renamed == account.renamed.end() ? NameOf(entry) : renamed->second;
        on_disc[entry] = parent.empty() ? name : on_disc[parent] + "/" + name;
        expected.insert(on_disc[entry]);
      }
    }
    for (const std::string& entry : account.left_out) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(Staged(entry))))
          << "left out, not staged: " << entry;
    }
    const ProcessResult found =
        Reader(kXorriso, {"-read_fs", "norock", "-indev", Image(), "-find", "/"});
    EXPECT_EQ(found.exit_status, 0) << found.error;
    EXPECT_EQ(FoundPaths(found.output), expected);
    const ProcessResult listed = Reader(kIsoinfo, {"-f", "-J", "-i", Image()});
    EXPECT_EQ(listed.exit_status, 0) << listed.error;
    std::set<std::string> shown;
    for (const std::string& path : expected) shown.insert(AsIsoinfoShowsJoliet(path));
    EXPECT_EQ(ListedPaths(listed.output), shown);

    const std::string out = temp() / "joliet";
    const ProcessResult extracted = Reader(kXorriso, {"-read_fs", "norock", "-osirrox", "on",
                                                      "-indev", Image(), "-extract", "/", out});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.error;
    for (const auto& [staged, joliet] : on_disc) {
      if (!fs::is_regular_file(fs::symlink_status(Staged(staged)))) continue;
      EXPECT_EQ(ReadFile(out + "/" + joliet), ReadFile(Staged(staged)))
          << staged << " is not " << joliet << " on the disc";
    }
    RemoveExtracted(out);
  }

  // Removes the folder `out` that xorriso extracted a Joliet tree into.
  // Joliet carries no modes, so its folders come out read-only, which only
  // root could empty as they are.
  static void RemoveExtracted(const std::string& out) {
    if (!fs::exists(out)) return;
    fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    fs::remove_all(out);
  }
};

TEST_F(ImageTest, TreesReadBackAsStagedAndAsTheAccountSays) {
  const std::string d60 = Repeat("D", 60);
  const std::string e_acute = "\xC3\xA9";
  const std::string cjk = "\xE5\x90\x8D";  // U+540D
  const std::string deep = Repeat("d/", 30);
  const struct {
    const char* what;
    std::vector<std::string> entries;  // below the staging folder; folders end in '/'
    bool changed;                      // whether the account tells anything
  } cases[] = {
      {"names that fit", {"a.txt", "Sub/", "Sub/b.txt", "Sub/Deeper/"}, false},
      {"names that differ in case alone",
       {"xt_mark.h", "xt_MARK.h", "Pod/", "Pod/a.pm", "pod/", "pod/b.pod"},
       false},
      {"characters Joliet does not allow",
       {"a:b.txt", "a_b.txt", "q?.txt", "s;t.txt", "st*r", "back\\slash", "\001ctl", "x\037y/",
        "x\037y/in.txt"},
       true},
      {"a name that is not UTF-8", {"caf\xE9.txt", "sub\xFF/", "sub\xFF/f"}, true},
      {"names of 64, 65 and 100 units",
       {Repeat("V", 64), Repeat("V", 65), Repeat("n", 60) + ".txt", Repeat("o", 61) + ".txt",
        Repeat("p", 96) + ".txt", Repeat("F", 65) + "/a.txt", Repeat("H", 100) + "/a.txt"},
       true},
      {"emoji, CJK and accented names",
       {Repeat(kGrinning, 30) + ".txt", cjk + cjk + ".txt", Repeat(cjk, 61) + ".txt",
        "Donn" + e_acute + "es/\xC5\x81" + e_acute + ".txt", std::string(kGrinning) + "dir/a.txt"},
       true},
      {"paths of 120 and 121 units and 30 levels deep",
       {d60 + "/" + Repeat("f", 58), d60 + "/" + Repeat("g", 59), d60 + "/" + Repeat("E", 59) + "/",
        Repeat("M", 100) + "/" + Repeat("h", 54), Repeat("M", 100) + "/" + Repeat("i", 55),
        deep + "bottom.txt"},
       true},
      // Neither their data nor their name tells which is which: the pairing
      // by the order of the names.
      {"empty files and folders renamed", {"e:1/", "e:2/", "e:3/in/"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home());
    fs::create_directories(home());
    Stage(c.entries);
    // Modes and times of the staged entries, not those of the moment.
    int i = 0;
    for (const std::string& entry : c.entries) {
      const fs::path path = Staged(entry);
      fs::permissions(path, static_cast<fs::perms>(entry.back() == '/' ? 0750
                                                   : i % 2             ? 0640
                                                                       : 0755));
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * ++i));
    }
    const Account account = WriteAndCheckImage();
    EXPECT_EQ(!account.renamed.empty() || !account.left_out.empty(), c.changed);
  }
}

TEST_F(ImageTest, EmptyAndMissingStagingFolders) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "empty" : "missing");
    if (made) fs::create_directories(StagingRoot());
    const Account account = WriteAndCheckImage();
    EXPECT_TRUE(account.renamed.empty());
    EXPECT_TRUE(account.left_out.empty());
    EXPECT_EQ(fs::exists(StagingRoot()), made) << "the image made the staging folder";
  }
}

// A staged copy of the system's documentation, through the command file in
// the same run.
TEST_F(ImageTest, StagedDocumentationReadsBackAsTheAccountSays) {
  if (!fs::exists("/usr/share/doc")) GTEST_SKIP() << "no /usr/share/doc";
  fs::remove(Image());
  const ProcessResult made = RunProcess({BURNSTAGE_EXECUTABLE, "--image", Image(),
                                         CommandFile("RecursiveCopy *.* /usr/share/doc doc\n")},
                                        options());
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const Account account = AccountIn(made.output);
  EXPECT_NE(account.before.find('.'), std::string::npos) << "no dots of the staging";
  CheckSize(account);
  CheckRockRidge();
  CheckJoliet(account);
}

// Staging and imaging in one run: the staging's output, the account, the
// size line, in that order; a failed staging writes no image.
TEST_F(ImageTest, CommandFileRunsFirstAndOnlyAWholeRunIsImaged) {
  MakeSource({"a:b.txt", "c.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Here\n");
  const ProcessResult made = Tool({commands, "--image", Image(), "--volume", "MY DISC"});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const Account account = AccountIn(made.output);
  // The staging warns of the character, the image says what it made of it.
  EXPECT_EQ(account.before, FolderNotice(Source(),
                                         "the name of the following file holds 1 character that a "
                                         "CD does not allow: a:b.txt") +
                                "..");
  EXPECT_EQ(account.renamed, (std::map<std::string, std::string>{{"Here/a:b.txt", "a_b.txt"}}));
  const ProcessResult volume = Reader(kIsoinfo, {"-d", "-i", Image()});
  EXPECT_NE(volume.output.find("Volume id: MY_DISC\n"), std::string::npos) << volume.output;

  const std::string second = temp() / "second.iso";
  const ProcessResult failed = Tool({"--image", second, commands});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.error.rfind("Something threw: CopyFile error copying ", 0), 0u) << failed.error;
  EXPECT_FALSE(fs::exists(second));
}

// The label of the Joliet volume descriptor of the image `path`, the one
// Windows and blkid show, as UTF-8 without the spaces that pad it; "" where
// it has none.
std::string JolietLabel(const std::string& path) {
  std::ifstream image(path, std::ios::binary);
  for (std::streamoff sector = 16; sector < 32; ++sector) {
    std::string descriptor(2048, '\0');
    image.seekg(sector * 2048);
    if (!image.read(descriptor.data(), 2048)) break;
    if (static_cast<unsigned char>(descriptor[0]) == 255) break;
    // A supplementary descriptor with the escapes of UCS-2 level 3.
    if (descriptor[0] != 2 || descriptor.compare(88, 3, "%/E") != 0) continue;
    std::u16string units;
    for (size_t at = 40; at < 72; at += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(descriptor[at]) << 8 |
                                            static_cast<unsigned char>(descriptor[at + 1])));
    }
    while (!units.empty() && units.back() == u' ') units.pop_back();
    std::string label;
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t code = units[i];
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size()) {
        code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
      }
      if (code < 0x80) {
        label += static_cast<char>(code);
      } else if (code < 0x800) {
        label += static_cast<char>(0xC0 | code >> 6);
        label += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        label += static_cast<char>(0xE0 | code >> 12);
        label += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        label += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        label += static_cast<char>(0xF0 | code >> 18);
        label += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        label += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        label += static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    return label;
  }
  return "";
}

// The volume name in both labels: as given in Joliet's, of up to 16 UTF-16
// units, and in ISO 9660's d-characters in the primary one, one '_' for
// each character that is none; no volume set name.
TEST_F(ImageTest, VolumeNameInBothLabels) {
  const std::string l_stroke = "\xC5\x81";  // U+0141, two bytes
  const struct {
    std::vector<std::string> volume;  // the option, or none
    std::string primary;
    std::string joliet;
  } cases[] = {
      {{}, "BURNSTAGE", "BURNSTAGE"},
      {{"--volume", "My Disc 2.0"}, "MY_DISC_2_0", "My Disc 2.0"},
      {{"--volume", Repeat(l_stroke, 16)}, Repeat("_", 16), Repeat(l_stroke, 16)},
      // Joliet's UCS-2 holds no emoji: '_', as in names.
      {{"--volume", "Zd" + l_stroke + "j" + std::string(kGrinning) + "-x_y"},
       "ZD_J__X_Y",
       "Zd" + l_stroke + "j_-x_y"},
      {{"--volume", Repeat("v", 16)}, Repeat("V", 16), Repeat("v", 16)},
      {{"--volume="}, "", ""},
  };
  Stage({"a.txt"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joliet);
    fs::remove(Image());
    std::vector<std::string> arguments = {"--image", Image()};
    arguments.insert(arguments.end(), c.volume.begin(), c.volume.end());
    const ProcessResult made = Tool(arguments);
    ASSERT_EQ(made.exit_status, 0) << made.error;
    const ProcessResult shown = Reader(kIsoinfo, {"-d", "-i", Image()});
    EXPECT_NE(shown.output.find("\nVolume id: " + c.primary + "\n"), std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("\nVolume set id: \n"), std::string::npos) << shown.output;
    EXPECT_EQ(JolietLabel(Image()), c.joliet);
  }
}

// The size line starts a line of its own after the dots of the staging,
// also after a notice without a line end.
TEST_F(ImageTest, SizeLineOnALineOfItsOwnAfterTheDots) {
  MakeSource({"a.txt", "b.txt"});
  const struct {
    std::string destination;
    std::vector<std::string> options;
    std::string before;  // the staging's output
    std::string line;    // the start of the size line
  } cases[] = {
      {"Here", {"--image", Image()}, "..\n", "Image " + Image() + ": "},
      {"Here", {"--print-size"}, "..\n", ""},
      {"\"\"", {"--print-size"}, "Element was empty: " + StagingRoot() + "..\n", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(OutermostStagingFolder());
    fs::remove(Image());
    std::vector<std::string> arguments = c.options;
    arguments.push_back(CommandFile("Copy *.* " + Quoted(Source()) + " " + c.destination + "\n"));
    const ProcessResult result = Tool(arguments);
    ASSERT_EQ(result.exit_status, 0) << result.error;
    ASSERT_EQ(result.output.substr(0, c.before.size()), c.before) << result.output;
    const std::string line = result.output.substr(c.before.size());
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << result.output;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << result.output;
    EXPECT_NE(line.find(" sectors of the 360000 of the disc ("), std::string::npos) << line;
  }
}

// Standard output that cannot be written fails the run before the image
// is made: the dots of the staging are held back and written first.
TEST_F(ImageTest, NoImageWhenStandardOutputCannotBeWritten) {
  MakeSource({"a.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Here\n");
  const ProcessResult result =
      RunProcess({"/bin/sh", "-c", "exec \"$0\" --image \"$1\" \"$2\" >/dev/full",
                  BURNSTAGE_EXECUTABLE, Image(), commands},
                 options());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error, "Something threw: Could not write to standard output\n");
  EXPECT_TRUE(fs::exists(Staged("Here/a.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Image())));
}

TEST_F(ImageTest, RefusedBeforeAnythingIsStaged) {
  MakeSource({"a.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Here\n");
  WriteFile(Image(), "mine");
  const std::string dangling = temp() / "dangling.iso";
  fs::create_symlink(temp() / "nowhere", dangling);
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--image", Image(), commands}, "Image exists: " + Image()},
      {{commands, "--image", dangling}, "Image exists: " + dangling},
      {{"--image", temp() / "new.iso", "--volume", Repeat("V", 17), commands},
       "Volume name is longer than the 16 characters a disc's Joliet label holds: " +
           Repeat("V", 17)},
      {{"--disc", "cd90", "--image", temp() / "new.iso", commands}, "Disc is not known: cd90"},
      {{"--print-size", "--disc", "0", commands},
       "Disc size must be from 1 to 4294967295 sectors: 0"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Tool(c.arguments);
    EXPECT_EQ(result.exit_status, 1) << c.error;
    EXPECT_EQ(result.output, "") << c.error;
    EXPECT_EQ(result.error, "Something threw: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(OutermostStagingFolder())) << "staged before " << c.error;
  }
  EXPECT_EQ(ReadFile(Image()), "mine");
  EXPECT_FALSE(fs::exists(temp() / "new.iso"));
}

// The image's file is checked before anything is staged: its folder must
// be there and be one the user can write in, and not be the staging folder
// nor below it, however its path reaches it.
TEST_F(ImageTest, ImageFileCheckedBeforeAnythingIsStaged) {
  MakeSource({"a.txt"});
  const std::string commands = CommandFile("Copy *.* " + Quoted(Source()) + " Here\n");
  fs::create_directories(Staged("sub"));
  WriteFile(temp() / "plain", "a file");
  fs::create_directory_symlink(StagingRoot(), temp() / "link");
  const struct {
    std::string image;
    std::string error;
  } cases[] = {
      {temp() / "missing/x.iso",
       "Image could not be written: " + (temp() / "missing/x.iso") + ": No such file or directory"},
      {temp() / "plain/x.iso",
       "Image could not be written: " + (temp() / "plain/x.iso") + ": Not a directory"},
      {Staged("x.iso"), "Image may not be inside the staging folder: " + Staged("x.iso")},
      {Staged("sub/x.iso"), "Image may not be inside the staging folder: " + Staged("sub/x.iso")},
      {StagingRoot() + "/./sub/../x.iso",
       "Image may not be inside the staging folder: " + StagingRoot() + "/./sub/../x.iso"},
      {temp() / "link/x.iso",
       "Image may not be inside the staging folder: " + (temp() / "link/x.iso")},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Tool({"--image", c.image, commands});
    EXPECT_EQ(result.exit_status, 1) << c.image;
    EXPECT_EQ(result.output, "") << c.image;
    EXPECT_EQ(result.error, "Something threw: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(Staged("Here"))) << "staged before " << c.error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.image))) << c.image;
  }
  // The folder that holds the staging folder is not inside it.
  const std::string beside = (fs::path(StagingRoot()).parent_path() / "x.iso").string();
  const ProcessResult made = Tool({"--image", beside, commands});
  EXPECT_EQ(made.exit_status, 0) << made.error;
  EXPECT_TRUE(fs::exists(beside));
}

// A folder the user cannot write in: for root, one of a file system
// mounted read-only; for others, one without the write permission.
TEST_F(ImageTest, ImageFolderThatCannotBeWrittenIsRefusedFirst) {
  const fs::path folder = temp() / "locked";
  fs::create_directories(folder);
  const bool root = geteuid() == 0;
  // Unmounts the folder's file system when the test ends.
  struct Unmount {
    fs::path folder;
    bool mounted;
    ~Unmount() {
      if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
  };
  const Unmount unmount{folder,
                        root && mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0};
  if (root && !unmount.mounted) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  if (!root) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string reason = root ? "Read-only file system" : "Permission denied";
  MakeSource({"a.txt"});
  const std::string image = (folder / "x.iso").string();
  const ProcessResult result =
      Tool({"--image", image, CommandFile("Copy *.* " + Quoted(Source()) + " Here\n")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error,
            "Something threw: Image could not be written: " + image + ": " + reason + "\n");
  EXPECT_FALSE(fs::exists(OutermostStagingFolder()));
  if (!root) fs::permissions(folder, fs::perms::owner_all);
}

// What a stopped run leaves under its temporary names, on Linux and on
// Windows, is left out of the image with a notice; names that only look
// like them are kept.
TEST_F(ImageTest, LeftoversOfAStoppedRunAreLeftOut) {
  Stage({"a.txt", "sub/b.txt", ".burnstage-1-2.tmp", "sub/~burnstage-12-34-x.tmp"});
  const std::string linux_leftover = ".burnstage-4242-1767225600-0.tmp";
  const std::string windows_leftover = "~burnstage-77-123456789-12.tmp";
  WriteFile(Staged(linux_leftover), std::string(100000, 'h'));
  WriteFile(Staged("sub/" + windows_leftover), "half a copy");
  // A folder of that name is none of the tool's.
  fs::create_directories(Staged("sub/.burnstage-1-2-3.tmp"));
  const std::string root_notice = FolderNotice(StagingRoot(), kUnfinished + linux_leftover);
  const std::string sub_notice = FolderNotice(Staged("sub"), kUnfinished + windows_leftover);
  const std::set<std::string> kept = {"a.txt",
                                      "sub",
                                      "sub/b.txt",
                                      ".burnstage-1-2.tmp",
                                      "sub/~burnstage-12-34-x.tmp",
                                      "sub/.burnstage-1-2-3.tmp"};
  const ProcessResult made = Tool({"--image", Image()});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const Account account = AccountIn(made.output);
  // The walk meets the two folders' entries in the order of their listings.
  EXPECT_TRUE(account.before == root_notice + sub_notice ||
              account.before == sub_notice + root_notice)
      << made.output;
  EXPECT_TRUE(account.renamed.empty());
  EXPECT_TRUE(account.left_out.empty());
  const ProcessResult listed = Reader(kIsoinfo, {"-f", "-R", "-i", Image()});
  EXPECT_EQ(ListedPaths(listed.output), kept);
  const ProcessResult joliet = Reader(kIsoinfo, {"-f", "-J", "-i", Image()});
  EXPECT_EQ(ListedPaths(joliet.output), kept);
  // --print-size measures the same image, and tells the same.
  const ProcessResult size = Tool({"--print-size"});
  EXPECT_EQ(size.exit_status, 0) << size.error;
  const std::string tail = account.size_line.substr(("Image " + Image() + ": ").size());
  EXPECT_TRUE(size.output == root_notice + sub_notice + tail + "\n" ||
              size.output == sub_notice + root_notice + tail + "\n")
      << size.output;
  EXPECT_EQ(static_cast<long long>(fs::file_size(Image()) / 2048), std::stoll(tail));
}

// Empty files in folders whose names the disc changed: paired by the names
// the disc made of them, not in the order of the names, which differs
// ("a:z" comes before "a;a", "a_a" before "a_z").
TEST_F(ImageTest, EntriesWithoutContentAccountedByTheNamesTheDiscMadeOfThem) {
  fs::create_directories(Staged("a:z"));
  fs::create_directories(Staged("a;a"));
  WriteFile(Staged("a:z/one"), "");
  WriteFile(Staged("a;a/two"), "");
  const ProcessResult made = Tool({"--image", Image()});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  EXPECT_EQ(made.output,
            FolderNotice(StagingRoot(), "the disc names the following folder a_z: a:z") +
                FolderNotice(StagingRoot(), "the disc names the following folder a_a: a;a") +
                AccountIn(made.output).size_line + "\n");
  const ProcessResult joliet = Reader(kIsoinfo, {"-f", "-J", "-i", Image()});
  EXPECT_EQ(ListedPaths(joliet.output),
            (std::set<std::string>{"a_a", "a_a/two", "a_z", "a_z/one"}));
}

TEST_F(ImageTest, ImageLargerThanTheDiscIsNotWritten) {
  Stage({"a.txt"});
  WriteFile(Staged("big"), std::string(size_t{300} * 1024, 'x'));
  const ProcessResult size = Tool({"--print-size", "--disc", "100"});
  const std::string tail = size.output.substr(0, size.output.find(' '));
  const long long sectors = std::stoll(tail);
  EXPECT_GT(sectors, 100);
  EXPECT_EQ(size.exit_status, 1);
  EXPECT_EQ(size.output,
            tail + " sectors of the 100 of the disc (" + std::to_string(sectors) + "%)\n");
  const std::string refusal =
      "Something threw: Image does not fit on the disc: " + tail + " sectors, the disc holds 100\n";
  EXPECT_EQ(size.error, refusal);
  const ProcessResult made = Tool({"--disc", "100", "--image", Image()});
  EXPECT_EQ(made.exit_status, 1);
  EXPECT_EQ(made.output, "");
  EXPECT_EQ(made.error, refusal);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(temp().path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"home"}) << "written beside the image";
  EXPECT_FALSE(fs::exists(Image()));
  // A disc one sector short refuses it, and its percent says so.
  const std::string short_disc = std::to_string(sectors - 1);
  const ProcessResult one_short = Tool({"--print-size", "--disc", short_disc});
  EXPECT_EQ(one_short.exit_status, 1);
  EXPECT_EQ(one_short.output, tail + " sectors of the " + short_disc + " of the disc (101%)\n");
  // A disc of its very size holds it.
  const ProcessResult fits = Tool({"--disc", std::to_string(sectors), "--image", Image()});
  EXPECT_EQ(fits.exit_status, 0) << fits.error;
  EXPECT_EQ(AccountIn(fits.output).size_line,
            "Image " + Image() + ": " + tail + " sectors of the " + tail + " of the disc (100%)");
}

// A file of 4.5 GiB, sparse, in several extents of level 3, read back by
// the readers' account of its extents: their sizes add up to the file's,
// and the bytes where they say its parts are are those staged, around the
// border of the first two extents and at both ends.
TEST_F(ImageTest, FileOfFourAndAHalfGibibytesInSeveralExtents) {
  fs::create_directories(StagingRoot());
  const std::string big = Staged("big.bin");
  const long long size = 4608LL * 1024 * 1024;
  const std::vector<long long> parts = {0, (4LL << 30) - 8192, 4LL << 30, size - 4096};
  MakeSparseFile(big, size, parts);
  const ProcessResult made = Tool({"--image", Image(), "--disc", "dvd-dl"});
  ASSERT_EQ(made.exit_status, 0) << made.error;

  // "File data lba: <n> , <start lba> , <blocks> , <bytes> , '/big.bin'"
  const ProcessResult sections =
      Reader(kXorriso, {"-indev", Image(), "-find", "/big.bin", "-exec", "report_sections"});
  ASSERT_EQ(sections.exit_status, 0) << sections.error;
  struct Extent {
    long long lba;
    long long bytes;
  };
  std::vector<Extent> extents;
  std::istringstream lines(sections.output);
  static const std::string kSection = "File data lba:";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kSection, 0) != 0) continue;
    std::vector<long long> fields;
    std::istringstream values(line.substr(kSection.size()));
    for (std::string part; fields.size() < 4 && std::getline(values, part, ',');) {
      fields.push_back(std::stoll(part));
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    extents.push_back({fields[1], fields[3]});
  }
  ASSERT_GE(extents.size(), 2u) << sections.output;
  long long total = 0;
  for (const Extent& extent : extents) total += extent.bytes;
  EXPECT_EQ(total, size);
  // isoinfo lists one record per extent.
  const ProcessResult listed = Reader(kIsoinfo, {"-l", "-R", "-i", Image()});
  long long listed_total = 0;
  std::istringstream records(listed.output);
  // The size stands before the date; the owner and group before it may run
  // together (isoinfo gives each five columns), so the fields are not
  // counted from the left.
  static const std::regex kRecordSize(R"( (\d+) [A-Z][a-z]{2} +\d+ \d+ \[)");
  for (std::string line; std::getline(records, line);) {
    if (line.find("big.bin") == std::string::npos) continue;
    std::smatch record;
    ASSERT_TRUE(std::regex_search(line, record, kRecordSize)) << line;
    listed_total += std::stoll(record[1]);
  }
  EXPECT_EQ(listed_total, size) << listed.output;

  const int want = open(big.c_str(), O_RDONLY);
  const int image = open(Image().c_str(), O_RDONLY);
  for (const long long at : parts) {
    // Each byte of the 8 KiB from `at` on, where the extents place it.
    std::string staged(8192, '\0');
    std::string read(8192, '\0');
    EXPECT_EQ(pread(want, staged.data(), staged.size(), at), 8192 - (at + 8192 > size ? 4096 : 0));
    for (long long i = 0; i < 8192 && at + i < size; ++i) {
      long long offset = at + i;
      size_t x = 0;
      while (offset >= extents[x].bytes) offset -= extents[x++].bytes;
      char byte = 0;
      ASSERT_EQ(pread(image, &byte, 1, extents[x].lba * 2048 + offset), 1);
      read[static_cast<size_t>(i)] = byte;
    }
    EXPECT_EQ(read, staged) << "the bytes from " << at;
  }
  close(want);
  close(image);
}

// On a terminal (script(1) makes one) standard error shows the progress
// line of the write and then of the reading back, redrawn in place and
// erased at the end; elsewhere nothing of it, as every other test here
// holds.
TEST_F(ImageTest, ProgressLineOnlyOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (util-linux) is not installed";
  fs::create_directories(StagingRoot());
  MakeSparseFile(Staged("big.bin"), 8LL << 30);
  const std::string out = temp() / "out.txt";
  ProcessOptions terminal = options();
  const std::string command = "exec " + std::string(BURNSTAGE_EXECUTABLE) + " --image '" + Image() +
                              "' --disc bd-dl > '" + out + "'";
  const ProcessResult result =
      RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, terminal);
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string& shown = result.output;  // what the terminal got: standard error
  ASSERT_GE(shown.size(), 3u) << "no progress line";
  EXPECT_EQ(shown.front(), '\r');
  EXPECT_NE(shown.find(" MiB/s  0:"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left "), std::string::npos) << shown;
  EXPECT_NE(shown.find("%  "), std::string::npos) << shown;
  // The phase after the write, drawn as it starts, after the write's line.
  const size_t read_back = shown.find("\rReading the image back ");
  ASSERT_NE(read_back, std::string::npos) << shown;
  EXPECT_GT(read_back, shown.rfind(" left ")) << shown;
  // Erased: the last line drawn is spaces alone, and the cursor at its start.
  const size_t last = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last + 1, shown.size() - last - 2),
            std::string(shown.size() - last - 2, ' '));
  EXPECT_EQ(shown.back(), '\r');
  EXPECT_EQ(ReadFile(out).rfind("Image " + Image() + ": ", 0), 0u) << ReadFile(out);
}

// True when a child of this thread holds a file in `folder` open that it
// has begun to fill: the write of the image is under way.
bool ChildIsWritingIn(const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  std::ifstream children("/proc/thread-self/children");
  for (long child = 0; children >> child;) {
    std::error_code gone;
    for (fs::directory_iterator fd("/proc/" + std::to_string(child) + "/fd", gone), end;
         !gone && fd != end; fd.increment(gone)) {
      std::error_code unread;
      const std::string target = fs::read_symlink(fd->path(), unread).string();
      struct stat status = {};
      if (!unread && target.rfind(prefix, 0) == 0 && stat(fd->path().c_str(), &status) == 0 &&
          status.st_size > 0) {
        return true;
      }
    }
  }
  return false;
}

// A run killed while it writes leaves neither the image nor a file beside it.
TEST_F(ImageTest, KillMidWriteLeavesNothing) {
  fs::create_directories(StagingRoot());
  MakeSparseFile(Staged("big.bin"), 40LL << 30);
  const fs::path folder = temp() / "out";
  fs::create_directories(folder);
  for (const int signal_number : {SIGKILL, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    ProcessOptions killing = options();
    killing.signal = signal_number;
    killing.signal_when = [&folder] { return ChildIsWritingIn(folder); };
    const ProcessResult result = RunProcess(
        {BURNSTAGE_EXECUTABLE, "--image", (folder / "x.iso").string(), "--disc", "bd-dl"}, killing);
    EXPECT_EQ(result.exit_status, 128 + signal_number) << "not killed mid-write";
    EXPECT_TRUE(fs::is_empty(folder)) << ListTree(folder).front();
  }
}

#ifndef BURNSTAGE_CHANGING_FS
#define BURNSTAGE_CHANGING_FS ""
#endif

// A staged file that changes after the tool looked at it, when it opens it
// to read it (tests/changing_fs.cc changes it then, every time): the run
// ends naming it, and names no image.
TEST_F(ImageTest, FileChangedWhileWrittenEndsTheRunWithoutAnImage) {
  if (std::string(BURNSTAGE_CHANGING_FS).empty()) GTEST_SKIP() << "no FUSE headers (libfuse3-dev)";
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "this system has no FUSE";
  const std::string staged = StagingRoot() + "/file.bin";
  const struct {
    const char* behaviour;
    bool changed;
  } cases[] = {
      {"shrinks", true}, {"grows", true}, {"rewritten", true}, {"touched", true}, {"steady", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    fs::create_directories(StagingRoot());
    const ProcessResult mounted =
        RunProcess({BURNSTAGE_CHANGING_FS, c.behaviour, StagingRoot(), "-o", "attr_timeout=0"});
    if (mounted.exit_status != 0) GTEST_SKIP() << "FUSE refused the mount: " << mounted.error;
    const ProcessResult result = Tool({"--image", Image()});
    EXPECT_EQ(umount2(StagingRoot().c_str(), 0), 0) << std::strerror(errno);
    if (c.changed) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.error,
                "Something threw: Image could not be made: the following file changed while the "
                "image was written: " +
                    staged + "\n");
      EXPECT_FALSE(fs::exists(fs::symlink_status(Image())));
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.error;
      EXPECT_EQ(AccountIn(result.output).size_line.rfind("Image " + Image() + ": ", 0), 0u);
      fs::remove(Image());
    }
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(temp().path())) {
      beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"home"}) << "written beside the image";
  }
}

// An image larger than the file size limit ends the run with the system's
// reason, and leaves nothing.
TEST_F(ImageTest, FileSizeLimitIsTold) {
  fs::create_directories(StagingRoot());
  std::string data(size_t{2} << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(Staged("data.bin"), data);
  ProcessOptions limited = options();
  limited.file_size_limit = 1 << 20;
  const ProcessResult result = RunProcess({BURNSTAGE_EXECUTABLE, "--image", Image()}, limited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error,
            "Something threw: Image could not be written: " + Image() + ": File too large\n");
  EXPECT_FALSE(fs::exists(Image()));
}

// A tree a hundred levels deep is read with few descriptors.
TEST_F(ImageTest, DeepTreeUnderALowDescriptorLimit) {
  fs::create_directories(StagingRoot());
  std::string path;
  for (int level = 0; level < 100; ++level) path += "d/";
  Stage({path + "bottom.txt"});
  const std::string command =
      "ulimit -n 64 && exec " + std::string(BURNSTAGE_EXECUTABLE) + " --image '" + Image() + "'";
  const ProcessResult made = RunProcess({"/bin/sh", "-c", command}, options());
  ASSERT_EQ(made.exit_status, 0) << made.error;
  const ProcessResult found = Reader(kXorriso, {"-indev", Image(), "-find", "/"});
  EXPECT_EQ(FoundPaths(found.output).count(path + "bottom.txt"), 1u) << found.output;
}

// File systems mounted for the image: a small loop-mounted ext4 that fills
// up, and FUSE (bindfs), which has no unnamed files, so that the image is
// written to a hidden file beside its name.
class MountedImageTest : public ImageTest {
 protected:
  void TearDown() override {
    if (mounted_) umount2(Mounted().c_str(), MNT_DETACH);
  }
  std::string Mounted() const { return temp() / "mnt"; }

  // Mounts a new ext4 file system of `megabytes` on Mounted(); returns why
  // not, or "".
  std::string MountExt4(int megabytes) {
    if (geteuid() != 0) return "mounting needs root";
    const std::string mkfs = "/usr/sbin/mkfs.ext4";
    if (!fs::exists(mkfs)) return mkfs + " is not installed";
    const std::string image = temp() / "fs.img";
    MakeSparseFile(image, static_cast<long long>(megabytes) << 20);
    if (!fs::exists(image)) return "no image";
    const ProcessResult made = RunProcess({mkfs, "-q", "-F", image});
    if (made.exit_status != 0) return mkfs + " failed: " + made.error;
    fs::create_directories(Mounted());
    const ProcessResult mounted = RunProcess({"/usr/bin/mount", "-o", "loop", image, Mounted()});
    if (mounted.exit_status != 0) return "cannot mount a loop image here: " + mounted.error;
    mounted_ = true;
    return "";
  }

  // Mounts a folder of the test on Mounted() by bindfs; returns why not, or "".
  std::string MountFuse() {
    if (geteuid() != 0) return "mounting needs root";
    if (!fs::exists("/dev/fuse")) return "this system has no FUSE";
    if (!fs::exists("/usr/bin/bindfs")) return "bindfs is not installed";
    fs::create_directories(temp() / "disk");
    fs::create_directories(Mounted());
    const ProcessResult bindfs =
        RunProcess({"/usr/bin/bindfs", "--no-allow-other", temp() / "disk", Mounted()});
    if (bindfs.exit_status != 0) return "bindfs cannot mount here: " + bindfs.error;
    mounted_ = true;
    return "";
  }

  static unsigned long long FreeBlocks(const std::string& path) {
    struct statvfs status;
    EXPECT_EQ(statvfs(path.c_str(), &status), 0);
    return status.f_bfree;
  }

 private:
  bool mounted_ = false;
};

TEST_F(MountedImageTest, FullDiskLeavesNoImageAndGivesTheSpaceBack) {
  const std::string why = MountExt4(8);
  if (!why.empty()) GTEST_SKIP() << why;
  fs::create_directories(StagingRoot());
  std::string data(16 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(Staged("data.bin"), data);
  const unsigned long long before = FreeBlocks(Mounted());
  const std::string image = Mounted() + "/stage.iso";
  const ProcessResult result = Tool({"--image", image});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Something threw: Image could not be written: " + image +
                              ": No space left on device\n");
  EXPECT_EQ(ListTree(Mounted()), std::vector<std::string>{"lost+found/"});
  EXPECT_EQ(FreeBlocks(Mounted()), before);
}

TEST_F(MountedImageTest, HiddenFileOnFuseGoesWithTheSignalAndNamesTheImage) {
  const std::string why = MountFuse();
  if (!why.empty()) GTEST_SKIP() << why;
  fs::create_directories(StagingRoot());
  MakeSparseFile(Staged("big.bin"), 16LL << 30);
  const std::string image = Mounted() + "/stage.iso";
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    ProcessOptions killing = options();
    killing.signal = signal_number;
    killing.signal_when = [&] { return !fs::is_empty(Mounted()); };  // the hidden file is there
    const ProcessResult result =
        RunProcess({BURNSTAGE_EXECUTABLE, "--image", image, "--disc", "bd"}, killing);
    EXPECT_EQ(result.exit_status, 128 + signal_number) << result.error;
    EXPECT_TRUE(fs::is_empty(Mounted())) << ListTree(Mounted()).front();
  }
  fs::remove(Staged("big.bin"));
  Stage({"a.txt", "b/c.txt"});
  const ProcessResult made = Tool({"--image", image});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  EXPECT_EQ(ListTree(Mounted()), std::vector<std::string>{"stage.iso"});
  const ProcessResult listed = Reader(kIsoinfo, {"-f", "-R", "-i", image});
  EXPECT_EQ(ListedPaths(listed.output), (std::set<std::string>{"a.txt", "b", "b/c.txt"}));
}

// The hidden file's name has a length of its own, whatever the image's: an
// image name of 255 bytes, the file system's limit, is written on FUSE too.
TEST_F(MountedImageTest, LongestImageNameOnFuse) {
  const std::string why = MountFuse();
  if (!why.empty()) GTEST_SKIP() << why;
  Stage({"a.txt"});
  const std::string name = std::string(251, 'i') + ".iso";
  const ProcessResult made = Tool({"--image", Mounted() + "/" + name});
  ASSERT_EQ(made.exit_status, 0) << made.error;
  EXPECT_EQ(ListTree(Mounted()), std::vector<std::string>{name});
}

}  // namespace
}  // namespace burnstage
