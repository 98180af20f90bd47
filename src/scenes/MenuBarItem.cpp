#include "scenes/MenuBarItem.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/GlobalShortcuts.h"
#include "app/MenuBarModel.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kSymbolSize = 18;

// Adds the model's entries to a menu; each action triggers its entry by id.
void fill(QMenu& menu, const std::vector<MenuBarModel::Entry>& entries, MenuBarModel& model) {
  using Kind = MenuBarModel::Entry::Kind;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case Kind::divider:
        menu.addSeparator();
        break;
      case Kind::text: {
        QAction* line = menu.addAction(qtext(entry.title));
        line->setEnabled(false);
        break;
      }
      case Kind::submenu: {
        QMenu* sub = menu.addMenu(qtext(entry.title));
        sub->setEnabled(entry.enabled);
        fill(*sub, entry.children, model);
        break;
      }
      case Kind::action:
      case Kind::toggle: {
        // The keys are a hint after a tab, never a shortcut of the menu's own: two
        // actions holding one combination make Qt answer neither ("ambiguous"), and the
        // program's commands and the global registrar already act on the keys.
        QString title = qtext(entry.title);
        // The tab puts the keys in the menu's shortcut column as plain text.
        if (entry.keys) title += QLatin1Char('\t') + QKeySequence(*entry.keys).toString(QKeySequence::NativeText);
        QAction* item = menu.addAction(title);
        item->setEnabled(entry.enabled);
        if (entry.kind == Kind::toggle) {
          item->setCheckable(true);
          // Setting the check mark here can't reach the model, because the connection below
          // listens to triggered, which only activation emits, and not to toggled.
          item->setChecked(entry.checked);
        }
        // Copied, since the action outlives this pass over the entries.
        const std::string id = entry.id;
        QObject::connect(item, &QAction::triggered, &model, [&model, id] { model.trigger(id); });
        break;
      }
    }
  }
}

}  // namespace

MenuBarItem::MenuBarItem(MenuBarModel& model, GlobalShortcuts* shortcuts, bool useTray, QObject* parent)
    : QObject(parent), model_(model), menu_(std::make_unique<QMenu>()) {
  // Refilling on opening also picks up changes that arrived while the menu was last open.
  connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarItem::rebuild);
  if (useTray && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_.get());
    tray_->show();
  } else {
    // An ordinary window: a tool window would stay above the program's others.
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing the window only hides it; the destructor deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QStringLiteral("Brevanto Controls"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    symbol_ = new QLabel(window);
    elapsed_ = new QLabel(window);
    elapsed_->setFont(DesignFont::timecode());
    button_ = new QToolButton(window);
    button_->setText(QStringLiteral("Menu"));
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setMenu(menu_.get());
    row->addWidget(symbol_);
    row->addWidget(elapsed_);
    row->addStretch(1);
    row->addWidget(button_);
    layout->addLayout(row);
    problems_ = new QLabel(window);
    problems_->setWordWrap(true);
    problems_->setMaximumWidth(280);
    problems_->hide();
    layout->addWidget(problems_);
    window_ = window;
  }
  // An open menu isn't rebuilt, because clearing it would delete the actions under the person's
  // pointer.
  connect(&model_, &MenuBarModel::changed, this, [this] {
    refreshLabel();
    if (!menu_->isVisible()) rebuild();
  });
  if (shortcuts != nullptr) {
    // Problems found before this item existed are told now, later ones through the signal.
    for (const auto& sentence : shortcuts->problems()) tellProblem(QString::fromStdString(sentence));
    connect(shortcuts, &GlobalShortcuts::problemFound, this, &MenuBarItem::tellProblem);
  }
  // Menu and label are filled before placing, so the corner is computed from the window's real
  // size. The filter goes in before show so that it sees the move that comes with framing.
  rebuild();
  refreshLabel();
  if (window_) {
    placeStandIn();
    window_->installEventFilter(this);
    window_->show();
  }
}

bool MenuBarItem::eventFilter(QObject* watched, QEvent* event) {
  // The frame differs from the bare window size only once decorations are known. The flag is set
  // before placing because that move can bring another move event here, and it limits the
  // correction to one, so a window the person drags stays put.
  if (watched == window_ && !framed_ && event->type() == QEvent::Move &&
      window_->frameGeometry().size() != window_->size()) {
    framed_ = true;
    placeStandIn();
  }
  return QObject::eventFilter(watched, event);
}

MenuBarItem::~MenuBarItem() {
  // The tray icon is a child, deleted after this class's members, so it must let go of the menu
  // first. The window has no parent and is deleted here, while the menu its button uses still
  // exists.
  if (tray_ != nullptr) tray_->setContextMenu(nullptr);
  delete window_.data();
}

QPoint MenuBarItem::standInPlace(const QRect& available, const QSize& size, const std::vector<QRect>& taken,
                                 int margin) {
  const int left = available.left() + margin;
  const int top = available.top() + margin;
  // QRect's right and bottom are the last pixel inside, hence the + 1. On a 1920 by 1080 area at
  // 0,0 with margin 16, a 300 by 100 window gets right = 1919 + 1 - 16 - 300 = 1604 and bottom =
  // 1079 + 1 - 16 - 100 = 964.
  const int right = available.right() + 1 - margin - size.width();
  const int bottom = available.bottom() + 1 - margin - size.height();
  const QPoint corners[] = {{right, bottom}, {right, top}, {left, bottom}, {left, top}};
  for (const QPoint& corner : corners) {
    const QRect place(corner, size);
    if (std::none_of(taken.begin(), taken.end(), [&place](const QRect& t) { return t.intersects(place); }))
      return corner;
  }
  return corners[0];
}

void MenuBarItem::placeStandIn() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window_->adjustSize();
  // Only this program's visible windows are known here; other programs' windows don't count as
  // taken.
  std::vector<QRect> taken;
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != window_ && other->isWindow() && other->isVisible()) taken.push_back(other->frameGeometry());
  window_->move(standInPlace(screen->availableGeometry(), window_->frameSize(), taken, kStandInMargin));
}

// A window that grows (a problem told, the clock shown) stays inside the screen.
void MenuBarItem::keepOnScreen() {
  const QScreen* screen = window_->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect frame = window_->frameGeometry();
  // Moves left or up only by the overhang: at left 1604 on a 1920 wide area, a frame grown to 400
  // goes to 1520.
  const int x = std::min(frame.left(), available.right() + 1 - frame.width());
  const int y = std::min(frame.top(), available.bottom() + 1 - frame.height());
  // The outer max wins when the frame is larger than the area, keeping its top-left corner
  // visible.
  if (x != frame.left() || y != frame.top()) window_->move(std::max(x, available.left()), std::max(y, available.top()));
}

void MenuBarItem::rebuild() {
  menu_->clear();
  fill(*menu_, model_.entries(), model_);
}

QString MenuBarItem::toolTip() const {
  const auto label = model_.label();
  return label.elapsed ? QStringLiteral("Brevanto — %1").arg(QString::fromStdString(*label.elapsed))
                       : QStringLiteral("Brevanto");
}

void MenuBarItem::refreshLabel() {
  const auto label = model_.label();
  // Any symbol but the idle one counts as live and gets the live colour.
  const bool live = label.symbol != MenuBarModel::kIdleSymbol;
  if (tray_ != nullptr) {
    tray_->setIcon(QIcon(Symbols::pixmap(label.symbol, 32, live ? DesignColor::live() : Qt::gray)));
    tray_->setToolTip(toolTip());
    return;
  }
  if (!window_) return;
  const QColor colour = live ? DesignColor::live() : window_->palette().color(QPalette::WindowText);
  symbol_->setPixmap(Symbols::pixmap(label.symbol, kSymbolSize, colour, window_->devicePixelRatioF()));
  elapsed_->setText(label.elapsed ? QString::fromStdString(*label.elapsed) : QString());
  elapsed_->setVisible(label.elapsed.has_value());
  window_->setToolTip(toolTip());
  // Showing or hiding the clock changes the width, so the window is resized and then checked
  // against the screen.
  window_->adjustSize();
  keepOnScreen();
}

void MenuBarItem::tellProblem(const QString& sentence) {
  if (tray_ != nullptr) {
    tray_->showMessage(QStringLiteral("Brevanto"), sentence, QSystemTrayIcon::Warning);
    return;
  }
  if (!problems_) return;
  // Sentences pile up one per line, so a later problem doesn't replace an earlier one.
  const QString text = problems_->text().isEmpty() ? sentence : problems_->text() + QLatin1Char('\n') + sentence;
  problems_->setText(text);
  problems_->show();
  window_->adjustSize();
  keepOnScreen();
}

}  // namespace brevanto
