/*
 * Shows the settings tabs as a row of exclusive buttons over a QTabWidget whose own bar is hidden.
 * Button ids equal tab indexes, so a click goes straight to setCurrentIndex(), and currentChanged
 * then checks the matching button and stores the tab's value. A change of the setting comes back
 * through follow(), which switches the tab with following_ raised so that nothing is written in
 * return. The constructor fills both rows from kSettingsTabs and takes up the stored tab before it
 * connects the writing side.
 */
#include "settings/SettingsView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "settings/AISettingsView.h"
#include "settings/AccountsSettingsView.h"
#include "settings/AgentsSettingsView.h"
#include "settings/CompanionSettingsView.h"
#include "settings/HelpView.h"
#include "settings/LookSettingsView.h"
#include "settings/MemorySettingsView.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/RecordingSettingsView.h"
#include "settings/SettingsTabs.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/SpeechSettingsView.h"
#include "settings/StorageSettingsView.h"

namespace brevanto {

namespace {

// A string_view need not end in a null character, so its length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The view comes back without a parent; addTab() gives it one. A new entry in kSettingsTabs needs
// a line here too, or its tab shows an empty widget.
QWidget* tabContent(AppModel& app, std::string_view tab) {
  if (tab == "recording") return new RecordingSettingsView(app);
  if (tab == "ai") return new AISettingsView(app);
  if (tab == "storage") return new StorageSettingsView(app);
  if (tab == "shortcuts") return new ShortcutsSettingsView(app);
  if (tab == "permissions") return new PermissionsSettingsView(app);
  if (tab == "agents") return new AgentsSettingsView(app);
  if (tab == "accounts") return new AccountsSettingsView(app);
  if (tab == "iphone") return new CompanionSettingsView(app);
  if (tab == "speech") return new SpeechSettingsView(app);
  if (tab == "memory") return new MemorySettingsView(app);
  if (tab == "look") return new LookSettingsView(app);
  if (tab == "help") return new HelpView(app);
  return new QWidget;  // every stored value of the table has its view above
}

}  // namespace

SettingsView::SettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("settingsView"));
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Twelve tabs do not fit across the window as a tab bar: they stand as a row of
  // buttons, each its symbol above its label, and the tab widget below shows the
  // chosen one without a bar of its own.
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("settingsTabRow"));
  auto* buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(8, 6, 8, 4);
  buttons->setSpacing(0);
  auto* group = new QButtonGroup(row);
  group->setExclusive(true);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->hide();
  const QFont labelFont = DesignFont::system(11, QFont::Normal);
  const QColor ink = DesignColor::secondary(palette());
  buttons->addStretch(1);
  for (std::size_t i = 0; i < kSettingsTabs.size(); ++i) {
    const SettingsTab& tab = kSettingsTabs[i];
    QWidget* content = tabContent(app_, tab.value);
    content->setProperty("settingsTab", qtext(tab.value));
    const QIcon icon(Symbols::pixmap(tab.symbol, 20, ink, devicePixelRatioF()));
    tabs_->addTab(content, icon, qtext(tab.label));
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("tab.") + qtext(tab.value));
    button->setText(qtext(tab.label));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFont(labelFont);
    button->setFocusPolicy(Qt::TabFocus);
    // The id is the table index, which lets idClicked feed setCurrentIndex() without a lookup.
    group->addButton(button, static_cast<int>(i));
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  layout->addWidget(row);
  layout->addWidget(tabs_, 1);
  // idClicked comes from a press and not from setChecked(), so checking a button from code does
  // not loop back here.
  connect(group, &QButtonGroup::idClicked, tabs_, &QTabWidget::setCurrentIndex);
  connect(tabs_, &QTabWidget::currentChanged, group, [group](int index) {
    if (QAbstractButton* button = group->button(index)) button->setChecked(true);
  });
  // Runs before the writing connection below is made, so opening the window leaves the setting as
  // it was.
  follow();
  // Adding the first tab made it current before anything was connected, and follow() emits nothing
  // when the index already fits. Without this line no button would be checked when the window
  // opens on the first tab.
  if (QAbstractButton* shown = group->button(tabs_->currentIndex())) shown->setChecked(true);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // following_ marks a switch that came from the setting itself. The range check covers the -1
    // that Qt reports when no tab is current.
    if (following_ || index < 0 || index >= static_cast<int>(kSettingsTabs.size())) return;
    app_.settings().set(kSettingsTabKey, qtext(kSettingsTabs[static_cast<std::size_t>(index)].value));
  });
  connect(&app_.settings(), &Settings::changed, this, [this](const QString& key) {
    // A write made by the connection above may arrive here as well; follow() then finds the tab
    // already current and stops.
    if (key == qtext(kSettingsTabKey)) follow();
  });
}

void SettingsView::follow() {
  const auto stored = app_.settings().text(kSettingsTabKey, std::string(kDefaultSettingsTab));
  // A value that names no tab shows the first, and stays stored.
  const int index = static_cast<int>(settingsTabIndex(stored).value_or(0));
  if (tabs_->currentIndex() == index) return;
  // setCurrentIndex() emits currentChanged before it returns, so the flag covers just this call.
  // Without it, a stored value that names no tab would be overwritten with "recording" as the
  // first tab came up.
  following_ = true;
  tabs_->setCurrentIndex(index);
  following_ = false;
}

}  // namespace brevanto
