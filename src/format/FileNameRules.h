// The rules for every name an installer writes, in one place for the installer, which checks its
// packages before it writes anything, and for the authoring tool, which refuses the same names
// when it builds, inspects, extracts or checks an installer:
//  - a file name (the title and the install folder name the shortcuts and the folders): one
//    usable Windows name;
//  - a payload name: a path below the destination, each part a usable Windows name, no comma;
//  - the installer's own files at the top of the destination, which no payload file may replace;
//  - the longest path Windows takes, measured below the default destination when the real one
//    is not known yet.
// Names are single-byte text (the ANSI code page) or UTF-8: every rule looks at ASCII only, so
// both read the same.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessel::format {

// True for a name Windows takes for a device wherever it stands: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-COM9 and LPT0-LPT9, and COM or LPT followed by a superscript 1, 2 or 3 (UTF-8,
// or the single bytes of the Western code pages), letter case ignored, with or without an
// extension, blanks before the extension ignored.
bool IsDeviceName(std::string_view name);

// True for a character Windows refuses in every file or folder name: a control byte, or one of
// < > : " | ? * (the separators \ and /, which stand between names in a path, aside).
bool IsReservedNameCharacter(char c);

// Why `name` cannot be one file or folder name on Windows, or empty text when it can: empty,
// "." or "..", one of < > : " / \ | ? * or a control byte, a trailing dot or blank, or a device
// name. A comma is allowed.
std::string FileNameProblem(std::string_view name);

// `name` made into one usable Windows file name, for a name that comes from a text rather than
// from a file (the title names the Start-menu shortcut): every character FileNameProblem refuses
// (< > : " / \ | ? * and control bytes) becomes '_', and so do a trailing run of dots and blanks
// and the whole of "." or ".."; a device name gets '_' after its stem ("CON.x" gives "CON_.x"),
// and an empty name is "_". A usable name comes back unchanged.
std::string SafeFileName(std::string_view name);

// Why the payload name `name` cannot be installed, or empty text when it can. A payload name is a
// path below the destination with backslashes between its parts: no leading backslash, every
// part a usable file name (FileNameProblem) and no comma, which separates the names in the
// payload package. The installer collapses backslash pairs in the paths it writes: a name read
// from a package is judged as it is written, after that collapse.
std::string PayloadNameProblem(std::string_view name);

// Upper-cases a name as the file system does when it compares names.
using NameUpperCase = std::function<std::string(std::string_view)>;

// The installer's own file at the top of the destination ("uninst.exe", "uninst.ddd") that the
// payload name `name` would replace, letter case ignored as `upperCase` ignores it; nullptr for
// any other name.
const char* InstallerFileReplacedBy(std::string_view name, const NameUpperCase& upperCase);

// Windows paths hold at most 259 characters (MAX_PATH without its terminating zero).
inline constexpr std::size_t kMaxPathCharacters = 259;

// Where the default destination starts on a usual machine. Before an installation the real
// destination is not known, so a payload path is measured below this one, followed by the
// install folder name.
inline constexpr char kReferenceProgramFiles[] = "C:\\Program Files\\";

// The path the payload file `name` gets below the default destination on a usual machine:
// kReferenceProgramFiles, the install folder name, a backslash and the name.
std::string ReferencePayloadPath(std::string_view installFolder, std::string_view name);

}  // namespace tessel::format
