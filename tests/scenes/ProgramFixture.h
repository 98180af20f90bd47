#pragma once
// The whole program in the test's process: its settings, folders and home in a
// scratch folder, the screen permission under the test's control, quitting noted
// instead of ending the event loop, and the open panel and the file manager
// replaced by the test's own.

#include <memory>

#include <QTest>
#include <QThreadPool>

#include "app/AppModel.h"
#include "app/QuitController.h"
#include "app/Updater.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "config/Settings.h"
#include "scenes/BrevantoApp.h"
#include "scenes/WindowRegistry.h"
#include "support/qt/AppFixture.h"

namespace brevanto::testing {

class ProgramFixture : public AppFixture {
 protected:
  void TearDown() override {
    program.reset();
    // The program's exit waits for the shared pool's work as its application
    // object goes; these tests keep theirs to the end of the process, so they wait here.
    QThreadPool::globalInstance()->waitForDone();
  }

  BrevantoApp::Options options() {
    BrevantoApp::Options o;
    o.settings = std::move(settings);
    o.supportFolder = dir / "support";
    o.videosFolder = dir / "Videos";
    o.home = dir / "home";
    o.applicationId = "com.morvalen.Brevanto";
    auto fake = std::make_unique<FakeScreen>();
    screenAccess = fake.get();
    o.permissionSystem = std::move(fake);
    o.trace = [this](std::string_view name) { steps.emplace_back(name); };
    o.followMounts = false;
    o.terminate = [this] { ++terminations; };
    o.compress = {[this](std::string_view message) {
                    panelMessages.emplace_back(message);
                    return chosenMovie;
                  },
                  [this](const std::filesystem::path& file) { revealed.push_back(file); }};
    return o;
  }

  BrevantoApp& start() {
    program = std::make_unique<BrevantoApp>(options());
    return *program;
  }
  AppModel& app() { return program->app(); }
  // The person's chat model is the one at that address (a stand-in's "/v1"); before start().
  void chatThrough(const std::string& baseURL, const std::string& model = "local-chat") {
    LLMProviderSettings chosen;
    chosen.preset = LLMProviderPreset::thisMac;
    chosen.baseURL = baseURL;
    chosen.modelId = model;
    chosen.save(*settings);
  }
  QWidget* mainWindow() { return program->windows().window(SceneID::main); }

  std::unique_ptr<BrevantoApp> program;
  FakeScreen* screenAccess = nullptr;
  int terminations = 0;
  std::vector<std::string> panelMessages;
  std::optional<std::filesystem::path> chosenMovie;
  std::vector<std::filesystem::path> revealed;
};

}  // namespace brevanto::testing
