/*
 * Turns the command word of a line into its staging function by a linear search of a constant
 * table, so a new command needs only a row there.
 */
#include "driver/command_table.h"

#include "staging/copy_operations.h"

namespace burnstage {
namespace {

struct Command {
  const char* name;
  StagingOperation operation;
};

constexpr Command CommandTable[] = {
    {"Copy", CopyFiles},
    {"RecursiveCopy", CopyFilesRecursive},
};

}  // namespace

StagingOperation FindCommand(const Text& name) {
  for (const Command& command : CommandTable) {
    if (name == command.name) return command.operation;
  }
  return nullptr;
}

}  // namespace burnstage
