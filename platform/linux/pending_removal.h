// The one file that a termination signal (SIGHUP, SIGINT, SIGTERM) removes
// before it ends the process: a copy under a temporary name, or a disc
// image written under a hidden name, on a file system without unnamed
// files. A run has at most one such file at a time.

#ifndef BURNSTAGE_PLATFORM_LINUX_PENDING_REMOVAL_H_
#define BURNSTAGE_PLATFORM_LINUX_PENDING_REMOVAL_H_

#include <csignal>
#include <cstddef>

namespace burnstage {
namespace detail {

// Room for the longest name SetPendingRemoval takes, with its NUL.
constexpr size_t kPendingNameSize = 4096;

// Holds the termination signals back while it lives; one that arrives
// meanwhile is handled when it ends.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld();

 private:
  sigset_t old_;
};

// Makes the termination signals remove the pending file before they end
// the process; the first call does it for the rest of the run. A signal the
// run was started with ignored (as nohup does with SIGHUP) stays ignored.
void RemovePendingFileOnTermination();

// Records the file `name` (shorter than kPendingNameSize) in the folder
// `folder` (a descriptor, or AT_FDCWD for a path) as the pending file, open
// as `descriptor`, which the handler closes before it removes the file (a
// FUSE or NFS file system keeps a removed file that is still open under a
// hidden name of its own). Call it with the termination signals held, right
// after the file was created.
void SetPendingRemoval(int folder, const char* name, int descriptor);

// Records that the pending file's descriptor was closed.
void ForgetPendingDescriptor();

// Records that no file is pending any longer: it has its final name, or is
// gone.
void ClearPendingRemoval();

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_PENDING_REMOVAL_H_
