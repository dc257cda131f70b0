#ifndef BURNSTAGE_STAGING_WORKER_COUNT_H_
#define BURNSTAGE_STAGING_WORKER_COUNT_H_

#include <cstddef>
#include <optional>

namespace burnstage {

// The most worker threads that prepare copies when the environment does
// not choose, and how many per processor the process may use: copies wait
// on the device most of their time, so more workers than cores pay, but on
// few processors the workers' hand-offs cost more than they gain.
constexpr size_t kDefaultCopyWorkers = 16;
constexpr size_t kDefaultCopyWorkersPerProcessor = 4;

// The most worker threads the environment may choose.
constexpr size_t kMostCopyWorkers = 64;

// The number of worker threads that prepare copies when the environment
// does not choose, for a process that may run on `processors` processors:
// kDefaultCopyWorkersPerProcessor for each, at most kDefaultCopyWorkers (so
// 4 on one processor, 8 on two, 16 on four or more); 0 counts as 1.
size_t DefaultCopyWorkers(size_t processors);

// The number of worker threads that `chosen`, the value of
// BURNSTAGE_COPY_WORKERS or null where it is not set, chooses: a number from
// 0 to kMostCopyWorkers written in decimal digits alone, where 0 copies one
// file at a time on the calling thread. Nothing where it chooses none: not
// set, empty, a sign, a space or any other character than a digit, or a
// number over kMostCopyWorkers.
std::optional<size_t> ChosenCopyWorkers(const char* chosen);

// The number of worker threads that prepare copies ahead of their naming:
// the one BURNSTAGE_COPY_WORKERS chooses (ChosenCopyWorkers), otherwise
// DefaultCopyWorkers for the processors the process may use
// (UsableProcessorCount, asked only then).
size_t CopyWorkerCount();

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_WORKER_COUNT_H_
