#include "disc/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/standard_streams.h"

namespace burnstage {
namespace {

void Draw(const std::string& text) {
  std::fputs(("\r" + text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressLine::ProgressLine(uint64_t total)
    : total_(total),
      shown_(StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressLine::~ProgressLine() {
  if (drawn_ > 0) Draw(std::string(drawn_, ' ') + "\r");
}

void ProgressLine::Update(uint64_t done) {
  if (!shown_ || total_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const std::string text =
      ProgressText(done, total_, std::chrono::duration<double>(now - start_).count());
  drawn_ = std::max(drawn_, text.size());
  Draw(text);
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const auto left = rate > 0 ? static_cast<long long>(static_cast<double>(total - done) / rate) : 0;
  const auto tenths = static_cast<long long>(rate * 10 / (1024 * 1024));
  const std::string seconds_left = std::to_string(left % 60);
  return std::to_string(done * 100 / total) + "%  " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " MiB/s  " + std::to_string(left / 60) + ":" +
         (seconds_left.size() < 2 ? "0" : "") + seconds_left + " left ";
}

}  // namespace burnstage
