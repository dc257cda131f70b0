// The paths of POSIX: one separator, and typed paths that reach the system
// as they are spelt.

#include <vector>

#include "platform/paths.h"

namespace burnstage {

const char kPathSeparator = '/';

bool IsPathSeparator(char byte) { return byte == '/'; }

// A path reaches the system as it is spelt, typed or not: nothing is held.
struct TypedPaths::Roots {};
TypedPaths::TypedPaths(const std::vector<Text>& /*paths*/) {}
TypedPaths::~TypedPaths() = default;

}  // namespace burnstage
