#ifndef BURNSTAGE_COMMON_TEXT_H_
#define BURNSTAGE_COMMON_TEXT_H_

#include <string>
#include <vector>

namespace burnstage {

// A byte string in the system ANSI code page: paths, tokens, entry names and
// error texts. Its length counts bytes; it may be empty or hold any byte.
using Text = std::string;

// The tokens of one command line, in order.
using TokenList = std::vector<Text>;

// The command lines of a command file in file order; none is empty.
using CommandList = std::vector<TokenList>;

// The entry names of one folder listing, in the file system's order.
using NameList = std::vector<Text>;

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_TEXT_H_
