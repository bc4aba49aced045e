// Converts between UTF-8 (project files, file names, the terminal) and the single-byte Windows
// code pages that packages are written in. iconv on Linux, the Windows conversion calls on
// Windows, behind these functions only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::pack {

// The single-byte Windows ANSI code pages: 874 and 1250 to 1258.
bool IsSupportedCodePage(int64_t codePage);

// Throws Exception "`what` is not a single-byte Windows code page: ..." unless `codePage` is one.
void RequireSupportedCodePage(int64_t codePage, std::string_view what);
// The same, naming the code page itself.
void RequireSupportedCodePage(int codePage);

// Whether `text` is valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// `utf8` in `codePage`; throws Exception naming `what` and the first character that the code page
// cannot hold (no best-fit replacements), or when `utf8` is not valid UTF-8.
std::string ToCodePage(std::string_view utf8, int codePage, std::string_view what);

// `bytes` of `codePage` as UTF-8, for showing; a byte that has no character becomes '?'.
std::string FromCodePage(std::string_view bytes, int codePage);

// `bytes` of `codePage` as UTF-8; throws Exception naming `what` and the first byte that has no
// character in the code page.
std::string FromCodePageExactly(std::string_view bytes, int codePage, std::string_view what);

// `text` for a terminal or a message: control bytes (and bytes that are not UTF-8) written as
// \xNN, a backslash as it is.
std::string Printable(std::string_view text);

}  // namespace tessel::pack
