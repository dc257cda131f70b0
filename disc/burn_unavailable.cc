// Burning in a build without libburn, as on Windows: none.

#include "common/errors.h"
#include "disc/burn.h"

namespace burnstage {

struct DiscBurner::Drive {};

bool DiscsCanBeBurnt() { return false; }

DiscBurner::DiscBurner(const BurnOptions& /*options*/) {
  throw TextError("Not available in this build: --burn");
}

DiscBurner::~DiscBurner() = default;

void DiscBurner::Burn(const Text& /*staging_root*/, const ImageOptions& /*options*/) {
  throw TextError("Not available in this build: --burn");
}

void CheckDisc(const Text& /*drive*/, const Text& /*staging_root*/) {
  throw TextError("Not available in this build: --check-disc");
}

void ListDrives() { throw TextError("Not available in this build: --drives"); }

}  // namespace burnstage
