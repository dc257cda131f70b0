#include "staging/copy_operations.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/errors.h"
#include "common/number_to_text.h"
#include "common/output.h"
#include "common/unicode.h"
#include "staging/copy_pipeline.h"
#include "staging/directory_lister.h"
#include "staging/paths.h"
#include "staging/platform.h"

namespace burnstage {
namespace {

// The step of the file `name` of `source` that the user sees, taken in the
// order of the names: its notices (`destination_on_disc` is the length of
// `destination` on the disc), its dot, then its copy, prepared ahead by
// `pipeline`, named, or the error that ends the run.
void StageFile(const Text& source, const Text& destination, size_t destination_on_disc,
               const Text& name, const DiscLimits& disc, CopyPipeline& pipeline) {
  const size_t length = CountNameCharacters(name);
  if (length > MaxNameLength) {
    WriteTooLongNotice(source, "the name of the following file", length, MaxNameLength, name);
  }
  disc.WriteFileNotices(source, destination_on_disc, name);
  WriteOutput(".");
  if (!pipeline.NameNext()) {
    throw TextError("CopyFile error copying " + AppendPathElement(source, name) + " to " +
                    AppendPathElement(destination, name));
  }
}

FolderIdentity IdentityOf(const Text& folder) {
  FolderIdentity identity;
  if (!GetFolderIdentity(folder, &identity)) {
    throw TextError("GetFolderIdentity(" + folder + ") Api error " +
                    NumberToText(static_cast<int32_t>(GetLastError())));
  }
  return identity;
}

// Copies a folder tree while remembering the folders on the current path,
// to refuse links that lead back into it, and the destination, to keep out
// of it when it lies inside the source.
class TreeCopy {
 public:
  TreeCopy(const Text& pattern, const Text& destination, const DiscLimits& disc)
      : pattern_(pattern), destination_(IdentityOf(destination)), disc_(disc) {}

  // Copies the subfolders of `source`, whose files are copied already.
  void CopySubfolders(const Text& source, const Text& destination) {
    walk_.push_back(IdentityOf(source));
    CopySubfoldersOnWalk(source, destination);
  }

 private:
  // As CopySubfolders, with the identity of `source` last on the walk.
  void CopySubfoldersOnWalk(const Text& source, const Text& destination) {
    for (const Text& name : FolderLister().ListEntries(AppendPathElement(source, "*.*"))) {
      const Text subfolder = AppendPathElement(source, name);
      const FolderIdentity identity = IdentityOf(subfolder);
      if (identity == destination_) continue;
      if (std::find(walk_.begin(), walk_.end(), identity) != walk_.end()) {
        throw TextError("Folder loop detected: " + subfolder);
      }
      const Text target = AppendPathElement(destination, name);
      CopyFiles(pattern_, subfolder, target, disc_);
      walk_.push_back(identity);
      CopySubfoldersOnWalk(subfolder, target);
      walk_.pop_back();
    }
  }

  const Text& pattern_;
  const FolderIdentity destination_;
  const DiscLimits& disc_;
  std::vector<FolderIdentity> walk_;
};

}  // namespace

void CopyFiles(const Text& pattern, const Text& source, const Text& destination,
               const DiscLimits& disc) {
  // The search would look in a subfolder while the copy takes the name
  // from the source folder itself.
  if (std::any_of(pattern.begin(), pattern.end(), IsPathSeparator)) {
    throw TextError("Pattern may not name a folder: " + pattern);
  }
  CreateFolder(destination, [&disc](const Text& folder) { disc.WriteFolderNotices(folder); });
  const size_t destination_on_disc = disc.PathLength(destination);
  FolderCopy copy(source, destination);
  const std::vector<Text> names = FileLister().ListEntries(AppendPathElement(source, pattern));
  CopyPipeline pipeline(copy, names, CopyWorkerCount());
  for (const Text& name : names) {
    StageFile(source, destination, destination_on_disc, name, disc, pipeline);
  }
}

void CopyFilesRecursive(const Text& pattern, const Text& source, const Text& destination,
                        const DiscLimits& disc) {
  CopyFiles(pattern, source, destination, disc);
  TreeCopy(pattern, destination, disc).CopySubfolders(source, destination);
}

}  // namespace burnstage
