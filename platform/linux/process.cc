// The process's start, its arguments and its standard streams.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/process.h"
#include "platform/standard_streams.h"

namespace burnstage {

std::vector<Text> GetProgramArguments(int argc, const char* const argv[]) {
  return std::vector<Text>(argv, argv + argc);
}

bool PrepareProcess() {
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) return false;
  std::signal(SIGXFSZ, SIG_IGN);
  if (fcntl(STDERR_FILENO, F_GETFD) == -1) {
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device >= 0 && null_device != STDERR_FILENO) {
      // Standard input was closed too and took the null device's first number.
      dup2(null_device, STDERR_FILENO);
      close(null_device);
    }
  }
  return true;
}

size_t OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > std::numeric_limits<size_t>::max()) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(limit.rlim_cur);
}

void ReserveOpenFiles(size_t count) {
  if (count < 2 || count > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  const int any = open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  // A descriptor numbered `count` - 1 or over grows the table to hold it,
  // and the table keeps its size when the descriptor is closed.
  const int highest = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count) - 1);
  if (highest >= 0) close(highest);
  close(any);
}

size_t UsableProcessorCount() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
    return std::max(CPU_COUNT(&usable), 1);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

void PrepareWorkerThread() {
  sigset_t held;
  sigfillset(&held);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

bool IsPlatformHelpRequest(const Text& /*argument*/) { return false; }

}  // namespace burnstage
