/*
 * Cuts and joins paths as text, creates folders with their parents, and finds the folder that
 * discs are staged in. GetStagingRoot asks the shell first and then tries fixed subpaths of other
 * user folders; it creates nothing itself. CreateFolder and GetProfileFolder both rely on
 * GetParentPath, whose error also ends a climb that finds no existing ancestor.
 */
#include "staging/paths.h"

#include <cstdio>

#include "common/errors.h"
#include "common/notices.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace burnstage {

Text GetParentPath(const Text& path) {
  size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  // `end` is just past the last separator, so 0 means there is none, and the cut below drops that
  // one separator: "C:\a\" gives "C:\a".
  if (end == 0) throw TextError("GetParentPath: Separator not found in '" + path + "'");
  return path.substr(0, end - 1);
}

Text AppendPathElement(const Text& path, const Text& element) {
  // Tested first, because the single checks below would accept an empty pair and return an empty
  // path.
  if (path.empty() && element.empty()) {
    throw MessageError("AppendPathElement: Both path and element were empty");
  }
  if (path.empty()) {
    WriteNotice("Path was empty: " + element);
    return element;
  }
  if (element.empty()) {
    WriteNotice("Element was empty: " + path);
    return path;
  }
  return JoinPathElement(path, element);
}

Text JoinPathElement(const Text& path, const Text& element) {
  if (path.empty()) return element;
  if (element.empty()) return path;
  if (!IsPathSeparator(path.back()) && !IsPathSeparator(element.front())) {
    return path + kPathSeparator + element;
  }
  // Separators are added but not removed: "C:\a\" and "\b" keep both.
  return path + element;
}

void CreateFolder(const Text& path, const FolderCreated& created) {
  if (CreateDirectoryA(path)) {
    if (created) created(path);
    return;
  }
  switch (GetLastError()) {
    case kErrorAlreadyExists:
      return;
    case kErrorPathNotFound:
      // Each level cuts the path shorter, so the recursion ends. With "C:\a" missing, "C:\a\b"
      // fails, "C:\a" is created and reported, and then "C:\a\b" is tried again.
      CreateFolder(GetParentPath(path), created);
      if (CreateDirectoryA(path)) {
        if (created) created(path);
        return;
      }
      // A path with a trailing separator names the parent just created.
      if (GetLastError() == kErrorAlreadyExists) return;
      break;
    default:
      break;
  }
  throw TextError("Could not create folder: " + path);
}

Text GetProfileFolder() {
  Text cookies;
  if (SHGetFolderPathA(kCsidlCookies, &cookies) < 0) {
    throw MessageError("SHGetFolderPath");
  }
  return GetParentPath(cookies);
}

namespace {

// True when `path` is absolute as the shell tells folders: a drive letter
// with a separator, or a share. A relative answer would stage below the
// current folder.
bool IsAbsoluteShellPath(const Text& path) {
  const auto letter = [](char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
  };
  // The length is checked before the characters are read. "C:x" is refused, as it depends on the
  // current folder of the drive.
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) {
    return true;
  }
  return path.size() >= 3 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) &&
         !IsPathSeparator(path[2]);
}

}  // namespace

Text GetStagingRoot() {
  Text root;
  // The flag asks for the path without a check that the folder exists. Any result but 0, or a path
  // that is not absolute, moves on to the next source.
  if (SHGetFolderPathA(kCsidlCdburnArea | kCsidlFlagDontVerify, &root) == 0 &&
      IsAbsoluteShellPath(root)) {
    return root;
  }
  if (ShellBurnsFromLocalAppData() &&
      SHGetFolderPathA(kCsidlLocalAppdata | kCsidlFlagDontVerify, &root) == 0 &&
      IsAbsoluteShellPath(root)) {
    // `root` is absolute here and so not empty, which keeps AppendPathElement from writing its
    // notice about an empty path.
    return AppendPathElement(root, LocalAppDataStagingSubpath);
  }
  return AppendPathElement(GetProfileFolder(), StagingSubpath);
}

}  // namespace burnstage
