#include "commandfile/command_file_parser.h"

#include <algorithm>
#include <utility>

#include "commandfile/command_file_decoder.h"
#include "common/errors.h"

namespace burnstage {
namespace {

constexpr std::string_view kWhitespace = " \t";
constexpr std::string_view kLineCommentMarkers[] = {"//", "::", "#"};
constexpr std::string_view kBlockCommentStart = "/*";
constexpr std::string_view kBlockCommentEnd = "*/";

void RemoveLineComments(Text& line) {
  for (const std::string_view marker : kLineCommentMarkers) {
    const size_t at = line.find(marker);
    if (at != Text::npos) line.resize(at);
  }
}

// Removes every block comment, which may span lines; the lines it covered
// stay in the list, emptied.
void RemoveBlockComments(LineList& lines) {
  size_t i = 0;
  while (i < lines.size()) {
    Text& line = lines[i];
    const size_t start = line.find(kBlockCommentStart);
    if (start == Text::npos) {
      ++i;
      continue;
    }
    const size_t end = line.find(kBlockCommentEnd, start + kBlockCommentStart.size());
    if (end != Text::npos) {
      line.erase(start, end + kBlockCommentEnd.size() - start);
      continue;
    }
    line.resize(start);
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const size_t close = lines[j].find(kBlockCommentEnd);
      if (close != Text::npos) {
        lines[j].erase(0, close + kBlockCommentEnd.size());
        break;
      }
      lines[j].clear();
    }
    if (j == lines.size()) throw MessageError("No terminating */ for comment");
    i = j;
  }
}

std::string_view Trim(std::string_view line) {
  const size_t first = line.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(kWhitespace);
  return line.substr(first, last - first + 1);
}

}  // namespace

CommandList CommandFileParser::Parse(const Text& path) const {
  return ParseLines(SplitLines(DecodeCommandFile(TextFileReader().ReadWholeFile(path), path)));
}

CommandList CommandFileParser::ParseLines(LineList lines) const {
  for (Text& line : lines) RemoveLineComments(line);
  RemoveBlockComments(lines);
  CommandList commands;
  for (const Text& line : lines) {
    TokenList tokens;
    for (std::string_view rest = Trim(line); !rest.empty();) {
      tokens.push_back(NextToken(rest));
    }
    if (!tokens.empty()) commands.push_back(std::move(tokens));
  }
  return commands;
}

Text CommandFileParser::NextToken(std::string_view& line) const {
  line.remove_prefix(std::min(line.find_first_not_of(kWhitespace), line.size()));
  if (!line.empty() && line.front() == '"') {
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) throw UnterminatedQuote();
    Text token(line.substr(1, close - 1));
    line.remove_prefix(close + 1);
    return token;
  }
  const size_t end = std::min(line.find_first_of(kWhitespace), line.size());
  Text token(line.substr(0, end));
  line.remove_prefix(end);
  return token;
}

}  // namespace burnstage
