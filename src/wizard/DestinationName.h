// The check of the destination folder the user types or picks, made on the destination page
// before anything is written: the folder must be a full path of this machine that Windows reads
// as typed, that the product's paths fit below, and where files can be created. A refused
// destination gets a message that says what is wrong and what to type instead.
#pragma once

#include <string>
#include <string_view>

#include "base/TextList.h"
#include "wizard/Platform.h"

namespace tessel {

// What is known of the typed destination besides its text.
struct DestinationFacts {
  // The edit box had to replace characters that the ANSI code page cannot hold.
  bool lostCharacters = false;
  // A destination to suggest in the messages.
  std::string example;
  // The names the run writes below the destination (the payload's and the installer's own);
  // the longest path they make must fit Windows. Empty: no length is checked. A product may
  // have hundreds of thousands of them: they are kept compactly.
  TextList namesBelow;
};

// Why the text `destination` cannot name a destination folder, whatever the machine: blank
// text, a relative path (`Prod`, `..\x`, `\x`, `C:x`), `\\?\` and `\\.\` forms, an incomplete
// network path, characters Windows does not allow in names, ".", ".." and names Windows would
// change or read as a device. Empty when the form is usable.
std::string ExplainUnusableDestinationForm(std::string_view destination, std::string_view example);

// Empty when the product can be installed into `destination`; otherwise the message for the
// user. After the form: the drive or network share must be there, no file may stand where a
// folder of the destination must be, the longest path must fit Windows, and the nearest folder
// on the way that exists must take what the run makes in it first (the destination's files, or
// its first missing folder), tried with a scratch one that is removed at once.
std::string ExplainRefusedDestination(Platform& platform, const std::string& destination,
                                      const DestinationFacts& facts);

}  // namespace tessel
