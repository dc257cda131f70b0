#ifndef BURNSTAGE_DISC_PROGRESS_LINE_H_
#define BURNSTAGE_DISC_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace burnstage {

// The progress line of one phase of the image on standard error while it
// is a terminal: a text drawn over itself, erased when the object goes;
// nothing elsewhere.
class ProgressLine {
 public:
  ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // True when the line is shown and was last drawn, or started, a quarter
  // of a second ago or more: the time to Draw it again, at most four times
  // a second. Cheap enough to ask for every file.
  bool Due();

  // Draws `text` over the line, at once, where it is shown.
  void Draw(const std::string& text);

  // The seconds since the line started.
  double Seconds() const;

 private:
  const bool shown_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  size_t drawn_ = 0;
};

// The text of the line while the staging folder is read, when `files`
// files (entries that are not folders) are read so far: "Reading the
// staging folder: 1234 files ".
std::string ReadingFolderText(uint64_t files);

// The text of the line while the image is written, when `done` of `total`
// bytes (more than 0) are written in `seconds`: the whole percent done,
// the MiB/s to a tenth and the time left at that rate as minutes and
// two-digit seconds, each cut down, followed by a space: "50%  1.5 MiB/s
// 0:10 left ". No time left (0:00) while nothing is written.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);

// The text of the line while the image written is read back: "Reading the
// image back ".
std::string ReadingBackText();

// The text of the line while the drive closes the disc after writing:
// "Closing the disc ".
std::string ClosingDiscText();

// The text of the line while `done` of `total` bytes (more than 0) of a
// written disc or image are read back against their checksums, in
// `seconds`: "Verifying: " and then as ProgressText.
std::string VerifyingText(uint64_t done, uint64_t total, double seconds);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_PROGRESS_LINE_H_
