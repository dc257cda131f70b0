#include "disc/progress_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace burnstage {
namespace {

constexpr uint64_t kMiB = 1 << 20;

TEST(ProgressTextTest, PercentRateAndTimeLeft) {
  const struct {
    uint64_t done;
    uint64_t total;
    double seconds;
    const char* text;
  } cases[] = {
      {15 * kMiB, 30 * kMiB, 10, "50%  1.5 MiB/s  0:10 left "},
      // Nothing written yet, and no time gone: no rate, no time left.
      {0, 100, 0, "0%  0.0 MiB/s  0:00 left "},
      {64 * kMiB, 1024 * kMiB, 8, "6%  8.0 MiB/s  2:00 left "},
      // Seconds below ten with their leading zero; the percent cut down.
      {10 * kMiB, 75 * kMiB, 10, "13%  1.0 MiB/s  1:05 left "},
      // 1.99 MiB/s: the tenths cut down, not rounded.
      {2086666, 4173332, 1, "50%  1.9 MiB/s  0:01 left "},
      {4096 * kMiB, 8192 * kMiB, 1024, "50%  4.0 MiB/s  17:04 left "},
      {4096 * kMiB, 4096 * kMiB, 2, "100%  2048.0 MiB/s  0:00 left "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text)
        << c.done << " of " << c.total << " in " << c.seconds;
  }
}

TEST(ProgressTextTest, TheOtherPhases) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {ReadingFolderText(0), "Reading the staging folder: 0 files "},
      {ReadingFolderText(1), "Reading the staging folder: 1 file "},
      {ReadingFolderText(2), "Reading the staging folder: 2 files "},
      {ReadingFolderText(100000), "Reading the staging folder: 100000 files "},
      {ReadingBackText(), "Reading the image back "},
      {ClosingDiscText(), "Closing the disc "},
      {VerifyingText(50, 100, 10), "Verifying: 50%  0.0 MiB/s  0:10 left "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace burnstage
