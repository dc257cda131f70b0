#ifndef BURNSTAGE_STAGING_COPY_PIPELINE_H_
#define BURNSTAGE_STAGING_COPY_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/text.h"
#include "platform/folders.h"

namespace burnstage {

// A folder whose files are to be copied: from `source` into `target`, the
// files `names` of `source`. A forecast tells also what it read of the
// folder: its identity and change time, read before it was listed, and its
// subfolders from the same listing, where `subfolders_listed`.
struct PlannedFolder {
  Text source;
  Text target;
  NameList names;
  NameList subfolders;
  bool subfolders_listed = false;
  FolderIdentity identity;
  FolderChange change;
};

// Tells a pipeline which folders come after the one being named, so that
// it can prepare their copies ahead: a forecast, which the pipeline checks
// against each folder when the naming thread comes to it.
class FolderForecast {
 public:
  virtual ~FolderForecast() = default;

  // Sets `folder` to the next folder, in the order the naming thread will
  // come to them. Returns false when no more folders can be told; it is
  // then not called again. Never raises; one thread at a time calls it.
  virtual bool Next(PlannedFolder* folder) = 0;
};

class CopyFlow;  // the state shared with the workers

// The copies of the files of a run of folders, prepared by worker threads
// ahead of the thread that names them, in the order of the names: the
// results, the errors and what the user sees are those of copying one file
// at a time. At most a fixed number of prepared copies and folders are
// held at once, within the limit of open files; those not yet named when
// the object ends are dropped and vanish.
class CopyPipeline {
 public:
  // Readies copies with `workers` worker threads; 0 makes each copy when it
  // is named. `forecast`, which may be null, tells the folders after the
  // first; their copies are then prepared in the first folder's target,
  // where the platform can, before their own targets exist.
  CopyPipeline(size_t workers, std::unique_ptr<FolderForecast> forecast);
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;
  // Drops the copies not named and waits for the workers to leave, unless
  // it ends by an exception, an error that ends the run: then no worker and
  // no forecast is waited for, so that one blocked in a system call (on a
  // hung mount, a slow share, a dying disk) cannot hold the run; they end
  // with the process, and what they hold has no name.
  ~CopyPipeline();

  // Ends the folder being named, whose copies must all have been named, and
  // returns the folder the forecast tells next, waiting for the forecast if
  // need be, or null when it tells none. The folder stays valid, and its
  // `subfolders` for the caller to take, until BeginFolder; its names must
  // be left as they are.
  PlannedFolder* Upcoming();

  // Starts on the next folder, the files `names` of the folder `source` to
  // be copied into the folder `target`, which exists; the copies of the
  // folder before it must all have been named.
  void BeginFolder(const Text& source, const Text& target, const NameList& names);

  // Readies the copy of the next of the folder's names for NameNext: waits
  // until it is prepared and checks that it can be named as it is
  // (FolderCopy::CanName). Returns the size of its source that the check
  // read by name, or nothing where it read none (one copy at a time, a
  // failed preparation, a platform that reads none); GetFileSizeByName
  // then tells it. NameNext does this itself where it was not called.
  std::optional<uint64_t> CheckNext();

  // Names the copy of the next of the folder's names, as FolderCopy::Copy
  // would copy it at this point. A copy that cannot be named as it was
  // prepared (its preparation failed, its folder hands down other traits
  // than the folder it was made in, or its source changed since) is made
  // again then; a copy that fails for lack of room while copies are held
  // ahead (LacksRoom), also at its naming, is made again alone, once the
  // copies held ahead are dropped, so that it fails, or not, as it would
  // one at a time. Returns false with GetLastError set on failure.
  bool NameNext();

  // Runs `step` again with no copy held ahead: a step of the naming thread
  // that failed for lack of room while copies were held (LacksRoom), such
  // as a folder's creation. Waits for the copies in work, drops every copy
  // prepared ahead, runs `step`, and lets the workers prepare copies
  // again; what `step` raises passes through. Returns false, without
  // running `step`, when the pipeline holds no copies ahead (one at a
  // time): the failure then stands as it is.
  bool RunAlone(const std::function<void()>& step);

 private:
  std::shared_ptr<CopyFlow> flow_;
};

// True when a failure with the error code `code` may come of what copies
// held ahead take: disk space or inodes (kErrorDiskFull, also a quota),
// open files (kErrorTooManyOpenFiles) or memory (kErrorNotEnoughMemory).
bool LacksRoom(uint32_t code);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_PIPELINE_H_
