#ifndef BURNSTAGE_COMMANDFILE_COMMAND_FILE_DECODER_H_
#define BURNSTAGE_COMMANDFILE_COMMAND_FILE_DECODER_H_

#include "common/text.h"

namespace burnstage {

// Returns the content of the command file `path` in the platform's 8-bit
// text, by its byte order mark: after EF BB BF it is decoded from UTF-8,
// after FF FE from UTF-16 little-endian, after FE FF from UTF-16 big-endian,
// the mark dropped. Content without a mark that holds a NUL byte is decoded
// from UTF-16 where it reads as a command file's text in exactly one byte
// order: well-formed, without U+0000, its first character other than
// spaces, tabs and line ends ASCII (a command word or a comment marker),
// whatever share of the rest is ASCII; other content without a mark is
// left to ConvertEightBitText. Raises TextError "Command file cannot be decoded:
// <path>" when it is not well-formed in its encoding, holds a character the
// platform's text cannot hold, or holds a NUL, in its bytes or decoded:
// UTF-32, binary data, an 8-bit file with a NUL byte.
Text DecodeCommandFile(Text content, const Text& path);

}  // namespace burnstage

#endif  // BURNSTAGE_COMMANDFILE_COMMAND_FILE_DECODER_H_
