/*
 * Packs each file element into a short byte record and unpacks it again during a walk. Records
 * stand in groups of 64 inside larger blocks, and numbers, text offsets and checksums are coded
 * against the element before. Writer and reader therefore each carry the same running state, start
 * it afresh at every group and must change it in the same steps. Elements that do not fit this
 * coding sit in a separate deque, and their record holds only their index there. The value and
 * text types underneath keep either plain numbers or the address of a heap object they own in the
 * same bytes.
 */
#include "wizard/PayloadFiles.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/VarInt.h"
#include "format/Checksum.h"

namespace tessel {

// A package may hold hundreds of thousands of file elements: one kept whole costs this much.
static_assert(sizeof(PayloadFileElement) == 40);

namespace {

// What the flag byte of a coded element says.
constexpr uint8_t kSizeFormMask = 0x03;
// The size's form takes bits 0 and 1, the checksum's bits 2 and 3: a decimal size (1) with a
// hexadecimal checksum (2) gives 1 | 2 << 2 = 9.
constexpr int kChecksumFormShift = 2;
constexpr uint8_t kChecksumRepeats = 0x10;
constexpr uint8_t kHasTextRun = 0x20;
constexpr uint8_t kKeptWhole = 0x40;

// Maps small steps either way to small unsigned numbers, so that a step back stays short too: 0,
// -1, 1, -2 become 0, 1, 2, 3.
uint64_t ZigZag(int64_t step) {
  return (static_cast<uint64_t>(step) << 1) ^ static_cast<uint64_t>(step >> 63);
}

// The low bit is the sign: 3 gives 1 ^ -1 = -2.
int64_t FromZigZag(uint64_t coded) {
  return static_cast<int64_t>(coded >> 1) ^ -static_cast<int64_t>(coded & 1);
}

// A plain value: a decimal number in as few bytes as it needs, 16 hexadecimal digits (a
// checksum, all of whose bits count) in 8.
void AppendValue(std::string& record, const PayloadStatedValue& value) {
  if (value.StatedForm() == PayloadStatedValue::Form::Decimal) {
    AppendVarInt(record, value.Number());
    return;
  }
  char bytes[8];
  const uint64_t number = value.Number();
  std::memcpy(bytes, &number, sizeof bytes);
  record.append(bytes, sizeof bytes);
}

PayloadStatedValue ReadValue(PayloadStatedValue::Form form, const char*& at) {
  if (form == PayloadStatedValue::Form::Decimal) return {form, ReadVarInt(at)};
  uint64_t number = 0;
  std::memcpy(&number, at, sizeof number);
  at += sizeof number;
  return {form, number};
}

}  // namespace

// A plain form is taken only when writing the number out gives the same text again, so Text() can
// return it exactly: "7" is Decimal, but "007" stays Other. Hexadecimal is tried first, so a
// decimal number of 16 digits is held as Hex.
PayloadStatedValue::PayloadStatedValue(std::string text) : form_(Form::Other) {
  uint64_t value = 0;
  if (format::ParsePayloadChecksum(text, value) && text == format::PayloadChecksumText(value)) {
    value_ = value;
    form_ = Form::Hex;
    return;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size() && text == std::to_string(value)) {
    value_ = value;
    form_ = Form::Decimal;
    return;
  }
  value_ = std::bit_cast<uint64_t>(new std::string(std::move(text)));
}

PayloadStatedValue::PayloadStatedValue(Form form, uint64_t value) : value_(value), form_(form) {}

PayloadStatedValue::PayloadStatedValue(const PayloadStatedValue& other)
    : value_(other.value_), form_(other.form_) {
  // Until here value_ is the other object's address; each object needs its own copy, since each
  // deletes its text.
  if (form_ == Form::Other) value_ = std::bit_cast<uint64_t>(new std::string(other.Other()));
}

PayloadStatedValue& PayloadStatedValue::operator=(const PayloadStatedValue& other) {
  // The copy is made before anything is released, so a failed allocation leaves this value as it
  // was.
  if (this != &other) *this = PayloadStatedValue(other);
  return *this;
}

// The members are packed: they are copied, never bound to a reference.
PayloadStatedValue::PayloadStatedValue(PayloadStatedValue&& other) noexcept
    : value_(other.value_), form_(other.form_) {
  // Without this both destructors would delete the same text.
  other.value_ = 0;
  other.form_ = Form::Absent;
}

PayloadStatedValue& PayloadStatedValue::operator=(PayloadStatedValue&& other) noexcept {
  // Moving onto itself would delete the very text about to be taken.
  if (this != &other) {
    this->~PayloadStatedValue();
    value_ = other.value_;
    form_ = other.form_;
    other.value_ = 0;
    other.form_ = Form::Absent;
  }
  return *this;
}

PayloadStatedValue::~PayloadStatedValue() {
  if (form_ == Form::Other) delete &Other();
  form_ = Form::Absent;
}

// Valid in Form::Other only: in the other forms value_ is no address.
const std::string& PayloadStatedValue::Other() const {
  return *std::bit_cast<const std::string*>(value_);
}

std::optional<std::string> PayloadStatedValue::Text() const {
  switch (form_) {
    case Form::Absent:
      return std::nullopt;
    case Form::Decimal:
      return std::to_string(value_);
    case Form::Hex:
      return format::PayloadChecksumText(value_);
    case Form::Other:
      break;
  }
  return Other();
}

std::optional<uint64_t> PayloadStatedValue::PlainDecimal() const {
  if (form_ != Form::Decimal) return std::nullopt;
  return value_;
}

std::optional<uint64_t> PayloadStatedValue::PlainHex() const {
  if (form_ != Form::Hex) return std::nullopt;
  return value_;
}

PayloadText::PayloadText(const PayloadText& other)
    : offset_(other.offset_), length_(other.length_) {
  if (Listed()) offset_ = std::bit_cast<int64_t>(new Pieces(*other.List()));
}

PayloadText& PayloadText::operator=(const PayloadText& other) {
  if (this != &other) *this = PayloadText(other);
  return *this;
}

PayloadText::PayloadText(PayloadText&& other) noexcept
    : offset_(std::exchange(other.offset_, 0)), length_(std::exchange(other.length_, 0)) {}

PayloadText& PayloadText::operator=(PayloadText&& other) noexcept {
  if (this != &other) {
    this->~PayloadText();
    offset_ = std::exchange(other.offset_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

PayloadText::~PayloadText() {
  if (Listed()) delete List();
  offset_ = 0;
  length_ = 0;
}

PayloadText::Pieces* PayloadText::List() const {
  return std::bit_cast<Pieces*>(offset_);
}

void PayloadText::Add(PayloadTextPiece piece) {
  // A first run stays in place. A second piece, or a first one that is literal text (length 0),
  // turns the element into a list, after which it is no longer Plain().
  if (length_ == 0 && piece.length != 0) {
    offset_ = piece.offset;
    length_ = piece.length;
    return;
  }
  MakeList();
  List()->push_back(std::move(piece));
}

std::size_t PayloadText::size() const {
  if (Listed()) return List()->size();
  return length_ == 0 ? 0 : 1;
}

// Without a list `index` is not looked at; the caller keeps it below size().
PayloadTextPiece PayloadText::operator[](std::size_t index) const {
  if (Listed()) return (*List())[index];
  return {offset_, length_, {}};
}

// Leaves a list behind even when the new piece is a single run, so the element can then only be
// kept whole.
void PayloadText::Replace(std::size_t index, PayloadTextPiece piece) {
  MakeList();
  (*List())[index] = std::move(piece);
}

void PayloadText::MakeList() {
  if (Listed()) return;
  auto pieces = std::make_unique<Pieces>();
  if (length_ != 0) pieces->push_back({offset_, length_, {}});
  // offset_ changes its meaning here, so the run it held has to be in the list already.
  offset_ = std::bit_cast<int64_t>(pieces.release());
  length_ = kListed;
}

bool PayloadFileList::Codable(const PayloadFileElement& file) {
  return file.text.Plain() && file.size.StatedForm() != PayloadStatedValue::Form::Other &&
         file.checksum.StatedForm() != PayloadStatedValue::Form::Other;
}

PayloadFileElement* PayloadFileList::Add(PayloadFileElement file, bool keepWhole) {
  ordered_ = ordered_ && (!last_ || file.number > *last_);
  last_ = file.number;
  if (count_ % kGroupElements == 0) {
    // Room for the longest possible group, 64 * 51 = 3264 bytes, is required up front, so a group
    // never crosses into another block and a reader can run through it with one pointer.
    // lastBlockUsed_ starts at kBlockBytes, which makes the first element allocate a block.
    if (lastBlockUsed_ + kLongestGroup > kBlockBytes) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      lastBlockUsed_ = 0;
    }
    groups_.push_back(blocks_.back().get() + lastBlockUsed_);
    // A group decodes without the ones before it, which lets an iterator start at any group.
    previous_ = {};
  }
  record_.clear();
  PayloadFileElement* kept = nullptr;
  if (keepWhole || !Codable(file)) {
    record_ += static_cast<char>(kKeptWhole);
    // The size before the insertion is the index the element gets.
    AppendVarInt(record_, whole_.size());
    // Only the number moves on; textEnd and checksum stay, and Decode() does the same for a whole
    // element.
    previous_.number = file.number;
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay good.
    kept = &whole_.emplace_back(std::move(file));
  } else {
    Code(file, previous_);
  }
  std::memcpy(blocks_.back().get() + lastBlockUsed_, record_.data(), record_.size());
  lastBlockUsed_ += record_.size();
  ++count_;
  return kept;
}

// `file` must be Codable(). The order of the fields here is the order in which Decode() reads
// them.
void PayloadFileList::Code(const PayloadFileElement& file, Previous& previous) {
  const auto sizeForm = static_cast<uint8_t>(file.size.StatedForm());
  const auto checksumForm = static_cast<uint8_t>(file.checksum.StatedForm());
  const bool hasChecksum = static_cast<bool>(file.checksum);
  // The state starts at 0 in each group, so a first checksum of 0 also counts as a repeat. The
  // form still goes into the flags.
  const bool repeats = hasChecksum && file.checksum.Number() == previous.checksum;
  const PayloadTextPiece run = file.text.size() == 0 ? PayloadTextPiece{} : file.text[0];
  uint8_t flags = sizeForm | static_cast<uint8_t>(checksumForm << kChecksumFormShift);
  if (repeats) flags |= kChecksumRepeats;
  if (run.length != 0) flags |= kHasTextRun;
  record_ += static_cast<char>(flags);
  AppendVarInt(record_, ZigZag(static_cast<int64_t>(file.number) - previous.number));
  previous.number = file.number;
  if (run.length != 0) {
    // The step runs from the end of the last text: after a run at 5000 of length 1200, one at 6260
    // is coded as a step of 60.
    AppendVarInt(record_, ZigZag(run.offset - previous.textEnd));
    AppendVarInt(record_, static_cast<uint64_t>(run.length));
    previous.textEnd = run.offset + run.length;
  }
  if (file.size) AppendValue(record_, file.size);
  if (hasChecksum && !repeats) AppendValue(record_, file.checksum);
  if (hasChecksum) previous.checksum = file.checksum.Number();
}

PayloadFileList::Iterator PayloadFileList::end() const {
  Iterator end;
  end.list_ = this;
  end.index_ = count_;
  return end;
}

// Only group starts can be reached directly: for index 130 the walk begins at 128, in group 2, and
// decodes two records before the wanted one.
PayloadFileList::Iterator::Iterator(const PayloadFileList& list, std::size_t index)
    : list_(&list), index_(index - index % kGroupElements) {
  // In an empty list begin() ends here, equal to end(), and no group is touched.
  if (index_ >= list.count_) {
    index_ = list.count_;
    return;
  }
  next_ = list.groups_[index_ / kGroupElements];
  Decode();
  while (index_ < index) ++*this;
}

PayloadFileList::Iterator& PayloadFileList::Iterator::operator++() {
  if (++index_ >= list_->count_) {
    index_ = list_->count_;
    whole_ = nullptr;
    return *this;
  }
  if (index_ % kGroupElements == 0) {
    // The next group may lie in another block, so its start is looked up rather than read on to.
    next_ = list_->groups_[index_ / kGroupElements];
    previous_ = {};
  }
  Decode();
  return *this;
}

void PayloadFileList::Iterator::Decode() {
  const auto flags = static_cast<uint8_t>(*next_++);
  if ((flags & kKeptWhole) != 0) {
    whole_ = &list_->whole_[ReadVarInt(next_)];
    previous_.number = whole_->number;
    return;
  }
  whole_ = nullptr;
  // Cleared first, as Add() would otherwise append this run to the last element's text.
  coded_ = {};
  previous_.number = static_cast<uint32_t>(previous_.number + FromZigZag(ReadVarInt(next_)));
  coded_.number = previous_.number;
  if ((flags & kHasTextRun) != 0) {
    const int64_t offset = previous_.textEnd + FromZigZag(ReadVarInt(next_));
    const auto length = static_cast<int64_t>(ReadVarInt(next_));
    coded_.text.Add({offset, length, {}});
    previous_.textEnd = offset + length;
  }
  const auto sizeForm = static_cast<PayloadStatedValue::Form>(flags & kSizeFormMask);
  if (sizeForm != PayloadStatedValue::Form::Absent) coded_.size = ReadValue(sizeForm, next_);
  const auto checksumForm =
      static_cast<PayloadStatedValue::Form>((flags >> kChecksumFormShift) & kSizeFormMask);
  // previous_.checksum is left alone, as in Code(), so a later repeat can refer past elements
  // without a checksum.
  if (checksumForm == PayloadStatedValue::Form::Absent) return;
  if ((flags & kChecksumRepeats) != 0) {
    coded_.checksum = {checksumForm, previous_.checksum};
  } else {
    coded_.checksum = ReadValue(checksumForm, next_);
  }
  previous_.checksum = coded_.checksum.Number();
}

PayloadFileElement PayloadFileList::operator[](std::size_t index) const {
  return *Iterator(*this, index);
}

void PayloadFileList::KeepFirstOfEachNumber(uint64_t limit) {
  // A package writer numbers its elements in order and no further than it has children: then
  // there is nothing to do, and no second copy of the list.
  if (ordered_ && (!last_ || *last_ < limit)) return;
  std::vector<PayloadFileElement> files;
  files.reserve(count_);
  for (const PayloadFileElement& file : *this) files.push_back(file);
  // Stability keeps equal numbers in the order they were added, so the first one wins below.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& left, const auto& right) { return left.number < right.number; });
  *this = {};
  // Numbers 2, 0, 2, 1 with limit 3 leave 0, 1 and the first 2. Pointers that Add() returned
  // before are dead by now, and elements once kept whole on request are coded if their shape
  // allows it.
  for (PayloadFileElement& file : files) {
    if (file.number >= limit) break;
    if (last_ && *last_ == file.number) continue;
    Add(std::move(file));
  }
}

}  // namespace tessel
