// A test fixture for scenarios that work a whole installer under Wine: starts the installer,
// checks the wizard's pages (which controls show, what they say, a screenshot of each), walks
// through them, answers message boxes, and runs the uninstaller. Each scenario file names its
// product's texts; the pages' fixed texts live here.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WineSession.h"
#include "support/Skips.h"

namespace tessel::e2e {

// The settings package texts that the pages show.
struct ProductTexts {
  std::string title;
  std::string installFolder;
  std::string folderScreen;
  std::string installationScreen;
  std::string finishedScreen;
};

struct Page {
  std::string name;             // screenshot file: <prefix><name>.png
  std::set<std::string> shown;  // controls of kPageControls that show; all others are hidden
  std::string heading;          // Label4, checked when Panel3 shows
  std::string subheading;       // Label5
  std::string bodyText;         // Label2, checked when it shows
  std::string nextCaption;      // Button1
};

struct WizardPages {
  Page welcome, licence, destination, startMenu, installation, finish;
};
WizardPages PagesOf(const ProductTexts& product);

// The question asked before an existing folder is used.
std::string OverwriteQuestion(const std::string& folder);

// Every file and folder below `folder` (a host path), with the bytes of each file and "<folder>"
// for each folder; empty when `folder` is missing.
std::map<std::string, std::string> TreeOf(const std::string& folder);

// `size` bytes that no two seeds share, quickly made: the contents of generated product files.
std::string SomeBytes(std::size_t size, uint64_t seed);

class InstallerFixture : public ::testing::Test {
 protected:
  explicit InstallerFixture(ProductTexts product)
      : product_(std::move(product)), pages_(PagesOf(product_)) {}

  void SetUp() override;

  // Removes what an earlier run may have left: the destination, the Start-menu folder, the
  // desktop shortcut, which every installation of the product shares, and the journals of runs
  // ended part-way, which a failed scenario may leave for the next one to find.
  void StartClean(const std::string& destination, const std::string& startMenuName);
  // Starts an installer; a relative path is taken inside the Windows build folder.
  void StartInstaller(const std::string& path);
  // Runs driver commands against the installer window.
  DriverResult Drive(std::vector<std::string> commands);
  // Checks the page and saves its screenshot.
  void ExpectPage(const Page& page);
  // Clicks Next without a message box appearing.
  void Next();
  // Clicks Next, expects a message box with this text and the product title, answers it.
  void NextAnswering(const std::string& expectedText, const char* answer);
  // Driver commands from the welcome page to the Start-menu page with `startMenuName` typed:
  // the licence accepted and `destination` typed; with `overwriteAnswer`, the question about an
  // existing destination is answered with it. Next on the Start-menu page is the caller's.
  static std::vector<std::string> ToStartMenuPage(const std::string& destination,
                                                  const std::string& startMenuName,
                                                  const std::string& overwriteAnswer = "");
  // From the welcome page to the finish page, into folders that do not exist yet.
  void InstallQuickly(const std::string& destination, const std::string& startMenuName);
  // Clicks a button that ends the installer and waits for the process to end.
  void EndInstallerWith(const char* button);
  // Starts destination\uninst.exe and answers its question; with "yes", returns the text of
  // the final message box (\n for line breaks).
  std::string Uninstall(const std::string& destination, const char* answer);
  // The same with the uninstaller's temporary folder set to `temporaryFolder`.
  std::string UninstallWithTemporaryFolder(const std::string& destination, const char* answer,
                                           const std::string& temporaryFolder);
  // The uninstall log's lines for a product whose payload has these names, in order.
  std::vector<std::string> LogLines(const std::string& destination, const std::string& startMenu,
                                    const std::vector<std::string>& payloadNames) const;
  // Copies of the uninstaller still in the temporary folder, after waiting a moment for them.
  std::vector<std::string> TemporaryUninstallerCopiesAfterAWhile() const;

  std::string DesktopShortcut() const { return desktop_ + product_.installFolder + ".lnk"; }

  ProductTexts product_;
  WizardPages pages_;
  WineSession wine_;
  BackgroundProgram installer_;
  std::string desktop_;                    // ends with a backslash
  std::string programs_;                   // ends with a backslash
  std::string temp_;                       // the temporary folder, ends with a backslash
  std::string localAppData_;               // the user's local application data
  std::string screenshotPrefix_ = "page";  // screenshots: <prefix><page name>.png
};

}  // namespace tessel::e2e
