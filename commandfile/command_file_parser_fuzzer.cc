// libFuzzer target for the command file parser. The bytes go the way a
// command file's content goes, to CommandFileParser::ParseContent.
//
// An unclosed block comment and an unterminated quote are outcomes of the
// command file format, not faults; any other exception escapes and is
// reported as a crash. The target aborts when the outcome differs from the
// reference parser's, and for every parsed result it checks what the format
// guarantees whatever the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "commandfile/command_file_parser_oracle.h"
#include "commandfile/text_file_reader.h"
#include "common/text.h"

namespace burnstage {
namespace {

[[noreturn]] void Violated(const char* invariant, const Text& token) {
  std::fprintf(stderr, "invariant violated: %s; token of %zu bytes: \"", invariant, token.size());
  std::fwrite(token.data(), 1, token.size(), stderr);
  std::fputs("\"\n", stderr);
  std::abort();
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void CheckToken(const Text& token, bool input_has_quote) {
  // A token is a piece of one line: LF ends lines and every CR is dropped.
  if (Contains(token, "\n") || Contains(token, "\r")) Violated("no LF or CR", token);
  // Line comments are cut first; removing a block comment cannot join a '/'
  // to the '/' of a following "/*" or a preceding "*/" (that "//" would have
  // been cut), and every "/*" goes with its comment.
  if (Contains(token, "#") || Contains(token, "//") || Contains(token, "/*")) {
    Violated("no comment marker but \"::\"", token);
  }
  // A token that starts with a quote is a quoted token, which drops its
  // quotes and holds no other.
  if (!token.empty() && token.front() == '"') Violated("no leading quote", token);
  // Only a quoted token may be empty or hold a space or a tab.
  const bool has_whitespace = token.find_first_of(" \t") != Text::npos;
  if (!input_has_quote && (token.empty() || has_whitespace)) {
    Violated("empty or with whitespace only when quoted", token);
  }
  if (has_whitespace && Contains(token, "\"")) {
    Violated("no quote in a token with whitespace", token);
  }
}

void CheckSameOutcome(const ParseOutcome& actual, const ParseOutcome& expected) {
  if (actual == expected) return;
  std::fprintf(stderr, "outcome differs from the reference\n parser:    %s\n reference: %s\n",
               DescribeOutcome(actual).c_str(), DescribeOutcome(expected).c_str());
  std::abort();
}

void CheckCommands(const LineList& lines, const CommandList& commands, bool input_has_quote) {
  // One line gives at most one command line.
  if (commands.size() > lines.size()) Violated("no more command lines than lines", {});
  for (const TokenList& tokens : commands) {
    if (tokens.empty()) Violated("no empty command line", {});
    for (const Text& token : tokens) CheckToken(token, input_has_quote);
  }
}

}  // namespace
}  // namespace burnstage

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const burnstage::ParseOutcome outcome = burnstage::ParserParseOutcome(content);
  burnstage::CheckSameOutcome(outcome, burnstage::OracleParseOutcome(content));
  if (!outcome.error.empty()) return 0;
  burnstage::CheckCommands(burnstage::SplitLines(burnstage::Text(content)), outcome.commands,
                           content.find('"') != std::string_view::npos);
  return 0;
}
