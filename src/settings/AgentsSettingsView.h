#pragma once
// Thread: main. The settings window's Agents tab: the local agent server (its
// switch, address, passcode and activity), ready-made set-ups for outside agent
// applications, remote access with its passcode, the relay on the person's own
// Cloudflare account, the graphics worker's switch and the skill library. It owns
// only what the person types; everything else belongs to the server, the relay,
// the tool registry and the skill library, which the application model keeps, and
// the tab follows them live.
//
// Work started by a button (relay jobs, skill installs) runs to its end when the
// window closes; its result is then not shown. The tab is also a drop target for
// skill folders and archives on this computer.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QWidget>

#include "assistant/server/RelayClient.h"
#include "compositor/CompositionWorker.h"
#include "settings/AgentClients.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class BVButton;
class CopyButton;
class SettingsForm;
class SnippetView;

class AgentsSettingsView : public QWidget {
  Q_OBJECT
 public:
  using Client = AgentClient;
  using RelayJob = std::function<QCoro::Task<void>(RelayClient::Progress)>;

  static constexpr std::string_view kUsesWorkerKey = CompositionWorker::kSwitchKey;
  static constexpr std::size_t kActivityRows = 8;
  static constexpr const char* kTokensPage = "https://dash.cloudflare.com/profile/api-tokens";

  explicit AgentsSettingsView(AppModel& app, QWidget* parent = nullptr);
  ~AgentsSettingsView() override;

  // ---- actions ----
  void newPasscode();
  // Off deletes the remote passcode; on keeps the one there is unless `regenerate`.
  // A keyring that refuses leaves the passcode as it was, with a line saying so.
  void setRemoteAccess(bool on, bool regenerate);
  // Runs one relay job (set-up, update, removal) with its progress in the section.
  void runRelay(RelayJob job);
  // Installs skill folders or .zip archives in order, stopping at the first failure.
  QCoro::Task<void> install(std::vector<std::filesystem::path> sources);
  void chooseSkills();
  void showSkillsFolder();
  // The set-up text of a client, filled with the addresses and passcodes of now.
  std::string snippet(Client client) const;

  // ---- state ----
  Client client() const { return client_; }
  void setClient(Client client);
  const std::optional<std::string>& token() const { return token_; }
  const std::string& localToken() const { return localToken_; }
  const std::optional<std::string>& skillMessage() const { return skillMessage_; }
  const std::optional<std::string>& relayWorking() const { return relayWorking_; }
  const std::optional<std::string>& relayError() const { return relayError_; }
  // The worker footer's look-up of npx has answered since the tab was last shown.
  bool npxKnown() const { return npxKnown_; }

  // ---- what reaches outside the program (tests put their own) ----
  // Where npx is on this computer, if anywhere; asked off the main thread.
  std::function<std::optional<std::filesystem::path>()> findNpx = lookUpNpx;
  std::function<void(const std::filesystem::path&)> reveal;
  std::function<void(const QUrl&)> openURL;
  // The open panel: the chosen folders and archives, empty when cancelled.
  std::function<std::vector<std::filesystem::path>()> chooseSources;

  // npx in /usr/local/bin, else /usr/bin: where the graphics worker runs it from.
  static std::optional<std::filesystem::path> lookUpNpx();

  // Asks for npx again and reloads the skill library, as each showing of the tab does.
  void refreshOnShow();

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* buildServer();
  QWidget* buildWorker();
  QWidget* buildConnect();
  QWidget* buildRemote();
  QWidget* buildRelay();
  QWidget* buildSkills();
  QWidget* buildActivity();

  void refresh();
  void refreshServer();
  void refreshSnippet();
  void refreshRemote();
  void refreshRelay();
  void refreshSkills();
  void refreshActivity();
  void lookUpWorker();
  std::uint16_t port() const;
  std::optional<std::string> readToken() const;

  AppModel& app_;
  Client client_ = Client::claudeCode;
  std::optional<std::string> token_;
  std::string localToken_;
  std::optional<std::string> skillMessage_;
  std::optional<std::string> relayWorking_;
  std::optional<std::string> relayError_;
  std::optional<std::string> remoteFailure_;
  bool npxKnown_ = false;
  bool npxFound_ = false;

  QScrollArea* scroll_ = nullptr;
  // server
  QCheckBox* enabled_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* address_ = nullptr;
  CopyButton* copyAddress_ = nullptr;
  SettingsForm* serverForm_ = nullptr;
  int errorRow_ = -1;
  QLabel* error_ = nullptr;
  int noticeRow_ = -1;
  QLabel* notice_ = nullptr;
  QLabel* toolsFooter_ = nullptr;
  // worker
  QCheckBox* usesWorker_ = nullptr;
  QLabel* workerFooter_ = nullptr;
  // connect
  QComboBox* picker_ = nullptr;
  SnippetView* snippet_ = nullptr;
  // remote access
  QCheckBox* remote_ = nullptr;
  SettingsForm* remoteForm_ = nullptr;
  int tokenRow_ = -1;
  QLabel* tokenText_ = nullptr;
  CopyButton* copyToken_ = nullptr;
  int remoteFailureRow_ = -1;
  QLabel* remoteFailureLine_ = nullptr;
  QLabel* remoteFooter_ = nullptr;
  // reach from anywhere
  SettingsForm* relayForm_ = nullptr;
  int connectRow_ = -1, statusRow_ = -1, relayAddressRow_ = -1, relayButtonsRow_ = -1;
  int cloudflareRow_ = -1, setUpRow_ = -1, workingRow_ = -1, relayErrorRow_ = -1, mediaRow_ = -1;
  QCheckBox* connectRelay_ = nullptr;
  QLabel* statusDot_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* relayAddress_ = nullptr;
  CopyButton* copyRelay_ = nullptr;
  QWidget* relayButtons_ = nullptr;
  QLineEdit* cloudflareToken_ = nullptr;
  BVButton* setUp_ = nullptr;
  QLabel* workingText_ = nullptr;
  QLabel* relayErrorLine_ = nullptr;
  QLabel* mediaText_ = nullptr;
  QLabel* relayFooter_ = nullptr;
  // skills
  QWidget* skillRows_ = nullptr;
  SettingsForm* skillsForm_ = nullptr;
  int skillListRow_ = -1;
  int skillMessageRow_ = -1;
  QLabel* skillMessageLine_ = nullptr;
  // activity
  QWidget* activitySection_ = nullptr;
  QWidget* activityRows_ = nullptr;
};

}  // namespace brevanto
