// The file that a termination signal removes before the process ends.

#include "platform/linux/pending_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace burnstage {
namespace detail {
namespace {

constexpr int kTerminationSignals[] = {SIGHUP, SIGINT, SIGTERM};

// The pending file: the descriptor of its folder and its name, written
// while `pending` is false and read by the handler while it is true, and
// its own descriptor while it is open.
int pending_folder = AT_FDCWD;
char pending_name[kPendingNameSize] = {};
std::atomic<bool> pending{false};
std::atomic<int> pending_descriptor{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads them");

void RemovePendingAndEnd(int signal_number) {
  // The code the signal interrupted may yet read errno before the process
  // ends.
  const int interrupted_errno = errno;
  if (pending.load()) {
    const int open_descriptor = pending_descriptor.load();
    if (open_descriptor >= 0) close(open_descriptor);
    unlinkat(pending_folder, pending_name, 0);
  }
  // The handler was reset to the default action on entry: the signal raised
  // again ends the process with its usual status once the handler returns.
  raise(signal_number);
  // raise returns: the signal is held back while its handler runs.
  // cppcheck-suppress unreachableCode
  errno = interrupted_errno;
}

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kTerminationSignals) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &old_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void RemovePendingFileOnTermination() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = RemovePendingAndEnd;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kTerminationSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kTerminationSignals) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

void SetPendingRemoval(int folder, const char* name, int descriptor) {
  pending_descriptor.store(descriptor);
  pending_folder = folder;
  std::strncpy(pending_name, name, kPendingNameSize - 1);
  pending_name[kPendingNameSize - 1] = '\0';
  pending.store(true);
}

void ForgetPendingDescriptor() { pending_descriptor.store(-1); }

void ClearPendingRemoval() {
  pending.store(false);
  pending_descriptor.store(-1);
}

}  // namespace detail
}  // namespace burnstage
