#include "commandfile/command_file_parser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "commandfile/command_file_decoder.h"
#include "common/errors.h"

namespace burnstage {
namespace {

constexpr std::string_view kWhitespace = " \t";
constexpr std::string_view kLineCommentMarkers[] = {"//", "::", "#"};
constexpr std::string_view kBlockCommentStart = "/*";
constexpr std::string_view kBlockCommentEnd = "*/";

// `line` up to its first line comment marker.
std::string_view WithoutLineComment(std::string_view line) {
  size_t end = line.size();
  for (const std::string_view marker : kLineCommentMarkers) {
    end = std::min(end, line.substr(0, end).find(marker));
  }
  return line.substr(0, end);
}

std::string_view Trim(std::string_view line) {
  const size_t first = line.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(kWhitespace);
  return line.substr(first, last - first + 1);
}

// Walks a command file's content line by line, keeping the state that lives
// from one line to the next: whether a block comment is open.
class LineScanner {
 public:
  explicit LineScanner(std::string_view content) : rest_(content) {}

  // The next line of the content that is not empty, without its line
  // comment and its block comments, and without CRs; false when no line is
  // left. The view stays valid until the next call.
  bool Next(std::string_view& text) {
    // Empty lines give nothing and leave an open block comment open.
    rest_.remove_prefix(std::min(rest_.find_first_not_of('\n'), rest_.size()));
    if (rest_.empty()) return false;
    const size_t end = std::min(rest_.find('\n'), rest_.size());
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    if (line.find('\r') != std::string_view::npos) {
      without_cr_.clear();
      std::remove_copy(line.begin(), line.end(), std::back_inserter(without_cr_), '\r');
      line = without_cr_;
    }
    text = WithoutBlockComments(WithoutLineComment(line));
    return true;
  }

  // True when the last line ended inside a block comment.
  bool InBlockComment() const { return in_block_comment_; }

 private:
  // `line` without the block comments that start or end on it. Each one is
  // left out as the line is read, not erased and searched for again: what
  // stays on either side of a comment never joins into a new "/*" or "*/",
  // since the byte before a "/*" and the byte after a "*/" cannot be '/'
  // (that "//" has cut the line already).
  std::string_view WithoutBlockComments(std::string_view line) {
    size_t from = 0;
    if (in_block_comment_) {
      const size_t close = line.find(kBlockCommentEnd);
      if (close == std::string_view::npos) return {};
      from = close + kBlockCommentEnd.size();
      in_block_comment_ = false;
    }
    size_t open = line.find(kBlockCommentStart, from);
    if (open == std::string_view::npos) return line.substr(from);
    joined_.clear();
    while (open != std::string_view::npos) {
      joined_.append(line.substr(from, open - from));
      const size_t close = line.find(kBlockCommentEnd, open + kBlockCommentStart.size());
      if (close == std::string_view::npos) {
        in_block_comment_ = true;
        return joined_;
      }
      from = close + kBlockCommentEnd.size();
      open = line.find(kBlockCommentStart, from);
    }
    joined_.append(line.substr(from));
    return joined_;
  }

  std::string_view rest_;
  bool in_block_comment_ = false;
  Text without_cr_;
  Text joined_;
};

}  // namespace

CommandList CommandFileParser::Parse(const Text& path) const {
  return ParseContent(DecodeCommandFile(TextFileReader().ReadWholeFile(path), path));
}

CommandList CommandFileParser::ParseContent(std::string_view content) const {
  CommandList commands;
  // An unclosed block comment anywhere outranks an unterminated quote, so
  // after a quote fails the scan goes on for the comments alone.
  bool quote_failed = false;
  LineScanner scanner(content);
  for (std::string_view text; scanner.Next(text);) {
    if (quote_failed || text.empty()) continue;
    TokenList tokens;
    try {
      for (std::string_view rest = Trim(text); !rest.empty();) {
        tokens.push_back(NextToken(rest));
      }
    } catch (const UnterminatedQuote&) {
      quote_failed = true;
      commands.clear();
      continue;
    }
    if (!tokens.empty()) commands.push_back(std::move(tokens));
  }
  if (scanner.InBlockComment()) throw MessageError("No terminating */ for comment");
  if (quote_failed) throw UnterminatedQuote();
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
