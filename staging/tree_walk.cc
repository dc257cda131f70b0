/*
 * Walks a tree with a stack of levels, from the root to the folder told last. Each step takes the
 * top level's next subfolder and pushes it, or pops the level when none is left. TakeSubfolders
 * fills the top level, so it must come before the following Next.
 */
#include "staging/tree_walk.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/errors.h"
#include "common/number_to_text.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "staging/directory_lister.h"

namespace burnstage {
namespace {

FolderReading ReadingOf(const Text& folder) {
  FolderReading reading;
  if (!GetFolderIdentity(folder, &reading.identity, &reading.change)) {
    throw TextError("GetFolderIdentity(" + folder + ") Api error " +
                    NumberToText(static_cast<int32_t>(GetLastError())));
  }
  return reading;
}

}  // namespace

bool TreeWalk::Next(Text* source, Text* target, FolderReading* reading) {
  Start();
  while (!walk_.empty()) {
    Level& level = walk_.back();
    if (!level.listed) {
      level.subfolders = FolderLister().ListEntries(join_(level.source, "*.*"));
      level.listed = true;
    }
    if (level.next == level.subfolders.size()) {
      walk_.pop_back();
      continue;
    }
    const Text& name = level.subfolders[level.next++];
    Text subfolder = join_(level.source, name);
    *reading = ReadingOf(subfolder);
    const FolderIdentity& identity = reading->identity;
    if (identity == destination_identity_) continue;
    // Only the folders on the current path count: two sibling links to one folder are walked
    // twice, not refused.
    if (std::any_of(walk_.begin(), walk_.end(),
                    [&identity](const Level& on_walk) { return on_walk.identity == identity; })) {
      throw TextError("Folder loop detected: " + subfolder);
    }
    // Made before the push, which may move the levels and leave `level` dangling.
    Text subtarget = join_(level.target, name);
    walk_.push_back(Level{subfolder, subtarget, identity, false, {}, 0});
    *source = std::move(subfolder);
    *target = std::move(subtarget);
    return true;
  }
  return false;
}

void TreeWalk::TakeSubfolders(NameList subfolders) {
  Start();
  // Needs a level on the stack, so not after Next has returned false.
  Level& level = walk_.back();
  level.subfolders = std::move(subfolders);
  level.listed = true;
}

void TreeWalk::Start() {
  if (started_) return;
  // Set before the readings: if one raises, a later Next finds the stack empty and returns false.
  started_ = true;
  destination_identity_ = ReadingOf(destination_).identity;
  walk_.push_back(Level{source_, destination_, ReadingOf(source_).identity, false, {}, 0});
}

}  // namespace burnstage
