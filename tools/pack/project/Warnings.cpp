/*
 * Gathers advice on a project: product names outside ASCII, a licence that would show as garbage,
 * pictures that suit their slot badly, a title that is no file name, and texts too long for their
 * labels. ProjectWarnings runs the checks in turn, and each appends its sentences to one shared
 * list. A licence or picture that cannot be read adds nothing, because those checks swallow the
 * exception. Whether a text fits is estimated by counting wrapped lines against the label's size
 * in the form's control table.
 */
#include "pack/project/Warnings.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "format/FileNameRules.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/pictures/BannerContrast.h"
#include "pack/pictures/Pictures.h"
#include "wizard/Form1Controls.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ProductName(const fs::path& relative) {
  std::string name = PathToUtf8(relative);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::vector<std::string> ProductNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A missing product folder gives an empty list, and with it no name warnings.
  if (!fs::is_directory(folder, error)) return names;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    // An error on one entry, such as a link to nothing, does not end the walk: the increment
    // overwrites the code before the loop tests it.
    if (walk->is_regular_file(error))
      names.push_back(ProductName(fs::relative(walk->path(), folder)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void NameWarnings(const std::vector<std::string>& names, std::vector<std::string>& warnings) {
  for (const std::string& name : names) {
    if (!IsAscii(name)) {
      warnings.push_back("the product file " + name +
                         " has a name outside ASCII: its installed name depends on the code page "
                         "of the user's Windows");
    }
  }
}

// Plain text is UTF-8 without control characters other than tabs, line and page breaks.
bool LooksLikePlainText(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') return false;
    // The first byte tells the length: 0xC3 announces two bytes and 0xE2 three. Bytes 0x80 to 0xC1
    // cannot start a character and give 0. The length is compared with what is left before the
    // following bytes are read, so a character cut off at the end is rejected.
    const int length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > bytes.size()) return false;
    for (int i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

void LicenceWarning(const Project& project, std::vector<std::string>& warnings) {
  if (project.licence.empty()) return;
  std::string bytes;
  try {
    bytes = ReadInputFile(project.licence, "licence");
  } catch (const std::exception&) {
    return;
  }
  // RTF is recognised by its opening characters and not examined further.
  if (bytes.starts_with("{\\rtf")) return;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (!LooksLikePlainText(bytes)) {
    warnings.push_back("the licence " + PathToUtf8(project.licence) +
                       " is neither RTF nor plain UTF-8 text: the licence page would show it as "
                       "unreadable text; save the licence as RTF or as plain UTF-8 text");
  }
}

void PictureWarning(const fs::path& path, const PictureSlot& slot,
                    std::vector<std::string>& warnings) {
  if (path.empty()) return;
  try {
    const std::string label = PathToUtf8(path);
    const std::string bytes = ReadInputFile(path, slot.what);
    std::string warning = AspectWarning(ReadPictureShape(bytes, label), slot, label);
    if (!warning.empty()) warnings.push_back(std::move(warning));
    // This compares addresses, so a caller must pass kBannerSlot itself, not a copy, to get the
    // contrast check. Other slots stop after the aspect check.
    if (&slot != &kBannerSlot) return;
    warning = BannerContrastWarning(FitPicture(bytes, slot, label), label);
    if (!warning.empty()) warnings.push_back(std::move(warning));
  } catch (const std::exception&) {
    // The build says what is wrong with the file.
  }
}

// Gives nullptr when the table has no control of that name; FitWarning then stays silent.
const ControlDescription* Control(const char* name) {
  for (const ControlDescription& control : Form1ControlTable()) {
    if (std::strcmp(control.name, name) == 0) return &control;
  }
  return nullptr;
}

void FitWarning(const char* key, const std::string& text, const char* label,
                std::vector<std::string>& warnings) {
  const ControlDescription* control = Control(label);
  if (control == nullptr || text.empty()) return;
  std::string warning = TextFitWarning(key, text, control->place.width, control->place.height,
                                       control->fontHeight, control->bold);
  if (!warning.empty()) warnings.push_back(std::move(warning));
}

// Counts the bytes that start a character and skips UTF-8 continuation bytes, so "é" counts as one
// although it takes two.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Lines that the paragraph takes when wrapped at word boundaries, `perLine` characters a line.
int WrappedLines(std::string_view paragraph, std::size_t perLine) {
  // Starts at one, because an empty paragraph still takes up a line.
  int lines = 1;
  std::size_t used = 0;
  std::istringstream words{std::string(paragraph)};
  for (std::string word; words >> word;) {
    std::size_t length = CharacterCount(word);
    // The 1 is the blank between words; the first word on a line needs none.
    const std::size_t needed = used == 0 ? length : used + 1 + length;
    if (needed <= perLine) {
      used = needed;
      continue;
    }
    // A line already begun is closed before the word goes to the next one. On an empty line the
    // word starts where it is.
    if (used > 0) ++lines;
    // With 10 characters a line, a word of 25 on an empty line adds two lines and leaves 5
    // characters on the third, where the next word may follow. perLine must be at least 1, or this
    // loop would not end.
    while (length > perLine) {  // a word longer than a line is broken
      ++lines;
      length -= perLine;
    }
    used = length;
  }
  return lines;
}

}  // namespace

std::string TextFitWarning(std::string_view key, std::string_view text, int width, int height,
                           int fontHeight, bool bold) {
  // Average character width and line height of the window font at 96 DPI, from its pixel height.
  const double averageWidth = fontHeight * 5.0 / 11.0 + (bold ? 1.0 : 0.0);
  const int lineHeight = fontHeight * 6 / 5;
  const auto perLine = std::max<std::size_t>(1, static_cast<std::size_t>(width / averageWidth));
  const int room = std::max(1, height / lineHeight);
  int lines = 0;
  // The <= lets empty text, and whatever follows a final line break, count as a paragraph: "a\n"
  // takes two lines.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    // Text with CR LF line ends leaves the CR at the end of the paragraph; it takes no room.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    lines += WrappedLines(paragraph, perLine);
    start = end + 1;
  }
  if (lines <= room) return {};
  return "\"" + std::string(key) + "\" probably does not fit its label: about " +
         std::to_string(lines) + " lines of text for " + std::to_string(room) + " that fit in " +
         std::to_string(width) + " x " + std::to_string(height) +
         " pixels at 96 DPI (an estimate from the font's average character width)";
}

// The installer names the Start-menu shortcut after the title, made safe where Windows would not
// take it as a file name.
void TitleWarning(const std::string& title, std::vector<std::string>& warnings) {
  const std::string problem = format::FileNameProblem(title);
  // An empty title gets no warning here, whatever FileNameProblem says of it.
  if (title.empty() || problem.empty()) return;
  warnings.push_back("\"title\" (" + Printable(title) + ") is not a usable file name (" +
                     Printable(problem) + "): the installer names its Start-menu shortcut \"" +
                     Printable(format::SafeFileName(title)) + ".lnk\"");
}

std::vector<std::string> ProjectWarnings(const Project& project) {
  std::vector<std::string> warnings;
  const std::vector<std::string> names = ProductNames(project.product);
  NameWarnings(names, warnings);
  LicenceWarning(project, warnings);
  PictureWarning(project.banner, kBannerSlot, warnings);
  PictureWarning(project.sidePicture, kSidePictureSlot, warnings);
  TitleWarning(project.title, warnings);
  // The folder, installation and finished texts are all measured against Label2, so one label size
  // limits the three of them.
  FitWarning("title", project.title, "Label3", warnings);
  FitWarning("welcomescreen", project.welcomeScreen, "Label1", warnings);
  FitWarning("folderscreen", project.folderScreen, "Label2", warnings);
  FitWarning("installationscreen", project.installationScreen, "Label2", warnings);
  FitWarning("finishedscreen", project.finishedScreen, "Label2", warnings);
  return warnings;
}

}  // namespace tessel::pack
