#include "staging/copy_operations.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/number_to_text.h"
#include "common/unicode.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "staging/copy_pipeline.h"
#include "staging/directory_lister.h"
#include "staging/paths.h"
#include "staging/staged_names.h"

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

// The identity of a folder of a walk and when its entries last changed, as
// one reading told them.
struct FolderReading {
  FolderIdentity identity;
  FolderChange change;
};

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

FolderReading ReadingOf(const Text& folder) {
  FolderReading reading;
  if (!GetFolderIdentity(folder, &reading.identity, &reading.change)) {
    throw TextError("GetFolderIdentity(" + folder + ") Api error " +
                    NumberToText(static_cast<int32_t>(GetLastError())));
  }
  return reading;
}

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
  bool Next(Text* source, Text* target, FolderReading* reading) {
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
      if (std::any_of(walk_.begin(), walk_.end(),
                      [&identity](const Level& on_walk) { return on_walk.identity == identity; })) {
        throw TextError("Folder loop detected: " + subfolder);
      }
      Text subtarget = join_(level.target, name);
      walk_.push_back(Level{subfolder, subtarget, identity, false, {}, 0});
      *source = std::move(subfolder);
      *target = std::move(subtarget);
      return true;
    }
    return false;
  }

  // Gives the walk the subfolders of the folder Next told last (of the
  // root, before the first Next), listed with its files, so that the walk
  // does not list them itself when it steps past the folder.
  void TakeSubfolders(NameList subfolders) {
    Start();
    Level& level = walk_.back();
    level.subfolders = std::move(subfolders);
    level.listed = true;
  }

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
  void Start() {
    if (started_) return;
    started_ = true;
    destination_identity_ = ReadingOf(destination_).identity;
    walk_.push_back(Level{source_, destination_, ReadingOf(source_).identity, false, {}, 0});
  }

  const Text source_;
  const Text destination_;
  const Join join_;
  bool started_ = false;
  FolderIdentity destination_identity_;
  std::vector<Level> walk_;
};

// The folders that the copy of a tree comes to, told ahead of it by a walk
// of its own, with the files each holds, for the pipeline to prepare their
// copies ahead: the forecast ends where the walk would raise an error,
// which the copy itself then raises when it comes there. It writes nothing:
// the notices of the paths are the naming thread's, when it comes there.
class TreeForecast : public FolderForecast {
 public:
  TreeForecast(const Text& pattern, const Text& source, const Text& destination)
      : pattern_(pattern), walk_(source, destination, JoinPathElement) {}

  bool Next(PlannedFolder* folder) override {
    try {
      Text source;
      Text target;
      FolderReading reading;
      if (!walk_.Next(&source, &target, &reading)) return false;
      FolderListing listing = ListFolder(source, pattern_, JoinPathElement(source, pattern_));
      if (listing.subfolders_listed) walk_.TakeSubfolders(listing.subfolders);
      folder->source = std::move(source);
      folder->target = std::move(target);
      folder->names = std::move(listing.files);
      folder->subfolders = std::move(listing.subfolders);
      folder->subfolders_listed = listing.subfolders_listed;
      folder->identity = reading.identity;
      folder->change = reading.change;
      return true;
    } catch (const TextError&) {
      return false;
    }
  }

 private:
  const Text pattern_;
  TreeWalk walk_;
};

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
