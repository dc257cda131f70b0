#ifndef BURNSTAGE_TESTS_PROCESS_WINDOWS_H_
#define BURNSTAGE_TESTS_PROCESS_WINDOWS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "tests/process.h"

namespace burnstage {

// Starts `arguments[0]` with `arguments` and the environment `options`
// gives, its standard streams on the null device, and returns its process
// handle for the caller to wait for or terminate and to close. Returns
// nullptr, after a test failure, when it cannot be started.
HANDLE StartProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROCESS_WINDOWS_H_
