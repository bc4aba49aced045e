// The control table is the one source of the window's tree and IDs: every child has a unique ID
// and an earlier parent, siblings stack in distinct ranks, and Enter and Esc keep their buttons.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wizard/win32/ControlIds.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {
namespace {

// Walks the control table row by row and collects names, IDs and ranks in sets, so that a failed
// insertion exposes a duplicate. Separate checks follow the paths built from the table and compare
// two button IDs with the system's.
TEST(ControlIds, EveryChildHasAUniqueIdAndAnEarlierParent) {
  std::set<int> ids;
  std::set<std::string> seen;
  for (const ControlDescription& control : Form1ControlTable()) {
    if (control.kind == ControlKind::Window) {
      EXPECT_EQ(control.parent, nullptr);
    } else {
      ASSERT_NE(control.parent, nullptr) << control.name;
      // A row's own name is added only after this check, so a control naming itself as parent
      // fails as well.
      EXPECT_TRUE(seen.contains(control.parent)) << control.name << " comes before its parent";
      EXPECT_NE(control.id, 0) << control.name;
      EXPECT_TRUE(ids.insert(control.id).second) << control.name << " repeats ID " << control.id;
    }
    EXPECT_TRUE(seen.insert(control.name).second) << control.name << " is described twice";
  }
}

TEST(ControlIds, SiblingsStackInDistinctRanks) {
  std::set<std::pair<std::string, int>> ranks;
  for (const ControlDescription& control : Form1ControlTable()) {
    if (control.parent == nullptr) continue;
    EXPECT_GT(control.stack, 0) << control.name;
    // The pair includes the parent, so the same rank may occur again under a different parent.
    EXPECT_TRUE(ranks.insert({control.parent, control.stack}).second)
        << control.name << " shares rank " << control.stack << " under " << control.parent;
  }
}

TEST(ControlIds, PathsWalkFromTheWindowDown) {
  const struct {
    const char* name;
    std::vector<int> ids;
  } cases[] = {
      {"Container", {kIdContainer}},
      {"Label4", {kIdContainer, kIdPanel3, kIdLabel4}},
      {"Button1", {kIdBottom, kIdButton1}},
      {"Form1", {}},
      {"NoSuchControl", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> ids;
    for (const ControlDescription* row : ControlPath(c.name)) ids.push_back(row->id);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST(ControlIds, EnterAndEscReachNextAndCancel) {
  // Windows dialog keyboard handling reports Esc as IDCANCEL, and Enter as IDOK when there is no
  // default button.
  EXPECT_EQ(kIdButton1, IDOK);
  EXPECT_EQ(kIdButton2, IDCANCEL);
}

}  // namespace
}  // namespace tessel::win32
