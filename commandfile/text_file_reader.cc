#include "commandfile/text_file_reader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/errors.h"

namespace burnstage {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Text TextFileReader::ReadWholeFile(const Text& path) const {
  // A NUL would cut the name short and open some other file. A folder
  // cannot be opened as a file on Windows; POSIX opens it, but its size
  // and content are not a file's.
  std::error_code error;
  const bool openable =
      path.find('\0') == Text::npos && !std::filesystem::is_directory(path, error);
  FileHandle file(openable ? std::fopen(path.c_str(), "rb") : nullptr);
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
