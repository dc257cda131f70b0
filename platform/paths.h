// The paths of the platform: their separator, and the paths a user typed.

#ifndef BURNSTAGE_PLATFORM_PATHS_H_
#define BURNSTAGE_PLATFORM_PATHS_H_

#include <memory>
#include <vector>

#include "common/text.h"

namespace burnstage {

// The folder separator of the platform's paths.
extern const char kPathSeparator;

// True when `byte` separates the folders of a path on this platform.
bool IsPathSeparator(char byte);

constexpr int kMaxPath = 260;

// The paths a user typed for one command: while the object lives, a path
// handed to this layer that is one of them, or one of them with names
// joined to it by separators, reaches the system as that typed path made
// full once, as the system makes the path of a folder full (on Windows by
// GetFullPathNameW with a separator after it: both separators, "." and
// ".." resolved, and then extended-length), with the joined names kept
// exactly as they are: the names that listings return and the elements the
// tool appends, so that "aux", "con.h", "f." and "g " are names like any
// other. The longest typed path that a path starts with counts; any other
// path is made full whole. Made by the thread that runs the command before
// its copies start, and ended after they end; nothing on POSIX, where no
// path is rewritten.
class TypedPaths {
 public:
  explicit TypedPaths(const std::vector<Text>& paths);
  TypedPaths(const TypedPaths&) = delete;
  TypedPaths& operator=(const TypedPaths&) = delete;
  ~TypedPaths();

  struct Roots;  // what each platform holds of the paths

 private:
  std::unique_ptr<Roots> roots_;
};

// True when `path` holds a NUL byte, which no platform call can take.
inline bool HoldsNulByte(const Text& path) { return path.find('\0') != Text::npos; }

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_PATHS_H_
