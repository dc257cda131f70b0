#ifndef BURNSTAGE_COMMANDFILE_TEXT_FILE_READER_H_
#define BURNSTAGE_COMMANDFILE_TEXT_FILE_READER_H_

#include <cstddef>
#include <vector>

#include "common/text.h"

namespace burnstage {

// The lines of a file, without their line-end bytes.
using LineList = std::vector<Text>;

// The largest command file read: 64 MiB.
constexpr size_t MaxCommandFileSize = size_t{64} * 1024 * 1024;

// Reads a file as bytes, untranslated.
class TextFileReader {
 public:
  virtual ~TextFileReader() = default;

  // Returns the whole content of the file or pipe at `path`, read to its
  // end. Raises TextError "fopen(<path>)" when it cannot be opened or is
  // neither a regular file nor a pipe (a folder, a device), TextError
  // "Command file is too large: <path>" when it holds more than
  // MaxCommandFileSize bytes, and MessageError "fread()" when reading fails.
  Text ReadWholeFile(const Text& path) const;

  // Returns the lines of the file at `path`: LF ends a line, every CR is
  // dropped, and a last line without LF counts only if it is not empty.
  // Raises what ReadWholeFile raises.
  LineList ReadLines(const Text& path) const;
};

// Splits `content` into lines as ReadLines does.
LineList SplitLines(const Text& content);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMANDFILE_TEXT_FILE_READER_H_
