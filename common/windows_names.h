#ifndef BURNSTAGE_COMMON_WINDOWS_NAMES_H_
#define BURNSTAGE_COMMON_WINDOWS_NAMES_H_

#include <string_view>

namespace burnstage {

// The rules of Windows' names that hold wherever the names come from, the
// folders of Windows itself or a disc that Windows reads: pure rules on the
// UTF-8 text of one name, for the platform layer and the disc's names alike.

// True when Windows reserves `name` for a device: CON, PRN, AUX, NUL, COM1
// to COM9 and LPT1 to LPT9 (also with the superscript digits 1, 2 and 3,
// and not CONIN$ nor CONOUT$, which are devices only as a whole path), in
// any case, also with an extension or with spaces
// before it ("aux.c", "nul .txt", "lpt1.tar.gz"), which Win32 takes for the
// device wherever such a name ends a path.
bool IsWindowsDeviceName(std::string_view name);

// True when `name` is CONIN$ or CONOUT$, the consoles, in any case, also
// with an extension or spaces before it, which Win32 makes a typed path
// that ends with them into.
bool IsWindowsConsoleName(std::string_view name);

// True when `name` ends with a space or a dot and is neither "." nor "..":
// Win32 drops such an end from a path, so that the name becomes another.
bool WindowsDropsEndOf(std::string_view name);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_WINDOWS_NAMES_H_
