// The real uninstaller under Wine meets links (Linux symbolic links, which Wine shows as reparse
// points or follows): inside the destination, a link to a folder outside and a link to a file
// outside, and a Start-menu folder that is itself a link. Nothing outside is removed, the links
// stay, and the final message names each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "format/UninstallLogFormat.h"

namespace tessel::e2e {
namespace {

const ProductTexts kLinks{"Tessel Links", "Tessel Links", "", "", ""};

class UninstallLinksScenario : public InstallerFixture {
 protected:
  UninstallLinksScenario() : InstallerFixture(kLinks) {}

  std::string Unix(const std::string& windowsPath) const { return wine_.UnixPath(windowsPath); }

  void Write(const std::string& windowsPath, const std::string& bytes) const {
    MakeFolders(std::filesystem::path(Unix(windowsPath)).parent_path().string());
    WriteWholeFile(Unix(windowsPath), bytes);
  }

  void Link(const std::string& windowsPath, const std::string& windowsTarget) const {
    MakeFolders(std::filesystem::path(Unix(windowsPath)).parent_path().string());
    std::filesystem::create_symlink(Unix(windowsTarget), Unix(windowsPath));
  }
};

TEST_F(UninstallLinksScenario, RemovesNothingThroughALinkAndNamesEveryLinkItLeft) {
  const std::string root = "C:\\TesselE2E\\Links";
  const std::string destination = root + "\\App";
  const std::string outside = root + "\\Outside";
  const std::string menuOutside = root + "\\MenuOutside";
  const std::string startMenu = programs_ + "Tessel Links";
  RemoveTree(Unix(root));
  RemoveTree(Unix(startMenu));
  RemoveTree(Unix(DesktopShortcut()));

  // Outside the installation: a folder with files, a lone file, and the link's Start-menu folder.
  Write(outside + "\\victim.txt", "victim");
  Write(outside + "\\sub\\deep.txt", "deep");
  Write(root + "\\target.txt", "target");
  Write(menuOutside + "\\Tessel Links.lnk", "menu shortcut");
  Write(menuOutside + "\\Uninstall.lnk", "menu uninstall shortcut");
  // The installation, with links planted in it and a Start-menu folder that is a link.
  Write(destination + "\\readme.txt", "installed");
  Link(destination + "\\link", outside);
  Link(destination + "\\filelink", root + "\\target.txt");
  Link(startMenu, menuOutside);
  MakeFolders(std::filesystem::path(Unix(DesktopShortcut())).parent_path().string());
  ASSERT_TRUE(wine_.Drive({"write-shortcut", DesktopShortcut(), destination + "\\readme.txt"}).ok);
  std::filesystem::copy_file(WindowsBuildFile("uninstaller/uninst.exe"),
                             Unix(destination + "\\uninst.exe"));
  Write(destination + "\\uninst.ddd",
        format::UninstallLogBytes(
            LogLines(destination, startMenu,
                     {"readme.txt", "link\\victim.txt", "LINK\\sub\\deep.txt", "filelink"})));

  const std::string message = Uninstall(destination, "yes");
  const std::vector<std::string> reported = {
      destination + "\\link: leads to another place (a link); nothing inside it was touched",
      destination + "\\link: leads to another place (a link); left in place",
      destination + "\\filelink: leads to another place (a link); left in place",
      startMenu + ": leads to another place (a link); nothing inside it was touched",
      startMenu + ": leads to another place (a link); left in place",
      destination + ": folder not empty; left in place",
  };
  for (const std::string& line : reported) {
    EXPECT_NE(message.find(line), std::string::npos) << line << "\nin: " << message;
  }

  // Nothing outside was touched.
  EXPECT_EQ(ReadWholeFile(Unix(outside + "\\victim.txt")), "victim");
  EXPECT_EQ(ReadWholeFile(Unix(outside + "\\sub\\deep.txt")), "deep");
  EXPECT_EQ(ReadWholeFile(Unix(root + "\\target.txt")), "target");
  EXPECT_EQ(ReadWholeFile(Unix(menuOutside + "\\Tessel Links.lnk")), "menu shortcut");
  EXPECT_EQ(ReadWholeFile(Unix(menuOutside + "\\Uninstall.lnk")), "menu uninstall shortcut");
  // The links stay, as links, and what was really installed is gone.
  for (const std::string& link : {destination + "\\link", destination + "\\filelink", startMenu}) {
    EXPECT_TRUE(std::filesystem::is_symlink(Unix(link))) << link;
  }
  for (const char* gone : {"\\readme.txt", "\\uninst.exe", "\\uninst.ddd"}) {
    EXPECT_FALSE(PathExists(Unix(destination + gone))) << gone;
  }
  EXPECT_FALSE(PathExists(Unix(DesktopShortcut())));

  RemoveTree(Unix(startMenu));
  RemoveTree(Unix(root));
}

}  // namespace
}  // namespace tessel::e2e
