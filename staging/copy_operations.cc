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

// Makes the folder `destination` and stages into it the files of `source`
// that match `pattern`, their copies made by `pipeline`.
void StageFolder(const Text& pattern, const Text& source, const Text& destination,
                 const DiscLimits& disc, CopyPipeline& pipeline) {
  CreateFolder(destination, [&disc](const Text& folder) { disc.WriteFolderNotices(folder); });
  const size_t destination_on_disc = disc.PathLength(destination);
  const NameList names = FileLister().ListEntries(AppendPathElement(source, pattern));
  pipeline.BeginFolder(source, destination, names);
  for (const Text& name : names) {
    StageFile(source, destination, destination_on_disc, name, disc, pipeline);
  }
}

// Raises TextError for a pattern that names a folder: the search would look
// in a subfolder while the copy takes the name from the source folder
// itself.
void CheckPattern(const Text& pattern) {
  if (std::any_of(pattern.begin(), pattern.end(), IsPathSeparator)) {
    throw TextError("Pattern may not name a folder: " + pattern);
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

// The walk of a folder tree that TreeCopy makes, told ahead of it: the
// subfolders of `source` in the same order, with the same folders left out
// (the destination) and the walk ended where TreeCopy would raise an error
// (a folder loop, a failed listing), for the pipeline to prepare their
// copies ahead of the walk.
class TreeForecast : public FolderForecast {
 public:
  TreeForecast(const Text& pattern, const Text& source, const Text& destination)
      : pattern_(pattern), source_(source), destination_(destination) {}

  bool Next(PlannedFolder* folder) override {
    try {
      return NextOrRaise(folder);
    } catch (const TextError&) {
      return false;  // TreeCopy raises it when it comes there
    }
  }

 private:
  // A folder on the walk, with its subfolders and the next of them.
  struct Level {
    Text source;
    Text target;
    NameList subfolders;
    size_t next = 0;
  };

  bool NextOrRaise(PlannedFolder* folder) {
    if (!started_) {
      started_ = true;
      destination_identity_ = IdentityOf(destination_);
      Enter(source_, destination_, IdentityOf(source_));
    }
    while (!walk_.empty()) {
      Level& level = walk_.back();
      if (level.next == level.subfolders.size()) {
        walk_.pop_back();
        identities_.pop_back();
        continue;
      }
      const Text& name = level.subfolders[level.next++];
      const Text subfolder = AppendPathElement(level.source, name);
      const FolderIdentity identity = IdentityOf(subfolder);
      if (identity == destination_identity_) continue;
      if (std::find(identities_.begin(), identities_.end(), identity) != identities_.end()) {
        return false;
      }
      const Text target = AppendPathElement(level.target, name);
      NameList names = FileLister().ListEntries(AppendPathElement(subfolder, pattern_));
      Enter(subfolder, target, identity);
      *folder = PlannedFolder{subfolder, target, std::move(names)};
      return true;
    }
    return false;
  }

  // Steps into `source`, copied into `target`, listing its subfolders.
  void Enter(const Text& source, const Text& target, const FolderIdentity& identity) {
    walk_.push_back(
        Level{source, target, FolderLister().ListEntries(AppendPathElement(source, "*.*"))});
    identities_.push_back(identity);
  }

  const Text pattern_;
  const Text source_;
  const Text destination_;
  bool started_ = false;
  FolderIdentity destination_identity_;
  std::vector<Level> walk_;
  std::vector<FolderIdentity> identities_;
};

// Copies a folder tree while remembering the folders on the current path,
// to refuse links that lead back into it, and the destination, to keep out
// of it when it lies inside the source.
class TreeCopy {
 public:
  TreeCopy(const Text& pattern, const Text& destination, const DiscLimits& disc,
           CopyPipeline& pipeline)
      : pattern_(pattern),
        destination_(IdentityOf(destination)),
        disc_(disc),
        pipeline_(pipeline) {}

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
      StageFolder(pattern_, subfolder, target, disc_, pipeline_);
      walk_.push_back(identity);
      CopySubfoldersOnWalk(subfolder, target);
      walk_.pop_back();
    }
  }

  const Text& pattern_;
  const FolderIdentity destination_;
  const DiscLimits& disc_;
  CopyPipeline& pipeline_;
  std::vector<FolderIdentity> walk_;
};

}  // namespace

void CopyFiles(const Text& pattern, const Text& source, const Text& destination,
               const DiscLimits& disc) {
  CheckPattern(pattern);
  CopyPipeline pipeline(CopyWorkerCount(), nullptr);
  StageFolder(pattern, source, destination, disc, pipeline);
}

void CopyFilesRecursive(const Text& pattern, const Text& source, const Text& destination,
                        const DiscLimits& disc) {
  CheckPattern(pattern);
  TreeForecast forecast(pattern, source, destination);
  CopyPipeline pipeline(CopyWorkerCount(), &forecast);
  StageFolder(pattern, source, destination, disc, pipeline);
  TreeCopy(pattern, destination, disc, pipeline).CopySubfolders(source, destination);
}

}  // namespace burnstage
