// The folder that copies go into: how files are made in it, what it passes
// on to them, and what its copies learnt of it.

#ifndef BURNSTAGE_PLATFORM_LINUX_TARGET_FOLDER_H_
#define BURNSTAGE_PLATFORM_LINUX_TARGET_FOLDER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>

#include "common/text.h"
#include "platform/linux/common.h"
#include "platform/linux/content_ways.h"
#include "platform/linux/folder_traits.h"

namespace burnstage {
namespace detail {

// The folder that copies go into, with what its first copy learnt of it.
class TargetFolder {
 public:
  // How new files are made in the folder.
  enum class Making {
    kUnknown,        // not yet asked
    kUnnamed,        // unnamed (O_TMPFILE), then linked under their name
    kTemporaryName,  // under a temporary name, then renamed
  };

  explicit TargetFolder(const Text& path) : path_(path.empty() ? "." : path) {}
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  const Text& path() const { return path_; }
  int fd() const { return fd_.get(); }
  dev_t device() const { return device_; }
  ContentWays& ways() { return ways_; }

  // Learns how files are made in the folder, once for every thread that
  // copies into it: the first call asks its file system for an unnamed file
  // with the permission bits `mode`, by the folder's path, and its answer
  // decides for every file of the folder; when this call asked and got one,
  // `unnamed` holds it. Returns kUnknown with the code set when the folder
  // cannot be used, which a later call asks again.
  Making LearnMaking(mode_t mode, UniqueFd* unnamed);

  // Opens the folder, once it is known how files are made in it. Returns
  // false with errno set.
  bool Open(Making making);

  // True when a file made in the folder with the permission bits `mode`
  // must yet be given them: the process's file creation mask takes some
  // away, or the file system may not give them.
  bool ModeNeedsSetting(mode_t mode) const {
    return !modes_as_made_ || (mode & creation_mask_) != 0;
  }

  // True when the unnamed files made in the folder `holding` are what they
  // would have been had they been made here, so that they can be linked
  // here: both on the same mount, with equal traits, and `holding` makes
  // unnamed files. Opens the folder for the links when so. For the thread
  // that names copies; the answer is kept.
  bool TakesFilesMadeIn(TargetFolder& holding);

 private:
  // True when the folder's file system gives a new file the permission bits
  // it is made with (the local POSIX file systems; a FUSE daemon or a
  // network server may not), and the folder has no default ACL, which
  // would take some of them away.
  bool MakesFilesWithTheModeAsked() const;

  // Gives `other`, a folder of the same traits, what this folder learnt of
  // how files are made in it, where it makes unnamed files. Returns false
  // when it does not, or does not know yet.
  bool PassLearntMaking(TargetFolder* other);

  // The folder's traits, read at the first call, or null when they cannot
  // be read. For the thread that names copies.
  const FolderTraits* Traits();

  enum class Answer { kUnknown, kYes, kNo };

  const Text path_;
  std::mutex mutex_;  // guards the learning of making_
  UniqueFd fd_{-1};
  dev_t device_ = 0;
  Making making_ = Making::kUnknown;
  bool modes_as_made_ = false;
  mode_t creation_mask_ = 0777;
  ContentWays ways_;
  Answer traits_ = Answer::kUnknown;
  FolderTraits traits_read_;
  Answer takes_from_holding_ = Answer::kUnknown;
};

// Gives the copied file the permission bits, where the target folder did
// not already, and the times of its source.
bool CopyMetadata(int out, const struct stat& source, const TargetFolder& folder);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_TARGET_FOLDER_H_
