#ifndef BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_ORACLE_H_
#define BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_ORACLE_H_

// For tests and the fuzzer only: a plain reference parser of the command
// file format, which the one-pass parser is compared with. It splits the
// content into a list of lines and makes one step at a time over the whole
// list, erasing each block comment in place and searching its line again
// from the start, so it is slow on long lines by design.

#include <string_view>

#include "common/text.h"

namespace burnstage {

// What parsing a command file's content gives: its command lines, or the
// error raised instead, as `error`: the message of the MessageError, or
// "UnterminatedQuote". `error` is empty when parsing succeeded.
struct ParseOutcome {
  CommandList commands;
  Text error;

  bool operator==(const ParseOutcome& other) const {
    return commands == other.commands && error == other.error;
  }
  bool operator!=(const ParseOutcome& other) const { return !(*this == other); }
};

// Parses `content` with the reference parser. Any other error than the two above escapes.
ParseOutcome OracleParseOutcome(std::string_view content);

// Parses `content` with CommandFileParser::ParseContent. Any other error than
// the two above escapes.
ParseOutcome ParserParseOutcome(std::string_view content);

// `outcome` as readable text, every byte that is not printable ASCII escaped.
Text DescribeOutcome(const ParseOutcome& outcome);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_ORACLE_H_
