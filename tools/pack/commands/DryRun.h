// tessel-pack check: a dry run of a finished installer. The installer's own wizard logic runs
// over an in-memory Windows machine through every page with the default answers, and the report
// says what a user would see (page texts, default folders, error boxes) and get (folders, files,
// shortcuts, the uninstall log). Nothing touches the real disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"
#include "base/TextList.h"
#include "pack/pe/VersionRecord.h"

namespace tessel::pack {

// The file is a Windows program, but no installer of ours: it carries no settings package.
class NotAnInstaller : public Exception {
 public:
  using Exception::Exception;
};

struct DryRunReport {
  struct Text {
    std::string control;  // designer name; Form1 for the window's caption
    std::string role;     // what the control is for, in the control table's words
    std::string text;     // as shown
    bool operator==(const Text&) const = default;
  };
  struct Page {
    std::string name;
    std::vector<Text> texts;
  };
  struct File {
    std::string path;
    uint64_t size = 0;
  };
  // The files of a run, kept compactly: a product may hold hundreds of thousands of them.
  class FileList {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = File;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = File;

      Iterator() = default;
      Iterator(const FileList* list, std::size_t index) : list_(list), index_(index) {}
      File operator*() const { return (*list_)[index_]; }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      Iterator operator++(int) {
        Iterator before = *this;
        ++index_;
        return before;
      }
      bool operator==(const Iterator& other) const { return index_ == other.index_; }

     private:
      const FileList* list_ = nullptr;
      std::size_t index_ = 0;
    };

    void Add(std::string_view path, uint64_t size);
    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }
    File operator[](std::size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

   private:
    static constexpr std::size_t kSizeGroup = 64;
    TextList paths_;
    std::string sizes_;                // each in as few bytes as it needs
    std::vector<std::size_t> groups_;  // where the size of every kSizeGroup-th file starts
  };
  struct Shortcut {
    std::string path;
    std::string target;
    std::string workingFolder;
  };
  std::vector<Page> pages;
  std::string destination;
  std::string startMenuFolder;
  std::vector<std::string> folders;  // created, in order
  FileList files;                    // left on the machine, in the order written
  std::vector<Shortcut> shortcuts;
  TextList logLines;
  // Lines of logLines that the run did not write but kept from the earlier installation's log.
  TextList keptLogLines;
  std::vector<std::string> programsStarted;  // during the installation (screensaver)
  std::string finishStarts;                  // empty: Finish starts nothing
  std::vector<std::string> errors;           // every box a user would meet, in order
  // The installer's version record, as its file properties show it.
  std::optional<VersionRecord> versionRecord;
  bool Succeeded() const { return errors.empty(); }
};

// What the machine holds before the walk.
struct DryRunSetup {
  // Installed first with its default answers, as the version the user has (an upgrade); empty
  // for a fresh machine.
  std::filesystem::path earlierInstaller;
  // Names below the destination, as the payload lists them, that another program holds open (one
  // that no earlier installation put there is taken to exist).
  std::vector<std::string> filesInUse;
};

// All texts in the report are UTF-8, converted from the installer's `codePage`. Throws
// NotAnInstaller for a program that carries no settings package, Exception when the file is not
// a Windows program that can be read at all, or when the earlier installer does not install. After
// a failed start-up the report lists no folders, files, shortcuts or log lines: the installer
// writes nothing then.
DryRunReport DryRunInstaller(const std::filesystem::path& installer, int codePage = 1252,
                             const DryRunSetup& setup = {});
// The same walk over the two packages alone, with a default licence and a stand-in uninstaller of
// its own.
DryRunReport DryRunPackages(std::string settings, std::string payload, int codePage = 1252);

// Control bytes in the texts are written as \\xNN, as `inspect` shows them.
void PrintDryRun(const DryRunReport& report, std::ostream& out);
void PrintDryRunJson(const DryRunReport& report, std::ostream& out);

}  // namespace tessel::pack
