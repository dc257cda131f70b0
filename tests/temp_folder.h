#ifndef BURNSTAGE_TESTS_TEMP_FOLDER_H_
#define BURNSTAGE_TESTS_TEMP_FOLDER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace burnstage {

// A new empty folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the folder, in the tool's own spelling.
  std::string operator/(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Writes `content` to the file `path`, creating its missing folders.
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Returns the bytes of the file `path`; fails the test if it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Returns every entry below `root` as a relative path with '/' separators,
// folders ending in '/', sorted.
std::vector<std::string> ListTree(const std::filesystem::path& root);

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_TEMP_FOLDER_H_
