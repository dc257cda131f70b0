#include "staging/copy_operations.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/errors.h"
#include "common/number_to_text.h"
#include "common/unicode.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "staging/copy_pipeline.h"
#include "staging/directory_lister.h"
#include "staging/paths.h"
#include "staging/staged_names.h"
#include "staging/tree_forecast.h"
#include "staging/tree_walk.h"
#include "staging/worker_count.h"

namespace burnstage {
namespace {

// The step of the file `name` of `source` that the user sees, taken in the
// order of the names: its notices (`destination_on_disc` is the length of
// `destination` on the disc), its dot, then its copy, prepared ahead by
// `pipeline`, named, or the error that ends the run.
void StageFile(const Text& source, const Text& destination, size_t destination_on_disc,
               const Text& name, const DiscLimits& disc, StagedNames& staged,
               CopyPipeline& pipeline) {
  const size_t length = CountNameCharacters(name);
  if (length > MaxNameLength) {
    WriteTooLongNotice(source, "the name of the following file", length, MaxNameLength, name);
  }
  disc.WriteFileNotices(source, destination_on_disc, name);
  staged.WriteFileNotice(source, destination, name);
  WriteLargeFileNotice(source, name, pipeline.CheckNext());
  WriteOutput(".");
  if (!pipeline.NameNext()) {
    throw TextError("CopyFile error copying " + AppendPathElement(source, name) + " to " +
                    AppendPathElement(destination, name));
  }
}

// Raises TextError "Source holds two names that Windows cannot tell
// apart: " + the folder `source` joined with the second, when one of the
// files `listing` keeps and one of the subfolders of `source` are one to
// the system (FirstNameSystemCannotTellApart), as they would be once both
// are staged into one folder. The subfolders are those of `listing` where
// it has them, or else listed here.
void RefuseFileAndFolderTwins(const Text& source, const FolderListing& listing) {
  if (listing.files.empty()) return;
  NameList names = listing.files;
  const size_t files = names.size();
  if (listing.subfolders_listed) {
    names.insert(names.end(), listing.subfolders.begin(), listing.subfolders.end());
  } else {
    const NameList subfolders = FolderLister().ListEntries(JoinPathElement(source, "*.*"));
    names.insert(names.end(), subfolders.begin(), subfolders.end());
  }
  const size_t second = FirstNameSystemCannotTellApart(names);
  if (second < names.size() && second >= files) {
    throw TextError("Source holds two names that Windows cannot tell apart: " +
                    JoinPathElement(source, names[second]));
  }
}

// Makes the folder `destination` and stages into it the files of `source`
// that match `pattern`, their copies made by `pipeline`, and returns the
// folder's listing; `with_subfolders` when the subfolders of `source` are
// staged into `destination` too, and no file may be one to the system with
// one of them (RefuseFileAndFolderTwins). `reading`, when given, is the
// walk's reading of `source`: where it proves the folder unchanged since
// the forecast read it, the forecast's listing is taken, and the folder is
// not listed again.
FolderListing StageFolder(const Text& pattern, const Text& source, const Text& destination,
                          const DiscLimits& disc, StagedNames& staged, CopyPipeline& pipeline,
                          bool with_subfolders, const FolderReading* reading) {
  const FolderCreated created = [&disc, &staged](const Text& folder) {
    disc.WriteFolderNotices(folder);
    staged.WriteFolderNotice(folder);
  };
  try {
    CreateFolder(destination, created);
  } catch (const TextError&) {
    // Made again with nothing held ahead, where that may be what it lacked;
    // the folders made before the failure exist, and draw no notice again.
    if (!LacksRoom(GetLastError()) ||
        !pipeline.RunAlone([&destination, &created] { CreateFolder(destination, created); })) {
      throw;
    }
  }
  staged.EnterFolder(destination);
  const size_t destination_on_disc = disc.PathLength(destination);
  const Text search = AppendPathElement(source, pattern);
  PlannedFolder* upcoming = reading != nullptr ? pipeline.Upcoming() : nullptr;
  FolderListing listing;
  if (upcoming != nullptr && upcoming->source == source && upcoming->target == destination &&
      upcoming->subfolders_listed &&
      ProvesSameEntries(upcoming->identity, upcoming->change, reading->identity, reading->change)) {
    listing.files = upcoming->names;
    listing.subfolders = std::move(upcoming->subfolders);
    listing.subfolders_listed = true;
  } else {
    listing = ListFolder(source, pattern, search);
  }
  if (with_subfolders) RefuseFileAndFolderTwins(source, listing);
  pipeline.BeginFolder(source, destination, listing.files);
  for (const Text& name : listing.files) {
    StageFile(source, destination, destination_on_disc, name, disc, staged, pipeline);
  }
  return listing;
}

}  // namespace

void CheckPattern(const Text& pattern) {
  if (std::any_of(pattern.begin(), pattern.end(), IsPathSeparator)) {
    throw TextError("Pattern may not name a folder: " + pattern);
  }
}

void CopyFiles(const Text& pattern, const Text& source, const Text& destination,
               const DiscLimits& disc) {
  CheckPattern(pattern);
  const TypedPaths typed({source, destination});
  CopyPipeline pipeline(CopyWorkerCount(), nullptr);
  StagedNames staged(disc.staging_root());
  StageFolder(pattern, source, destination, disc, staged, pipeline, false, nullptr);
}

void CopyFilesRecursive(const Text& pattern, const Text& source, const Text& destination,
                        const DiscLimits& disc) {
  CheckPattern(pattern);
  const TypedPaths typed({source, destination});
  CopyPipeline pipeline(CopyWorkerCount(),
                        std::make_unique<TreeForecast>(pattern, source, destination));
  StagedNames staged(disc.staging_root());
  FolderListing listing =
      StageFolder(pattern, source, destination, disc, staged, pipeline, true, nullptr);
  TreeWalk walk(source, destination, AppendPathElement);
  Text subfolder;
  Text target;
  FolderReading reading;
  for (;;) {
    if (listing.subfolders_listed) walk.TakeSubfolders(std::move(listing.subfolders));
    if (!walk.Next(&subfolder, &target, &reading)) break;
    listing = StageFolder(pattern, subfolder, target, disc, staged, pipeline, true, &reading);
  }
}

}  // namespace burnstage
