/*
 * Walks a source tree ahead of its copy, one folder per call: one listing yields both the folder's
 * files and its subfolders, and the subfolders go back to the walk, which steps into them on later
 * calls.
 */
#include "staging/tree_forecast.h"

#include <utility>

#include "common/errors.h"
#include "staging/directory_lister.h"
#include "staging/paths.h"

namespace burnstage {

TreeForecast::TreeForecast(const Text& pattern, const Text& source, const Text& destination)
    : pattern_(pattern), walk_(source, destination, JoinPathElement) {}

bool TreeForecast::Next(PlannedFolder* folder) {
  try {
    Text source;
    Text target;
    FolderReading reading;
    if (!walk_.Next(&source, &target, &reading)) return false;
    FolderListing listing = ListFolder(source, pattern_, JoinPathElement(source, pattern_));
    // Passed as a copy, since `folder` takes the list below; without it the walk lists the folder
    // itself.
    if (listing.subfolders_listed) walk_.TakeSubfolders(listing.subfolders);
    folder->source = std::move(source);
    folder->target = std::move(target);
    folder->names = std::move(listing.files);
    folder->subfolders = std::move(listing.subfolders);
    folder->subfolders_listed = listing.subfolders_listed;
    folder->identity = reading.identity;
    folder->change = reading.change;
    return true;
  } catch (const TextError&) {
    return false;
  }
}

}  // namespace burnstage
