#ifndef BURNSTAGE_STAGING_TREE_FORECAST_H_
#define BURNSTAGE_STAGING_TREE_FORECAST_H_

#include "common/text.h"
#include "staging/copy_pipeline.h"
#include "staging/tree_walk.h"

namespace burnstage {

// The folders that the copy of a tree comes to, told ahead of it by a walk
// of its own, with the files each holds, for the pipeline to prepare their
// copies ahead: the forecast ends where the walk would raise an error,
// which the copy itself then raises when it comes there. It writes nothing:
// the notices of the paths are the naming thread's, when it comes there.
class TreeForecast : public FolderForecast {
 public:
  // The forecast of the copy of the files of `source` that match `pattern`
  // and of its subfolders' (CopyFilesRecursive) into `destination`.
  TreeForecast(const Text& pattern, const Text& source, const Text& destination);

  bool Next(PlannedFolder* folder) override;

 private:
  const Text pattern_;
  TreeWalk walk_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_TREE_FORECAST_H_
