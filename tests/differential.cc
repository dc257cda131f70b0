/*
 * Turns a finished run into an Outcome, which holds the exit status, both streams and every staged
 * entry with its metadata and content, and compares two of them. A test runs the program with a
 * chosen number of workers, takes the outcome and hands two outcomes to the comparison. The tree
 * is read from disk when the outcome is taken, so that must happen before another run changes the
 * staging folder.
 */
#include "tests/differential.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

#include "tests/temp_folder.h"

namespace burnstage {

// Gives one line, "mode gid acl project P extent E", with the mode in decimal. A file of mode 0644
// and group 0 without an ACL begins "33188 0  project": the empty ACL leaves two spaces in a row.
std::string Traits(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  std::string acl(256, '\0');
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", &acl[0], acl.size());
  acl.resize(size > 0 ? static_cast<size_t>(size) : 0);
  std::string hex;
  for (const char byte : acl) {
    static const char kDigits[] = "0123456789abcdef";
    // Without the cast, a byte above 127 could be negative where char is signed and would index
    // before the table.
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[static_cast<unsigned char>(byte) & 15];
  }
  std::string project = "-";
  std::string extent_size = "-";
  // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW refuses a symbolic link. Where
  // the open or the ioctl fails, both values stay "-".
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct fsxattr attributes = {};
  if (fd >= 0 && ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0) {
    project = std::to_string(attributes.fsx_projid);
    extent_size = std::to_string(attributes.fsx_extsize);
  }
  if (fd >= 0) close(fd);
  return std::to_string(status.st_mode) + " " + std::to_string(status.st_gid) + " " + hex +
         " project " + project + " extent " + extent_size + "\n";
}

// Counts from 0 and splits at every single space, so an empty ACL is still field 2 and "project"
// field 3. An index past the end gives "".
std::string TraitsField(const std::string& staged, size_t index) {
  const std::string traits = staged.substr(0, staged.find('\n'));
  size_t start = 0;
  for (size_t field = 0; field < index && start != std::string::npos; ++field) {
    start = traits.find(' ', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return traits.substr(start, traits.find(' ', start) - start);
}

// Gives the shorter length when one text begins the other: "ab" and "abc" part at 2. Bounding the
// range by that length keeps mismatch inside `b`.
size_t PartingByte(const std::string& a, const std::string& b) {
  const auto common = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first -
                             a.begin());
}

namespace {

// Expects the texts `other` and `one_at_a_time`, the streams `what` of two
// runs, to be the same; where not, tells where they part.
void ExpectSameText(const char* what, const std::string& one_at_a_time, const std::string& other) {
  const size_t parting = PartingByte(other, one_at_a_time);
  EXPECT_TRUE(other == one_at_a_time)
      << what << ": they part at byte " << parting << " of " << other.size() << " / "
      << one_at_a_time.size() << ": ..." << other.substr(parting, 200) << " / ..."
      << one_at_a_time.substr(parting, 200);
}

}  // namespace

void ExpectSameOutcome(const Outcome& one_at_a_time, const Outcome& other) {
  EXPECT_EQ(other.exit_status, one_at_a_time.exit_status);
  ExpectSameText("the standard outputs", one_at_a_time.output, other.output);
  ExpectSameText("the standard errors", one_at_a_time.error, other.error);
  EXPECT_EQ(other.staged.size(), one_at_a_time.staged.size());
  // EXPECT_TRUE keeps whole file contents out of the failure message; the loops below name the
  // entries instead.
  EXPECT_TRUE(other.staged == one_at_a_time.staged);
  // Which entries differ, by name.
  for (const auto& [entry, traits] : other.staged) {
    const auto same = one_at_a_time.staged.find(entry);
    if (same == one_at_a_time.staged.end() || same->second != traits) {
      ADD_FAILURE() << entry << ": " << traits.substr(0, 40) << " / "
                    << (same == one_at_a_time.staged.end() ? "none" : same->second.substr(0, 40));
    }
  }
  for (const auto& [entry, traits] : one_at_a_time.staged) {
    // Only missing entries are reported here, as the first loop has already covered the changed
    // ones.
    if (other.staged.count(entry) == 0) {
      ADD_FAILURE() << entry << ": none / " << traits.substr(0, 40);
    }
  }
}

ProcessOptions DifferentialTest::WithWorkers(const std::string& workers) const {
  ProcessOptions run = options();
  run.environment.emplace_back("BURNSTAGE_COPY_WORKERS", workers);
  return run;
}

Outcome DifferentialTest::OutcomeOf(const ProcessResult& result) const {
  Outcome outcome;
  outcome.exit_status = result.exit_status;
  outcome.output = result.output;
  outcome.error = result.error;
  // A run that ended before making the staging root gives an empty tree.
  if (std::filesystem::exists(StagingRoot())) {
    for (const std::string& entry : StagedTree()) {
      outcome.staged[entry] =
          Traits(Staged(entry)) + (entry.back() == '/' ? "" : ReadFile(Staged(entry)));
    }
  }
  return outcome;
}

}  // namespace burnstage
