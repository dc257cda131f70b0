#ifndef BURNSTAGE_STAGING_STAGED_NAMES_H_
#define BURNSTAGE_STAGING_STAGED_NAMES_H_

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace burnstage {

// The names staged into the folders of the staging folder, as the disc
// compares them, for the notices of names that the disc cannot tell apart.
// A folder's names are those it holds when a run first stages into it,
// read by a listing, so that the names of earlier lines and runs count, and
// those staged into it after, by the one thread that writes the notices.
// Only the folder staged into and the folders that hold it are kept: one
// staged into again after another folder is listed again. A folder is
// named by its path, as the staging code forms it below the staging root.
class StagedNames {
 public:
  explicit StagedNames(const Text& staging_root);

  // Makes `folder`, at or below the staging root, the folder that the
  // files to come are staged into, and forgets the folders that neither
  // are it nor hold it. Raises what the listing of a folder raises
  // (DirectoryLister::ListEntries).
  void EnterFolder(const Text& folder);

  // Writes "\nIn the folder <source>\n\tthe disc cannot tell the following
  // file from <other>: <name>\n" when `folder` holds already a name
  // <other>, not `name` itself, that DiscComparedName makes the same as
  // `name`: the first such, the names it held when first listed coming
  // first, in the order of the listing. Then counts `name` among the names
  // of `folder`. Raises what the listing raises.
  void WriteFileNotice(const Text& source, const Text& folder, const Text& name);

  // The same for the folder `folder`, which the run has just created:
  // "the disc cannot tell the following folder from <other>: <name>", in
  // the frame of the folder that holds it, which it then counts among its
  // names. A folder that is not below the staging root is no part of the
  // disc and writes nothing.
  void WriteFolderNotice(const Text& folder);

 private:
  // A folder kept, by its path as FolderKey gives it, with the names it
  // holds by the hash of DiscComparedName: the first of each.
  struct Folder {
    Text path;
    std::unordered_map<size_t, Text> names;
  };

  // The folder `key` as kept, listed first when it is not.
  Folder& Kept(const Text& key);
  // Sets `other` to a name of `folder` that the disc cannot tell from
  // `name`, and counts `name` among its names. Returns false when it has
  // none.
  bool AddName(Folder& folder, const Text& name, Text* other);

  const Text root_;
  std::vector<Folder> folders_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_STAGED_NAMES_H_
