#ifndef BURNSTAGE_TESTS_DIFFERENTIAL_H_
#define BURNSTAGE_TESTS_DIFFERENTIAL_H_

// Stagings of one tree by copies that worker threads prepare ahead of
// their naming, held against the staging of it one file at a time
// (BURNSTAGE_COPY_WORKERS=0): the runs must agree byte for byte. POSIX
// only.

#include <map>
#include <string>

#include "tests/process.h"
#include "tests/staging_fixture.h"

namespace burnstage {

// What a run left: its status, its output and every staged entry (as
// ListTree names it) with its traits and, for a file, its content.
struct Outcome {
  int exit_status = -1;
  std::string output;
  std::string error;
  std::map<std::string, std::string> staged;
};

// The permission bits, group, access ACL (in hex, empty where there is
// none), project and extent size hint ("-" where the file system has
// none) of the entry `path`, one line: "<mode> <gid> <acl> project <id>
// extent <bytes>\n".
std::string Traits(const std::string& path);

// Field `index` of the line that Traits wrote at the start of `staged`,
// the fields parted by single spaces: 0 the permission bits, 1 the group,
// 2 the ACL.
std::string TraitsField(const std::string& staged, size_t index);

// Where the texts `a` and `b` part: the length of their common start.
size_t PartingByte(const std::string& a, const std::string& b);

// Expects the outcome `other`, staged with worker threads, to be the same
// as `one_at_a_time` in every byte: the status, standard output and error,
// and the staged tree, the names, traits and contents of its entries. Each
// entry that differs, or is in one only, is named.
void ExpectSameOutcome(const Outcome& one_at_a_time, const Outcome& other);

// A test that stages trees with and without worker threads.
class DifferentialTest : public StagingFixture {
 protected:
  // The options of a run as the user, with `workers` copy workers ("0":
  // one file at a time).
  ProcessOptions WithWorkers(const std::string& workers) const;

  // What the run `result` left: its status and output, and the staging
  // folder as it is now.
  Outcome OutcomeOf(const ProcessResult& result) const;
};

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_DIFFERENTIAL_H_
