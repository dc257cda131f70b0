#include "staging/disc_limits.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/notices.h"
#include "common/number_to_text.h"
#include "common/unicode.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/reading.h"
#include "staging/paths.h"

namespace burnstage {
namespace {

// Writes the notice "\nIn the folder <folder>\n\tthe name of the following
// <kind> holds <count> character(s) <what>: <name>\n".
void WriteCharactersNotice(const Text& folder, const char* kind, size_t count, const char* what,
                           const Text& name) {
  WriteNotice(FolderNotice(folder, Text("the name of the following ") + kind + " holds " +
                                       CountOf(count, "character") + " " + what + ": " + name));
}

// Writes the notices of the characters of `name`, of a file or folder as
// `kind` says, that a CD cannot show, that it does not allow, of a name
// that is not UTF-8, and of one that Windows cannot open from a disc, in
// that order.
void WriteCharacterNotices(const Text& folder, const char* kind, const Text& name) {
  const size_t unshown = CountNameCharactersOutsideBmp(name);
  if (unshown > 0) WriteCharactersNotice(folder, kind, unshown, "that a CD cannot show", name);
  std::u16string units;
  const bool unicode = DecodeUtf8Replacing(name, u'_', &units);
  const size_t not_allowed =
      static_cast<size_t>(std::count_if(units.begin(), units.end(), IsNotAllowedOnDisc));
  if (not_allowed > 0) {
    WriteCharactersNotice(folder, kind, not_allowed, "that a CD does not allow", name);
  }
  if (!unicode) {
    WriteNotice(FolderNotice(
        folder, Text("the name of the following ") + kind + " is not Unicode text: " + name));
  }
  if (WindowsCannotOpenFromDisc(name)) {
    WriteNotice(FolderNotice(folder, Text("the name of the following ") + kind +
                                         " is one that Windows cannot open from a disc: " + name));
  }
}

// The length on the disc of one element of a path, with its separator.
size_t DiscElementLength(const Text& element) {
  // A name beyond MaxNameLength counts as exactly that long, so its excess is not added to the
  // path's length as well.
  return 1 + std::min(CountNameCharacters(element), MaxNameLength);
}

// `path` without the separators at its end.
Text WithoutTrailingSeparators(const Text& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace

void WriteTooLongNotice(const Text& folder, const char* what, size_t length, size_t limit,
                        const Text& name) {
  const size_t excess = length - limit;
  WriteNotice(FolderNotice(folder, Text(what) + " is " + CountOf(excess, "character") +
                                       " too long(" + NumberToText(static_cast<int32_t>(length)) +
                                       "): " + name));
}

DiscLimits::DiscLimits(Text staging_root) : staging_root_(std::move(staging_root)) {}

// Returns what follows the root in `path`, or an empty text for the root itself and for paths
// outside it. With the root "/out", "/out/a" gives "/a" while "/out2/a" gives nothing; a root that
// ends in a separator, such as "/", gives "a" for "/a".
Text DiscLimits::PartBelowRoot(const Text& path) const {
  if (path.size() <= staging_root_.size() ||
      path.compare(0, staging_root_.size(), staging_root_) != 0) {
    return Text();
  }
  // "<root>x" with no separator between is a sibling of the root, not below it.
  if (!IsPathSeparator(path[staging_root_.size()]) &&
      (staging_root_.empty() || !IsPathSeparator(staging_root_.back()))) {
    return Text();
  }
  return path.substr(staging_root_.size());
}

// With the root "/out", "/out/ab/c" counts 3 for "ab" and 2 for "c", each with its separator, so 5
// in all. The root and paths outside it give 0.
size_t DiscLimits::PathLength(const Text& path) const {
  const Text below = PartBelowRoot(path);
  size_t length = 0;
  size_t start = 0;
  while (start < below.size()) {
    size_t end = start;
    while (end < below.size() && !IsPathSeparator(below[end])) ++end;
    // Leading or doubled separators leave an empty element, which adds nothing.
    if (end > start) length += DiscElementLength(below.substr(start, end - start));
    start = end + 1;
  }
  return length;
}

void DiscLimits::WriteFileNotices(const Text& source, size_t folder_path_length,
                                  const Text& name) const {
  // `folder_path_length` is the length of the target folder on the disc, as PathLength counts it;
  // the file adds its own element, so the folder's path need not be measured again for each file.
  const size_t path_length = folder_path_length + DiscElementLength(name);
  if (path_length > MaxDiscPathLength) {
    WriteTooLongNotice(source, "the path on the disc of the following file", path_length,
                       MaxDiscPathLength, name);
  }
  WriteCharacterNotices(source, "file", name);
}

void DiscLimits::WriteFolderNotices(const Text& folder) const {
  const Text path = WithoutTrailingSeparators(folder);
  // The staging root has no name on the disc, so it gets no notice, nor does a folder outside it.
  if (PartBelowRoot(path).empty()) return;
  size_t name_start = path.size();
  while (name_start > 0 && !IsPathSeparator(path[name_start - 1])) --name_start;
  const Text name = path.substr(name_start);
  // The notices name the folder that holds this one, without its final separator.
  const Text parent = WithoutTrailingSeparators(path.substr(0, name_start));
  const size_t name_length = CountNameCharacters(name);
  if (name_length > MaxNameLength) {
    WriteTooLongNotice(parent, "the name of the following folder", name_length, MaxNameLength,
                       name);
  }
  const size_t path_length = PathLength(path);
  if (path_length > MaxDiscPathLength) {
    WriteTooLongNotice(parent, "the path on the disc of the following folder", path_length,
                       MaxDiscPathLength, name);
  }
  WriteCharacterNotices(parent, "folder", name);
}

void WriteLargeFileNotice(const Text& source, const Text& name, std::optional<uint64_t> size) {
  if (!size) {
    uint64_t read = 0;
    if (!GetFileSizeByName(source.empty() ? name : AppendPathElement(source, name), &read)) return;
    size = read;
  }
  if (*size < kLargeFileSize) return;
  WriteNotice(FolderNotice(
      source,
      "the following file is 4 GiB or larger, which only discs of ISO 9660 level 3 hold: " + name));
}

}  // namespace burnstage
