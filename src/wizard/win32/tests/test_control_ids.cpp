// The fixed child-window IDs that outside tools use to find controls must cover the window's
// control table exactly, with the same parents, and never repeat.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "wizard/form.h"
#include "wizard/win32/ControlIds.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {
namespace {

TEST(ControlIds, MatchTheWindowsControlTable) {
  std::set<std::string> named;
  for (const ControlDescription& control : Form1ControlTable()) {
    if (control.kind == ControlKind::Window) continue;
    const ControlId* id = FindControl(control.name);
    ASSERT_NE(id, nullptr) << control.name << " has no fixed ID";
    EXPECT_STREQ(id->parent, control.parent) << control.name;
    named.insert(control.name);
  }
  EXPECT_EQ(named.size(), std::size(kControlIds)) << "an ID names no control of the window";
}

TEST(ControlIds, AreUniqueAndKeepTheDialogKeys) {
  std::set<int> ids;
  for (const ControlId& control : kControlIds) {
    EXPECT_TRUE(ids.insert(control.id).second) << control.name << " repeats ID " << control.id;
  }
  EXPECT_EQ(kIdButton1, IDOK) << "Enter reaches Next";
  EXPECT_EQ(kIdButton2, IDCANCEL) << "Esc reaches Cancel";
  EXPECT_EQ(FindControl("NoSuchControl"), nullptr);
}

}  // namespace
}  // namespace tessel::win32
