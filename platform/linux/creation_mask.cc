// The process's file creation mask, from /proc/self/status.

#include "platform/linux/creation_mask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/common.h"

namespace burnstage {
namespace detail {

mode_t ReadCreationMask() {
  const UniqueFd status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status) return 0777;
  char buffer[4096];
  // One byte is held back for the terminator strstr and strtoul need.
  const ssize_t size = read(status.get(), buffer, sizeof buffer - 1);
  if (size <= 0) return 0777;
  buffer[size] = '\0';
  const char* line = std::strstr(buffer, "\nUmask:");
  if (line == nullptr) return 0777;
  char* end = nullptr;
  // The seven characters matched end at the colon; strtoul skips the tab after it, so "0022" read
  // in base 8 gives 18.
  const unsigned long mask = std::strtoul(line + 7, &end, 8);
  // With no digits, `end` stays at the start.
  return end == line + 7 || mask > 0777 ? 0777 : static_cast<mode_t>(mask);
}

}  // namespace detail
}  // namespace burnstage
