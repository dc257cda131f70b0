/*
 * Checks that a new file enters a folder under its final name only when finished, and never in
 * place of a file already there. The DurableNewFile tests go the whole way from making to
 * Complete, while the others drive TemporaryFile and LinkUnnamedFile, the two ways beneath it,
 * directly. Folder listings are compared whole and include hidden names, so a leftover temporary
 * file fails a test too.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace burnstage {
namespace {

void WriteAll(int fd, const std::string& data) {
  // A short write fails as well. ASSERT_EQ returns from this helper alone, so the calling test
  // runs on.
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

TEST(DurableNewFileTest, AppearsUnderItsNameOnlyWhenComplete) {
  TempFolder temp;
  const std::string path = temp / "image.iso";
  DurableNewFile file(path, 0644);
  ASSERT_TRUE(file);
  WriteAll(file.fd(), "content");
  // An empty listing needs a file system with unnamed files: the hidden file used elsewhere would
  // be listed.
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{});
  ASSERT_TRUE(file.Complete()) << errno;
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{"image.iso"});
  EXPECT_EQ(ReadFile(path), "content");
}

TEST(DurableNewFileTest, DroppedBeforeCompleteLeavesNothing) {
  TempFolder temp;
  {
    // The inner block runs the destructor before the folder is listed.
    DurableNewFile file(temp / "image.iso", 0644);
    ASSERT_TRUE(file);
    WriteAll(file.fd(), "half");
  }
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{});
}

TEST(DurableNewFileTest, NameTakenMeanwhileKeepsTheOtherFile) {
  TempFolder temp;
  const std::string path = temp / "image.iso";
  DurableNewFile file(path, 0644);
  ASSERT_TRUE(file);
  WriteAll(file.fd(), "ours");
  // Taken after the file was made, so the clash is met only in Complete.
  WriteFile(path, "theirs");
  EXPECT_FALSE(file.Complete());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(path), "theirs");
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{"image.iso"});
}

TEST(DurableNewFileTest, MissingFolderFails) {
  TempFolder temp;
  // Opening the folder fails first, so neither kind of file exists and fd() must not be called.
  const DurableNewFile file(temp / "missing/image.iso", 0644);
  EXPECT_FALSE(file);
  EXPECT_EQ(errno, ENOENT);
}

// The temporary file is what file systems without unnamed files get.
TEST(TemporaryFileTest, HiddenNameOfFixedLengthThenTheFinalOne) {
  TempFolder temp;
  const UniqueFd folder(open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  // 255 bytes is Linux's usual limit for a name, so a temporary name that added to the final one
  // would be refused.
  const std::string longest(255, 'n');
  TemporaryFile file(folder.get(), 0600);
  ASSERT_TRUE(file);
  const std::vector<std::string> hidden = ListTree(temp.path());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].rfind(".burnstage-", 0), 0u) << hidden[0];
  EXPECT_LT(hidden[0].size(), 64u) << hidden[0];
  WriteAll(file.fd(), "data");
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.GiveName(longest)) << errno;
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{longest});
  EXPECT_EQ(ReadFile(temp.path() / longest), "data");
}

TEST(TemporaryFileTest, TakenNameFailsAndTheTemporaryGoes) {
  TempFolder temp;
  const UniqueFd folder(open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  WriteFile(temp.path() / "taken", "theirs");
  {
    TemporaryFile file(folder.get(), 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.Close());
    // EEXIST ends Rename at once, without its fallbacks; named_ stays false, so the destructor
    // unlinks the temporary name.
    EXPECT_FALSE(file.GiveName("taken"));
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(ListTree(temp.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadFile(temp.path() / "taken"), "theirs");
}

TEST(LinkUnnamedFileTest, LinksOnceAndRefusesATakenName) {
  TempFolder temp;
  const UniqueFd folder(open(temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  const UniqueFd file = MakeUnnamedFile(folder.get(), ".", 0644);
  if (!file && HasNoUnnamedFiles(errno)) GTEST_SKIP() << "no unnamed files here";
  ASSERT_TRUE(file);
  WriteAll(file.get(), "x");
  WriteFile(temp.path() / "taken", "theirs");
  EXPECT_FALSE(LinkUnnamedFile(file.get(), folder.get(), "taken"));
  EXPECT_EQ(errno, EEXIST);
  // The refused link left the file unnamed but open, so the same descriptor can still be linked.
  ASSERT_TRUE(LinkUnnamedFile(file.get(), folder.get(), "named"));
  EXPECT_EQ(ReadFile(temp.path() / "named"), "x");
  EXPECT_EQ(ReadFile(temp.path() / "taken"), "theirs");
}

}  // namespace
}  // namespace burnstage
