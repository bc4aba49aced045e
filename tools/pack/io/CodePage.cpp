/*
 * Converts text between UTF-8 and one-byte code pages, with two bodies for each conversion, one on
 * the Windows calls and one on iconv, picked at compile time. A hand-written check of one UTF-8
 * sequence serves both: ToCodePage runs it over the whole input before converting, so malformed
 * text and a character the page lacks get different messages. The converters do not check the code
 * page number; RequireSupportedCodePage is the call for that. Each iconv handle lives for one
 * call.
 */
#include "pack/io/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/Exception.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tessel::pack {
namespace {

// The character that starts `utf8`, for messages; the whole rest when it is not valid UTF-8.
std::string FirstCharacter(std::string_view utf8) {
  if (utf8.empty()) return {};
  const auto lead = static_cast<unsigned char>(utf8[0]);
  // Only the lead byte is looked at, so the callers pass checked text that starts on a character:
  // the euro sign E2 82 AC gives 3.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::string(utf8.substr(0, length));
}

[[noreturn]] void RefuseByte(std::string_view what, unsigned char byte, int codePage) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  throw Exception(std::string(what) + ": the byte 0x" + kHex[byte >> 4] + kHex[byte & 15] +
                  " has no character in code page " + std::to_string(codePage));
}

// Length of the UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty; the loops that call this stop
  // at the end of their input.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  uint32_t value = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upwards only values above 10FFFF, so they
  // are refused here along with the stray continuation bytes 80 to BF.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, value = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, value = lead & 0x07;
  else
    return 0;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = value << 6 | (next & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. E0 80 80 yields 0, below
  // 0x800, and is refused as overlong; ED A0 80 yields 0xD800, a surrogate.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Refuses text that is not UTF-8, naming the first byte that breaks it.
void RequireUtf8(std::string_view utf8, std::string_view what) {
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = Utf8SequenceLength(utf8.substr(at));
    // The message names the byte that starts the bad sequence, not the one inside it that fails:
    // the letter A followed by E2 28 reports 0xE2 at position 1, counted from zero.
    if (length == 0) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(utf8[at]);
      throw Exception(std::string(what) + ": it is not valid UTF-8 (the byte 0x" + kHex[byte >> 4] +
                      kHex[byte & 15] + " at position " + std::to_string(at) + ")");
    }
    at += length;
  }
}

[[noreturn]] void RefuseCharacter(std::string_view what, std::string_view character, int codePage) {
  throw Exception(std::string(what) + ": the character \"" + std::string(character) +
                  "\" has no place in code page " + std::to_string(codePage));
}

#ifdef _WIN32

std::wstring Widen(std::string_view text, UINT codePage, DWORD flags) {
  // Handled first because the call below returns 0 on failure; after this line a length of 0 can
  // mean nothing else.
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length == 0) return L"\xFFFF";  // invalid input: a unit no code page holds
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

#else

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {
    // iconv_open reports failure as -1, not null. Throwing from the constructor keeps the
    // destructor from running, so iconv_close never sees that handle.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw Exception("Cannot convert from " + from + " to " + to + " on this system");
    }
  }
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of `input`; returns the offset of the first byte that could not be converted,
  // or the input's size when everything was.
  std::size_t Convert(std::string_view input, std::string& output) {
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
      char buffer[4096];
      char* out = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
      output.append(buffer, static_cast<std::size_t>(out - buffer));
      // E2BIG only means that the buffer is full, and the next round goes on with an empty one.
      // Another error ends the loop with the failed character still unread; what came before it is
      // already in output, which FromCodePage relies on.
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    return input.size() - inLeft;
  }

 private:
  iconv_t handle_;
};

std::string IconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

#endif

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Taking 64 bits lets a huge number be refused before it is narrowed: 4294968548 cut to 32 bits
// would pass as 1252.
bool IsSupportedCodePage(int64_t codePage) {
  return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

void RequireSupportedCodePage(int64_t codePage, std::string_view what) {
  if (IsSupportedCodePage(codePage)) return;
  throw Exception(std::string(what) +
                  " is not a single-byte Windows code page: use 874 or 1250 to 1258 (1252: "
                  "Western European)");
}

void RequireSupportedCodePage(int codePage) {
  RequireSupportedCodePage(codePage, "Code page " + std::to_string(codePage));
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = Utf8SequenceLength(text);
    // U+0080 to U+009F are controls too, written C2 80 to C2 9F. Only C2 is taken off in this
    // round; the byte left over starts no valid sequence and is escaped in the next, so U+0085
    // shows as \xC2\x85.
    const bool control =
        byte < 0x20 || byte == 0x7F ||
        (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (length == 0 || control) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
      text.remove_prefix(1);
      continue;
    }
    shown.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return shown;
}

#ifdef _WIN32

std::string ToCodePage(std::string_view utf8, int codePage, std::string_view what) {
  RequireUtf8(utf8, what);
  const std::wstring wide = Widen(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty()) return {};
  // Windows sets this when a character had no place and the default was put in; with best-fit
  // matching off, lookalikes count as missing too.
  BOOL usedDefault = FALSE;
  const int length =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), length, nullptr, &usedDefault);
  if (length == 0 || usedDefault) {
    // Find the first character that does not survive on its own, to name it.
    for (std::size_t i = 0; i < utf8.size();) {
      const std::string character = FirstCharacter(utf8.substr(i));
      BOOL missing = FALSE;
      const std::wstring one = Widen(character, CP_UTF8, MB_ERR_INVALID_CHARS);
      char out[8];
      if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, one.data(),
                              static_cast<int>(one.size()), out, sizeof out, nullptr,
                              &missing) == 0 ||
          missing) {
        RefuseCharacter(what, character, codePage);
      }
      i += character.size();
    }
    RefuseCharacter(what, utf8, codePage);
  }
  return bytes;
}

std::string FromCodePageExactly(std::string_view bytes, int codePage, std::string_view what) {
  const std::wstring wide = Widen(bytes, static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS);
  if (wide == L"\xFFFF") {
    // In a one-byte page no byte depends on its neighbours, so trying them one by one finds the
    // first that fails.
    for (unsigned char byte : bytes) {
      if (Widen(std::string_view(reinterpret_cast<const char*>(&byte), 1),
                static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS) == L"\xFFFF") {
        RefuseByte(what, byte, codePage);
      }
    }
  }
  return FromCodePage(bytes, codePage);
}

std::string FromCodePage(std::string_view bytes, int codePage) {
  const std::wstring wide = Widen(bytes, static_cast<UINT>(codePage), 0);
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

#else

std::string ToCodePage(std::string_view utf8, int codePage, std::string_view what) {
  RequireUtf8(utf8, what);
  // Without the TRANSLIT suffix on the target name, glibc's iconv stops at a character the page
  // lacks instead of putting a similar one in.
  Iconv converter(IconvName(codePage), "UTF-8");
  std::string bytes;
  const std::size_t converted = converter.Convert(utf8, bytes);
  if (converted != utf8.size())
    RefuseCharacter(what, FirstCharacter(utf8.substr(converted)), codePage);
  return bytes;
}

std::string FromCodePageExactly(std::string_view bytes, int codePage, std::string_view what) {
  Iconv converter("UTF-8", IconvName(codePage));
  std::string utf8;
  const std::size_t converted = converter.Convert(bytes, utf8);
  if (converted != bytes.size()) {
    RefuseByte(what, static_cast<unsigned char>(bytes[converted]), codePage);
  }
  return utf8;
}

std::string FromCodePage(std::string_view bytes, int codePage) {
  Iconv converter("UTF-8", IconvName(codePage));
  std::string utf8;
  // Each failed round adds a question mark and drops the bad byte with what was converted: in code
  // page 1252 the bytes 61 81 62 become a?b. The break has to come before the skip, because
  // converted + 1 would step past the end once everything is done.
  while (!bytes.empty()) {
    const std::size_t converted = converter.Convert(bytes, utf8);
    if (converted == bytes.size()) break;
    utf8 += '?';
    bytes.remove_prefix(converted + 1);
  }
  return utf8;
}

#endif

}  // namespace tessel::pack
