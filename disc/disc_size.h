#ifndef BURNSTAGE_DISC_DISC_SIZE_H_
#define BURNSTAGE_DISC_DISC_SIZE_H_

#include <cstdint>

#include "common/text.h"

namespace burnstage {

// The bytes of one sector of a disc's data track.
constexpr uint64_t kSectorBytes = 2048;

// The sectors of an 80-minute CD, the disc an image is made for unless told.
constexpr uint64_t kDefaultDiscSectors = 360000;

// The volume name of an image unless told.
constexpr char kDefaultVolumeName[] = "BURNSTAGE";

// Returns the number of 2048-byte sectors the disc `kind` holds: "cd74"
// 333,000, "cd80" 360,000, "dvd" 2,295,104, "dvd-dl" 4,171,712, "bd"
// 12,219,392, "bd-dl" 24,438,784 (these names in any case: "DVD", "Bd-Dl"),
// or `kind` itself when it is a number of sectors written in decimal digits
// alone, from 1 to 4,294,967,295 (the most an ISO 9660 volume counts).
// Raises TextError "Disc size must be from 1 to 4294967295 sectors: " +
// `kind` for digits alone outside that range, and "Disc is not known: " +
// `kind` for anything else.
uint64_t DiscSectors(const Text& kind);

// Raises TextError "Volume name is longer than the 16 characters a disc's
// Joliet label holds: " + `name` when the UTF-8 `name` holds more than 16
// characters (UTF-16 code units, bytes where it is not UTF-8): the Joliet
// label, the one Windows shows, holds 32 bytes of UCS-2. The primary label
// of ISO 9660 holds 32 characters of one byte each, so a name that fits
// the one fits the other.
void CheckVolumeName(const Text& name);

// Returns "<sectors> sectors of the <disc> of the disc (<P>%)", P being
// `sectors` in whole percent of `disc`, rounded up, so that an image that
// does not fit never reads 100%.
Text SizeOnDiscText(uint64_t sectors, uint64_t disc);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_DISC_SIZE_H_
