#ifndef BURNSTAGE_STAGING_DIRECTORY_LISTER_H_
#define BURNSTAGE_STAGING_DIRECTORY_LISTER_H_

#include "common/text.h"
#include "platform/search.h"

namespace burnstage {

// Lists the entries of a folder that match a pattern and that Accept keeps.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;

  // True when the listing keeps `entry`; this class keeps every entry.
  virtual bool Accept(const FindData& entry) const;

  // Returns the names of the kept entries matching `pattern` (a folder
  // joined with a file name pattern), in the file system's order, without
  // "." and "..". No match gives an empty list. Raises TextError
  // "Path not found: <pattern>" when the folder does not exist, and
  // "FindFirstFile(", "FindNextFile(" or "FindClose(" + pattern +
  // ") Api error <code>" when the search fails otherwise; and TextError
  // "Source holds two names that Windows cannot tell apart: " + the folder
  // of `pattern` joined with the second, when two kept names are one to
  // the system (FirstNameSystemCannotTellApart), before anything of them is
  // staged.
  NameList ListEntries(const Text& pattern) const;
};

// Keeps the entries that are not folders.
class FileLister : public DirectoryLister {
 public:
  bool Accept(const FindData& entry) const override;
};

// Keeps the entries that are folders, links to folders included.
class FolderLister : public DirectoryLister {
 public:
  bool Accept(const FindData& entry) const override;
};

// What a copy takes of a folder: its files that match the copy's pattern
// and all its subfolders, each in the file system's order.
struct FolderListing {
  NameList files;
  NameList subfolders;
  // False when the subfolders were not listed with the files: the walk
  // lists them with FolderLister when it steps past the folder.
  bool subfolders_listed = false;
};

// Lists the folder `source` for a copy of the files that match `pattern`:
// `search` is AppendPathElement(source, pattern), as the caller made it.
// The files are those FileLister lists for `search`, with its errors. Where
// SearchesMatchByWildcard and neither `source` nor `pattern` is empty, the
// subfolders come from the same pass over the folder, filtered two ways
// (the names that match `pattern` among the entries that are not folders;
// every folder), as FolderLister would list them for "*.*"; only a name too
// long to be told makes the listing the two searches, files first. Two
// listings can differ only where the folder changes between them, and then
// either answer is one the folder gave.
FolderListing ListFolder(const Text& source, const Text& pattern, const Text& search);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DIRECTORY_LISTER_H_
