// The installer's name and package rules, seen from the authoring tool: inspect, extract and
// check refuse what the installer refuses (names Windows cannot create, the installer's own
// files, paths too long, an install folder that is no plain file name, a cut settings
// package, a file count beyond the names), at once and with the same reason; and build accepts
// commas in the title and install folder.
#include <gtest/gtest.h>

#include <sstream>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "format/Gzip.h"
#include "pack/commands/Builder.h"
#include "pack/commands/DryRun.h"
#include "pack/commands/Inspector.h"
#include "pack/pe/PeResources.h"
#include "package/PackageWriter.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

std::string Settings(const std::string& title, const std::string& installFolder,
                     const std::string& licence = "") {
  SettingsPackageContent content;
  content.title = title;
  content.installFolder = installFolder;
  content.licence = licence;
  content.tncFileName = "Select...";
  content.launch = "Select...";
  return WriteSettingsPackage(content);
}

// A payload written by hand, so that it may break the rules the writer keeps.
std::string RawPayload(const std::string& fileCount, const std::vector<std::string>& names) {
  std::string list;
  std::string elements;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += names[i] + ",";
    elements += "<file" + std::to_string(i) + ">QQ==</file" + std::to_string(i) + ">";
  }
  return "<app><externalfiles filenum=\"" + fileCount + "\"><filenames>" + list +
         "</filenames><fullpaths></fullpaths><filedata>" + elements +
         "</filedata></externalfiles></app>";
}

std::string RawPayload(const std::vector<std::string>& names) {
  return RawPayload(std::to_string(names.size()), names);
}

class Rules : public ::testing::Test {
 protected:
  void SetUp() override { TESSEL_REQUIRE_STUB(testing::kStub64); }

  // The test stub with both packages, and the default licence and uninstaller a real stub
  // carries, so that the dry run can start the wizard on it.
  fs::path Installer(const std::string& settings, const std::string& payload) {
    const PeImage stub(ReadBytes(testing::kStub64), "stub");
    std::vector<Resource> resources = WithPackages(stub.Resources(), settings, payload);
    const ResourceId rcData = ResourceId::Number(kRtRcData);
    resources.push_back({rcData, ResourceId::Name("RTFDA"), 0, 0, "{\\rtf1 Licence}"});
    resources.push_back(
        {rcData, ResourceId::Name("UNINST"), 0, 0, format::GzipBytes("MZ uninstaller")});
    const fs::path path = folder_ / "setup.exe";
    WriteBytes(path, stub.WithResources(resources));
    return path;
  }

  ScratchFolder folder_;
};

std::string InspectRefusal(const fs::path& installer) {
  try {
    std::ostringstream listing;
    PrintInstaller(InstallerReader(installer, 1252), listing);
  } catch (const Exception& error) {
    return error.Message();
  }
  return "accepted";
}

TEST_F(Rules, InspectExtractAndCheckRefuseWhatTheInstallerRefuses) {
  const std::string good = Settings("Viewer", "Viewer");
  // Most of this package is its licence text, so half of it ends there.
  const std::string licensed = Settings("Viewer", "Viewer", std::string(3000, 'L'));
  const std::string longName = std::string(232, 'n') + ".txt";  // 23 + 1 + 236 characters
  const struct {
    const char* what;
    std::string settings;
    std::string payload;
    const char* inspect;  // in inspect's and extract's refusal
    const char* check;    // in the dry run's first error box
  } cases[] = {
      {"a device name", good, RawPayload({"readme.txt", "con.txt"}),
       "\"con.txt\" is a Windows device name", "\"con.txt\" is a Windows device name"},
      {"a device name as a folder", good, RawPayload({"aux\\x.txt"}),
       "its part \"aux\": \"aux\" is a Windows device name",
       "its part \"aux\": \"aux\" is a Windows device name"},
      {"a trailing blank", good, RawPayload({"a.txt "}), "it ends with a dot or a blank",
       "it ends with a dot or a blank"},
      {"a reserved character", good, RawPayload({"a?.txt"}), "it holds the character ?",
       "it holds the character ?"},
      {"the uninstaller", good, RawPayload({"Uninst.exe"}),
       "where the installer writes its own \"uninst.exe\"",
       "where the installer writes its own \"uninst.exe\""},
      {"the uninstall log", good, RawPayload({"UNINST.DDD"}),
       "where the installer writes its own \"uninst.ddd\"",
       "where the installer writes its own \"uninst.ddd\""},
      {"a path too long below the default destination", good, RawPayload({longName}),
       "would be written as a 260-character path below the default destination",
       "would be written as a 260-character path"},
      {"an empty install folder", Settings("Viewer", ""), RawPayload({"a.txt"}),
       "installfolder \"\" names the installed folder and shortcuts, so it must be a plain file "
       "name, but it is empty",
       "installfolder \"\" names the install folder and the desktop shortcut, so it must be a "
       "plain "
       "file name, but it is empty"},
      {"a settings package cut in half", licensed.substr(0, licensed.size() / 2),
       RawPayload({"a.txt"}), "The settings package is cut short",
       "The settings package is cut short"},
      {"a file count far beyond the names", good, RawPayload("200000000", {"a.txt", "b.txt"}),
       "no name for file 3 of 200000000", "no name for file 3 of 200000000"},
      {"the largest file count", good, RawPayload("2147483647", {"a.txt", "b.txt"}),
       "no name for file 3 of 2147483647", "no name for file 3 of 2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path installer = Installer(c.settings, c.payload);
    const std::string inspected = InspectRefusal(installer);
    EXPECT_NE(inspected.find(c.inspect), std::string::npos) << inspected;

    EXPECT_THROW(ExtractPayload(InstallerReader(installer, 1252), folder_ / "out", false),
                 Exception);
    EXPECT_FALSE(fs::exists(folder_ / "out"));

    const DryRunReport report = DryRunInstaller(installer);
    ASSERT_FALSE(report.Succeeded());
    EXPECT_NE(report.errors.front().find(c.check), std::string::npos) << report.errors.front();
    EXPECT_TRUE(report.files.empty());
    EXPECT_TRUE(report.shortcuts.empty());
    EXPECT_TRUE(report.logLines.empty());
  }

  // One character shorter fits everywhere.
  const fs::path fits = Installer(good, RawPayload({longName.substr(1)}));
  EXPECT_EQ(InspectRefusal(fits), "accepted");
  EXPECT_TRUE(DryRunInstaller(fits).Succeeded());
}

// A start-up that failed lists no plan of writes: the error box and the refused installation.
TEST_F(Rules, CheckOfAFailedStartUpListsNoWrites) {
  const std::string noTitle =
      "<app isscreensaver=\"No\"><externalfiles/><exeinstaller installfolder=\"X\">"
      "<topimagedata/><installerimagedata/><tncdata/></exeinstaller></app>";
  const DryRunReport report = DryRunInstaller(Installer(noTitle, RawPayload({"a.txt"})));
  ASSERT_EQ(report.errors.size(), 2u);
  EXPECT_EQ(report.errors[0], "XML: Attribute does not exist.> \"title\"");
  EXPECT_EQ(report.errors[1], report.errors[0] +
                                  "\r\n\r\nThe installer did not start properly, so it installs "
                                  "nothing.");
  EXPECT_TRUE(report.folders.empty());
  EXPECT_TRUE(report.files.empty());
  EXPECT_TRUE(report.shortcuts.empty());
  EXPECT_TRUE(report.logLines.empty());
}

}  // namespace
}  // namespace tessel::pack
