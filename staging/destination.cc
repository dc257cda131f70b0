#include "staging/destination.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "staging/paths.h"

namespace burnstage {
namespace {

// The elements of `subfolder` between its separators, empty ones included.
std::vector<std::string_view> SplitElements(const Text& subfolder) {
  std::vector<std::string_view> elements;
  const std::string_view whole = subfolder;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = start;
    while (end < whole.size() && !IsPathSeparator(whole[end])) ++end;
    elements.push_back(whole.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

// True when the ".." elements of `subfolder` lead above where it starts.
bool ClimbsAboveStart(const Text& subfolder) {
  int depth = 0;
  for (const std::string_view element : SplitElements(subfolder)) {
    if (element == "..") {
      if (--depth < 0) return true;
    } else if (!element.empty() && element != ".") {
      ++depth;
    }
  }
  return false;
}

// Returns `subfolder` with its "." elements dropped and each ".." element
// taken back with the element before it, so that the system cannot resolve
// a ".." through a link. A subfolder without such elements, and the
// separators at its ends, are kept as they are. `subfolder` does not climb
// above where it starts.
Text CollapseDotElements(const Text& subfolder) {
  std::vector<std::string_view> kept;
  bool has_dot_element = false;
  for (const std::string_view element : SplitElements(subfolder)) {
    if (element == "." || element == "..") {
      has_dot_element = true;
      if (element == ".." && !kept.empty()) kept.pop_back();
    } else if (!element.empty()) {
      kept.push_back(element);
    }
  }
  if (!has_dot_element) return subfolder;
  Text collapsed;
  if (IsPathSeparator(subfolder.front())) collapsed += kPathSeparator;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) collapsed += kPathSeparator;
    collapsed += kept[i];
  }
  if (!kept.empty() && IsPathSeparator(subfolder.back())) collapsed += kPathSeparator;
  return collapsed;
}

}  // namespace

void CheckDestination(const Text& subfolder, size_t longest_name) {
  if (SystemTakesPathForRoot(subfolder) || ClimbsAboveStart(subfolder)) {
    throw TextError("Destination leaves the staging folder: " + subfolder);
  }
  for (const std::string_view element : SplitElements(subfolder)) {
    if (SystemCannotHoldName(Text(element))) {
      throw TextError("Destination may not hold a name that ends with a space or a dot: " +
                      subfolder);
    }
    if (SystemRefusesNameCharacter(Text(element))) {
      throw TextError(
          "Destination may not hold a character that Windows does not allow in a name: " +
          subfolder);
    }
    if (SystemReservesName(Text(element))) {
      throw TextError("Destination may not hold a name that Windows reserves for a device: " +
                      subfolder);
    }
    if (NameLengthOnSystem(Text(element)) > longest_name) {
      throw TextError("Destination holds a name longer than the file system allows: " + subfolder);
    }
  }
}

Text FormDestination(const Text& staging_root, const Text& subfolder) {
  CheckDestination(subfolder, std::numeric_limits<size_t>::max());
  const Text inside = CollapseDotElements(subfolder);
  // A subfolder that collapses to nothing names the staging folder itself.
  if (inside.empty() && !subfolder.empty()) return staging_root;
  return AppendPathElement(staging_root, inside);
}

void CheckDestinationFolders(const Text& staging_root, const Text& subfolder) {
  Text folder = staging_root;
  const Text inside = CollapseDotElements(subfolder);
  for (const std::string_view element : SplitElements(inside)) {
    if (element.empty()) continue;
    folder = JoinPathElement(folder, Text(element));
    const uint32_t attributes = GetFileAttributesA(folder);
    // The first element that does not exist is made, with all after it.
    if (attributes == kInvalidFileAttributes) return;
    if ((attributes & kFileAttributeDirectory) == 0) {
      throw TextError("Destination is a file: " + subfolder);
    }
  }
}

}  // namespace burnstage
