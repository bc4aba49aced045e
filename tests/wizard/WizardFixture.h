// The common ground of the wizard scenarios: a scripted in-memory machine, fresh program state,
// a form over them, packages to start it with, and helpers to walk the pages and read what is
// shown.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScriptedMachine.h"
#include "TestPackages.h"
#include "wizard/Form1.h"

namespace tessel::testing {

inline constexpr char kDefaultLicence[] = "{\\rtf1\\ansi SOFTWARE END USER LICENSE AGREEMENT}";

// Records what the progress bar was told.
struct ProgressRecorder : ControlBinding {
  std::vector<int> positions;
  std::vector<int> maximums;
  void ProgressMaximumChanged(int maximum) override { maximums.push_back(maximum); }
  void ProgressPositionChanged(int position) override { positions.push_back(position); }
};

// The resources a wizard reads: the settings and payload packages and the default licence.
inline std::map<std::string, std::string> WizardResources(const std::string& settingsPackage,
                                                          const std::string& payloadPackage) {
  return {{"EXFILES", settingsPackage}, {"EXDFILES", payloadPackage}, {"RTFDA", kDefaultLicence}};
}

// A form over `machine` and `state`, started from the resources the machine holds; `progress`,
// when given, hears the progress bar from the start.
inline std::unique_ptr<TForm1> StartWizard(MemoryMachine& machine, WizardState& state,
                                           ControlBinding* progress = nullptr) {
  auto form = std::make_unique<TForm1>(machine, state);
  if (progress) form->G32_ProgressBar1.Bind(progress);
  form->Start();
  return form;
}

class WizardTest : public ::testing::Test {
 protected:
  ScriptedMachine platform;
  WizardState state;
  std::unique_ptr<TForm1> form;
  SettingsPackage settings;
  std::vector<PayloadFile> payload = {{"MoonClock.exe", std::string("MZ\0\x90\xFF clock", 10)},
                                      {"data\\face.swf", "FWS face"}};
  ProgressRecorder progress;

  // Puts the packages into the resources (unless a test placed its own) and starts the form.
  void Start() {
    platform.resources.merge(
        WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload)));
    form = StartWizard(platform, state, &progress);
  }

  void Next() { form->NextClicked(); }

  // Welcome -> licence (ticked) -> destination -> Start-menu page; Yes to any question.
  void WalkToStartMenuPage() {
    Next();
    form->CheckBox1.ClickedByUser(true);
    Next();
    platform.answers.push_back(true);
    Next();
    platform.answers.clear();
    ASSERT_EQ(state.InstallerStep, kStartMenuPage);
  }

  void Install() {
    WalkToStartMenuPage();
    platform.answers.push_back(true);
    Next();
    platform.answers.clear();
  }

  std::set<std::string> VisibleControls() const {
    std::set<std::string> names;
    for (const TControl* control : form->Controls()) {
      if (control->Visible()) names.insert(control->Description().name);
    }
    return names;
  }

  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> texts;
    for (const auto& box : platform.errors) texts.push_back(box.text);
    return texts;
  }
};

}  // namespace tessel::testing
