/*
 * Builds repeated strings, compares files block by block and polls conditions, with no state
 * shared between calls.
 */
#include "tests/test_helpers.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace burnstage {

std::string Repeat(const std::string& text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string Repeat(char letter, size_t times) { return std::string(times, letter); }

bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  std::vector<char> block_a(1 << 20);
  std::vector<char> block_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    // Counts go first: a file of exactly 1 MiB reads 0 bytes on the second pass, where one a byte
    // longer reads 1.
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + in_a.gcount(), block_b.begin())) {
      return false;
    }
  }
  // A file that cannot be opened never reaches its end, so even two missing files compare as
  // different.
  return in_a.eof() && in_b.eof();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    // Checked only after the condition fails, so even a zero deadline asks it once.
    if (std::chrono::steady_clock::now() - start > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace burnstage
