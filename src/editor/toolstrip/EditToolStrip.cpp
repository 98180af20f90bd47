/*
 * Builds the strip of editor controls once and afterwards updates the same widgets in place. A
 * click goes to the model, or first to a menu, a gallery or a sheet, and the model hands the
 * change on to the host. Display runs the other way: refresh() reads the model into the widgets
 * and ends in refreshStatus(), which ends in arrange(), so new texts are in place before the
 * layout is measured. A status change in the model enters that path at refreshStatus(), and a new
 * width enters it at arrange().
 */
#include "editor/toolstrip/EditToolStrip.h"

#include <algorithm>
#include <array>

#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "design/BVIconToggle.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "editor/toolstrip/ToolButtons.h"
#include "editor/toolstrip/TransitionGallery.h"

namespace brevanto {

namespace {

// The status line's widest text: a longer one wraps (a message) or is shortened (a reason).
constexpr int kStatusWidth = 150;
// The 2 * 8 is the top and bottom margin that build() gives the capsule; change them together, or
// the ends stop being half circles.
constexpr int kCapsuleHeight = ToolStyle::kMinimumHeight + 2 * 8;

// What each menu whose own items come later will offer, said plainly in its place.
// The text wrapped at `width`, cut with an ellipsis so that it takes at most
// `lines` lines.
QString elidedToLines(const QString& text, const QFontMetrics& metrics, int width, int lines) {
  // The rectangle is far taller than needed, so only the width forces a wrap.
  const auto height = [&](const QString& t) {
    return metrics.boundingRect(QRect(0, 0, width, 1000 * metrics.lineSpacing()), Qt::TextWordWrap, t).height();
  };
  const int most = lines * metrics.lineSpacing();
  if (height(text) <= most) return text;
  // Binary search on the length. A prefix of `fits` characters is known to fit (or is still the
  // untested 0), and one of `tooLong` is known not to, which the test above has just shown for the
  // whole text. With 100 characters the first probe is 50; if that fits the next is 75, otherwise
  // 25.
  qsizetype fits = 0, tooLong = text.size();
  while (tooLong - fits > 1) {
    const qsizetype middle = (fits + tooLong) / 2;
    (height(text.left(middle).trimmed() + QChar(0x2026)) <= most ? fits : tooLong) = middle;
  }
  // When not even one character fits beside it, the ellipsis stands alone. Trimming keeps it
  // against the last word instead of after a space.
  return text.left(fits).trimmed() + QChar(0x2026);
}

QString voiceSheetTitle(VoicePromptKind kind) {
  switch (kind) {
    case VoicePromptKind::voiceover:
      return QStringLiteral("Voiceover");
    case VoicePromptKind::sound:
      return QStringLiteral("Sound Effect");
    case VoicePromptKind::music:
      return QStringLiteral("Music");
  }
  // Reached only by a value outside the enumerators. With no default case, the compiler can warn
  // when a new kind is left out above.
  return {};
}

QString voiceSheetText(VoicePromptKind kind) {
  switch (kind) {
    case VoicePromptKind::voiceover:
      return QStringLiteral(
          "Here you will write what to say, and a voiceover is made from your prompt and placed at "
          "the playhead. Making voiceovers is not available yet.");
    case VoicePromptKind::sound:
      return QStringLiteral(
          "Here you will describe a sound, and a sound effect is made from your prompt and placed "
          "at the playhead. Making sound effects is not available yet.");
    case VoicePromptKind::music:
      return QStringLiteral(
          "Here you will describe the music you want, and a track is made from your prompt and put "
          "under your video. Making music is not available yet.");
  }
  return {};
}

}  // namespace

// build() has to come before refresh(), which writes to the labels and buttons without testing
// them for null.
EditToolStrip::EditToolStrip(ToolStripHost& host, EditToolStripModel::Scheduler scheduler, QWidget* parent)
    : QWidget(parent), model_(host, std::move(scheduler)) {
  build();
  connect(&model_, &EditToolStripModel::statusChanged, this, &EditToolStrip::refreshStatus);
  refresh();
}

EditToolStrip::~EditToolStrip() = default;

void EditToolStrip::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Created without a parent; the layout gives it one when it is added.
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("toolStripScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row fills the viewport but is not squeezed below its minimum width. arrange() relies on
  // this: it sets a minimum only when the row should scroll.
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);

  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  rowLayout_ = new QHBoxLayout(row_);
  rowLayout_->setContentsMargins(EditToolStripModel::kHorizontalPadding, EditToolStripModel::kVerticalPadding,
                                 EditToolStripModel::kHorizontalPadding, EditToolStripModel::kVerticalPadding);
  rowLayout_->setSpacing(EditToolStripModel::kRowSpacing);

  // The left group: play/pause, then the clock over the status line.
  left_ = new QWidget;
  left_->setObjectName(QStringLiteral("toolStripLeft"));
  auto* leftRow = new QHBoxLayout(left_);
  leftRow->setContentsMargins(0, 0, 0, 0);
  leftRow->setSpacing(8);
  play_ = new BVIconToggle("play.fill");
  play_->setObjectName(QStringLiteral("play"));
  play_->setFocusPolicy(Qt::TabFocus);
  connect(play_, &QAbstractButton::clicked, this, [this] { model_.togglePlayback(); });
  leftRow->addWidget(play_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(1);
  clock_ = new QLabel;
  clock_->setObjectName(QStringLiteral("clock"));
  clock_->setFont(DesignFont::timecode());
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  status_->setFont(DesignFont::caption());
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addStretch();
  column->addWidget(clock_);
  column->addWidget(status_);
  column->addStretch();
  leftRow->addLayout(column);
  leftRow->addStretch();

  // A frame around the left group whose width arrange() fixes. It can be wider than the group,
  // which lets the wide arrangement reserve the same room whatever the clock and status say.
  leftSlot_ = new QWidget;
  auto* slotRow = new QHBoxLayout(leftSlot_);
  slotRow->setContentsMargins(0, 0, 0, 0);
  slotRow->addWidget(left_);

  // The capsule of entries.
  MaterialCard::Look look;
  look.cornerRadius = kCapsuleHeight / 2.0;
  look.padding = 0;
  look.shadowRadius = 6;
  look.shadowOffset = {0, 2};
  look.shadowOpacity = 0.1;
  auto* card = new MaterialCard(look);
  card->setObjectName(QStringLiteral("toolCapsule"));
  capsule_ = card;
  capsule_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* entries = new QHBoxLayout(capsule_);
  // Read before being replaced, so the margins the card already has are kept and the capsule's own
  // are added to them. The layout's margins are zero, so capsuleWidth() finds the whole surround
  // in the capsule's contents margins.
  const QMargins room = capsule_->contentsMargins();
  capsule_->setContentsMargins(room + QMargins(12, 8, 12, 8));
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(2);

  // The one time widgets are made from entries. Hidden entries get a button as well, because
  // refresh() can show or hide a button but does not create one.
  for (const ToolEntry& e : model_.entries()) {
    if (e.kind == ToolEntry::Kind::divider) {
      auto* line = new ToolDivider;
      dividers_.push_back(line);
      entries->addWidget(line, 0, Qt::AlignVCenter);
      continue;
    }
    auto* button = new ToolEntryButton(e.title, e.symbol, e.isDestructive);
    button->setObjectName(QStringLiteral("tool.") + e.title.toLower());
    buttons_[e.id] = button;
    entries->addWidget(button, 0, Qt::AlignVCenter);
  }

  // The handlers capture only `this` and call a fixed action, so none depends on the loop's
  // variables. An id not named here gets a menu, filled by fillMenu() when it opens.
  for (auto& [id, button] : buttons_) {
    switch (id) {
      case ToolEntryID::split:
        connect(button, &QAbstractButton::clicked, this, [this] { model_.split(); });
        break;
      case ToolEntryID::transition:
        connect(button, &QAbstractButton::clicked, this, [this] { showTransitions(); });
        break;
      case ToolEntryID::captions:
        connect(button, &QAbstractButton::clicked, this, [this] { model_.toggleCaptions(); });
        break;
      case ToolEntryID::dub:
        connect(button, &QAbstractButton::clicked, this, [this] { showDubbing(); });
        break;
      case ToolEntryID::remove:
        connect(button, &QAbstractButton::clicked, this, [this] { model_.deleteTarget(); });
        break;
      default:
        button->setEntryMenu(menuFor(id));
        break;
    }
  }

  // Stands opposite the left slot at the same width, so that in the wide arrangement the capsule
  // sits at the centre of the strip. One pixel of height keeps it from affecting the row's height.
  clearBox_ = new QWidget;
  clearBox_->setFixedSize(EditToolStripModel::kLeftGroupWidth, 1);

  // arrange() addresses the four stretches by position, 0, 2, 4 and 6, so adding or moving an item
  // here means changing the numbers there.
  rowLayout_->addStretch(0);
  rowLayout_->addWidget(leftSlot_, 0, Qt::AlignVCenter);
  rowLayout_->addStretch(1);
  rowLayout_->addWidget(capsule_, 0, Qt::AlignVCenter);
  rowLayout_->addStretch(1);
  rowLayout_->addWidget(clearBox_, 0, Qt::AlignVCenter);
  rowLayout_->addStretch(0);
  scroll_->setWidget(row_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The button for `id` must already be in the map: indexing would insert a null pointer for a
// missing one, and the title is read through it at once. The strip owns the menu.
QMenu* EditToolStrip::menuFor(ToolEntryID id) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("menu.") + buttons_[id]->title().toLower());
  // Filled as it opens, from the project as it is then.
  connect(menu, &QMenu::aboutToShow, this, [this, id, menu] {
    // fillMenu() only appends, so without this each opening would repeat the entries of the last.
    menu->clear();
    fillMenu(id, *menu);
  });
  return menu;
}

void EditToolStrip::fillMenu(ToolEntryID id, QMenu& menu) {
  if (id == ToolEntryID::voice) {
    // The host receives these callbacks and may call them after the strip is gone; the guarded
    // pointer then turns the call into nothing.
    QPointer<EditToolStrip> self(this);
    const auto ask = [self](VoicePromptKind kind) {
      if (self) self->askVoice(kind);
    };
    const auto report = [self](const QString& message) {
      if (self) self->model_.report(message);
    };
    // True means the host has filled the menu itself. Otherwise the three entries below are
    // offered.
    if (model_.host().fillVoiceMenu(menu, ask, report)) return;
    const std::pair<VoicePromptKind, QString> items[] = {
        {VoicePromptKind::voiceover, QStringLiteral("Voiceover\u2026")},
        {VoicePromptKind::sound, QStringLiteral("Sound Effect\u2026")},
        {VoicePromptKind::music, QStringLiteral("Music\u2026")},
    };
    // Named, not a structured binding: clang 14 cannot capture those.
    for (const auto& item : items) {
      // Copied for the handler, since `items` is gone by the time an entry is clicked.
      const VoicePromptKind kind = item.first;
      connect(menu.addAction(item.second), &QAction::triggered, this, [this, kind] { askVoice(kind); });
    }
    return;
  }
  // An id for which the model has no menu leaves this one empty.
  if (const auto built = model_.menu(id)) fillMenu(menu, built->items);
}

// For a menu owned elsewhere: it is emptied first, so the caller can pass the same one each time.
void EditToolStrip::fillAddMenu(QMenu& menu) {
  menu.clear();
  fillMenu(menu, model_.playheadAddItems());
}

// Appends the items in order and calls itself for submenus, so nesting can go to any depth.
void EditToolStrip::fillMenu(QMenu& menu, const std::vector<MenuItem>& items) {
  // "&" marks a menu's shortcut letter; titles such as "B&W" show it as it is.
  const auto shown = [](const QString& title) { return QString(title).replace(u'&', QStringLiteral("&&")); };
  // Neighbouring choices with the same group number share one exclusive group, and any other kind
  // of item ends it. Groups 1, 1, 2 make two sets; 1, divider, 1 also makes two, although the
  // number is the same.
  QActionGroup* group = nullptr;
  int groupID = 0;
  for (const MenuItem& item : items) {
    if (item.kind != MenuItem::Kind::choice) group = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::divider:
        menu.addSeparator();
        continue;
      case MenuItem::Kind::section: {
        // A header: a label that takes no clicks.
        QAction* header = menu.addAction(shown(item.title));
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        header->setEnabled(false);
        continue;
      }
      case MenuItem::Kind::submenu: {
        QMenu* sub = menu.addMenu(shown(item.title));
        sub->setEnabled(item.isEnabled);
        fillMenu(*sub, item.items);
        continue;
      }
      default:
        break;
    }
    QAction* action = menu.addAction(shown(item.title));
    action->setEnabled(item.isEnabled);
    // Everything but a plain button carries a check mark, set from the state the model read when
    // the menu was filled.
    if (item.kind != MenuItem::Kind::button) {
      action->setCheckable(true);
      action->setChecked(item.isOn);
    }
    if (item.kind == MenuItem::Kind::choice) {
      if (!group || groupID != item.group) {
        group = new QActionGroup(&menu);
        group->setExclusive(true);
        groupID = item.group;
      }
      group->addAction(action);
    }
    // The project may change before the click lands: the command is the one the
    // entry showed.
    connect(action, &QAction::triggered, this, [this, command = item.command] { model_.run(command); });
  }
}

void EditToolStrip::showTransitions() {
  // At most one gallery is tracked, so an earlier one is closed before its pointer is replaced.
  if (transitions_) transitions_->close();
  auto* gallery = new TransitionGallery(
      model_.currentTransition(),
      [this](std::optional<Transition::Kind> kind) {
        // Applying runs host code, and the gallery may have closed meanwhile, so the pointer is
        // tested again before its borders are updated.
        model_.applyTransition(kind);
        // The borders follow the cut as the strip reads it again.
        if (transitions_) transitions_->setCurrent(model_.currentTransition());
      },
      [this](Transition::Kind kind) { model_.applyTransitionToAll(kind); }, this);
  transitions_ = gallery;
  gallery->show();
  // Over the button, centred on it, at the size it took on showing.
  ToolEntryButton* anchor = buttons_[ToolEntryID::transition];
  // A button 60 wide at screen position (400, 700) gives a top centre of (430, 700). A gallery of
  // 300 by 200 then moves to (280, 500), its lower edge on the button's top.
  const QSize size = gallery->frameGeometry().size();
  const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
  gallery->move(top.x() - size.width() / 2, top.y() - size.height());
}

TransitionGallery* EditToolStrip::transitionChoices() const { return transitions_; }

QDialog* EditToolStrip::openSheet() const { return sheet_; }

void EditToolStrip::openSheet(const QString& title, const QString& text) {
  // Closing only schedules the old sheet's deletion, so its destroyed signal arrives after sheet_
  // already points to the new one.
  if (sheet_) sheet_->close();
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("toolSheet"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  auto* heading = new QLabel(title);
  heading->setFont(DesignFont::headline());
  column->addWidget(heading);
  auto* body = new QLabel(text);
  body->setObjectName(QStringLiteral("sheetText"));
  body->setWordWrap(true);
  body->setMinimumWidth(320);
  column->addWidget(body);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // The Close button has the reject role, so it is rejected() that fires and not accepted().
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  sheet_ = dialog;
  connect(dialog, &QObject::destroyed, this, [this, dialog] {
    // Only the sheet still on record clears the pointer. Without the comparison, the late deletion
    // of a replaced sheet would wipe out the pointer to its successor. Just the address is
    // compared, as the dialog is already being destroyed.
    if (sheet_ == dialog) sheet_ = nullptr;
  });
  dialog->open();
}

// Asks the host for a working sheet first. A null answer means it has none for this kind, and the
// explanatory text is shown instead.
void EditToolStrip::askVoice(VoicePromptKind kind) {
  QDialog* dialog = model_.host().makeVoiceSheet(kind, this);
  if (!dialog) {
    openSheet(voiceSheetTitle(kind), voiceSheetText(kind));
    return;
  }
  // Closed only once a replacement exists; on the other path openSheet() does the closing.
  if (sheet_) sheet_->close();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  sheet_ = dialog;
  connect(dialog, &QObject::destroyed, this, [this, dialog] {
    if (sheet_ == dialog) sheet_ = nullptr;
  });
  dialog->open();
}

// Follows the same steps as askVoice(): the host's sheet if it makes one, otherwise an
// explanation. Either way sheet_ tracks the dialog until it is destroyed.
void EditToolStrip::showDubbing() {
  if (QDialog* dialog = model_.host().makeDubSheet(this)) {
    if (sheet_) sheet_->close();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    sheet_ = dialog;
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
      if (sheet_ == dialog) sheet_ = nullptr;
    });
    dialog->open();
    return;
  }
  openSheet(QStringLiteral("Dub"),
            QStringLiteral("Here you will pick a language, and your video is dubbed into it in your own voice, "
                           "timed to your transcript. Dubbing is not available yet."));
}

// Looks up with find() because indexing would add a null entry, and gives null for an id that has
// no button.
ToolEntryButton* EditToolStrip::button(ToolEntryID id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void EditToolStrip::refresh() {
  play_->setSymbol(model_.playSymbol());
  play_->setToolTip(model_.playHelp());
  play_->setAccessibleName(model_.playName());
  clock_->setText(model_.clockText());

  for (const ToolEntry& e : model_.entries()) {
    ToolEntryButton* b = button(e.id);
    // Entries without a button of their own are passed over.
    if (!b) continue;
    b->setEntry(e.title, e.symbol, e.isOn);
    b->setEnabled(e.isEnabled);
    b->setToolTip(e.help);
    b->setVisible(e.isShown);
  }
  // Has to stay last: it ends in arrange(), which measures the clock text and the set of visible
  // buttons changed above.
  refreshStatus();
}

// Also runs alone when the model's message changes, without reading the clock or the entries
// again.
void EditToolStrip::refreshStatus() {
  QPalette colours = status_->palette();
  const auto status = model_.status();
  switch (status.tone) {
    case EditToolStripModel::Status::Tone::none:
      // Hiding the label, and not just emptying it, takes its width, its height and the gap above
      // it out of the group's measures.
      status_->clear();
      status_->setToolTip({});
      status_->hide();
      break;
    case EditToolStripModel::Status::Tone::secondary: {
      // A message: up to two lines, sized here so that the group's measure holds.
      colours.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
      const QFontMetrics metrics(status_->font());
      const QString shown = elidedToLines(status.text, metrics, kStatusWidth, 2);
      const QRect wrapped =
          metrics.boundingRect(QRect(0, 0, kStatusWidth, 2 * metrics.lineSpacing()), Qt::TextWordWrap, shown);
      status_->setWordWrap(true);
      // One spare pixel keeps the label from wrapping again at its own measured width, within the
      // limit: 96 becomes 97, while 150 stays 150. The size is fixed so that leftGroupWidth() can
      // read it straight away, before any layout pass.
      status_->setFixedSize(std::min(wrapped.width() + 1, kStatusWidth), wrapped.height());
      status_->setText(shown);
      // The tooltip is needed only when the text was cut.
      status_->setToolTip(shown == status.text ? QString() : status.text);
      status_->show();
      break;
    }
    case EditToolStripModel::Status::Tone::warning: {
      // A reason: one line, shortened to fit.
      colours.setColor(QPalette::WindowText, DesignColor::warning());
      const QFontMetrics metrics(status_->font());
      const QString shown = metrics.elidedText(status.text, Qt::ElideRight, kStatusWidth);
      status_->setWordWrap(false);
      status_->setFixedSize(std::min(metrics.horizontalAdvance(shown) + 1, kStatusWidth), metrics.height());
      status_->setText(shown);
      status_->setToolTip(status.text);
      status_->show();
      break;
    }
  }
  status_->setPalette(colours);
  // The clock's colour is taken from the strip's palette on each refresh, so it follows a changed
  // palette.
  QPalette clockColours = clock_->palette();
  clockColours.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  clock_->setPalette(clockColours);
  // The status may have changed the left group's width or height, and either can alter the
  // arrangement.
  arrange();
}

int EditToolStrip::leftGroupWidth() const {
  // From the parts themselves: the group's layout catches up with new texts only
  // on its next pass.
  int text = clock_->sizeHint().width();
  // isHidden() reports the label's own setting. isVisible() would be false until the window is
  // shown, and the first measure would miss the status.
  if (!status_->isHidden()) text = std::max(text, status_->width());
  // The 8 repeats the spacing of the left row in build(). With a play button 36 wide, a clock of
  // 80 and a status of 120, the group is 36 + 8 + 120 = 164.
  return play_->sizeHint().width() + 8 + text;
}

// With margins of 12 on each side and shown children of 40, 1 and 50, the sum is 24 + 91 + 2 gaps
// of 2 = 119.
int EditToolStrip::capsuleWidth() const {
  // Summed from the shown entries, without waking the capsule's layout on every
  // tick of the playhead.
  const QMargins margins = capsule_->contentsMargins();
  int width = margins.left() + margins.right();
  int shown = 0;
  for (QWidget* child : capsule_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A hidden entry gives up its gap as well as its width, as it would in the layout.
    if (child->isHidden()) continue;
    width += child->sizeHint().expandedTo(child->minimumSize()).width();
    ++shown;
  }
  const int spacing = capsule_->layout()->spacing();
  // With nothing shown the count of gaps would be -1, hence the floor at zero.
  return width + std::max(0, shown - 1) * spacing;
}

// The 1 is the spacing of the text column in build(). A clock of 16 over a status of 26 makes 43,
// which wins over a play button of 36.
int EditToolStrip::leftGroupHeight() const {
  int text = clock_->sizeHint().height();
  if (!status_->isHidden()) text += 1 + status_->height();
  return std::max(play_->sizeHint().height(), text);
}

// The preferred width is that of the two groups side by side at their natural sizes, the narrowest
// that needs no scrolling.
QSize EditToolStrip::sizeHint() const {
  const int height =
      std::max(leftGroupHeight(), capsule_->sizeHint().height()) + 2 * EditToolStripModel::kVerticalPadding;
  return {EditToolStripModel::compactWidth(leftGroupWidth(), capsuleWidth()), height};
}

void EditToolStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Speed titles are written the locale's way.
  if (event->type() == QEvent::LocaleChange) refresh();
}

void EditToolStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void EditToolStrip::arrange() {
  const int leftWidth = leftGroupWidth();
  const int capsule = capsuleWidth();
  const std::array measures{width(), leftWidth, capsule, leftGroupHeight()};
  // refresh() may run on every tick of the playhead, so unchanged measures end here without
  // touching the layout.
  if (measures == arranged_) return;
  // Stored before the heights are fixed below: that can send a resize event, which calls arrange()
  // again, and the nested call then stops at the test above.
  arranged_ = measures;
  arrangement_ = EditToolStripModel::arrangement(width(), leftWidth, capsule);
  const bool wide = arrangement_ == StripArrangement::wide;
  const bool compact = arrangement_ == StripArrangement::compact;
  // Items: outer stretch, left group, stretch, capsule, stretch, clear box, outer stretch.
  leftSlot_->setFixedWidth(wide ? EditToolStripModel::kLeftGroupWidth : leftWidth);
  clearBox_->setVisible(wide);
  // In the compact arrangement the outer stretches take the spare room and keep the pair centred;
  // in the wide one the inner stretches share it on both sides of the capsule. When scrolling
  // there is none to share.
  rowLayout_->setStretch(0, compact ? 1 : 0);
  rowLayout_->setStretch(2, wide ? 1 : 0);
  rowLayout_->setStretch(4, wide ? 1 : 0);
  rowLayout_->setStretch(6, compact ? 1 : 0);
  // A minimum wider than the viewport is what makes the row scroll. Zero removes it again once the
  // strip has grown.
  row_->setMinimumWidth(
      arrangement_ == StripArrangement::scrolling ? EditToolStripModel::compactWidth(leftWidth, capsule) : 0);
  const int height = sizeHint().height();
  scroll_->setFixedHeight(height);
  setFixedHeight(height);
}

}  // namespace brevanto
