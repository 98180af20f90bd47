#pragma once
// Thread: main. The AI tab's "Quick decisions" section: which decision model answers
// the program's fast judgments (retakes, highlights, smart zoom, chapter breaks,
// instant commands, frame review), what that model needs (the Varnex key; the
// Cloudflare account, Workers AI token and size; or the address and checkpoint of
// the person's own server), and a test that asks it one live question. Every
// control writes its setting or keychain item at once; the decision client reads
// them each time it is built.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "settings/AISettingsSection.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;
struct DecisionClient;

class QuickDecisionsSection : public AISettingsSection {
  Q_OBJECT
 public:
  static constexpr const char* kNotSetUp = "Not set up yet: add the key, token or server above.";
  static constexpr const char* kTestLine = "So, um, today, today I'm going to show you the app.";
  static constexpr const char* kTestQuestion = "Does the speaker restart or repeat themselves in `line`?";

  struct Environment {
    // The client the stored settings and keys make, or none when not set up.
    std::function<std::optional<DecisionClient>()> client;
    // A monotonic clock for the answer's timing.
    std::function<std::chrono::steady_clock::time_point()> now;
  };
  // The stored provider's client and the steady clock.
  static Environment standard(AppModel& app);

  QuickDecisionsSection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void setEnvironment(Environment environment) { environment_ = std::move(environment); }

  void appeared() override;

  // "Works: <model> answered in <ms> ms (restart probability <p>)."; `probability`
  // none: "?".
  static QString worksLine(const std::string& model, std::chrono::nanoseconds elapsed,
                           std::optional<double> probability);

  // Starts the test (nothing while one runs). It runs to its end even when the tab
  // goes; its line is then not shown.
  void test();
  bool isTesting() const { return testing_; }
  const std::optional<QString>& testLine() const { return testLine_; }

  QComboBox* providerPicker() const { return provider_; }
  KeyRow* varnexKey() const { return varnexKey_; }
  QLineEdit* mirnAccount() const { return mirnAccount_; }
  QPushButton* useRelayAccount() const { return useRelayAccount_; }
  KeyRow* mirnToken() const { return mirnToken_; }
  QComboBox* mirnSize() const { return mirnSize_; }
  QLineEdit* teyoServer() const { return teyoServer_; }
  QLineEdit* teyoCheckpoint() const { return teyoCheckpoint_; }
  QPushButton* testButton() const { return testButton_; }
  QLabel* testLabel() const { return testLabel_; }
  QLabel* description() const { return description_; }
  const std::optional<std::string>& relayAccountID() const { return relayAccountID_; }

 private:
  void showProvider();
  void showSettings();
  void showTest();
  void finishTest(QString line);

  AppModel& app_;
  Environment environment_;
  std::optional<std::string> relayAccountID_;
  std::optional<QString> testLine_;
  bool testing_ = false;

  QComboBox* provider_ = nullptr;
  KeyRow* varnexKey_ = nullptr;
  QLineEdit* mirnAccount_ = nullptr;
  QPushButton* useRelayAccount_ = nullptr;
  KeyRow* mirnToken_ = nullptr;
  QComboBox* mirnSize_ = nullptr;
  QLineEdit* teyoServer_ = nullptr;
  QLineEdit* teyoCheckpoint_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QLabel* testLabel_ = nullptr;
  QLabel* description_ = nullptr;
  int oziRow_ = -1, mirnAccountRow_ = -1, mirnTokenRow_ = -1, mirnSizeRow_ = -1, teyoServerRow_ = -1,
      teyoCheckpointRow_ = -1;
};

}  // namespace brevanto
