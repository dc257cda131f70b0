#ifndef BURNSTAGE_STAGING_DESTINATION_H_
#define BURNSTAGE_STAGING_DESTINATION_H_

#include "common/text.h"

namespace burnstage {

// Raises TextError "Destination leaves the staging folder: <subfolder>"
// when the ".." elements of the destination `subfolder` climb above where
// it starts, and TextError "Destination may not hold a name that ends with
// a space or a dot: <subfolder>" when the system cannot hold one of its
// elements (SystemCannotHoldName), and TextError "Destination may not hold
// a name that Windows reserves for a device: <subfolder>" when the system
// reserves one of them for a device (SystemReservesName). Looks at the text
// alone.
void CheckDestination(const Text& subfolder);

// Returns the destination folder of a command line: `subfolder` joined to
// `staging_root`, with AppendPathElement's notice when `subfolder` is empty.
// Raises CheckDestination's errors first. The "." and ".." elements are
// resolved in the text, before the system sees the path, so a ".." never
// leads back out through a link.
Text FormDestination(const Text& staging_root, const Text& subfolder);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_DESTINATION_H_
