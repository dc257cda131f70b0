#ifndef BURNSTAGE_STAGING_DIRECTORY_LISTER_H_
#define BURNSTAGE_STAGING_DIRECTORY_LISTER_H_

#include "common/text.h"
#include "staging/platform.h"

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

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DIRECTORY_LISTER_H_
