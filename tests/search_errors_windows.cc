/*
 * Runs the failing search itself, so that the expected text carries whatever code the system
 * gives.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/search_errors.h"

namespace burnstage {

std::string SearchInAFileError(const std::string& pattern) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    ADD_FAILURE() << "the search " << pattern << " finds entries";
    return {};
  }
  // Wine gives ERROR_INVALID_NAME here.
  const DWORD error = GetLastError();
  // Either code would mean a plain missing path, not the other cause this text stands for.
  EXPECT_NE(error, DWORD{ERROR_FILE_NOT_FOUND}) << pattern;
  EXPECT_NE(error, DWORD{ERROR_PATH_NOT_FOUND}) << pattern;
  return "FindFirstFile(" + pattern + ") Api error " + std::to_string(error);
}

}  // namespace burnstage
