/*
 * Draws the scheduler's posts as a month grid with the selected day's posts below it, or as a
 * filtered list by day. refresh() builds a whole new page and gives it to the scroll area, which
 * deletes the old one, so the month, the selected day, the filter and the mode are kept outside
 * the page. Handlers that redraw from inside a page queue refresh() rather than call it, and a
 * chip being dragged holds it back. A drop goes to the calendar model, and approving, retrying or
 * cancelling to the scheduler; the next page shows the outcome.
 */
#include "posts/views/PostsView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "design/Symbols.h"
#include "publishing/PostScheduler.h"

namespace brevanto {

namespace {

// Chips being dragged now. The drag runs its own event loop, in which the page
// holding the chip must not be rebuilt: the chip owns the drag.
int chipDrags = 0;

namespace cal = posts_calendar;
namespace list = posts_list;

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Only the secondary tint follows the palette; the four named colours are the same on a light and
// a dark ground.
QColor tintColor(list::Tint tint, const QPalette& palette) {
  switch (tint) {
    case list::Tint::orange:
      return QColor(0xd9, 0x7a, 0x00);
    case list::Tint::blue:
      return QColor(0x1f, 0x6f, 0xd6);
    case list::Tint::green:
      return QColor(0x23, 0x9b, 0x45);
    case list::Tint::red:
      return QColor(0xd1, 0x34, 0x38);
    case list::Tint::secondary:
      return palette.color(QPalette::PlaceholderText);
  }
  // Reached only by a value the switch doesn't name, which then looks like ordinary text.
  return palette.color(QPalette::Text);
}

// A style sheet colour with its opacity: the orange tint at 0.14 becomes "rgba(217,122,0,0.14)".
QString tinted(const QColor& c, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The platform's symbol in `color`, or its name's first letters where the design
// kit has no such symbol.
QLabel* platformMark(SocialPlatform platform, const QColor& color, int size, QWidget* parent) {
  auto* mark = new QLabel(parent);
  const auto name = symbolName(platform);
  if (Symbols::exists(name)) {
    // Drawn at the parent's pixel ratio so that it stays sharp on a dense screen; without a parent
    // the ratio is 1.
    mark->setPixmap(Symbols::pixmap(name, size, color, parent ? parent->devicePixelRatioF() : 1));
  } else {
    mark->setText(q(displayName(platform)).left(2));
    mark->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  }
  mark->setToolTip(q(displayName(platform)));
  return mark;
}

// A post's chip on a day: drags its post's id as text while its post may move.
class Chip final : public QFrame {
 public:
  Chip(const SocialPost& post, const CalendarPlace& place, QWidget* parent) : QFrame(parent), id_(post.id) {
    // The tests run in order and blue is what remains, so a status not named here also gets a blue
    // chip.
    const list::Tint tint = post.status == SocialPost::Status::live     ? list::Tint::green
                            : post.status == SocialPost::Status::failed ? list::Tint::red
                            : post.status == SocialPost::Status::draft || post.status == SocialPost::Status::unconfirmed
                                ? list::Tint::orange
                                : list::Tint::blue;
    const QColor c = tintColor(tint, palette());
    // The name carries the post's id and is used again as the selector of the style sheet below.
    setObjectName(q("chip-" + post.id));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 1, 4, 1);
    h->setSpacing(3);
    h->addWidget(platformMark(post.platform, c, 10, this));
    auto* time = new QLabel(q(cal::chipTime(post, place)), this);
    QFont f = time->font();
    f.setPointSize(9);
    time->setFont(f);
    time->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.name()));
    h->addWidget(time, 1);
    setToolTip(q(displayName(post.platform)) + ": " + q(post.title.empty() ? post.text : post.title));
    // Selected by object name because a QLabel is a QFrame too: a bare QFrame rule would also
    // paint the mark and the time inside the chip.
    setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border-radius: 3px; }").arg(objectName(), tinted(c, 0.14)));
    // Settled once, when the chip is made. A post that becomes movable or stops being so gets a
    // new chip with the next page.
    movable_ = cal::canMove(post);
    setEnabled(movable_);
  }

 protected:
  // Kept as the point the drag distance is measured from. The event stays accepted, so a press on
  // a movable chip doesn't go on to the day cell and select the day.
  void mousePressEvent(QMouseEvent* e) override { pressed_ = e->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!movable_ || !(e->buttons() & Qt::LeftButton)) return;
    // Sideways and downward travel are added up: with a start distance of 10, a move of 6 and 5
    // gives 11 and starts the drag, while 4 and 5 gives 9 and is still a click.
    if ((e->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    auto* drag = new QDrag(this);
    auto* carried = new QMimeData;
    // The id is the whole payload; the day cell it lands on hands this text to the calendar model.
    carried->setText(q(id_));
    drag->setMimeData(carried);
    // Raised before exec() and lowered after it, because queued refreshes are delivered inside
    // exec(). One of them rebuilding the page would delete this chip while its own handler is
    // still running. The drop is handled in there too, so the redraw it asks for also waits.
    ++chipDrags;
    drag->exec(Qt::MoveAction);
    --chipDrags;
  }

 private:
  std::string id_;
  QPoint pressed_;
  bool movable_ = false;
};

// A day of the grid: a click selects it, a dropped text moves that post here.
class DayCell final : public QFrame {
 public:
  using Drop = std::function<void(const std::vector<std::string>&)>;
  // The cell knows nothing of posts or the calendar: what a click, a drop and a drag entering or
  // leaving mean is given by the three functions, and all three must be set, as they are called
  // unchecked.
  DayCell(std::function<void()> click, Drop drop, std::function<void(bool)> hover, QWidget* parent)
      : QFrame(parent), click_(std::move(click)), drop_(std::move(drop)), hover_(std::move(hover)) {
    setAcceptDrops(true);
    setMinimumHeight(74);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { click_(); }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Left unaccepted, a drag without text brings this cell neither a leave nor a drop, so hover_
    // is told of a leaving only after an entering.
    if (!e->mimeData()->hasText()) return;
    e->acceptProposedAction();
    hover_(true);
  }
  void dragLeaveEvent(QDragLeaveEvent*) override { hover_(false); }
  void dropEvent(QDropEvent* e) override {
    if (!e->mimeData()->hasText()) return;
    e->acceptProposedAction();
    // One chip carries one id, so the list the callback takes has a single entry here.
    drop_({e->mimeData()->text().toStdString()});
  }

 private:
  std::function<void()> click_;
  Drop drop_;
  std::function<void(bool)> hover_;
};

// The secondary colour is set through a style sheet, so a caller that sets its own sheet on the
// label later replaces it.
QLabel* smallLabel(const QString& text, QWidget* parent, int points = 11, bool secondary = false) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPointSize(points);
  l->setFont(f);
  if (secondary) l->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
  return l;
}

}  // namespace

PostsView::PostsView(PostScheduler& publisher, Settings& settings, Environment environment, QWidget* parent)
    : QWidget(parent), publisher_(publisher), settings_(settings), env_(std::move(environment)) {
  // Either function may be left empty by the caller. Both are filled in before anything below uses
  // them; the calendar model already needs the time two lines on.
  if (!env_.now) env_.now = [] { return std::chrono::system_clock::now(); };
  if (!env_.open) env_.open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  calendar_ = std::make_unique<PostsCalendarModel>(publisher_, env_.now(), env_.place);
  setMinimumSize(640, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 0);
  layout->setSpacing(0);
  mode_ = new QTabBar(this);
  mode_->setObjectName("postsMode");
  mode_->setAccessibleName(QStringLiteral("View"));
  const QColor modeMark = palette().color(QPalette::WindowText);
  mode_->addTab(QIcon(Symbols::pixmap("calendar", 14, modeMark, devicePixelRatioF())), QStringLiteral("Calendar"));
  mode_->addTab(QIcon(Symbols::pixmap("list.bullet", 14, modeMark, devicePixelRatioF())), QStringLiteral("List"));
  // Set before the signal is connected: restoring the saved mode must neither write the setting
  // again nor call refresh() while problem_ and body_ don't exist yet. Any saved value other than
  // "calendar" opens the list.
  mode_->setCurrentIndex(settings_.text(list::kModeKey, "calendar") == "calendar" ? 0 : 1);
  connect(mode_, &QTabBar::currentChanged, this, [this](int index) {
    settings_.set(list::kModeKey, QString::fromLatin1(index == 0 ? "calendar" : "list"));
    // Can be called directly, since the mode bar sits outside the page that refresh() replaces.
    refresh();
  });
  layout->addWidget(mode_, 0, Qt::AlignHCenter);
  problem_ = new QLabel(this);
  problem_->setObjectName("saveProblem");
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #d13438; padding: 6px 16px;"));
  layout->addWidget(problem_);
  body_ = new QScrollArea(this);
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(body_, 1);
  // Queued, because a button in a row may change the posts from within its own click. A direct
  // refresh would delete that button before its handler had returned.
  connect(&publisher_.posts(), &PostStore::postsChanged, this, &PostsView::refresh, Qt::QueuedConnection);
  connect(&publisher_.posts(), &PostStore::saveProblemChanged, this, &PostsView::refresh, Qt::QueuedConnection);
  connect(&publisher_, &PostScheduler::runningChanged, this, &PostsView::refresh, Qt::QueuedConnection);
  refresh();
}

PostsView::~PostsView() = default;

// Relies on the calendar being the first tab added in the constructor.
bool PostsView::showsCalendar() const { return mode_->currentIndex() == 0; }

// Rebuilds the page in full instead of updating it, so it may be called at any time and any number
// of times, except from a handler of a widget inside the page, which has to queue it.
void PostsView::refresh() {
  if (chipDrags > 0) {
    // One waiting timer is enough for however many calls come during a drag: three changes of the
    // posts set the flag once and lead to one rebuild, at most about 50 ms after the chip is let
    // go.
    if (!refreshWaits_) {
      refreshWaits_ = true;
      // If the drag still goes on when the timer fires, the call lands here again and starts the
      // next wait. With the view as its context, the timer is dropped if the view is deleted
      // first.
      QTimer::singleShot(50, this, [this] {
        refreshWaits_ = false;
        refresh();
      });
    }
    return;
  }
  const auto& problem = publisher_.posts().saveProblem();
  problem_->setVisible(problem.has_value());
  problem_->setText(problem ? q(*problem) : QString());
  // The scroll area takes the new page over and deletes the one it held, and with it the rows,
  // chips and day cells.
  body_->setWidget(showsCalendar() ? calendarPage() : listPage());
}

// One post as shown in the list and under the calendar. The widget is made without a parent; the
// caller must add it to a layout, which gives it one.
QWidget* PostsView::row(const SocialPost& post) {
  const auto now = env_.now();
  auto* w = new QWidget;
  w->setObjectName(q("row-" + post.id));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 3, 0, 3);
  h->setSpacing(12);
  auto* mark = platformMark(post.platform, palette().color(QPalette::PlaceholderText), 16, w);
  mark->setFixedWidth(20);
  h->addWidget(mark, 0, Qt::AlignTop);
  auto* v = new QVBoxLayout;
  v->setSpacing(3);
  h->addLayout(v, 1);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* name = smallLabel(q(list::accountName(post, publisher_.accounts())), w, 12);
  QFont bold = name->font();
  bold.setWeight(QFont::DemiBold);
  name->setFont(bold);
  head->addWidget(name);
  head->addWidget(smallLabel(q(displayName(post.platform)), w, 11, true));
  head->addStretch(1);
  head->addWidget(smallLabel(q(list::timeText(post, now, env_.place)), w, 11, true));
  v->addLayout(head);
  // Posts without a title are shown by their text, as on the chips.
  auto* text = smallLabel(q(post.title.empty() ? post.text : post.title), w, 12);
  text->setWordWrap(true);
  // Room for two lines: with a line spacing of 15 the label is at most 32 high, and longer text is
  // cut off there.
  text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
  v->addWidget(text);
  auto* state = new QHBoxLayout;
  state->setSpacing(8);
  const list::Badge badge = list::badge(post, now);
  const QColor c = tintColor(badge.tint, palette());
  auto* badgeLabel = smallLabel(q(badge.text), w, 10);
  badgeLabel->setObjectName("badge");
  badgeLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px "
                                           "6px; font-weight: 600; }")
                                .arg(c.name(), tinted(c, 0.12)));
  state->addWidget(badgeLabel);
  if (post.progress) {
    auto* bar = new QProgressBar(w);
    bar->setRange(0, 1000);
    // Progress is a fraction, so 0.25 puts the bar at 250 of 1000. QProgressBar ignores a value
    // outside its range.
    bar->setValue(static_cast<int>(*post.progress * 1000));
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    state->addWidget(bar);
  }
  state->addStretch(1);
  // The handlers get a copy of the id rather than the post, which belongs to the store and may
  // have changed or gone by the time of a click.
  const std::string id = post.id;
  // Adds a button to the state line and returns it so that a tooltip can be set. The object name
  // is the title in lower case, such as "approve".
  auto button = [&](const char* title, std::function<void()> act) {
    auto* b = new QPushButton(QString::fromLatin1(title), w);
    b->setObjectName(QString::fromLatin1(title).toLower());
    connect(b, &QPushButton::clicked, this, std::move(act));
    state->addWidget(b);
    return b;
  };
  // Actions that don't apply to the post are left out, not shown disabled. The scheduler gets the
  // id and looks at the post as it is at the click.
  if (list::canApprove(post))
    button("Approve", [this, id] {
      list::approve(publisher_, id);
    })->setToolTip(QStringLiteral("Post it at its time (as soon as possible if it has none)"));
  if (list::canRetry(post)) button("Retry", [this, id] { list::retry(publisher_, id); });
  if (list::canCancel(post)) button("Cancel", [this, id] { list::cancel(publisher_, id); });
  // The link is copied into the handler, as the optional it comes from ends with this statement.
  if (auto link = list::openableLink(post)) button("Open", [this, url = *link] { env_.open(url); });
  v->addLayout(state);
  if (post.error) {
    auto* error = smallLabel(q(*post.error), w, 11);
    error->setObjectName("error");
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A post that is live can carry an error as well; it is then shown as a quiet note instead of
    // in the warning orange.
    error->setStyleSheet(post.status == SocialPost::Status::live ? QStringLiteral("color: palette(placeholder-text);")
                                                                 : QStringLiteral("color: #d97a00;"));
    v->addWidget(error);
  }
  return w;
}

QWidget* PostsView::listPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(16, 16, 16, 16);
  auto* filters = new QTabBar(page);
  filters->setObjectName("postsFilter");
  filters->setAccessibleName(QStringLiteral("Show"));
  const auto& posts = publisher_.posts().posts();
  for (const auto f : list::kFilters) filters->addTab(q(list::filterTitle(f, posts)));
  // The tab's index is used as the filter's value here and in the handler below, so list::kFilters
  // must stay in the order of the Filter values. Set before connecting, so that building the page
  // doesn't ask for another one.
  filters->setCurrentIndex(static_cast<int>(filter_));
  connect(filters, &QTabBar::currentChanged, this, [this](int index) {
    filter_ = static_cast<list::Filter>(index);
    // This bar is part of the page about to be replaced, so the rebuild has to wait until its
    // signal has returned.
    QMetaObject::invokeMethod(this, &PostsView::refresh, Qt::QueuedConnection);
  });
  v->addWidget(filters, 0, Qt::AlignHCenter);
  const auto days = list::sections(posts, filter_, env_.now(), env_.place);
  if (days.empty()) {
    // With one share of the free height above and two below, the notice sits a third of the way
    // down: 300 spare points split into 100 and 200.
    v->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setObjectName("emptySymbol");
    symbol->setPixmap(Symbols::pixmap("calendar", 32, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    v->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = smallLabel(q(list::emptyTitle(filter_)), page, 15);
    title->setObjectName("emptyTitle");
    v->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = smallLabel(q(list::kEmptyDescription), page, 11, true);
    v->addWidget(description, 0, Qt::AlignHCenter);
    v->addStretch(2);
    return page;
  }
  for (const auto& day : days) {
    auto* header = smallLabel(q(cal::dayTitle(day.day, env_.place)), page, 11, true);
    QFont f = header->font();
    f.setWeight(QFont::DemiBold);
    header->setFont(f);
    v->addWidget(header);
    // row() takes what it needs from the post while it builds; no pointer to a post stays behind
    // in the page.
    for (const auto* p : day.posts) v->addWidget(row(*p));
  }
  v->addStretch(1);
  return page;
}

// Both `today` and `selected` compare exact points in time, so `day` must be the start of a day in
// the view's place, as the grid passes it.
QWidget* PostsView::dayCell(cal::Time day, const std::vector<const SocialPost*>& posts) {
  const auto now = env_.now();
  const bool inMonth = cal::sameMonth(day, calendar_->month(), env_.place);
  const bool today = cal::startOfDay(now, env_.place) == day;
  const bool selected = calendar_->selected() == day;
  auto* cell = new DayCell(
      [this, day] {
        calendar_->select(day);
        // The click comes from a cell of the page that the redraw deletes, hence the queue.
        QMetaObject::invokeMethod(this, &PostsView::refresh, Qt::QueuedConnection);
      },
      [this, day](const std::vector<std::string>& texts) {
        calendar_->drop(texts, day, env_.now());
        // Runs while the chip's drag is still open; refresh() then goes on waiting until the drag
        // has ended.
        QMetaObject::invokeMethod(this, &PostsView::refresh, Qt::QueuedConnection);
      },
      [this, day](bool entered) {
        if (entered)
          calendar_->dragEntered(day);
        else
          calendar_->dragLeft(day);
      },
      nullptr);
  // A grid can show the same number twice, say the 30th of this month and of the one before;
  // "-other" keeps their names apart.
  cell->setObjectName(q("day-" + std::to_string(cal::dayOfMonth(day, env_.place)) + (inMonth ? "" : "-other")));
  const QColor accent = palette().color(QPalette::Highlight);
  cell->setStyleSheet(
      QStringLiteral("DayCell, QFrame#%1 { background: %2; }")
          .arg(cell->objectName(), selected ? tinted(accent, 0.12) : palette().color(QPalette::Base).name()));
  auto* v = new QVBoxLayout(cell);
  v->setContentsMargins(4, 4, 4, 4);
  v->setSpacing(2);
  auto* number = smallLabel(QString::number(cal::dayOfMonth(day, env_.place)), cell, 11, !inMonth);
  // Takes the place of the secondary colour smallLabel() may have set, so today is marked in the
  // same way on a cell of another month.
  if (today)
    number->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 7px; padding: 1px "
                                         "5px; font-weight: bold; }")
                              .arg(accent.name()));
  v->addWidget(number, 0, Qt::AlignLeft);
  // Three chips at most, then a line with the rest: five posts give three chips and "+2 more". The
  // full list is shown below the grid once the day is selected.
  for (std::size_t i = 0; i < posts.size() && i < 3; ++i) v->addWidget(new Chip(*posts[i], env_.place, cell));
  if (posts.size() > 3) v->addWidget(smallLabel("+" + QString::number(posts.size() - 3) + " more", cell, 9, true));
  v->addStretch(1);
  // The effect fades the cell with everything in it, chips included. The cell takes ownership of
  // it.
  if (!inMonth) {
    auto* dim = new QGraphicsOpacityEffect(cell);
    dim->setOpacity(0.55);
    cell->setGraphicsEffect(dim);
  }
  return cell;
}

QWidget* PostsView::calendarPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(16, 12, 16, 0);
  v->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* title = smallLabel(q(cal::monthTitle(calendar_->month(), env_.place)), page, 15);
  title->setObjectName("monthTitle");
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  header->addWidget(title);
  header->addStretch(1);
  // The step runs at once and the redraw is queued, because the button itself belongs to the page
  // being replaced.
  auto nav = [&](const QString& text, const QString& tip, const char* name, std::function<void()> act) {
    auto* b = new QPushButton(text, page);
    b->setFlat(true);
    b->setToolTip(tip);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, [this, act = std::move(act)] {
      act();
      QMetaObject::invokeMethod(this, &PostsView::refresh, Qt::QueuedConnection);
    });
    header->addWidget(b);
  };
  nav(QStringLiteral("\u2039"), QStringLiteral("Previous month"), "previousMonth",
      [this] { calendar_->shiftMonth(-1); });
  // The time is read at the click, so a window left open past midnight still goes to the right
  // day.
  nav(QStringLiteral("Today"), QString(), "today", [this] { calendar_->goToToday(env_.now()); });
  nav(QStringLiteral("\u203a"), QStringLiteral("Next month"), "nextMonth", [this] { calendar_->shiftMonth(1); });
  v->addLayout(header);
  v->addSpacing(8);
  auto* grid = new QGridLayout;
  grid->setSpacing(1);
  const auto names = cal::weekdayNames(env_.place);
  for (int i = 0; i < int(names.size()); ++i)
    grid->addWidget(smallLabel(q(names[std::size_t(i)]), page, 11, true), 0, i, Qt::AlignHCenter);
  const auto byDay = cal::postsByDay(publisher_.posts().posts(), env_.place);
  const auto days = cal::days(calendar_->month(), env_.place);
  // Gives both sides of the choice below the same kind of existing vector, so that no day's list
  // is copied.
  static const std::vector<const SocialPost*> none;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto found = byDay.find(days[i]);
    // Seven days to a row, with row 0 taken by the weekday names: the day at index 10 goes to row
    // 2, column 3.
    grid->addWidget(dayCell(days[i], found == byDay.end() ? none : found->second), int(i / 7) + 1, int(i % 7));
  }
  // Equal shares keep the columns equally wide whatever their chips hold.
  for (int c = 0; c < 7; ++c) grid->setColumnStretch(c, 1);
  auto* gridHost = new QWidget(page);
  gridHost->setObjectName("postsGrid");
  gridHost->setLayout(grid);
  v->addWidget(gridHost);
  v->addSpacing(12);
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  v->addWidget(line);
  auto* detail = new QWidget(page);
  detail->setObjectName("dayDetail");
  detail->setMinimumHeight(140);
  auto* d = new QVBoxLayout(detail);
  // Looked up among all the posts, not only the shown month's, so the selected day keeps its list
  // when the month is turned. A day without posts has no entry.
  const auto selected = byDay.find(calendar_->selected());
  const QString dayText = q(cal::dayTitle(calendar_->selected(), env_.place));
  if (selected == byDay.end()) {
    d->addWidget(smallLabel("Nothing on " + dayText + ".", detail, 11, true), 1, Qt::AlignCenter);
  } else {
    d->addWidget(smallLabel(dayText, detail, 11, true));
    for (const auto* p : selected->second) d->addWidget(row(*p));
    d->addStretch(1);
  }
  v->addWidget(detail, 1);
  return page;
}

}  // namespace brevanto
