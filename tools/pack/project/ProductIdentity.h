// The product's identity in a packed installer: its icon and version record, where Explorer, the
// title bar, the taskbar, the file's properties and the elevation prompt show them, and the same
// for the uninstaller the installer carries ("Uninstall TITLE"). Read and checked from the
// project's keys before anything is written; a project without them leaves the stub's own
// identity byte for byte.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/pe/IconGroup.h"
#include "pack/pe/PeResources.h"
#include "pack/pe/VersionRecord.h"
#include "pack/project/Project.h"

namespace tessel::pack {

struct ProductIdentity {
  std::vector<IconImage> icon;                     // empty: the stub's icon stays
  std::optional<VersionRecord> installerRecord;    // none: the stub's record stays
  std::optional<VersionRecord> uninstallerRecord;  // with the installer's

  bool Empty() const { return icon.empty() && !installerRecord; }
};

// The identity that `project`'s keys icon, version, publisher, description and copyright ask for.
// Throws Exception with the key's place and the fix when one of them is wrong: an icon that
// cannot be read, a version that is not numbers, a text that does not fit the version record.
ProductIdentity ReadProductIdentity(const Project& project);

// `resources` (a stub's, with the packages) carrying `identity`: the icon group and version record
// replaced, and the carried uninstaller rewritten the same way. An uninstaller that is signed, or
// that is no program whose resources can be rewritten, is carried as it is.
std::vector<Resource> WithProductIdentity(const std::vector<Resource>& resources,
                                          const ProductIdentity& identity);

// What a program shows of itself: its icon's sizes and its version record.
struct ShownIdentity {
  std::vector<IconSize> icon;
  std::optional<VersionRecord> record;
};
ShownIdentity ReadShownIdentity(const std::vector<Resource>& resources);

// The identity of the uninstaller carried in an installer's `resources`; empty when it carries
// none or it cannot be read.
ShownIdentity ReadCarriedUninstallerIdentity(const std::vector<Resource>& resources);

}  // namespace tessel::pack
