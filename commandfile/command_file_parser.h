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
  // its command lines in file order. Raises what TextFileReader::ReadWholeFile
  // and DecodeCommandFile raise, MessageError
  // "No terminating */ for comment" for a block comment that is never
  // closed, and UnterminatedQuote.
  CommandList Parse(const Text& path) const;

  // Returns the command lines of `lines`, as Parse does for a file.
  CommandList ParseLines(LineList lines) const;

  // Removes the first token from `line` and returns it unquoted. `line` is
  // not empty and has no trailing space or tab. Raises UnterminatedQuote.
  Text NextToken(std::string_view& line) const;
};

}  // namespace burnstage

#endif  // BURNSTAGE_COMMANDFILE_COMMAND_FILE_PARSER_H_
