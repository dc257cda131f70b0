/*
 * Draws a progress text over itself on standard error and composes the texts for it. Due limits
 * the pace and Draw does not, so a caller in a loop asks Due first, while a single text can be
 * drawn at once.
 */
#include "disc/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/standard_streams.h"

namespace burnstage {
namespace {

void DrawOnTerminal(const std::string& text) {
  std::fputs(("\r" + text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressLine::ProgressLine()
    : shown_(StandardErrorIsTerminal()), start_(std::chrono::steady_clock::now()), last_(start_) {}

ProgressLine::~ProgressLine() {
  if (drawn_ > 0) DrawOnTerminal(std::string(drawn_, ' ') + "\r");
}

bool ProgressLine::Due() {
  if (!shown_) return false;
  const auto now = std::chrono::steady_clock::now();
  // Since last_ begins as start_, nothing is due in the first quarter second. A refusal leaves
  // last_ alone, so frequent asking does not put off the next drawing.
  if (now - last_ < std::chrono::milliseconds(250)) return false;
  last_ = now;
  return true;
}

void ProgressLine::Draw(const std::string& text) {
  if (!shown_) return;
  // Spaces over what a longer text drew before.
  const size_t width = std::max(drawn_, text.size());
  DrawOnTerminal(text + std::string(width - text.size(), ' '));
  // Keeps the widest width: 20 characters, then 15, pads the second with 5 spaces and stays 20,
  // which the destructor blanks.
  drawn_ = width;
}

double ProgressLine::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ReadingFolderText(uint64_t files) {
  return "Reading the staging folder: " + std::to_string(files) +
         (files == 1 ? " file " : " files ");
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // `done` must not exceed `total`, or the unsigned difference wraps.
  const auto left = rate > 0 ? static_cast<long long>(static_cast<double>(total - done) / rate) : 0;
  // Whole tenths, cut down: 2086666 bytes in 1 second give 19, shown as 1.9.
  const auto tenths = static_cast<long long>(rate * 10 / (1024 * 1024));
  const std::string seconds_left = std::to_string(left % 60);
  return std::to_string(done * 100 / total) + "%  " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " MiB/s  " + std::to_string(left / 60) + ":" +
         (seconds_left.size() < 2 ? "0" : "") + seconds_left + " left ";
}

std::string ReadingBackText() { return "Reading the image back "; }

std::string ClosingDiscText() { return "Closing the disc "; }

std::string VerifyingText(uint64_t done, uint64_t total, double seconds) {
  return "Verifying: " + ProgressText(done, total, seconds);
}

}  // namespace burnstage
