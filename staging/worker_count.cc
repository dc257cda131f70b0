/*
 * Settles how many threads prepare copies: a valid environment value wins, and anything else falls
 * back to a count scaled from the processors.
 */
#include "staging/worker_count.h"

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"

namespace burnstage {

size_t DefaultCopyWorkers(size_t processors) {
  return std::min(kDefaultCopyWorkers,
                  std::max<size_t>(processors, 1) * kDefaultCopyWorkersPerProcessor);
}

std::optional<size_t> ChosenCopyWorkers(const char* chosen) {
  // strtoul itself would skip leading spaces and take a sign, so the first character must already
  // be a digit.
  if (chosen == nullptr || *chosen < '0' || *chosen > '9') return std::nullopt;
  char* end = nullptr;
  // A number too large for strtoul comes back as its largest, over the most.
  const unsigned long count = std::strtoul(chosen, &end, 10);
  if (*end != '\0' || count > kMostCopyWorkers) return std::nullopt;
  return count;
}

size_t CopyWorkerCount() {
  const std::optional<size_t> chosen = ChosenCopyWorkers(std::getenv("BURNSTAGE_COPY_WORKERS"));
  return chosen ? *chosen : DefaultCopyWorkers(UsableProcessorCount());
}

}  // namespace burnstage
