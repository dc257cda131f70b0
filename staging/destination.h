#ifndef BURNSTAGE_STAGING_DESTINATION_H_
#define BURNSTAGE_STAGING_DESTINATION_H_

#include <cstddef>

#include "common/text.h"

namespace burnstage {

// Raises, for the destination `subfolder` of a command line, looking at
// the text alone:
// - TextError "Destination leaves the staging folder: <subfolder>" when its
//   ".." elements climb above where it starts, or when the system takes it
//   for a root of its own: a drive, a share or a device path
//   (SystemTakesPathForRoot);
// - TextError "Destination may not hold a name that ends with a space or a
//   dot: <subfolder>" when the system cannot hold one of its elements
//   (SystemCannotHoldName);
// - TextError "Destination may not hold a character that Windows does not
//   allow in a name: <subfolder>" when one of its elements holds one
//   (SystemRefusesNameCharacter);
// - TextError "Destination may not hold a name that Windows reserves for a
//   device: <subfolder>" when the system reserves one of its elements for a
//   device (SystemReservesName);
// - TextError "Destination holds a name longer than the file system allows:
//   <subfolder>" when one of its elements is longer (NameLengthOnSystem)
//   than `longest_name`, the longest name the staging folder's file system
//   holds (LongestNameOnSystem).
void CheckDestination(const Text& subfolder, size_t longest_name);

// Returns the destination folder of a command line: `subfolder` joined to
// `staging_root`, with AppendPathElement's notice when `subfolder` is empty.
// Raises CheckDestination's errors first, but for the length of its names,
// which CheckDestination checks once for all lines before the first runs. The "." and ".." elements
// are resolved in the text, before the system sees the path, so a ".." never leads back out through
// a link.
Text FormDestination(const Text& staging_root, const Text& subfolder);

// Raises TextError "Destination is a file: <subfolder>" when a folder that
// the destination `subfolder` of `staging_root` passes through, or the
// destination itself, exists and is not a folder. `subfolder` has passed
// CheckDestination.
void CheckDestinationFolders(const Text& staging_root, const Text& subfolder);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DESTINATION_H_
