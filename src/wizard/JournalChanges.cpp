/*
 * Packs the changes of a run into byte blocks and unpacks them one group at a time. Push encodes
 * the change it displaces, so the encoded part stays behind the newest change, which can still be
 * altered. EncodeRecord writes the fields in the order Decode reads them, and the two must change
 * together. The encoder compares each change with previousPath_ and previousWrite_; Decode
 * rebuilds both in locals, so reading never disturbs later pushes.
 */
#include "wizard/JournalChanges.h"

#include <algorithm>

#include "base/VarInt.h"

namespace tessel {

namespace {

enum Flag : uint8_t { kFolder = 1, kStamped = 2, kBackup = 4 };

// A step between two stamps, either way, as a small number.
uint64_t Step(uint64_t from, uint64_t to) {
  const uint64_t forward = to - from;
  // The sign goes to the lowest bit, so that a small step back stays a small number: 10 to 13
  // gives 6, and 13 to 10 gives 5. Unsigned wraparound makes this work for any two stamps.
  return (forward << 1) ^ (static_cast<int64_t>(forward) < 0 ? ~uint64_t{0} : 0);
}

uint64_t AfterStep(uint64_t from, uint64_t step) {
  return from + ((step >> 1) ^ (~(step & 1) + 1));
}

std::size_t SharedStart(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + most, b.begin()).first -
                                  a.begin());
}

}  // namespace

void JournalChanges::Push(JournalChange change) {
  if (newest_) Encode(*newest_);
  newest_ = std::move(change);
}

void JournalChanges::Clear() {
  newest_.reset();
  blocks_.clear();
  groups_.clear();
  previousPath_.clear();
  previousWrite_ = 0;
}

void JournalChanges::Encode(const JournalChange& change) {
  bool newGroup = groups_.empty() || groups_.back().count == kGroupChanges;
  EncodeRecord(change, newGroup);
  // Appending within the reserved capacity keeps the block from being reallocated.
  if (!newGroup && blocks_.back().size() + record_.size() > blocks_.back().capacity()) {
    newGroup = true;  // a group never spans two blocks
    // Encoded again because the first attempt left out a start shared with the previous group's
    // last path, which a reader starting here does not have.
    EncodeRecord(change, newGroup);
  }
  if (newGroup) {
    if (blocks_.empty() || blocks_.back().size() + record_.size() > blocks_.back().capacity()) {
      // A record longer than a usual block gets a block of its own size.
      blocks_.emplace_back().reserve(std::max(kBlockBytes, record_.size()));
    }
    groups_.push_back({static_cast<uint32_t>(blocks_.size() - 1),
                       static_cast<uint32_t>(blocks_.back().size()), 0});
    // Needed even when the group's first change has no stamp: the next stamped one must step from
    // zero, as Decode does.
    previousWrite_ = 0;
  }
  blocks_.back() += record_;
  ++groups_.back().count;
  previousPath_ = change.path;
  if (change.stamped) previousWrite_ = change.stamp.lastWrite;
}

void JournalChanges::EncodeRecord(const JournalChange& change, bool groupStart) {
  const std::size_t shared = groupStart ? 0 : SharedStart(previousPath_, change.path);
  record_.clear();
  record_ += static_cast<char>((change.folder ? kFolder : 0) | (change.stamped ? kStamped : 0) |
                               (change.backup != JournalChange::kNoBackup ? kBackup : 0));
  AppendVarInt(record_, shared);
  AppendVarInt(record_, change.path.size() - shared);
  record_.append(change.path, shared);
  if (change.backup != JournalChange::kNoBackup) AppendVarInt(record_, change.backup);
  if (change.stamped) {
    AppendVarInt(record_, change.stamp.size);
    AppendVarInt(record_, Step(groupStart ? 0 : previousWrite_, change.stamp.lastWrite));
  }
}

void JournalChanges::Decode(std::size_t index, std::vector<JournalChange>& changes) const {
  const Group& group = groups_[index];
  const char* at = blocks_[group.block].data() + group.offset;
  changes.resize(group.count);
  std::string_view previousPath;
  uint64_t previousWrite = 0;
  for (JournalChange& change : changes) {
    const auto flags = static_cast<uint8_t>(*at++);
    const std::size_t shared = ReadVarInt(at);
    const std::size_t rest = ReadVarInt(at);
    // The view points into the element before this one, and the vector is not resized during the
    // loop, so it stays valid while this path is built.
    change.path.assign(previousPath.substr(0, shared)).append(at, rest);
    at += rest;
    change.folder = (flags & kFolder) != 0;
    change.backup =
        (flags & kBackup) != 0 ? static_cast<uint32_t>(ReadVarInt(at)) : JournalChange::kNoBackup;
    change.stamped = (flags & kStamped) != 0;
    change.stamp = {};
    if (change.stamped) {
      change.stamp.size = ReadVarInt(at);
      change.stamp.lastWrite = AfterStep(previousWrite, ReadVarInt(at));
      previousWrite = change.stamp.lastWrite;
    }
    previousPath = change.path;
  }
}

}  // namespace tessel
