#ifndef BURNSTAGE_DISC_DISC_NAMES_H_
#define BURNSTAGE_DISC_DISC_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace burnstage {

// How a CD holds and compares the names staged for it: the limits of its
// Joliet tree, the names Windows reads, and of ISO 9660.

// A file name longer than this many characters draws a notice: a CD's
// Joliet names hold 64 UTF-16 code units, and the disc cuts a folder's
// name to as many.
constexpr size_t MaxNameLength = 64;

// A path on the disc longer than this many UTF-16 code units leaves its file
// or folder out of the disc's Joliet tree, the names Windows reads: Joliet
// holds paths of up to 240 bytes, each character and separator two.
constexpr size_t MaxDiscPathLength = 120;

// A file of this many bytes or more fits only on a disc of ISO 9660 level
// 3, which writes it in several extents: the levels below hold a file's
// size in 32 bits.
constexpr uint64_t kLargeFileSize = uint64_t{1} << 32;

// True for the UTF-16 code unit `unit` when a CD's Joliet names do not
// allow it: '*', '/', ':', ';', '?', '\' and U+0000 to U+001F. Burners
// replace such a character (xorriso writes '_') or refuse the name.
bool IsNotAllowedOnDisc(char16_t unit);

// Returns the file or folder name `name` as a CD's Joliet tree holds it and
// as Windows compares the names it reads from there: decoded from UTF-8,
// each byte that does not decode, each character that IsNotAllowedOnDisc
// tells and each character beyond the Basic Multilingual Plane made '_'
// (as xorriso writes them), cut to MaxNameLength UTF-16 code units, the
// dots and spaces at its end dropped, as Win32 drops them from a path, and
// each unit taken to its UppercaseCharacter form, as Windows' ordinal
// compare that ignores case does. Two names of one folder that give the
// same text are one name to the disc: "xt_mark.h" and "xt_MARK.h", "a:b.txt"
// and "a_b.txt", 64 and 65 times "V", "a" and "a.".
std::u16string DiscComparedName(std::string_view name);

// True when Windows cannot open the file or folder `name` from a disc by
// the name its Joliet tree holds: a name that Windows reserves for a
// device (IsWindowsDeviceName: "con", "aux.c", "LPT1.txt"), one that holds
// '<', '>', '|' or '"', which no Windows name holds, or one that ends with
// a dot or a space once cut to MaxNameLength units, which Win32 drops, so
// that it opens another name or none.
bool WindowsCannotOpenFromDisc(std::string_view name);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_DISC_NAMES_H_
