#pragma once
// What the tests of the settings tabs share: an application model of the test's own
// on the offscreen platform, its keys in a keyring that can refuse, and one tab of
// the window made from it and shown.

#include <memory>

#include <QThreadPool>

#include "config/SecretStore.h"
#include "support/FakeKeyring.h"
#include "support/qt/AppFixture.h"

namespace brevanto::testing {

template <class Tab>
class SettingsTabTest : public AppFixture {
 protected:
  void TearDown() override {
    view.reset();
    // Work a tab handed to the pool finishes before the model goes.
    QThreadPool::globalInstance()->waitForDone();
    model.reset();
  }
  AppModel& app() {
    if (!model) {
      auto e = environment();
      e.secrets = &store;
      model = std::make_unique<AppModel>(e);
    }
    return *model;
  }
  Tab& open(QSize size = {660, 500}) {
    view = std::make_unique<Tab>(app());
    view->resize(size);
    view->show();
    return *view;
  }
  template <class W = QWidget>
  W* part(const QString& name) {
    return view->template findChild<W*>(name);
  }
  template <class W = QWidget>
  W* part(const char* name) {
    return part<W>(QString::fromLatin1(name));
  }
  // Shown, as far as the tab's own rows go (the test's view is never on a screen).
  bool shown(const char* name) {
    QWidget* w = part(name);
    return w != nullptr && w->isVisibleTo(view.get());
  }
  // Layouts settled (a change of size travels up one level of layout per round).
  static void settle() {
    for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  }

  Keyring keyring;
  SecretStore store{std::make_unique<FakeKeyring>(keyring), *settings};
  std::unique_ptr<AppModel> model;
  std::unique_ptr<Tab> view;
};

}  // namespace brevanto::testing
