// Reference counting, reference variables and the hooked lists: counts, hook order, destruction
// order and the list index error.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "xml/XUtils.h"

namespace tessel {
namespace {

// Records every hook call and every destruction into one shared journal.
using Journal = std::vector<std::string>;

// The journal is borrowed, so it must outlive the probe. The tests declare it before whatever
// holds the probes.
class Probe : public TRefObject {
 public:
  Probe(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {}
  ~Probe() override { journal_->push_back("destroy " + name_); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  Journal* journal_;
};

// A probe whose destructor takes and drops a reference to itself.
class SelfReferencingProbe : public Probe {
 public:
  using Probe::Probe;
  // Probe's destructor runs after this body, so each actual destruction adds one "destroy" entry,
  // and a second one would show in the journal.
  ~SelfReferencingProbe() override {
    TRefObject* self = nullptr;
    InitRef(self, static_cast<TRefObject*>(this));
    ClearRef(self);
  }
};

// Wraps either list class, writes down each hook call and then passes it on to the list's own
// hook, so the normal behaviour still takes place. Only probes may be inserted, because ItemAdded
// casts the item to one.
template <class List>
class ProbeList : public List {
 public:
  explicit ProbeList(Journal* journal) : journal_(journal) {}
  // Clears here because a base class destructor no longer reaches these overrides, and names_
  // would be gone by then. Without this call, the hooks of a list that goes out of scope would not
  // be recorded.
  ~ProbeList() override { this->Clear(); }
  // Position of the item during a hook, to show that it has already left the list.
  std::vector<int> positionsSeenByHooks;

 protected:
  void ItemAdded(TObject* item) override {
    // Stored before Record looks it up. If a new probe gets the address of a freed one, this also
    // replaces the old name.
    names_[item] = static_cast<Probe*>(item)->Name();
    Record("added", item);
    List::ItemAdded(item);
  }
  void ItemRemoved(TObject* item) override {
    Record("removed", item);
    positionsSeenByHooks.push_back(this->IndexOf(item));
    List::ItemRemoved(item);
  }
  // In a counted list the item may already be destroyed at this point, so the pointer serves only
  // as a key and for comparison and is not followed.
  void DisposeItem(TObject* item) override {
    Record("dispose", item);
    positionsSeenByHooks.push_back(this->IndexOf(item));
    List::DisposeItem(item);
  }

 private:
  // Names are kept from the time of adding: DisposeItem of a counted list sees a freed item.
  void Record(const char* hook, TObject* item) {
    journal_->push_back(std::string(hook) + " " + names_[item]);
  }
  Journal* journal_;
  std::map<TObject*, std::string> names_;
};

TEST(RefObject, CountsAndDestroysOnLastRelease) {
  Journal journal;
  auto* probe = new Probe("a", &journal);
  // A new object starts with no references; the first InitRef makes it one.
  EXPECT_EQ(probe->RefCount, 0);

  Probe* first = nullptr;
  EXPECT_TRUE(InitRef(first, probe));
  EXPECT_EQ(probe->RefCount, 1);
  Probe* second = nullptr;
  EXPECT_TRUE(AssignRef(second, probe));
  EXPECT_EQ(probe->RefCount, 2);
  // Assigning the object already held reports no change and leaves the count at 2, neither
  // released nor taken again.
  EXPECT_FALSE(AssignRef(second, probe));
  EXPECT_EQ(probe->RefCount, 2);

  // Assigning null gives up this reference, 2 to 1, and counts as a change. The journal stays
  // empty because `first` still holds the probe.
  EXPECT_TRUE(AssignRef(second, static_cast<Probe*>(nullptr)));
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(probe->RefCount, 1);
  EXPECT_TRUE(journal.empty());

  ClearRef(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(journal, Journal{"destroy a"});
}

TEST(RefObject, NullIsAcceptedAndChangesNothing) {
  TRefObject::Release(nullptr);
  TRefObject* variable = nullptr;
  // Null over null is no change, so both InitRef and AssignRef answer false.
  EXPECT_FALSE(InitRef(variable, static_cast<TRefObject*>(nullptr)));
  EXPECT_EQ(variable, nullptr);
  ClearRef(variable);
  EXPECT_FALSE(AssignRef(variable, static_cast<TRefObject*>(nullptr)));
  EXPECT_EQ(variable, nullptr);
}

TEST(RefObject, AssignRefReleasesTheOldObjectBeforeTakingTheNew) {
  Journal journal;
  Probe* variable = nullptr;
  InitRef(variable, new Probe("old", &journal));
  auto* fresh = new Probe("new", &journal);
  EXPECT_TRUE(AssignRef(variable, fresh));
  // Only the old probe has gone, and the new one is held exactly once.
  EXPECT_EQ(journal, Journal{"destroy old"});
  EXPECT_EQ(fresh->RefCount, 1);
  ClearRef(variable);
  EXPECT_EQ(journal, (Journal{"destroy old", "destroy new"}));
}

TEST(RefObject, ReferenceTakenByItsOwnDestructorDoesNotDestroyTwice) {
  Journal journal;
  TRef<SelfReferencingProbe> probe = MakeRef<SelfReferencingProbe>("self", &journal);
  // Drops the only reference, which starts the destructor that refers to its own object.
  probe = nullptr;
  // Run under the sanitizers, a second destruction is also a double free.
  EXPECT_EQ(journal, Journal{"destroy self"});
}

TEST(RefObject, TRefCopiesAndMovesKeepTheCountRight) {
  Journal journal;
  {
    TRef<Probe> first = MakeRef<Probe>("a", &journal);
    TRef<Probe> copy = first;
    EXPECT_EQ(first->RefCount, 2);
    // Moving takes over the reference of `copy`, so the count stays at 2.
    TRef<Probe> moved = std::move(copy);
    EXPECT_EQ(first->RefCount, 2);
    // Both sides already hold the same probe, so the count must come out unchanged. At the end of
    // the block two handles let go, and one destruction follows.
    first = moved;
    EXPECT_EQ(first->RefCount, 2);
  }
  EXPECT_EQ(journal, Journal{"destroy a"});
}

TEST(RefObjectList, EntriesHoldOneReferenceEach) {
  Journal journal;
  TRef<Probe> shared = MakeRef<Probe>("shared", &journal);
  TRefObjectList first;
  TRefObjectList second;
  first.InsertItem(0, shared.get());
  second.InsertItem(0, shared.get());
  // One reference is held by `shared` and one by each list.
  EXPECT_EQ(shared->RefCount, 3);

  // Extraction drops the list's reference, 3 to 2. The returned pointer can be compared because
  // others still hold the probe.
  EXPECT_EQ(first.ExtractItem(0), shared.get());
  EXPECT_EQ(shared->RefCount, 2);
  EXPECT_TRUE(journal.empty());
  // Leaves the second list as the only holder, so the probe lives on.
  shared = nullptr;
  EXPECT_TRUE(journal.empty());

  // The last reference goes with the extraction: destroyed before ExtractItem returns.
  second.ExtractItem(0);
  EXPECT_EQ(journal, Journal{"destroy shared"});
}

TEST(RefObjectList, ClearReleasesFromLastToFirstAndSkipsNullEntries) {
  Journal journal;
  ProbeList<TRefObjectList> list(&journal);
  list.InsertItem(0, new Probe("a", &journal));
  list.InsertItem(1, nullptr);
  list.InsertItem(2, new Probe("c", &journal));
  // The null entry triggers no hook, though it takes up a position.
  EXPECT_EQ(journal, (Journal{"added a", "added c"}));
  journal.clear();

  list.Clear();
  // "destroy" stands between "removed" and "dispose": a counted list lets go of its reference
  // before DisposeItem is called, so that hook gets the address of a freed object.
  EXPECT_EQ(journal, (Journal{"removed c", "destroy c", "dispose c", "removed a", "destroy a",
                              "dispose a"}));
  EXPECT_EQ(list.Count(), 0);
}

TEST(RefObjectList, DestructorReleasesEveryEntry) {
  Journal journal;
  {
    ProbeList<TRefObjectList> list(&journal);
    list.InsertItem(0, new Probe("a", &journal));
    // Inserting at 0 again moves a to position 1.
    list.InsertItem(0, new Probe("b", &journal));
    journal.clear();
  }
  // b sits before a; the last entry (a) goes first.
  EXPECT_EQ(journal, (Journal{"removed a", "destroy a", "dispose a", "removed b", "destroy b",
                              "dispose b"}));

  journal.clear();
  {
    // This list has no ProbeList around it to call Clear, so the release must come from the list's
    // own destructor.
    TRefObjectList plain;
    plain.InsertItem(0, new Probe("p", &journal));
  }
  EXPECT_EQ(journal, Journal{"destroy p"});
}

TEST(XList, PlainListDestroysItemsOnClearAndDestructionButNotOnExtract) {
  Journal journal;
  // Held by a raw pointer, since a plain list does not count references: extraction hands the item
  // back and the test deletes it at the end.
  auto* kept = new Probe("kept", &journal);
  {
    ProbeList<TXList> list(&journal);
    list.InsertItem(0, new Probe("a", &journal));
    list.InsertItem(1, kept);
    list.InsertItem(2, nullptr);
    list.InsertItem(3, new Probe("b", &journal));
    EXPECT_EQ(journal, (Journal{"added a", "added kept", "added b"}));
    journal.clear();

    EXPECT_EQ(list.ExtractItem(1), kept);
    EXPECT_EQ(journal, Journal{"removed kept"});
    journal.clear();

    list.Clear();
    // Here "dispose" comes before "destroy", the reverse of the counted list, because the plain
    // list destroys the item as part of disposing of it.
    EXPECT_EQ(journal, (Journal{"removed b", "dispose b", "destroy b", "removed a", "dispose a",
                                "destroy a"}));
    // While a hook runs the item is no longer in the list.
    for (int position : list.positionsSeenByHooks) EXPECT_EQ(position, -1);
    journal.clear();

    list.InsertItem(0, new Probe("c", &journal));
    journal.clear();
  }
  // Only c is left to destroy; the extracted probe is untouched by the list's end.
  EXPECT_EQ(journal, (Journal{"removed c", "dispose c", "destroy c"}));
  delete kept;
}

TEST(XList, BadPositionsFailWithTheIndexErrorAndChangeNothing) {
  struct Case {
    const char* operation;
    int position;
    const char* message;
  };
  // With two entries, item and extract accept 0 and 1, while insert also accepts 2, which appends.
  // So 2 is a bad position for the first two and 3 is the first bad one for insert.
  const Case cases[] = {
      {"item", -1, "List index out of bounds (-1)"},
      {"item", 2, "List index out of bounds (2)"},
      {"insert", -1, "List index out of bounds (-1)"},
      {"insert", 3, "List index out of bounds (3)"},
      {"extract", 2, "List index out of bounds (2)"},
      {"extract", -5, "List index out of bounds (-5)"},
  };
  Journal journal;
  TRefObjectList list;
  TRef<Probe> a = MakeRef<Probe>("a", &journal);
  list.InsertItem(0, a.get());
  list.InsertItem(1, a.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.position));
    try {
      if (std::string(c.operation) == "item") list.Item(c.position);
      if (std::string(c.operation) == "insert") list.InsertItem(c.position, a.get());
      if (std::string(c.operation) == "extract") list.ExtractItem(c.position);
      // Reached only when the operation returned normally, so a bad position that is silently
      // accepted fails the test.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_EQ(list.Count(), 2);
    // One reference from `a` and one from each of the two entries. A failed insert must not keep a
    // reference, and a failed extract must not drop one.
    EXPECT_EQ(a->RefCount, 3);
  }
}

}  // namespace
}  // namespace tessel
