#pragma once
// Thread: main. The settings window's Accounts tab: the connected social accounts
// with their health, whether an agent's drafts wait for approval and a Disconnect
// button each; the Scheduling switch that hands posts set for later to the person's
// relay; and a strip of platform tiles whose chosen one shows that platform's
// sign-in form. The tab keeps no account of its own: the rows and tiles follow the
// account store, whoever changes it.
//
// One sign-in runs at a time (every connect button waits while one runs). It runs
// to its end even when the tab goes; its result is then only stored, not shown.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QWidget>

#include "publishing/SocialAccounts.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class BrowserOpener;
class SettingsForm;

class AccountsSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kChosenKey = "accounts.chosenPlatform";
  static constexpr std::string_view kMastodonServerKey = "publishing.mastodonServer";
  static constexpr std::string_view kMetaAppSecretKey = "publishing.metaAppSecret";
  static constexpr std::string_view kNoAccounts =
      "No accounts yet. Connect one below, then post from Export or let the assistant draft posts for you.";
  static constexpr std::string_view kConnectedFooter =
      "Sign-ins are kept in your keyring. Nothing goes through a posting service: Brevanto talks to each "
      "platform directly.";
  static constexpr std::string_view kRelaySwitch = "Post while my computer sleeps (your Cloudflare relay)";
  static constexpr std::string_view kRelayReadyFooter =
      "Bluesky, X and Instagram posts set for later go to your relay with their video and sign-in (encrypted "
      "there), and it posts at the time. YouTube, Facebook and Mastodon schedule themselves. Vimeo, and anything "
      "for right now, posts from this computer.";
  static constexpr std::string_view kRelayMissingFooter =
      "Needs Reach from anywhere set up in Settings \u203a Agents, with R2 turned on in Cloudflare. Until then, "
      "scheduled posts go out when this computer is awake.";
  static constexpr std::string_view kMetaSecretSaved = "App secret (saved in your keyring)";
  static constexpr std::string_view kMetaSecret = "App secret";

  // The tiles' order, which is not the order the platforms are declared in.
  static constexpr std::array<SocialPlatform, 10> kPickerOrder{
      SocialPlatform::youtube, SocialPlatform::instagram, SocialPlatform::x,     SocialPlatform::facebook,
      SocialPlatform::bluesky, SocialPlatform::mastodon,  SocialPlatform::vimeo, SocialPlatform::tiktok,
      SocialPlatform::threads, SocialPlatform::linkedin};

  explicit AccountsSettingsView(AppModel& app, QWidget* parent = nullptr);
  ~AccountsSettingsView() override;

  // A tile's status line: what connecting takes, or how many accounts are connected.
  static QString readiness(SocialPlatform platform, std::size_t count);
  // Platforms this program cannot connect yet, and what they wait for.
  static bool offered(SocialPlatform platform);
  static std::string_view notYetReason(SocialPlatform platform);
  // The platform a connect button stands for: facebook for the Meta form.
  static SocialPlatform formPlatform(SocialPlatform platform);

  // The platform whose tile is chosen ("accounts.chosenPlatform"; youtube when it
  // names none).
  SocialPlatform chosen() const;
  void choose(SocialPlatform platform);
  // The platform whose sign-in runs, if any; the last failure's sentence, if any.
  std::optional<SocialPlatform> working() const { return working_; }
  const std::optional<QString>& error() const { return error_; }
  // Whether the platform's connect button may be pressed now.
  bool canConnect(SocialPlatform platform) const;
  // Starts the platform's sign-in with what its form holds.
  void connectPlatform(SocialPlatform platform);
  // Moves a typed Meta app secret into the keyring; the label says saved only when
  // the keyring took it, else the failure shows.
  void saveMetaSecret();
  bool metaSecretSaved() const { return metaSecretSaved_; }
  // Whether the relay can take posts: it is set up, with its media storage on.
  bool relayReady() const;

  // Where sign-ins open their pages; tests give one that answers the loopback itself.
  std::shared_ptr<BrowserOpener> browser;
  // What Meta's sign-in opens its dialog in; empty: the program's own window.
  std::function<QCoro::Task<std::map<std::string, std::string>>(QUrl, std::string)> metaWindow;

 private:
  // The label of a saved app secret: where the secret store keeps it.
  QString metaSecretSavedLabel() const;
  QWidget* buildConnected();
  QWidget* buildScheduling();
  QWidget* buildAdd();
  QWidget* buildForm(SocialPlatform platform);
  // A field that writes its setting at every keystroke.
  void bindSetting(QLineEdit* edit, std::string_view key);
  // A field whose edits only change which buttons are enabled.
  void watchField(QLineEdit* edit);
  static QLabel* formHelp(const QString& text, QWidget* page);
  void addYouTubeForm(QVBoxLayout* column, QWidget* page);
  void addFacebookForm(QVBoxLayout* column, QWidget* page);
  void addXForm(QVBoxLayout* column, QWidget* page);
  void addBlueskyForm(QVBoxLayout* column, QWidget* page);
  void addMastodonForm(QVBoxLayout* column, QWidget* page);
  void addVimeoForm(QVBoxLayout* column, QWidget* page);
  void addNotYetForm(SocialPlatform platform, QVBoxLayout* column, QWidget* page);
  QPushButton* connectButton(SocialPlatform platform, QWidget* parent);
  QWidget* helpRow(QWidget* help, QPushButton* button, bool top, QWidget* parent);
  void refreshAccounts();
  void refreshTiles();
  void refreshButtons();
  void refreshScheduling();
  void showError();
  QCoro::Task<> runConnect(SocialPlatform platform);

  AppModel& app_;
  std::optional<SocialPlatform> working_;
  std::optional<QString> error_;
  bool metaSecretSaved_ = false;
  std::optional<QString> metaSecretFailure_;

  QVBoxLayout* rows_ = nullptr;
  QLabel* empty_ = nullptr;
  QCheckBox* relaySwitch_ = nullptr;
  QLabel* relayFooter_ = nullptr;
  QLabel* errorLine_ = nullptr;
  QWidget* errorSection_ = nullptr;
  std::map<SocialPlatform, QAbstractButton*> tiles_;
  QScrollArea* strip_ = nullptr;
  QStackedWidget* forms_ = nullptr;
  std::map<SocialPlatform, int> formIndex_;
  std::map<SocialPlatform, QPushButton*> buttons_;
  QLineEdit* blueskyHandle_ = nullptr;
  QLineEdit* blueskyPassword_ = nullptr;
  QLineEdit* vimeoToken_ = nullptr;
  QLineEdit* mastodonServer_ = nullptr;
  QLineEdit* xClientID_ = nullptr;
  QLineEdit* metaAppID_ = nullptr;
  QLineEdit* metaSecret_ = nullptr;
  QLabel* metaSecretLabel_ = nullptr;
  QLabel* metaSecretError_ = nullptr;
  QLineEdit* googleClientID_ = nullptr;
  QLineEdit* googleClientSecret_ = nullptr;
};

}  // namespace brevanto
