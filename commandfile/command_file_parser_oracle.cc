/*
 * Runs either parser of the command file format and turns its command lines or its error into a
 * ParseOutcome, which can be compared and printed. The reference path goes from SplitLines to
 * ParseLines, which finishes each step for all lines before the next: line comments, block
 * comments, tokens. Both paths end in OutcomeOf, so their errors are recorded alike.
 */
#include "commandfile/command_file_parser_oracle.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "commandfile/command_file_parser.h"
#include "commandfile/text_file_reader.h"
#include "common/errors.h"

namespace burnstage {
namespace {

constexpr std::string_view kWhitespace = " \t";
constexpr std::string_view kLineCommentMarkers[] = {"//", "::", "#"};
constexpr std::string_view kBlockCommentStart = "/*";
constexpr std::string_view kBlockCommentEnd = "*/";
constexpr char kUnterminatedQuote[] = "UnterminatedQuote";

void RemoveLineComments(Text& line) {
  for (const std::string_view marker : kLineCommentMarkers) {
    // Cutting at one marker after another ends at the earliest: "a#b//c::d" becomes "a#b" and then
    // "a".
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
    // Goes on with the closing line, whose remaining text may open another comment.
    i = j;
  }
}

std::string_view Trim(std::string_view line) {
  const size_t first = line.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(kWhitespace);
  return line.substr(first, last - first + 1);
}

CommandList ParseLines(LineList lines) {
  for (Text& line : lines) RemoveLineComments(line);
  // Runs over all lines before the first token is cut, so an unclosed comment is reported even
  // when an earlier line has an open quote.
  RemoveBlockComments(lines);
  CommandList commands;
  for (const Text& line : lines) {
    TokenList tokens;
    // Trim meets NextToken's precondition: with a trailing space left, "a " would give "a" and
    // then an empty token.
    for (std::string_view rest = Trim(line); !rest.empty();) {
      // Tokens are cut by the parser's own NextToken: the two parsers differ
      // only in how they find comments.
      tokens.push_back(CommandFileParser().NextToken(rest));
    }
    if (!tokens.empty()) commands.push_back(std::move(tokens));
  }
  return commands;
}

template <typename Parse>
ParseOutcome OutcomeOf(const Parse& parse) {
  ParseOutcome outcome;
  try {
    outcome.commands = parse();
  } catch (const MessageError& error) {
    outcome.error = error.message();
  } catch (const UnterminatedQuote&) {
    outcome.error = kUnterminatedQuote;
  }
  return outcome;
}

void AppendEscaped(Text& out, std::string_view bytes) {
  for (const char byte : bytes) {
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += byte;
    } else if (byte >= ' ' && byte <= '~') {
      out += byte;
    } else {
      char escape[8];
      // Without the cast a negative char would be widened with its sign and print more than two
      // digits; with it "\xe9" and its NUL take five of the eight bytes.
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
      out += escape;
    }
  }
}

}  // namespace

ParseOutcome OracleParseOutcome(std::string_view content) {
  return OutcomeOf([content] { return ParseLines(SplitLines(Text(content))); });
}

ParseOutcome ParserParseOutcome(std::string_view content) {
  return OutcomeOf([content] { return CommandFileParser().ParseContent(content); });
}

Text DescribeOutcome(const ParseOutcome& outcome) {
  if (!outcome.error.empty()) return "error " + outcome.error;
  Text out = "{";
  for (const TokenList& tokens : outcome.commands) {
    out += "{";
    for (const Text& token : tokens) {
      out += '"';
      AppendEscaped(out, token);
      out += "\" ";
    }
    out += "}";
  }
  return out + "}";
}

}  // namespace burnstage
