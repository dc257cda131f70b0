/*
 * Gives a test its own scratch folder and the helpers that fill and read it. The destructor
 * ignores filesystem errors, while WriteFile and ReadFile turn a failed stream into a test
 * failure.
 */
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace burnstage {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // create_directory returns false when the folder already exists, so a name in use leads to
  // another try with the next count.
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("burnstage-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Make read-only folders left by a test removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped, as permissions would follow them to their targets; a folder gets its
    // permissions before the iterator descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempFolder::operator/(const std::string& relative) const {
  return (path_ / fs::path(relative).make_preferred()).string();
}

void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffer, so the check below also sees a write that fails late.
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) relative += '/';
    entries.push_back(relative);
  }
  // The iteration order is unspecified; sorting lets callers compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace burnstage
