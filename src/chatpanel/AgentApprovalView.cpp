/*
 * Shows the request at the head of the approvals queue and sends back the person's answer.
 * refresh() is the one place that fills the view; it runs at construction, whenever the queue
 * changes and once a second for the countdown. The buttons and Escape all go through answer(),
 * which names the request by the id that refresh() last showed. The panel wraps the view in a
 * small window that stays on top and is centred by present(). The approvals object is held by
 * reference and must outlive the view.
 */
#include "chatpanel/AgentApprovalView.h"

#include <cmath>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A label draws its text in the WindowText role; the rest of its palette stays as it was.
void tint(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

}  // namespace

AgentApprovalView::AgentApprovalView(AgentApprovals& approvals, QWidget* parent)
    : QWidget(parent), approvals_(approvals) {
  // fitDetail() works out the text width from this same constant, so the width must stay fixed.
  setFixedWidth(kWidth);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);

  title_ = new QLabel(this);
  title_->setFont(DesignFont::headline());
  title_->setWordWrap(true);
  client_ = new QLabel(this);
  client_->setFont(DesignFont::caption());
  client_->setWordWrap(true);
  tint(client_, DesignColor::secondary(palette()));

  detail_ = new QTextEdit(this);
  detail_->setReadOnly(true);
  detail_->setAcceptRichText(false);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  detail_->setFont(mono);
  detail_->setLineWrapMode(QTextEdit::WidgetWidth);
  // Breaks even a long path or token that has no spaces. With the horizontal scroll bar off, its
  // end would otherwise lie out of sight.
  detail_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  detail_->setFrameShape(QFrame::NoFrame);

  countdown_ = new QLabel(this);
  // The caption type's digits share one width, so the countdown does not jitter.
  countdown_->setFont(DesignFont::caption());
  tint(countdown_, DesignColor::secondary(palette()));
  more_ = new QLabel(this);
  more_->setFont(DesignFont::caption());
  tint(more_, DesignColor::secondary(palette()));
  deny_ = new BVButton(QStringLiteral("Don\u2019t Allow"), BVButtonStyle::Kind::secondary, this);
  allow_ = new BVButton(QStringLiteral("Allow"), BVButtonStyle::Kind::primary, this);

  // The countdown and the waiting count stand one above the other: side by side
  // they leave the buttons no room at this width.
  auto* status = new QVBoxLayout;
  status->setSpacing(2);
  status->addWidget(countdown_);
  status->addWidget(more_);
  auto* row = new QHBoxLayout;
  row->addLayout(status);
  row->addStretch(1);
  row->addWidget(deny_, 0, Qt::AlignVCenter);
  row->addWidget(allow_, 0, Qt::AlignVCenter);

  stack->addWidget(title_);
  stack->addWidget(client_);
  stack->addWidget(detail_);
  stack->addLayout(row);

  connect(deny_, &QAbstractButton::clicked, this, [this] { answer(false); });
  connect(allow_, &QAbstractButton::clicked, this, [this] { answer(true); });
  // Escape refuses; nothing allows from the keyboard.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Works wherever the focus is in the window, the detail text included.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { answer(false); });

  connect(&approvals_, &AgentApprovals::queueChanged, this, &AgentApprovalView::refresh);
  tick_.setInterval(std::chrono::seconds(1));
  connect(&tick_, &QTimer::timeout, this, &AgentApprovalView::refresh);
  tick_.start();
  // Picks up requests that were already waiting before the signal was connected.
  refresh();
}

QString AgentApprovalView::countdownText(AgentApprovals::Clock::time_point expires,
                                         AgentApprovals::Clock::time_point now) {
  const double left = std::chrono::duration<double>(expires - now).count();
  // Rounded to the nearest second and held at zero once the time has passed: 75.4 s left gives 75
  // and reads 1:15, 59.6 s gives 60 and reads 1:00, and 5 s reads 0:05.
  const long long seconds = std::max(0LL, std::llround(left));
  return QStringLiteral("Refused automatically in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void AgentApprovalView::refresh() {
  const auto& queue = approvals_.queue();
  const bool any = !queue.empty();
  for (QWidget* part : {static_cast<QWidget*>(title_), static_cast<QWidget*>(client_), static_cast<QWidget*>(detail_),
                        static_cast<QWidget*>(countdown_), static_cast<QWidget*>(more_), static_cast<QWidget*>(deny_),
                        static_cast<QWidget*>(allow_)})
    part->setVisible(any);
  if (!any) {
    // Forgetting the id makes answer() do nothing and the next request count as new. The labels
    // keep their old text, which is why the text getters test shown_ first.
    shown_.clear();
    return;
  }
  const auto& request = queue.front();
  // The texts are set only when the request changes. Setting them on each tick would throw away
  // the reader's scroll position and selection, and would restart the click guard every second.
  if (request.id != shown_) {
    shown_ = request.id;
    shownSince_ = approvals_.now();
    title_->setText(QStringLiteral("An agent wants to: ") + QString::fromStdString(request.title));
    client_->setText(QStringLiteral("Asked by an agent that calls itself \u201C") +
                     QString::fromStdString(printable(request.client)) + QStringLiteral("\u201D."));
    detail_->setPlainText(QString::fromStdString(request.detail));
    fitDetail();
  }
  countdown_->setText(countdownText(request.expires, approvals_.now()));
  more_->setVisible(queue.size() >= 2);
  // The queue is not empty here, so the subtraction cannot wrap. Three requests read as 2 more
  // waiting; with one, the label is hidden.
  more_->setText(QStringLiteral("\u00B7 %1 more waiting").arg(queue.size() - 1));
}

void AgentApprovalView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitDetail();  // the type is settled once the view is shown
}

void AgentApprovalView::fitDetail() {
  // As tall as its lines, up to the most the panel gives it; longer ones scroll.
  const int width = kWidth - 32;
  // The document must be wrapped to its final width before its height means anything.
  detail_->document()->setTextWidth(width - 2 * detail_->frameWidth());
  // Rounded up, so that a fraction of a pixel does not cut the last line or call up the scroll
  // bar: 87.2 becomes 88.
  const int height = static_cast<int>(std::ceil(detail_->document()->size().height())) + 2 * detail_->frameWidth();
  detail_->setFixedHeight(std::min(kDetailHeight, height));
  // The window takes the height of what it shows.
  if (QWidget* top = window(); top && top->layout()) top->layout()->activate();
  // Comes after the layout has been activated, so that the size taken already counts the new
  // detail height.
  if (QWidget* top = window()) top->adjustSize();
}

void AgentApprovalView::answer(bool allowed) {
  // Escape still arrives when the queue is empty and the buttons are hidden.
  if (shown_.empty()) return;
  // A request that just took the place of another is not answered by a click meant for that one.
  if (approvals_.now() - shownSince_ < kClickGuard) return;
  // A copy, because refresh() rewrites shown_ and may run through queueChanged before answer()
  // returns.
  const std::string id = shown_;
  approvals_.answer(id, allowed);
}

QString AgentApprovalView::titleText() const { return shown_.empty() ? QString() : title_->text(); }
QString AgentApprovalView::clientText() const { return shown_.empty() ? QString() : client_->text(); }
QString AgentApprovalView::detailText() const { return shown_.empty() ? QString() : detail_->toPlainText(); }
QString AgentApprovalView::countdownText() const { return shown_.empty() ? QString() : countdown_->text(); }
// Asks whether the label would show within this view, so the result holds even while the window
// itself is hidden.
QString AgentApprovalView::moreText() const { return more_->isVisibleTo(this) ? more_->text() : QString(); }

AgentApprovalPanel::AgentApprovalPanel(AgentApprovals& approvals)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  // The panel appears without taking the keyboard from the window the person is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(qtext(kTitle));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new AgentApprovalView(approvals, this);
  layout->addWidget(view_);
}

void AgentApprovalPanel::present() {
  // The size has to be settled first, since centring depends on it; moving before show() lets the
  // panel appear in its place.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  raise();
  // Until the person turns to the program.
  QApplication::alert(this, 0);
}

}  // namespace brevanto
