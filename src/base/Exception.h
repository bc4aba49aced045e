// The failure type of the whole system: an exception that carries its message as bytes.
// Messages raised by the XML side are Windows-1251 text; everything else is in the machine's
// ANSI code page. The code page travels with the message so that a front end can show it as
// readable text; the bytes themselves are never converted.
#pragma once

#include <exception>
#include <string>

namespace tessel {

enum class MessageCodePage { Ansi, Windows1251 };

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, MessageCodePage codePage = MessageCodePage::Ansi)
      : message_(std::move(message)), codePage_(codePage) {}

  const std::string& Message() const noexcept { return message_; }
  MessageCodePage CodePage() const noexcept { return codePage_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  MessageCodePage codePage_;
};

}  // namespace tessel
