// Images in a build without libisofs, as on Windows: none.

#include "common/errors.h"
#include "disc/image.h"

namespace burnstage {

bool ImagesCanBeMade() { return false; }

void RefuseExistingImage(const Text& /*path*/) {
  throw TextError("Not available in this build: --image");
}

void CheckImageFile(const Text& /*staging_root*/, const Text& /*path*/) {
  throw TextError("Not available in this build: --image");
}

void WriteImage(const Text& /*staging_root*/, const Text& /*path*/,
                const ImageOptions& /*options*/) {
  throw TextError("Not available in this build: --image");
}

void PrintImageSize(const Text& /*staging_root*/, const ImageOptions& /*options*/) {
  throw TextError("Not available in this build: --print-size");
}

}  // namespace burnstage
