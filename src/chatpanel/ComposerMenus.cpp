/*
 * Fills the composer's two chip menus and passes the user's pick on. Both chips pop their menu up
 * on a click and build its actions in aboutToShow, so the entries are made anew for each opening.
 * A reference goes out through the insert callback, while a model goes straight into the
 * ChatModel, whose modelChoiceChanged signal then brings the chip's label up to date. The model
 * chip holds the chat by reference, so the chat has to outlive it.
 */
#include "chatpanel/ComposerMenus.h"

#include "chatpanel/ModelMenuEntries.h"
#include "chatpanel/ReferenceEntries.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Menu texts are plain: an "&" in a title is shown, not taken as a mnemonic.
QString menuText(const std::string& text) { return q(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// ---- reference menu ------------------------------------------------------------------

ReferenceMenuButton::ReferenceMenuButton(Source source, std::function<void(const std::string&)> insert, QWidget* parent)
    : ComposerChip({}, "at", parent), source_(std::move(source)), insert_(std::move(insert)) {
  setObjectName(QStringLiteral("referenceMenu"));
  setToolTip(QString::fromUtf8(References::kHelp));
  setAccessibleName(QStringLiteral("Refer to"));
  setFocusPolicy(Qt::StrongFocus);
  menu_ = new QMenu(this);
  connect(menu_, &QMenu::aboutToShow, this, &ReferenceMenuButton::rebuild);
  // popup returns at once, unlike exec, and the menu opens at the chip's lower left corner.
  connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
}

void ReferenceMenuButton::rebuild() {
  menu_->clear();
  // Either callback may be unset: the entries are then made for no document, or for a playhead at
  // 0.
  const EditDocument* document = source_.document ? source_.document() : nullptr;
  const double playhead = source_.playheadMs ? source_.playheadMs() : 0;
  // The section of the entry before, empty at the start, so the first entry outside the playhead
  // section gets a heading. Playhead, marker, marker, segment gives two headings: one before the
  // first marker and one before the segment. Entries have to come grouped by section, or a heading
  // would appear again.
  std::optional<ReferenceEntry::Section> section;
  for (const ReferenceEntry& entry : referenceEntries(document, playhead)) {
    if (entry.section != ReferenceEntry::Section::playhead && entry.section != section) {
      const char* heading = entry.section == ReferenceEntry::Section::markers ? References::kMarkers
                            : entry.section == ReferenceEntry::Section::items ? References::kOnTheTimeline
                                                                              : References::kSegments;
      menu_->addSection(QString::fromUtf8(heading));
    }
    section = entry.section;
    QAction* action = menu_->addAction(menuText(entry.label));
    action->setData(q(entry.reference));
    // The handler runs long after this loop, so it needs its own copy of the text.
    const std::string reference = entry.reference;
    connect(action, &QAction::triggered, this, [this, reference] {
      if (insert_) insert_(reference);
    });
  }
}

// ---- model menu ----------------------------------------------------------------------

ModelMenuButton::ModelMenuButton(ChatModel& chat, std::function<std::vector<ChatModel::ModelChoice>()> available,
                                 std::function<void()> openSettings, QWidget* parent)
    : ComposerChip({}, {}, parent),
      chat_(chat),
      available_(std::move(available)),
      openSettings_(std::move(openSettings)) {
  setObjectName(QStringLiteral("modelMenu"));
  setFocusPolicy(Qt::StrongFocus);
  menu_ = new QMenu(this);
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    // The order matters: the list known so far is taken first, then the new one is asked for, then
    // the menu is built. If listedModelsChanged came during the request, the menu would not be
    // visible yet, and the rebuild below would already use the new list.
    listed_ = chat_.listedModels();
    chat_.loadListedModels();
    rebuild();
  });
  connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
  connect(&chat_, &ChatModel::modelChoiceChanged, this, &ModelMenuButton::refreshLabel);
  connect(&chat_, &ChatModel::listedModelsChanged, this, [this] {
    listed_ = chat_.listedModels();
    // A closed menu needs no rebuild here, as its next opening does one with the stored list.
    if (menu_->isVisible()) rebuild();
  });
  refreshLabel();
}

void ModelMenuButton::setShowsName(bool shows) {
  if (shows == showsName_) return;
  showsName_ = shows;
  refreshLabel();
}

void ModelMenuButton::refreshLabel() {
  // The chip keeps the menu's indicator after the name.
  setText(showsName_ ? q(chat_.modelTitle()) + QStringLiteral(" \u25BE") : QString());
  // Exactly one of text and symbol is set, so the chip changes its width with showsName_. In the
  // compact form, the tool tip and the accessible name are what still tell the model.
  setSymbol(showsName_ ? std::string() : std::string("cpu"));
  setToolTip(q(chat_.modelLabel()) + QString::fromUtf8(ModelMenuText::kHelpTail));
  setAccessibleName(q(chat_.modelTitle()));
  updateGeometry();
}

void ModelMenuButton::showEvent(QShowEvent* event) {
  ComposerChip::showEvent(event);
  // rebuild works from this stored copy and never calls available_ itself, so a model that becomes
  // available while the chip stays on screen is listed only after the chip is shown again.
  choices_ = available_ ? available_() : std::vector<ChatModel::ModelChoice>{};
  listed_ = chat_.listedModels();
  refreshLabel();
}

void ModelMenuButton::rebuild() {
  menu_->clear();
  // "More models" of the last build: the clear leaves a submenu in place.
  for (QMenu* more : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) more->deleteLater();
  const QIcon check(Symbols::pixmap("checkmark", 14, DesignColor::primary(palette()), devicePixelRatioF()));
  // `check` is captured by reference, which holds because addModel is called only within this
  // rebuild. The triggered handler outlives it and so copies the choice.
  const auto addModel = [this, &check](QMenu* menu, const ModelMenuEntry& entry) {
    QAction* action = menu->addAction(menuText(entry.title));
    if (entry.checked) action->setIcon(check);
    action->setProperty("chosen", entry.checked);
    const auto choice = entry.choice;
    connect(action, &QAction::triggered, this, [this, choice] { chat_.setModelChoice(choice); });
  };
  for (const ModelMenuEntry& entry : modelMenuEntries(chat_.modelChoice(), choices_, listed_)) {
    switch (entry.kind) {
      case ModelMenuEntry::Kind::divider:
        menu_->addSeparator();
        break;
      case ModelMenuEntry::Kind::model:
        addModel(menu_, entry);
        break;
      case ModelMenuEntry::Kind::more: {
        QMenu* more = menu_->addMenu(menuText(entry.title));
        // Entries of the submenu are all added as models whatever their kind, so the menu nests
        // one level deep.
        for (const ModelMenuEntry& model : entry.more) addModel(more, model);
        break;
      }
      case ModelMenuEntry::Kind::asInSettings:
      // The two kinds look alike and differ in what a click does: one clears the chat's own choice
      // with nullopt, the other calls openSettings_ if it is set.
      case ModelMenuEntry::Kind::addKey: {
        QAction* action = menu_->addAction(menuText(entry.title));
        if (entry.checked) action->setIcon(check);
        action->setProperty("chosen", entry.checked);
        if (entry.kind == ModelMenuEntry::Kind::asInSettings)
          connect(action, &QAction::triggered, this, [this] { chat_.setModelChoice(std::nullopt); });
        else
          connect(action, &QAction::triggered, this, [this] {
            if (openSettings_) openSettings_();
          });
        break;
      }
    }
  }
}

}  // namespace brevanto
