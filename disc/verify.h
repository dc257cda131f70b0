#ifndef BURNSTAGE_DISC_VERIFY_H_
#define BURNSTAGE_DISC_VERIFY_H_

#include <cstdint>
#include <functional>

#include "common/text.h"

namespace burnstage {

// Reads the `count` 2048-byte sectors from sector `lba` on into `buffer`;
// false when they cannot be read.
using SectorReader = std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)>;

// Verifies the image that `read` reads, written with the checksums of its
// session and of each file: reads the session once, in order, and holds
// it against its checksum; only where they differ, reads each file and
// holds it against its own. Needs an IsoLibrary. `name` names the disc
// (or image file), whose files are those of the staging folder
// `staging_root`. Raises TextError "Disc holds no checksums: <name>" when
// it has none; "Disc could not be read back: <name>" when it cannot be read
// as an image; "Disc does not hold what was written: <file>" for each file
// of the staging folder whose data differs, one line each; and "Disc does
// not hold what was written: <name>" when the session differs but no file.
void VerifyImage(const SectorReader& read, const Text& name, const Text& staging_root);

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_VERIFY_H_
