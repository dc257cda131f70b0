// The check that the name an image is to take is free.

#include <sys/stat.h>

#include <cerrno>

#include "common/errors.h"
#include "disc/image.h"

namespace burnstage {

void RefuseExistingImage(const Text& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
    throw TextError("Image exists: " + path);
  }
}

}  // namespace burnstage
