#ifndef BURNSTAGE_STAGING_DESTINATION_H_
#define BURNSTAGE_STAGING_DESTINATION_H_

#include <cstddef>

#include "common/text.h"

namespace burnstage {

// Raises TextError "Destination leaves the staging folder: <subfolder>"
// when the ".." elements of the destination `subfolder` climb above where
// it starts, and TextError "Destination may not hold a name that ends with
// a space or a dot: <subfolder>" when the system cannot hold one of its
// elements (SystemCannotHoldName), and TextError "Destination may not hold
// a name that Windows reserves for a device: <subfolder>" when the system
// reserves one of them for a device (SystemReservesName), and TextError
// "Destination holds a name longer than the file system allows: <subfolder>"
// when one of them is longer (NameLengthOnSystem) than `longest_name`, the
// longest name the staging folder's file system holds (LongestNameOnSystem).
// Looks at the text alone.
void CheckDestination(const Text& subfolder, size_t longest_name);

// Returns the destination folder of a command line: `subfolder` joined to
// `staging_root`, with AppendPathElement's notice when `subfolder` is empty.
// Raises CheckDestination's errors first, but for the length of its names,
// which CheckDestination checks once for all lines before the first runs. The "." and ".." elements
// are resolved in the text, before the system sees the path, so a ".." never leads back out through
// a link.
Text FormDestination(const Text& staging_root, const Text& subfolder);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DESTINATION_H_
