#ifndef BURNSTAGE_COMMON_ERRORS_H_
#define BURNSTAGE_COMMON_ERRORS_H_

#include <exception>
#include <utility>

#include "common/text.h"

namespace burnstage {

// An error whose text is composed where it happened, usually a fixed prefix
// followed by a path or a number.
class TextError : public std::exception {
 public:
  explicit TextError(Text text) : text_(std::move(text)) {}
  const Text& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Text text_;
};

// An error that carries one fixed message.
class MessageError : public std::exception {
 public:
  explicit MessageError(const char* message) : message_(message) {}
  const char* message() const { return message_; }
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

}  // namespace burnstage

#endif  // BURNSTAGE_COMMON_ERRORS_H_
