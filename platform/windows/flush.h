// What the copies tell the flush at the end of a run.

#ifndef BURNSTAGE_PLATFORM_WINDOWS_FLUSH_H_
#define BURNSTAGE_PLATFORM_WINDOWS_FLUSH_H_

#include <string>

namespace burnstage {
namespace detail {

// Remembers the folder of `target_path`, the system path of a file just
// named, for FlushStagedFiles; for the thread that names copies.
void RememberFolderOf(const std::wstring& target_path);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_WINDOWS_FLUSH_H_
