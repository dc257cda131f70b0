#include "staging/staged_names.h"

#include <algorithm>
#include <functional>
#include <string>

#include "common/notices.h"
#include "common/unicode.h"
#include "disc/disc_names.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "staging/directory_lister.h"
#include "staging/paths.h"

namespace burnstage {
namespace {

size_t HashOf(const std::u16string& compared) { return std::hash<std::u16string>()(compared); }

// `path` with each run of separators after its first element taken as one
// and none at its end, so that every path of a folder that the staging code
// forms gives one key; its leading separators, which make a share's path
// on Windows, are kept.
Text FolderKey(const Text& path) {
  size_t at = 0;
  while (at < path.size() && IsPathSeparator(path[at])) ++at;
  Text key = path.substr(0, at);
  const size_t lead = key.size();
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end > at) {
      if (key.size() > lead) key += kPathSeparator;
      key.append(path, at, end - at);
    }
    at = end + 1;
  }
  return key;
}

// True when the folder `key` is `inner` or holds it; both as FolderKey gives them.
bool HoldsOrIs(const Text& key, const Text& inner) {
  if (inner.size() < key.size() || inner.compare(0, key.size(), key) != 0) return false;
  return inner.size() == key.size() || key.empty() || IsPathSeparator(key.back()) ||
         IsPathSeparator(inner[key.size()]);
}

}  // namespace

StagedNames::StagedNames(const Text& staging_root) : root_(FolderKey(staging_root)) {}

StagedNames::Folder& StagedNames::Kept(const Text& key) {
  const auto kept = std::find_if(folders_.begin(), folders_.end(),
                                 [&key](const Folder& folder) { return folder.path == key; });
  if (kept != folders_.end()) return *kept;
  Folder folder{key, {}};
  for (const Text& name : DirectoryLister().ListEntries(AppendPathElement(key, "*.*"))) {
    folder.names.emplace(HashOf(DiscComparedName(name)), name);
  }
  folders_.push_back(std::move(folder));
  return folders_.back();
}

bool StagedNames::AddName(Folder& folder, const Text& name, Text* other) {
  const std::u16string compared = DiscComparedName(name);
  const auto added = folder.names.emplace(HashOf(compared), name);
  if (added.second) return false;
  const Text& held = added.first->second;
  // The same name again is a copy that fails, not a name the disc confuses.
  if (held == name) return false;
  if (DiscComparedName(held) == compared) {
    *other = held;
    return true;
  }
  // Another name of the same hash: the listing tells whether the folder
  // holds one the disc confuses.
  for (const Text& listed : DirectoryLister().ListEntries(AppendPathElement(folder.path, "*.*"))) {
    if (listed != name && DiscComparedName(listed) == compared) {
      *other = listed;
      return true;
    }
  }
  return false;
}

void StagedNames::EnterFolder(const Text& folder) {
  const Text key = FolderKey(folder);
  folders_.erase(std::remove_if(folders_.begin(), folders_.end(),
                                [&key](const Folder& kept) { return !HoldsOrIs(kept.path, key); }),
                 folders_.end());
  Kept(key);
}

void StagedNames::WriteFileNotice(const Text& source, const Text& folder, const Text& name) {
  Text other;
  if (AddName(Kept(FolderKey(folder)), name, &other)) {
    WriteNotice(FolderNotice(
        source, "the disc cannot tell the following file from " + other + ": " + name));
  }
}

void StagedNames::WriteFolderNotice(const Text& folder) {
  const Text key = FolderKey(folder);
  if (!HoldsOrIs(root_, key)) return;
  if (key.size() > root_.size()) {
    // The folder and its name as the other notices of a folder spell them.
    size_t end = folder.size();
    while (end > 0 && IsPathSeparator(folder[end - 1])) --end;
    size_t name_start = end;
    while (name_start > 0 && !IsPathSeparator(folder[name_start - 1])) --name_start;
    const Text name = folder.substr(name_start, end - name_start);
    size_t parent_end = name_start;
    while (parent_end > 0 && IsPathSeparator(folder[parent_end - 1])) --parent_end;
    const Text parent = folder.substr(0, parent_end);
    Text other;
    if (AddName(Kept(FolderKey(parent)), name, &other)) {
      WriteNotice(FolderNotice(
          parent, "the disc cannot tell the following folder from " + other + ": " + name));
    }
  }
  // Made just now: it holds nothing yet.
  if (std::none_of(folders_.begin(), folders_.end(),
                   [&key](const Folder& kept) { return kept.path == key; })) {
    folders_.push_back(Folder{key, {}});
  }
}

}  // namespace burnstage
