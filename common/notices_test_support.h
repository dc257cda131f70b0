#ifndef BURNSTAGE_COMMON_NOTICES_TEST_SUPPORT_H_
#define BURNSTAGE_COMMON_NOTICES_TEST_SUPPORT_H_

#include <utility>

#include "common/notices.h"

namespace burnstage {

// For tests: holds the notices written while it lives, installed as the
// sink in place of standard output, which keeps the progress dots.
class CapturedNotices : public NoticeSink {
 public:
  CapturedNotices() = default;
  CapturedNotices(const CapturedNotices&) = delete;
  CapturedNotices& operator=(const CapturedNotices&) = delete;

  void Write(const Text& text) override { text_ += text; }

  // The notices written since it was made or last taken, in order; forgets them.
  Text Take() { return std::exchange(text_, Text()); }

 private:
  Text text_;
  const ScopedNoticeSink installed_{*this};
};

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_NOTICES_TEST_SUPPORT_H_
