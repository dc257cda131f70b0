#ifndef BURNSTAGE_TESTS_TEST_HELPERS_H_
#define BURNSTAGE_TESTS_TEST_HELPERS_H_

// Small helpers that tests of every folder share.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/text.h"

namespace burnstage {

// `text` written `times` times over.
std::string Repeat(const std::string& text, size_t times);
// The character `letter` written `times` times over.
std::string Repeat(char letter, size_t times);

// True when the files `a` and `b` hold the same bytes.
bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b);

// Asks `condition` every millisecond until it holds or `deadline` has
// passed; returns whether it held. Tests wait with it for what they can
// see happen, never for a time alone.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The path `path`, written with `separator` between its elements ('\'
// unless told), with the platform's separator in its place. In the unit
// tests only, which link the library that chooses that separator
// (tests/test_paths.cc).
Text P(Text path, char separator = '\\');

// Runs `call`, which must raise an `Error` (TextError or MessageError), and
// returns that error's text; when it raises none, fails the test and
// returns a text no error has. An error of another type goes on up and
// fails the test there.
template <typename Error>
std::string RaisedError(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no error raised";
  return "(no error raised)";
}

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_TEST_HELPERS_H_
