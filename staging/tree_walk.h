#ifndef BURNSTAGE_STAGING_TREE_WALK_H_
#define BURNSTAGE_STAGING_TREE_WALK_H_

#include <cstddef>
#include <vector>

#include "common/text.h"
#include "platform/folders.h"

namespace burnstage {

// The identity of a folder of a walk and when its entries last changed, as
// one reading told them.
struct FolderReading {
  FolderIdentity identity;
  FolderChange change;
};

// The walk of a folder tree below its root, depth first, in the order of
// each folder's listing: a folder's subfolders are listed when the walk
// first steps past the folder, that is after its own files are staged. It
// leaves out the destination, to keep out of it when it lies inside the
// source, and refuses a folder link that leads back to a folder on the
// current path.
class TreeWalk {
 public:
  // How the walk joins a folder and a name: AppendPathElement, or
  // JoinPathElement, which writes no notices, for a walk off the naming
  // thread.
  using Join = Text (*)(const Text& path, const Text& element);

  // Readies the walk of the subfolders of `source`, copied into the same
  // named subfolders of `destination`, which must exist when Next is first
  // called; the walk's paths are made by `join`.
  TreeWalk(const Text& source, const Text& destination, Join join)
      : source_(source), destination_(destination), join_(join) {}

  // Sets `source` and `target` to the next folder and where it goes, and
  // `reading` to the folder's identity and change time as read for the
  // walk. Returns false at the end. Raises TextError "Folder loop detected:
  // <source folder>" for a link back into the walk, and what the listings
  // and GetFolderIdentity raise; the walk then cannot go on.
  bool Next(Text* source, Text* target, FolderReading* reading);

  // Gives the walk the subfolders of the folder Next told last (of the
  // root, before the first Next), listed with its files, so that the walk
  // does not list them itself when it steps past the folder.
  void TakeSubfolders(NameList subfolders);

 private:
  // A folder on the current path, with its subfolders once listed and the
  // next of them.
  struct Level {
    Text source;
    Text target;
    // Read in a lambda, which cppcheck does not follow.
    // cppcheck-suppress unusedStructMember
    FolderIdentity identity;
    bool listed = false;
    NameList subfolders;
    size_t next = 0;
  };

  // Begins the walk at its root, once.
  void Start();

  const Text source_;
  const Text destination_;
  const Join join_;
  bool started_ = false;
  FolderIdentity destination_identity_;
  std::vector<Level> walk_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_TREE_WALK_H_
