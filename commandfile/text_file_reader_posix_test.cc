#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "commandfile/text_file_reader.h"
#include "common/errors.h"
#include "tests/temp_folder.h"
#include "tests/test_helpers.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// What reading a source should give: its content, or the text of the error.
struct Outcome {
  std::optional<Text> content;
  Text error;
};

// Writes `content` to the descriptor `fd` and closes it.
void WriteAndClose(int fd, const Text& content) {
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
}

// A command file of some kind, made in `folder`; writers it needs run in
// `writer` until the reader has read it all.
struct Source {
  const char* name;
  // Returns the path to read and what reading it gives, or nothing when
  // this machine has no such file.
  std::optional<std::pair<Text, Outcome>> (*make)(const TempFolder& folder, std::thread* writer);
};

// More than one piece of the reader, so that the end of a pipe is found
// only after several reads.
Text PipeContent() {
  Text content;
  while (content.size() < (size_t{200} << 10)) content += "Copy *.* src dst // a line\n";
  return content;
}

const Source kSources[] = {
    {"Fifo",
     [](const TempFolder& folder, std::thread* writer) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = folder / "fifo";
       if (mkfifo(path.c_str(), 0600) != 0) return std::nullopt;
       *writer =
           std::thread([path] { WriteAndClose(open(path.c_str(), O_WRONLY), PipeContent()); });
       return std::make_pair(path, Outcome{PipeContent(), ""});
     }},
    {"ProcessSubstitution",
     [](const TempFolder&, std::thread* writer) -> std::optional<std::pair<Text, Outcome>> {
       int ends[2];
       if (pipe(ends) != 0) return std::nullopt;
       const int read_end = ends[0];
       const int write_end = ends[1];
       *writer = std::thread([=] {
         WriteAndClose(write_end, PipeContent());
         close(read_end);
       });
       return std::make_pair("/dev/fd/" + std::to_string(read_end), Outcome{PipeContent(), ""});
     }},
    {"ProcFileOfSizeZero",
     [](const TempFolder&, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = "/proc/self/mountinfo";
       if (!fs::exists(path)) return std::nullopt;
       // The same process reads it, so it holds the same mounts.
       return std::make_pair(path, Outcome{ReadFile(path), ""});
     }},
    {"SysFileSmallerThanItsSize",
     [](const TempFolder&, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = "/sys/kernel/profiling";
       // Its size says 4096 where it holds a few bytes; without /sys there
       // is no such file.
       std::error_code error;
       const uintmax_t size = fs::file_size(path, error);
       if (error || size <= ReadFile(path).size()) return std::nullopt;
       return std::make_pair(path, Outcome{ReadFile(path), ""});
     }},
    {"DeviceWithoutEnd",
     [](const TempFolder&, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       return std::make_pair(Text("/dev/zero"), Outcome{std::nullopt, "fopen(/dev/zero)"});
     }},
    {"Folder",
     [](const TempFolder& folder, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       return std::make_pair(folder / ".", Outcome{std::nullopt, "fopen(" + (folder / ".") + ")"});
     }},
    {"AsLargeAsAllowed",
     [](const TempFolder& folder, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = folder / "sparse";
       WriteFile(path, "");
       fs::resize_file(path, MaxCommandFileSize);
       return std::make_pair(path, Outcome{Text(MaxCommandFileSize, '\0'), ""});
     }},
    {"OneByteTooLarge",
     [](const TempFolder& folder, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = folder / "sparse";
       WriteFile(path, "");
       fs::resize_file(path, MaxCommandFileSize + 1);
       return std::make_pair(path, Outcome{std::nullopt, "Command file is too large: " + path});
     }},
    {"FortyGigabytes",
     [](const TempFolder& folder, std::thread*) -> std::optional<std::pair<Text, Outcome>> {
       const Text path = folder / "sparse";
       WriteFile(path, "");
       fs::resize_file(path, uintmax_t{40} << 30);
       return std::make_pair(path, Outcome{std::nullopt, "Command file is too large: " + path});
     }},
};

// The parameter is the index of a source in kSources.
class TextFileReaderSourceTest : public testing::TestWithParam<size_t> {};

TEST_P(TextFileReaderSourceTest, ReadsToTheEndOrRefuses) {
  TempFolder folder;
  std::thread writer;
  const auto source = kSources[GetParam()].make(folder, &writer);
  if (!source) GTEST_SKIP() << "no such file here";
  const auto& [path, expected] = *source;
  std::optional<Text> content;
  Text error;
  try {
    content = TextFileReader().ReadWholeFile(path);
  } catch (const TextError& raised) {
    error = raised.text();
  } catch (const MessageError& raised) {
    error = raised.message();
  }
  if (writer.joinable()) writer.join();
  EXPECT_EQ(error, expected.error);
  ASSERT_EQ(content.has_value(), expected.content.has_value());
  if (content) {
    EXPECT_EQ(content->size(), expected.content->size());
    EXPECT_TRUE(*content == *expected.content);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, TextFileReaderSourceTest,
                         testing::Range(size_t{0}, std::size(kSources)),
                         [](const testing::TestParamInfo<size_t>& param_info) {
                           return std::string(kSources[param_info.param].name);
                         });

// The offset of the first file descriptor of this process open on `path`,
// or none.
std::optional<long long> OffsetOfOpenFile(const fs::path& path) {
  std::error_code error;
  for (fs::directory_iterator fd("/proc/self/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unread;
    if (fs::read_symlink(fd->path(), unread) != path || unread) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd->path().filename().string());
    std::string field;
    long long offset = 0;
    if (info >> field >> offset && field == "pos:") return offset;
  }
  return std::nullopt;
}

// A file cut short while it is read ends where it now ends: what comes is
// a part of what it held from its start, and no error is raised. It is cut
// once the reader has read 0, 4, 8, 12 or 16 MiB of it.
TEST(TextFileReaderPosixTest, ReadsAFileThatShrinksToItsNewEnd) {
  TempFolder folder;
  const Text path = folder / "shrinking";
  Text content;
  for (int i = 0; content.size() < (size_t{32} << 20); ++i) content += std::to_string(i) + "\n";
  constexpr size_t kKept = size_t{1} << 20;
  for (int round = 0; round < 5; ++round) {
    WriteFile(path, content);
    std::atomic<bool> done{false};
    std::thread cutter([&] {
      const long long reached = static_cast<long long>(round) << 22;
      WaitUntil([&] {
        const std::optional<long long> offset = OffsetOfOpenFile(fs::canonical(path));
        return done.load() || (offset && *offset >= reached);
      });
      fs::resize_file(path, kKept);
    });
    Text read;
    EXPECT_NO_THROW(read = TextFileReader().ReadWholeFile(path));
    done.store(true);
    cutter.join();
    EXPECT_GE(read.size(), kKept);
    EXPECT_TRUE(content.compare(0, read.size(), read) == 0) << "not a part from the start";
  }
}

}  // namespace
}  // namespace burnstage
