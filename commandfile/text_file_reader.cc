#include "commandfile/text_file_reader.h"

#include <cstdio>
#include <memory>

#include "common/errors.h"
#include "staging/platform.h"

namespace burnstage {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Text TextFileReader::ReadWholeFile(const Text& path) const {
  FileHandle file(OpenFileForReading(path));
  if (!file) throw TextError("fopen(" + path + ")");
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    throw MessageError("fseek(SEEK_END)");
  }
  const long size = std::ftell(file.get());
  if (size == -1) throw MessageError("ftell()");
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    throw MessageError("fseek(SEEK_SET)");
  }
  Text content;
  content.reserve(static_cast<size_t>(size) + 1);
  content.resize(static_cast<size_t>(size));
  const size_t read = std::fread(content.data(), 1, content.size(), file.get());
  if (read != content.size()) throw MessageError("fread()");
  return content;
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
