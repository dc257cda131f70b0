#ifndef BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_H_
#define BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_H_

#include <string_view>

#include "commandfile/text_file_reader.h"
#include "common/text.h"

namespace burnstage {

// Raised when a quoted token has no closing quote. It is not an error of
// the run: the driver ends the program at once with its own message.
class UnterminatedQuote {};

// Turns a command file into command lines of tokens.
class CommandFileParser {
 public:
  virtual ~CommandFileParser() = default;

  // Reads the file at `path`, decodes it by DecodeCommandFile and returns
  // its command lines in file order. Raises what TextFileReader::ReadWholeFile,
  // DecodeCommandFile and ParseContent raise.
  CommandList Parse(const Text& path) const;

  // Returns the command lines of a command file's `content` in file order.
  // LF ends a line, every CR is dropped, and the last line needs no LF.
  // Comments go first: "//", "::" and "#" cut their line at the earliest of
  // them; then each "/*" up to the next "*/" that begins at least two bytes
  // after it, on its line or a later one, goes (the lines in between give
  // nothing). What remains of a line is cut into tokens (see NextToken); a
  // line with no token gives no command line. Raises MessageError
  // "No terminating */ for comment" for a block comment that is never
  // closed, else UnterminatedQuote for a quoted token that is never closed.
  // One pass over `content`; besides the result it holds copies of one line
  // at most.
  CommandList ParseContent(std::string_view content) const;

  // Removes the first token from `line` and returns it unquoted. `line` is
  // not empty and has no trailing space or tab. Raises UnterminatedQuote.
  Text NextToken(std::string_view& line) const;
};

}  // namespace burnstage

#endif  // BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_H_
