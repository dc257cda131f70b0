#ifndef BURNSTAGE_COMMON_NOTICES_H_
#define BURNSTAGE_COMMON_NOTICES_H_

#include <cstddef>

#include "common/text.h"

namespace burnstage {

// Notices: what the tool tells of a path or a name while the run goes on,
// among the progress dots of standard output. Each is written whole,
// through the sink installed at the time, in the order of the calls.

// Returns the notice `text` about an entry of the folder `folder` in the
// frame that every such notice has: "\nIn the folder <folder>\n\t<text>\n".
Text FolderNotice(const Text& folder, const Text& text);

// Returns `count` in decimal, a space and `noun`, with an "s" after it
// unless `count` is 1: "1 character", "6 characters", "0 characters".
Text CountOf(size_t count, const char* noun);

// Where notices go.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;

  // Writes the notice `text`, whole, after everything written before it.
  // Raises what writing there raises.
  virtual void Write(const Text& text) = 0;
};

// Makes `sink` the sink of WriteNotice while the object lives, and then the
// one installed before it again. Installed and removed by the thread that
// writes the notices, while no notice is being written.
class ScopedNoticeSink {
 public:
  explicit ScopedNoticeSink(NoticeSink& sink);
  ScopedNoticeSink(const ScopedNoticeSink&) = delete;
  ScopedNoticeSink& operator=(const ScopedNoticeSink&) = delete;
  ~ScopedNoticeSink();

 private:
  NoticeSink* const previous_;
};

// Writes the notice `text` to the installed sink. With none installed (code
// run without the driver, as in a test) it writes its bytes to standard
// output, so that no notice is lost, and raises TextError "Could not write
// to standard output" when not all of them could be written.
void WriteNotice(const Text& text);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_NOTICES_H_
