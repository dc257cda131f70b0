#ifndef BURNSTAGE_DISC_LIBBURN_H_
#define BURNSTAGE_DISC_LIBBURN_H_

// libburn.h as this program includes it. In C++ it declares everything in
// the namespace burn, its struct burn_source too; disc/libisofs.h keeps
// libisofs' copy of that struct in the global namespace, so the two never
// clash, whichever header comes first, and the image stream is passed from
// one to the other by a cast between the two same layouts.
#include <libburn.h>

#include <memory>

#include "common/text.h"
#include "disc/libisofs.h"

namespace burnstage {

// The library, ready while this object lives: its messages queued, never
// printed. Raises TextError "Drive cannot be opened: <drive>: " and the
// library's text when it cannot be started. One at a time.
class BurnLibrary {
 public:
  explicit BurnLibrary(const Text& drive);
  BurnLibrary(const BurnLibrary&) = delete;
  BurnLibrary& operator=(const BurnLibrary&) = delete;
  ~BurnLibrary();

  // The text of the most severe of the messages the library queued since
  // the last call, or `otherwise` when it queued none; takes them all.
  static Text TakeMessage(const Text& otherwise);

  // Tells that the library was shut down by its own abort, after a signal,
  // so that nothing is to be released any more.
  static void Aborted();

  // True after Aborted.
  static bool IsAborted();
};

// The library's objects, each freed as the library asks when its handle
// goes.
struct BurnDiscFree {
  void operator()(burn::burn_disc* disc) const { burn::burn_disc_free(disc); }
};
using BurnDiscHandle = std::unique_ptr<burn::burn_disc, BurnDiscFree>;

struct BurnSessionFree {
  void operator()(burn::burn_session* session) const { burn::burn_session_free(session); }
};
using BurnSessionHandle = std::unique_ptr<burn::burn_session, BurnSessionFree>;

struct BurnTrackFree {
  void operator()(burn::burn_track* track) const { burn::burn_track_free(track); }
};
using BurnTrackHandle = std::unique_ptr<burn::burn_track, BurnTrackFree>;

struct BurnWriteOptsFree {
  void operator()(burn::burn_write_opts* opts) const { burn::burn_write_opts_free(opts); }
};
using BurnWriteOptsHandle = std::unique_ptr<burn::burn_write_opts, BurnWriteOptsFree>;

struct BurnMultiCapsFree {
  void operator()(burn::burn_multi_caps* caps) const { burn::burn_disc_free_multi_caps(&caps); }
};
using BurnMultiCapsHandle = std::unique_ptr<burn::burn_multi_caps, BurnMultiCapsFree>;

}  // namespace burnstage

#endif  // BURNSTAGE_DISC_LIBBURN_H_
