#include "settings/AccountsSettingsView.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"
#include "publishing/Loopback.h"
#include "publishing/PostScheduler.h"
#include "publishing/SocialProvider.h"
#include "publishing/mastodon/MastodonProvider.h"
#include "publishing/meta/MetaProvider.h"
#include "publishing/x/XProvider.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"

namespace brevanto {

namespace {

QString platformName(SocialPlatform platform) { return qtext(displayName(platform)); }
QString platformValue(SocialPlatform platform) { return qtext(rawValue(platform)); }

QLabel* smallSecondary(const QString& text, QWidget* parent) {
  auto* label = SettingsForm::caption(text, parent);
  return label;
}

QLineEdit* field(const QString& placeholder, const QString& name, bool secure, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(placeholder);
  if (secure) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// A field with its title above it.
QWidget* titled(const QString& title, QLineEdit* edit, QWidget* parent, QLabel** titleLabel = nullptr) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  auto* label = new QLabel(title, box);
  label->setFont(DesignFont::caption());
  edit->setParent(box);
  edit->setAccessibleName(title);
  column->addWidget(label);
  column->addWidget(edit);
  if (titleLabel) *titleLabel = label;
  return box;
}

std::size_t countOn(const std::vector<SocialAccount>& accounts, SocialPlatform platform) {
  return static_cast<std::size_t>(
      std::ranges::count_if(accounts, [platform](const SocialAccount& a) { return a.platform == platform; }));
}

// One tile of the platform strip: the platform's symbol, its name and its
// readiness, framed by a rounded border in the accent colour while it is chosen.
class PlatformTile : public QAbstractButton {
 public:
  static constexpr int kWidth = 124;
  static constexpr int kHeight = 96;

  PlatformTile(SocialPlatform platform, QWidget* parent) : QAbstractButton(parent), platform_(platform) {
    setObjectName(QStringLiteral("tile.") + platformValue(platform));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(platformName(platform));
  }
  void show(std::size_t count, bool chosen) {
    count_ = count;
    setProperty("status", AccountsSettingsView::readiness(platform_, count));
    setProperty("chosen", chosen);
    setAccessibleDescription(AccountsSettingsView::readiness(platform_, count));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!AccountsSettingsView::offered(platform_)) p.setOpacity(0.6);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 14, 14);
    QColor glass = palette().color(QPalette::Base);
    glass.setAlphaF(isDown() ? 0.9 : 0.6);
    p.fillPath(shape, glass);
    p.setPen(QPen(DesignColor::withOpacity(DesignColor::secondary(palette()), 0.25), 1));
    p.drawPath(shape);
    if (property("chosen").toBool()) {
      QPainterPath inner;
      inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
      p.setPen(QPen(DesignColor::accent(palette()), 2));
      p.drawPath(inner);
    }
    const qreal ratio = devicePixelRatioF();
    const QColor symbolColor = count_ > 0 ? DesignColor::accent(palette()) : DesignColor::primary(palette());
    p.drawPixmap(12, 12, Symbols::pixmap(symbolName(platform_), 20, symbolColor, ratio));
    p.setPen(DesignColor::primary(palette()));
    p.setFont(DesignFont::system(13, QFont::DemiBold));
    p.drawText(QRect(12, 40, kWidth - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, platformName(platform_));
    int x = 12;
    if (count_ > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(DesignColor::success());
      p.drawEllipse(QRectF(x, 70, 6, 6));
      x += 10;
    }
    p.setPen(DesignColor::secondary(palette()));
    p.setFont(DesignFont::caption());
    const QString status = AccountsSettingsView::readiness(platform_, count_);
    p.drawText(QRect(x, 64, kWidth - 12 - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(status, Qt::ElideRight, kWidth - 12 - x));
  }

 private:
  SocialPlatform platform_;
  std::size_t count_ = 0;
};

}  // namespace

// ---- the tables ---------------------------------------------------------------------

QString AccountsSettingsView::readiness(SocialPlatform platform, std::size_t count) {
  if (count > 0) return QStringLiteral("Connected \u00b7 %1").arg(count);
  switch (platform) {
    case SocialPlatform::tiktok:
    case SocialPlatform::threads:
    case SocialPlatform::linkedin:
      return QStringLiteral("Not yet");
    case SocialPlatform::bluesky:
    case SocialPlatform::mastodon:
    case SocialPlatform::vimeo:
      return QStringLiteral("Ready");
    case SocialPlatform::youtube:
    case SocialPlatform::instagram:
    case SocialPlatform::x:
    case SocialPlatform::facebook:
      break;
  }
  return QStringLiteral("Needs your app");
}

bool AccountsSettingsView::offered(SocialPlatform platform) { return notYetReason(platform).empty(); }

std::string_view AccountsSettingsView::notYetReason(SocialPlatform platform) {
  return PostScheduler::closedBecause(platform).value_or(std::string_view());
}

SocialPlatform AccountsSettingsView::formPlatform(SocialPlatform platform) {
  return platform == SocialPlatform::instagram ? SocialPlatform::facebook : platform;
}

// ---- building -----------------------------------------------------------------------

AccountsSettingsView::AccountsSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("accountsSettings"));
  browser = std::make_shared<DesktopBrowserOpener>();
  metaSecretSaved_ = MetaLogin::appSecret(&app_.secrets()).has_value();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ClearScrollArea(Qt::Vertical, this);
  scroll->setObjectName(QStringLiteral("accountsScroll"));
  scrollWheelPastControls(scroll);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(18);
  column->addWidget(buildConnected());
  column->addWidget(buildScheduling());
  errorSection_ = new QWidget(content);
  errorSection_->setObjectName(QStringLiteral("errorSection"));
  {
    auto* line = new QHBoxLayout(errorSection_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(errorSection_);
    icon->setPixmap(Symbols::pixmap("exclamationmark.triangle", 14, QColor(Qt::red), devicePixelRatioF()));
    errorLine_ = new QLabel(errorSection_);
    errorLine_->setObjectName(QStringLiteral("connectError"));
    errorLine_->setWordWrap(true);
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette p = errorLine_->palette();
    p.setColor(QPalette::WindowText, QColor(Qt::red));
    errorLine_->setPalette(p);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(errorLine_, 1);
  }
  column->addWidget(errorSection_);
  column->addWidget(buildAdd());
  column->addStretch(1);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);

  connect(&app_, &AppModel::accountsChanged, this, [this] {
    refreshAccounts();
    refreshTiles();
  });
  connect(&app_.settings(), &Settings::changed, this, [this](const QString& key) {
    if (key == qtext(kChosenKey)) refreshTiles();
    if (key == qtext(PostScheduler::kCloudSchedulerKey) || key == qtext(RelayClient::kMediaKey)) refreshScheduling();
  });
  connect(&app_.relay(), &RelayClient::changed, this, [this] { refreshScheduling(); });
  refreshAccounts();
  refreshTiles();
  refreshScheduling();
  refreshButtons();
  showError();
}

AccountsSettingsView::~AccountsSettingsView() = default;

QWidget* AccountsSettingsView::buildConnected() {
  auto* form = new SettingsForm;
  auto* list = new QWidget(form);
  list->setObjectName(QStringLiteral("accountRows"));
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  empty_ = smallSecondary(qtext(kNoAccounts), list);
  empty_->setObjectName(QStringLiteral("noAccounts"));
  empty_->setFont(DesignFont::body());
  rows_->addWidget(empty_);
  form->addRow(list, nullptr);
  auto* footer = SettingsForm::footer(qtext(kConnectedFooter), true);
  footer->setObjectName(QStringLiteral("connectedFooter"));
  return section(this, QStringLiteral("Connected"), form, {footer}, QStringLiteral("connectedSection"));
}

void AccountsSettingsView::refreshAccounts() {
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(1);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  const auto& accounts = app_.accounts().accounts();
  empty_->setVisible(accounts.empty());
  QWidget* list = empty_->parentWidget();
  for (const SocialAccount& account : accounts) {
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("accountRow"));
    row->setProperty("accountID", QString::fromStdString(account.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(20);
    icon->setPixmap(
        Symbols::pixmap(symbolName(account.platform), 18, DesignColor::secondary(palette()), devicePixelRatioF()));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* names = new QWidget(row);
    auto* column = new QVBoxLayout(names);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* name = new QLabel(QString::fromStdString(account.name), names);
    name->setObjectName(QStringLiteral("accountName"));
    name->setFont(DesignFont::body());
    auto* detail = SettingsForm::caption(
        platformName(account.platform) + QStringLiteral(" \u00b7 ") + QString::fromStdString(account.handle), names);
    detail->setObjectName(QStringLiteral("accountDetail"));
    detail->setWordWrap(false);
    column->addWidget(name);
    column->addWidget(detail);
    line->addWidget(names, 1);
    if (account.health != SocialAccount::Health::active) {
      auto* health = orangeLine(QStringLiteral("accountHealth"), row);
      health->setWordWrap(false);
      health->setText(account.health == SocialAccount::Health::reconnect ? QStringLiteral("\u26a0 Reconnect")
                                                                         : QStringLiteral("\u26a0 Expiring"));
      line->addWidget(health, 0, Qt::AlignVCenter);
    }
    auto* approval = new QCheckBox(QStringLiteral("Ask before posting"), row);
    approval->setObjectName(QStringLiteral("askBeforePosting"));
    approval->setFont(DesignFont::caption());
    approval->setToolTip(QStringLiteral("When on, posts drafted by an agent wait for you to approve them in Posts"));
    approval->setChecked(account.requiresApproval);
    const std::string id = account.id;
    connect(approval, &QCheckBox::toggled, this, [this, id](bool on) {
      if (app_.accounts().account(id)) app_.accounts().setRequiresApproval(on, id);
    });
    line->addWidget(approval, 0, Qt::AlignVCenter);
    auto* disconnect = destructiveButton(QStringLiteral("Disconnect"), QStringLiteral("disconnect"), row);
    // Later: the press comes from the row the change removes.
    connect(disconnect, &QPushButton::clicked, this, [this, id] {
      QMetaObject::invokeMethod(
          this, [this, id] { app_.publisher().disconnect(id); }, Qt::QueuedConnection);
    });
    line->addWidget(disconnect, 0, Qt::AlignVCenter);
    rows_->addWidget(row);
  }
}

QWidget* AccountsSettingsView::buildScheduling() {
  auto* form = new SettingsForm;
  relaySwitch_ = new QCheckBox(form);
  relaySwitch_->setObjectName(QStringLiteral("postFromRelay"));
  relaySwitch_->setAccessibleName(qtext(kRelaySwitch));
  form->addRow(SettingsForm::title(qtext(kRelaySwitch), {}, form), relaySwitch_);
  connect(relaySwitch_, &QCheckBox::toggled, this, [this](bool on) {
    app_.settings().set(PostScheduler::kCloudSchedulerKey, on);
    refreshScheduling();
  });
  relayFooter_ = SettingsForm::footer({}, true);
  relayFooter_->setObjectName(QStringLiteral("schedulingFooter"));
  return section(this, QStringLiteral("Scheduling"), form, {relayFooter_}, QStringLiteral("schedulingSection"));
}

bool AccountsSettingsView::relayReady() const {
  return RelayMedia(app_.settings(), app_.secrets()).endpoint().has_value() &&
         app_.settings().boolean(RelayClient::kMediaKey, false);
}

void AccountsSettingsView::refreshScheduling() {
  const bool on = app_.settings().boolean(PostScheduler::kCloudSchedulerKey, false);
  const bool ready = relayReady();
  const QSignalBlocker quiet(relaySwitch_);
  relaySwitch_->setChecked(on);
  // Once on it can always be turned off, relay or not.
  relaySwitch_->setEnabled(on || ready);
  relayFooter_->setText(qtext(ready ? kRelayReadyFooter : kRelayMissingFooter));
}

QWidget* AccountsSettingsView::buildAdd() {
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("addSection"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(SettingsForm::header(QStringLiteral("Add an account"), box));
  auto* form = new SettingsForm(box);
  auto* inner = new QWidget(form);
  auto* stack = new QVBoxLayout(inner);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  auto* strip = strip_ = new ClearScrollArea(Qt::Horizontal, inner);
  strip->setObjectName(QStringLiteral("platformStrip"));
  auto* tiles = new QWidget;
  auto* line = new QHBoxLayout(tiles);
  line->setContentsMargins(2, 8, 2, 8);
  line->setSpacing(12);
  for (SocialPlatform platform : kPickerOrder) {
    auto* tile = new PlatformTile(platform, tiles);
    connect(tile, &QAbstractButton::clicked, this, [this, platform] { choose(platform); });
    tiles_[platform] = tile;
    line->addWidget(tile);
  }
  strip->setWidget(tiles);
  strip->setFixedHeight(PlatformTile::kHeight + 16);
  stack->addWidget(strip);
  forms_ = new QStackedWidget(inner);
  forms_->setObjectName(QStringLiteral("platformForms"));
  for (SocialPlatform platform : kPickerOrder) {
    if (platform == SocialPlatform::instagram) continue;  // the Meta form, shown for facebook too
    formIndex_[platform] = forms_->addWidget(buildForm(platform));
  }
  formIndex_[SocialPlatform::instagram] = formIndex_[SocialPlatform::facebook];
  stack->addWidget(forms_);
  form->addRow(inner, nullptr);
  column->addWidget(form);
  return box;
}

QPushButton* AccountsSettingsView::connectButton(SocialPlatform platform, QWidget* parent) {
  const bool browserSignIn = platform == SocialPlatform::youtube || platform == SocialPlatform::mastodon ||
                             platform == SocialPlatform::x || platform == SocialPlatform::facebook;
  auto* button = new QPushButton(browserSignIn ? QStringLiteral("Sign In\u2026") : QStringLiteral("Connect"), parent);
  button->setObjectName(QStringLiteral("connect.") + platformValue(platform));
  button->setProperty("face", button->text());
  auto* spinner = new MiniSpinner(12, button);
  spinner->setObjectName(QStringLiteral("connectSpinner"));
  spinner->hide();
  connect(button, &QPushButton::clicked, this, [this, platform] { connectPlatform(platform); });
  buttons_[platform] = button;
  return button;
}

QWidget* AccountsSettingsView::helpRow(QWidget* help, QPushButton* button, bool top, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  const Qt::Alignment align = top ? Qt::AlignTop : Qt::AlignVCenter;
  help->setParent(row);
  line->addWidget(help, 1, align);
  button->setParent(row);
  line->addWidget(button, 0, align);
  return row;
}

QWidget* AccountsSettingsView::buildForm(SocialPlatform platform) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("form.") + platformValue(formPlatform(platform)));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  switch (platform) {
    case SocialPlatform::youtube:
      addYouTubeForm(column, page);
      break;
    case SocialPlatform::facebook:
      addFacebookForm(column, page);
      break;
    case SocialPlatform::x:
      addXForm(column, page);
      break;
    case SocialPlatform::bluesky:
      addBlueskyForm(column, page);
      break;
    case SocialPlatform::mastodon:
      addMastodonForm(column, page);
      break;
    case SocialPlatform::vimeo:
      addVimeoForm(column, page);
      break;
    default:
      addNotYetForm(platform, column, page);
      break;
  }
  column->addStretch(1);
  return page;
}

void AccountsSettingsView::bindSetting(QLineEdit* edit, std::string_view key) {
  edit->setText(QString::fromStdString(app_.settings().text(key, "")));
  connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) {
    app_.settings().set(key, text);
    refreshButtons();
  });
}

void AccountsSettingsView::watchField(QLineEdit* edit) {
  connect(edit, &QLineEdit::textEdited, this, [this] { refreshButtons(); });
}

QLabel* AccountsSettingsView::formHelp(const QString& text, QWidget* page) {
  auto* label = SettingsForm::caption(text, page);
  label->setObjectName(QStringLiteral("formHelp"));
  return label;
}

void AccountsSettingsView::addYouTubeForm(QVBoxLayout* column, QWidget* page) {
  googleClientID_ =
      field(QStringLiteral("\u2026.apps.googleusercontent.com"), QStringLiteral("googleClientID"), false, page);
  bindSetting(googleClientID_, publishing_settings::googleClientID);
  googleClientSecret_ = field({}, QStringLiteral("googleClientSecret"), true, page);
  // A credential: kept in the keyring, never in the settings.
  googleClientSecret_->setText(
      QString::fromStdString(app_.secrets().string(publishing_settings::googleClientSecret).value_or("")));
  connect(googleClientSecret_, &QLineEdit::editingFinished, this, [this] {
    app_.secrets().set(googleClientSecret_->text().toStdString(), publishing_settings::googleClientSecret);
  });
  column->addWidget(titled(QStringLiteral("Google OAuth client ID"), googleClientID_, page));
  column->addWidget(titled(QStringLiteral("Client secret (if your client has one)"), googleClientSecret_, page));
  column->addWidget(helpRow(formHelp(QStringLiteral("Uses Brevanto's client once Google verifies it, or a Desktop "
                                                    "client from your own Google Cloud project with the YouTube "
                                                    "Data API on."),
                                     page),
                            connectButton(SocialPlatform::youtube, page), false, page));
}

void AccountsSettingsView::addFacebookForm(QVBoxLayout* column, QWidget* page) {
  metaAppID_ = field({}, QStringLiteral("metaAppID"), false, page);
  bindSetting(metaAppID_, publishing_settings::metaAppID);
  metaSecret_ = field({}, QStringLiteral("metaSecret"), true, page);
  watchField(metaSecret_);
  connect(metaSecret_, &QLineEdit::returnPressed, this, [this] { saveMetaSecret(); });
  column->addWidget(titled(QStringLiteral("Meta app ID"), metaAppID_, page));
  column->addWidget(
      titled(metaSecretSaved_ ? metaSecretSavedLabel() : qtext(kMetaSecret), metaSecret_, page, &metaSecretLabel_));
  metaSecretLabel_->setObjectName(QStringLiteral("metaSecretLabel"));
  metaSecretError_ = orangeLine(QStringLiteral("metaSecretError"), page);
  metaSecretError_->hide();
  column->addWidget(metaSecretError_);
  column->addWidget(helpRow(formHelp(QStringLiteral("Your own app at developers.facebook.com with Facebook Login for "
                                                    "Business. In development mode it posts to Pages you manage and "
                                                    "the Instagram professional accounts linked to them, before any "
                                                    "App Review. One sign-in connects them all."),
                                     page),
                            connectButton(SocialPlatform::facebook, page), true, page));
}

void AccountsSettingsView::addXForm(QVBoxLayout* column, QWidget* page) {
  xClientID_ = field(QStringLiteral("From your X developer app"), QStringLiteral("xClientID"), false, page);
  bindSetting(xClientID_, publishing_settings::xClientID);
  column->addWidget(titled(QStringLiteral("Client ID"), xClientID_, page));
  auto* text = formHelp(QStringLiteral("Your own app at developer.x.com: type Native App, callback ") +
                            QString::fromStdString(XProvider::redirectURI()) +
                            QStringLiteral(". X bills posts to your prepaid API credits (about $0.015 a post, $0.20 "
                                           "with a link)."),
                        page);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(helpRow(text, connectButton(SocialPlatform::x, page), true, page));
}

void AccountsSettingsView::addBlueskyForm(QVBoxLayout* column, QWidget* page) {
  blueskyHandle_ = field(QStringLiteral("you.bsky.social"), QStringLiteral("blueskyHandle"), false, page);
  blueskyPassword_ = field(QStringLiteral("xxxx-xxxx-xxxx-xxxx"), QStringLiteral("blueskyPassword"), true, page);
  watchField(blueskyHandle_);
  watchField(blueskyPassword_);
  column->addWidget(titled(QStringLiteral("Handle"), blueskyHandle_, page));
  column->addWidget(titled(QStringLiteral("App password"), blueskyPassword_, page));
  column->addWidget(helpRow(formHelp(QStringLiteral("Make an app password in Bluesky \u203a Settings \u203a Privacy "
                                                    "and security \u203a App passwords."),
                                     page),
                            connectButton(SocialPlatform::bluesky, page), false, page));
}

void AccountsSettingsView::addMastodonForm(QVBoxLayout* column, QWidget* page) {
  mastodonServer_ = field(qtext(MastodonProvider::kExampleServer), QStringLiteral("mastodonServer"), false, page);
  bindSetting(mastodonServer_, kMastodonServerKey);
  column->addWidget(titled(QStringLiteral("Server"), mastodonServer_, page));
  column->addWidget(
      helpRow(formHelp(QStringLiteral("Any Mastodon server. Brevanto registers itself there and you sign in in the "
                                      "browser."),
                       page),
              connectButton(SocialPlatform::mastodon, page), false, page));
}

void AccountsSettingsView::addVimeoForm(QVBoxLayout* column, QWidget* page) {
  vimeoToken_ = field({}, QStringLiteral("vimeoToken"), true, page);
  watchField(vimeoToken_);
  column->addWidget(titled(QStringLiteral("Personal access token"), vimeoToken_, page));
  column->addWidget(helpRow(formHelp(QStringLiteral("developer.vimeo.com \u203a My apps \u203a Generate an access "
                                                    "token (public, private, upload, edit)."),
                                     page),
                            connectButton(SocialPlatform::vimeo, page), false, page));
}

// A platform not offered yet: when it opens, in place of a form.
void AccountsSettingsView::addNotYetForm(SocialPlatform platform, QVBoxLayout* column, QWidget* page) {
  auto* row = new QWidget(page);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  auto* icon = new QLabel(row);
  icon->setPixmap(Symbols::pixmap("clock", 14, DesignColor::secondary(palette()), devicePixelRatioF()));
  auto* label = new QLabel(
      platformName(platform) + QStringLiteral(" opens after ") + qtext(notYetReason(platform)) + QStringLiteral("."),
      row);
  label->setObjectName(QStringLiteral("notYet"));
  label->setWordWrap(true);
  label->setFont(DesignFont::body());
  line->addWidget(icon, 0, Qt::AlignTop);
  line->addWidget(label, 1);
  column->addWidget(row);
  page->setObjectName(QStringLiteral("form.") + platformValue(platform));
}

// ---- state ---------------------------------------------------------------------------

SocialPlatform AccountsSettingsView::chosen() const {
  return socialPlatform(app_.settings().text(kChosenKey, "youtube")).value_or(SocialPlatform::youtube);
}

void AccountsSettingsView::choose(SocialPlatform platform) { app_.settings().set(kChosenKey, platformValue(platform)); }

void AccountsSettingsView::refreshTiles() {
  const SocialPlatform picked = chosen();
  const auto& accounts = app_.accounts().accounts();
  for (auto [platform, tile] : tiles_) {
    static_cast<PlatformTile*>(tile)->show(countOn(accounts, platform), platform == picked);
    tile->setProperty("opacity", offered(platform) ? 1.0 : 0.6);
  }
  forms_->setCurrentIndex(formIndex_.at(picked));
  strip_->ensureWidgetVisible(tiles_.at(picked), 2, 0);
}

bool AccountsSettingsView::canConnect(SocialPlatform platform) const {
  if (working_) return false;
  switch (platform) {
    case SocialPlatform::youtube:
      return !googleClientID_->text().isEmpty();
    case SocialPlatform::instagram:
    case SocialPlatform::facebook:
      return !metaAppID_->text().isEmpty() && (metaSecretSaved_ || !metaSecret_->text().isEmpty());
    case SocialPlatform::x:
      return !xClientID_->text().isEmpty();
    case SocialPlatform::bluesky:
      return !blueskyHandle_->text().isEmpty() && !blueskyPassword_->text().isEmpty();
    case SocialPlatform::mastodon:
      return MastodonProvider::serverURL(mastodonServer_->text().toStdString()).has_value();
    case SocialPlatform::vimeo:
      return !vimeoToken_->text().isEmpty();
    default:
      return false;
  }
}

void AccountsSettingsView::refreshButtons() {
  for (auto [platform, button] : buttons_) {
    const bool busy = working_ == platform;
    button->setEnabled(canConnect(platform));
    button->setText(busy ? QString() : button->property("face").toString());
    button->setProperty("working", busy);
    auto* spinner = button->findChild<MiniSpinner*>(QStringLiteral("connectSpinner"));
    spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
    spinner->setVisible(busy);
  }
}

void AccountsSettingsView::showError() {
  errorSection_->setVisible(error_.has_value());
  errorLine_->setText(error_.value_or(QString()));
}

QString AccountsSettingsView::metaSecretSavedLabel() const {
  // Without a keyring the secret is held only for the run, and the label says so.
  if (const auto& notice = app_.secrets().notice())
    return qtext(kMetaSecret) + QStringLiteral(" (") + QString::fromStdString(*notice) + QStringLiteral(")");
  return qtext(kMetaSecretSaved);
}

void AccountsSettingsView::saveMetaSecret() {
  const QString typed = metaSecret_->text();
  if (typed.isEmpty()) return;
  const std::string secret = typed.trimmed().toStdString();
  if (!app_.secrets().set(secret, kMetaAppSecretKey)) {
    // The keyring refused: the secret stays typed, and the label says nothing is saved.
    metaSecretFailure_ = QStringLiteral("The system keyring didn't take the app secret, so it isn't saved.");
    metaSecretError_->setText(*metaSecretFailure_);
    metaSecretError_->show();
    refreshButtons();
    return;
  }
  metaSecretFailure_.reset();
  metaSecretError_->hide();
  metaSecret_->clear();
  metaSecretSaved_ = true;
  metaSecretLabel_->setText(metaSecretSavedLabel());
  refreshButtons();
}

void AccountsSettingsView::connectPlatform(SocialPlatform platform) {
  if (!canConnect(platform)) return;
  runConnect(formPlatform(platform));
}

namespace {

// The part of a sign-in that outlives the tab: the accounts it gave are stored
// whether or not anyone still shows them.
QCoro::Task<> storeResult(AccountStore& accounts, ConnectResult result) {
  if (!accounts.upsert(result.account, result.credential))
    throw PublishError::notAvailable(std::string(AccountStore::kSignInNotKept));
  co_return;
}

}  // namespace

QCoro::Task<> AccountsSettingsView::runConnect(SocialPlatform platform) {
  QPointer<AccountsSettingsView> self(this);
  AppModel& app = app_;
  std::shared_ptr<BrowserOpener> opener = browser;
  working_ = platform;
  error_.reset();
  showError();
  refreshButtons();
  std::map<std::string, std::string> values;
  if (platform == SocialPlatform::bluesky) {
    values["handle"] = blueskyHandle_->text().toStdString();
    values["app_password"] = blueskyPassword_->text().toStdString();
  } else if (platform == SocialPlatform::vimeo) {
    values["token"] = vimeoToken_->text().toStdString();
  } else if (platform == SocialPlatform::mastodon) {
    values["server"] = mastodonServer_->text().toStdString();
  } else if (platform == SocialPlatform::youtube) {
    app.secrets().set(googleClientSecret_->text().toStdString(), publishing_settings::googleClientSecret);
  } else if (platform == SocialPlatform::facebook) {
    saveMetaSecret();
  }
  std::optional<QString> failure;
  try {
    PublishingContext context{app.settings(), *opener, realSleeper(), realClock(), &app.secrets(), metaWindow};
    if (platform == SocialPlatform::facebook) {
      // A typed secret the keyring refused: the sign-in would go without it.
      if (metaSecretFailure_ && !metaSecret_->text().isEmpty())
        throw PublishError::notAvailable(metaSecretFailure_->toStdString());
      co_await app.publisher().connectMeta(std::move(context));
    } else {
      ConnectResult result = co_await connectAccount(std::move(context), platform, std::move(values));
      co_await storeResult(app.accounts(), std::move(result));
    }
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  // The tab may have gone while the sign-in ran: its result is then only stored.
  if (!self) co_return;
  working_.reset();
  error_ = failure;
  if (!failure) {
    if (platform == SocialPlatform::bluesky) blueskyPassword_->clear();
    if (platform == SocialPlatform::vimeo) vimeoToken_->clear();
  }
  showError();
  refreshButtons();
}

}  // namespace brevanto
