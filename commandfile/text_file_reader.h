#ifndef BURNSTAGE_COMMANDFILE_TEXT_FILE_READER_H_
#define BURNSTAGE_COMMANDFILE_TEXT_FILE_READER_H_

#include <vector>

#include "common/text.h"

namespace burnstage {

// The lines of a file, without their line-end bytes.
using LineList = std::vector<Text>;

// Reads a file as bytes, untranslated.
class TextFileReader {
 public:
  virtual ~TextFileReader() = default;

  // Returns the whole content of the file at `path`. Raises TextError
  // "fopen(<path>)" when it cannot be opened or is a folder, and MessageError "fseek(...)",
  // "ftell()" or "fread()" when its size or content cannot be read.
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
