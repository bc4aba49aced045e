// The changes of one installation run, in order, held compactly: a run may write hundreds of
// thousands of files, and the journal keeps every one of them until the run commits or is undone.
// Each change is encoded in a few bytes: its path shares its start with the path before it (the
// files of one folder come one after another), and its stamp is a small step from the one before.
// The newest change stays whole, so that the run can still stamp it or take it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/RunJournalFormat.h"

namespace tessel {

struct JournalChange {
  static constexpr uint32_t kNoBackup = UINT32_MAX;
  std::string path;
  uint32_t backup = kNoBackup;  // the caller's index of the replaced file's temporary name
  bool folder = false;
  bool stamped = false;
  format::FileStamp stamp;  // the file as the run left it
};

class JournalChanges {
 public:
  void Push(JournalChange change);
  bool empty() const { return !newest_ && groups_.empty(); }
  // The newest change, still whole; only while there is one.
  JournalChange& Newest() { return *newest_; }
  // Takes the newest change back; the one before it cannot be taken back or changed any more.
  void PopNewest() { newest_.reset(); }
  void Clear();

  // Hands each change to `each`, oldest first.
  template <typename Each>
  void ForEach(const Each& each) const {
    std::vector<JournalChange> group;
    for (std::size_t index = 0; index < groups_.size(); ++index) {
      Decode(index, group);
      for (const JournalChange& change : group) each(change);
    }
    if (newest_) each(*newest_);
  }

  // Hands each change to `each`, newest first, while it returns true.
  template <typename Each>
  void ForEachNewestFirst(const Each& each) const {
    if (newest_ && !each(*newest_)) return;
    std::vector<JournalChange> group;
    for (std::size_t index = groups_.size(); index-- > 0;) {
      Decode(index, group);
      for (auto change = group.rbegin(); change != group.rend(); ++change) {
        if (!each(*change)) return;
      }
    }
  }

 private:
  // A run of changes encoded one after another in one block; each group starts afresh (its first
  // path whole, its first stamp from zero), so that it can be read on its own, from either end of
  // the list.
  struct Group {
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t count = 0;
  };
  static constexpr uint32_t kGroupChanges = 64;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

  void Encode(const JournalChange& change);
  // Into record_: the change after previousPath_ and previousWrite_, or as a group's first.
  void EncodeRecord(const JournalChange& change, bool groupStart);
  void Decode(std::size_t group, std::vector<JournalChange>& changes) const;

  std::optional<JournalChange> newest_;
  std::vector<std::string> blocks_;  // each reserved once, never grown beyond
  std::vector<Group> groups_;
  std::string previousPath_;  // of the last change encoded in the last group
  uint64_t previousWrite_ = 0;
  std::string record_;  // room to encode one change in
};

}  // namespace tessel
