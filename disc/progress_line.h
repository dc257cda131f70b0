#ifndef BURNSTAGE_DISC_PROGRESS_LINE_H_
#define BURNSTAGE_DISC_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace burnstage {

// The progress line on standard error while it is a terminal: the text of
// ProgressText, drawn over itself at most four times a second, erased when
// the object goes; nothing elsewhere.
class ProgressLine {
 public:
  explicit ProgressLine(uint64_t total);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // Tells that `done` bytes of the total are written.
  void Update(uint64_t done);

 private:
  const uint64_t total_;
  const bool shown_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  size_t drawn_ = 0;
};

// The text of the progress line when `done` of `total` bytes (more than 0)
// are written in `seconds`: the whole percent done, the MiB/s to a tenth
// and the time left at that rate as minutes and two-digit seconds, each
// cut down, followed by a space: "50%  1.5 MiB/s  0:10 left ". No time left
// (0:00) while nothing is written.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_PROGRESS_LINE_H_
