// Reference counting and the hooked lists.
#include <algorithm>
#include <string>

#include "base/Exception.h"
#include "xml/XUtils.h"

namespace tessel {

namespace {

[[noreturn]] void FailListIndex(int position) {
  throw Exception("List index out of bounds (" + std::to_string(position) + ")");
}

}  // namespace

void TRefObject::AddRef(TRefObject* object) {
  ++object->RefCount;
}

void TRefObject::Release(TRefObject* object) {
  if (object == nullptr) return;
  if (--object->RefCount != 0) return;
  // A reference taken and dropped by the destructor then ends at 0 again without a second
  // destruction: it goes 1 -> 2 -> 1.
  object->RefCount = 1;
  delete object;
}

TXList::~TXList() {
  // Virtual dispatch reaches no override here; the plain list destroys its own items.
  TXList::Clear();
}

TObject* TXList::Item(int position) const {
  if (position < 0 || position >= Count()) FailListIndex(position);
  return items_[static_cast<std::size_t>(position)];
}

int TXList::IndexOf(const TObject* item) const {
  const auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TXList::InsertItem(int position, TObject* item) {
  if (position < 0 || position > Count()) FailListIndex(position);
  items_.insert(items_.begin() + position, item);
  if (item != nullptr) ItemAdded(item);
}

TObject* TXList::ExtractItem(int position) {
  if (position < 0 || position >= Count()) FailListIndex(position);
  TObject* item = items_[static_cast<std::size_t>(position)];
  items_.erase(items_.begin() + position);
  if (item != nullptr) ItemRemoved(item);
  return item;
}

void TXList::Clear() {
  // The count is read afresh each step: a hook may change the list while it runs.
  while (!items_.empty()) {
    TObject* item = items_.back();
    items_.pop_back();
    if (item == nullptr) continue;
    ItemRemoved(item);
    DisposeItem(item);
  }
  std::vector<TObject*>().swap(items_);
}

void TXList::ItemAdded(TObject* /*item*/) {}

void TXList::ItemRemoved(TObject* /*item*/) {}

void TXList::DisposeItem(TObject* item) {
  delete item;
}

TRefObjectList::~TRefObjectList() {
  Clear();
}

void TRefObjectList::ItemAdded(TObject* item) {
  TRefObject::AddRef(static_cast<TRefObject*>(item));
}

void TRefObjectList::ItemRemoved(TObject* item) {
  TRefObject::Release(static_cast<TRefObject*>(item));
}

void TRefObjectList::DisposeItem(TObject* /*item*/) {}

}  // namespace tessel
