/*
 * Ties libburn's start and shutdown to one object's life and picks one text out of its message
 * queue. The flag `aborted` links the two ends: the constructor clears it, and Aborted sets it so
 * that the destructor leaves out burn_finish.
 */
#include "disc/libburn.h"

#include "common/errors.h"

namespace burnstage {
namespace {

bool aborted = false;

}  // namespace

BurnLibrary::BurnLibrary(const Text& drive) {
  aborted = false;
  if (burn::burn_initialize() == 0) {
    const Text reason = "libburn cannot be started";
    throw TextError("Drive cannot be opened: " + drive + ": " + reason);
  }
  static char queued[] = "ALL";
  static char printed[] = "NEVER";
  static char id[] = "burnstage: ";
  burn::burn_msgs_set_severities(queued, printed, id);
}

BurnLibrary::~BurnLibrary() {
  if (!aborted) burn::burn_finish();
}

Text BurnLibrary::TakeMessage(const Text& otherwise) {
  // The library's severities, the most severe first.
  static const char* const kSeverities[] = {"ABORT",  "FATAL", "FAILURE",
                                            "MISHAP", "SORRY", "WARNING"};
  Text found;
  // Above every index of kSeverities, so the first listed severity is taken. Later a lower rank
  // must come: FATAL (1) replaces SORRY (4), while a second FATAL leaves the first.
  int found_rank = 1000;
  static char all[] = "ALL";
  for (;;) {
    int code = 0;
    int os_errno = 0;
    char text[BURN_MSGS_MESSAGE_LEN] = {};
    char severity[80] = {};
    if (burn::burn_msgs_obtain(all, &code, text, &os_errno, severity) <= 0) break;
    for (int rank = 0; rank < static_cast<int>(std::size(kSeverities)); ++rank) {
      if (rank < found_rank && Text(severity) == kSeverities[rank]) {
        found_rank = rank;
        found = text;
      }
    }
  }
  return found.empty() ? otherwise : found;
}

void BurnLibrary::Aborted() { aborted = true; }

bool BurnLibrary::IsAborted() { return aborted; }

}  // namespace burnstage
