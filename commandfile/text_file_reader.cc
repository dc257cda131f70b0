#include "commandfile/text_file_reader.h"

#include <cstdio>
#include <memory>

#include "common/errors.h"
#include "platform/reading.h"

namespace burnstage {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Returns what is left of `file` up to its end, read in pieces: a pipe or a
// /proc file cannot be sized beforehand, and a file that shrinks while it is
// read ends where it now ends. Raises TextError "Command file is too large:
// <path>" as soon as more than MaxCommandFileSize bytes have come, and
// MessageError "fread()" when reading fails.
Text ReadToEnd(std::FILE* file, const Text& path) {
  constexpr size_t kPiece = size_t{64} << 10;
  Text content;
  for (;;) {
    const size_t filled = content.size();
    content.resize(filled + kPiece);
    const size_t read = std::fread(content.data() + filled, 1, kPiece, file);
    content.resize(filled + read);
    if (content.size() > MaxCommandFileSize) {
      throw TextError("Command file is too large: " + path);
    }
    if (read < kPiece) break;
  }
  if (std::ferror(file)) throw MessageError("fread()");
  return content;
}

}  // namespace

Text TextFileReader::ReadWholeFile(const Text& path) const {
  FileHandle file(OpenFileForReading(path));
  if (!file) throw TextError("fopen(" + path + ")");
  return ReadToEnd(file.get(), path);
}

LineList TextFileReader::ReadLines(const Text& path) const {
  return SplitLines(ReadWholeFile(path));
}

LineList SplitLines(const Text& content) {
  LineList lines;
  Text line;
  for (const char byte : content) {
    if (byte == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else if (byte != '\r') {
      line.push_back(byte);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace burnstage
