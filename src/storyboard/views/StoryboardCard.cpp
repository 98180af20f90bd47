#include "storyboard/views/StoryboardCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "foundation/Formatting.h"
#include "model/plans/PlanTable.h"

namespace brevanto {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kSideRoom = 12;    // outside the card, left and right
constexpr int kPadding = 12;     // inside the card, every side
constexpr double kCorner = 14;   // the card's corner radius
constexpr int kLabelWidth = 30;  // the rows' label column
constexpr int kMascotSide = 64;

void tint(QWidget* widget, QColor (*strength)(const QPalette&)) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, strength(palette));
  widget->setPalette(palette);
}

// Everything the plan holds is shown as typed: a tool wrote it from the model's words.
QLabel* plainLabel(const QString& text, const QFont& font, QColor (*strength)(const QPalette&) = nullptr,
                   int lines = 0) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  if (strength) tint(label, strength);
  if (lines > 0) {
    // Held to a few lines; the whole text stays in the tooltip.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines);
    label->setToolTip(text);
  }
  return label;
}

// A symbol beside a short text, as the header and the music line show them.
QWidget* symbolLine(std::string_view symbol, const QString& text, const QFont& font, const QString& name) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* image = new QLabel;
  image->setTextFormat(Qt::PlainText);
  const int side = QFontMetrics(font).height();
  image->setPixmap(Symbols::pixmap(symbol, side, DesignColor::secondary(line->palette()), line->devicePixelRatioF()));
  row->addWidget(image);
  auto* label = plainLabel(text, font, DesignColor::secondary);
  label->setObjectName(name);
  row->addWidget(label, 1);
  return line;
}

// The storyboard's filled rounded rectangle.
class CardFill : public QWidget {
 public:
  CardFill() {
    setObjectName(QStringLiteral("storyboardFill"));
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCorner, kCorner);
    painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.6));
  }
};

// The rows' scroll area: as tall as its rows at its width, shorter only when the
// card is held lower, then it scrolls.
class RowScroll : public QScrollArea {
 public:
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), contentHeight()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    if (const int fits = contentHeight(); fits != maximumHeight()) setMaximumHeight(fits);
  }

 private:
  int contentHeight() const {
    if (!widget()) return 0;
    const int h = widget()->heightForWidth(width());
    return (h > 0 ? h : widget()->sizeHint().height()) + 2 * frameWidth();
  }
};

// One row of the storyboard: a label, its text and, when there are any, details.
QLayout* storyRow(const QString& label, const QString& text, const QString& details, const QString& name) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* labelView = plainLabel(label, DesignFont::system(11, QFont::Medium), DesignColor::secondary);
  labelView->setFixedWidth(kLabelWidth);
  labelView->setWordWrap(false);
  row->addWidget(labelView, 0, Qt::AlignTop);
  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  auto* textView = plainLabel(text, DesignFont::caption(), nullptr, 2);
  textView->setObjectName(name);
  words->addWidget(textView);
  if (!details.isEmpty()) {
    auto* detailsView = plainLabel(details, DesignFont::digits(11, QFont::Normal), DesignColor::tertiary, 2);
    detailsView->setObjectName(name + QStringLiteral("Details"));
    words->addWidget(detailsView);
  }
  row->addLayout(words, 1);
  return row;
}

}  // namespace

StoryboardCard::Plans StoryboardCard::Plans::through(PlanTable& table) {
  Plans plans;
  plans.read = [&table](const std::filesystem::path& bundle) { return table.plan(bundle); };
  plans.store = [&table](const VideoPlan& plan, const std::filesystem::path& bundle) { table.save(plan, bundle); };
  return plans;
}

StoryboardCard::Plans StoryboardCard::withDefaults(Plans plans) {
  if (!plans.resolve)
    plans.resolve = [](const std::filesystem::path& folder) {
      if (!std::filesystem::is_directory(folder)) throw std::runtime_error("not a project folder");
      return folder;
    };
  if (!plans.read) plans.read = [](const std::filesystem::path& bundle) { return VideoPlan::load(bundle).content; };
  if (!plans.store) plans.store = [](const VideoPlan& plan, const std::filesystem::path& bundle) { plan.save(bundle); };
  if (!plans.after)
    plans.after = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      QTimer::singleShot(delay, context, std::move(run));
    };
  return plans;
}

bool StoryboardCard::waitsForApproval(const std::filesystem::path& project, Plans plans) {
  plans = withDefaults(std::move(plans));
  try {
    const auto plan = plans.read(plans.resolve(project));
    return plan && plan->status == VideoPlan::Status::proposed;
  } catch (const std::exception&) {
    return false;  // a project that does not resolve has no plan to show
  }
}

StoryboardCard::StoryboardCard(std::optional<std::filesystem::path> project, std::function<void()> approved,
                               std::function<void(const std::string&)> change, Plans plans, QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      approved_(std::move(approved)),
      changeAction_(std::move(change)),
      plans_(std::move(plans)) {
  setObjectName(QStringLiteral("storyboardCard"));
  plans_ = withDefaults(std::move(plans_));
  if (plans_.watch)
    plans_.watch(this, [this](const std::string& bundlePath) {
      if (bundle_ && bundle_->string() == bundlePath) reload();
    });
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(kSideRoom, 0, kSideRoom, 0);
  reload();
  if (!plan_) setVisible(false);
}

std::optional<std::filesystem::path> StoryboardCard::bundle() {
  if (bundle_ || !project_) return bundle_;
  try {
    bundle_ = plans_.resolve(*project_);
  } catch (const std::exception&) {
    // A project that does not resolve (yet) has no plan; the next look tries again.
  }
  return bundle_;
}

void StoryboardCard::reload() {
  // Storing a plan tells the watchers at once, from inside a look: finish this one first.
  if (reloading_) {
    reloadAgain_ = true;
    return;
  }
  reloading_ = true;
  do {
    reloadAgain_ = false;
    const auto where = bundle();
    std::optional<VideoPlan> plan = where ? plans_.read(*where) : std::nullopt;
    const std::optional<VideoPlan::Status> status = plan ? std::optional(plan->status) : std::nullopt;
    // Only a built plan the card saw approved is worth a celebration.
    const bool built = seen_ && *seen_ == VideoPlan::Status::approved && status == VideoPlan::Status::applied;
    seen_ = status;
    if (plan && plan->status != VideoPlan::Status::proposed) plan.reset();
    bool changed = false;
    if (plan != plan_) {
      if (!plan || !plan_ || plan->id != plan_->id) problem_.clear();
      plan_ = std::move(plan);
      storyboard_ = plan_ ? std::optional(plan_->storyboard) : std::nullopt;
      changed = true;
    }
    if (plan_ && celebrating_) {
      // A new proposal takes the room: the celebration ends with it.
      celebrating_ = false;
      ++celebrationRound_;
      changed = true;
    }
    if (built) {
      celebrate();  // rebuilds
    } else if (changed) {
      rebuild();
    }
  } while (reloadAgain_);
  reloading_ = false;
}

void StoryboardCard::approve() {
  if (!plan_ || !bundle_) return;
  VideoPlan approved = *plan_;
  approved.status = VideoPlan::Status::approved;
  try {
    plans_.store(approved, *bundle_);
  } catch (const std::exception& error) {
    // Nothing was approved: say so and build nothing.
    problem_ = QString::fromUtf8(kStoreFailed) + QString::fromUtf8(error.what());
    showProblem();
    return;
  }
  problem_.clear();
  reload();
  if (approved_) approved_();
}

void StoryboardCard::celebrate() {
  celebrating_ = true;
  const int round = ++celebrationRound_;
  rebuild();
  plans_.after(std::chrono::duration_cast<std::chrono::milliseconds>(kCelebration), this, [this, round] {
    if (round != celebrationRound_ || !celebrating_) return;
    celebrating_ = false;
    if (!celebration_) {
      rebuild();
      return;
    }
    QWidget* row = celebration_;
    celebration_ = nullptr;
    fadeOut(row, Motion::dismiss, [this, row] {
      row->deleteLater();
      if (!plan_ && !celebrating_) setVisible(false);
    });
  });
}

void StoryboardCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

QString StoryboardCard::rangeText(const PlanRange& range) {
  return q(formatTenths(range.fromSeconds * 1000)) + QStringLiteral("–") + q(formatTenths(range.toSeconds * 1000));
}

QString StoryboardCard::detailsText(const std::vector<PlanRange>& ranges, const std::optional<PlanOnScreen>& onScreen) {
  QStringList times;
  for (const PlanRange& range : ranges) times << rangeText(range);
  QStringList parts;
  if (!times.isEmpty()) parts << times.join(QStringLiteral(", "));
  if (onScreen && !onScreen->text.empty()) parts << QStringLiteral("On screen: ") + q(onScreen->text);
  return parts.join(QStringLiteral(" · "));
}

QString StoryboardCard::shapeText(const VideoPlan& plan) {
  const double target = plan.storyboard.targetSeconds.value_or(plan.brief.lengthSeconds);
  QStringList parts;
  parts << QString::asprintf("%.1f s of %.0f s", plan.keptSeconds, target);
  if (plan.brief.aspect) parts << q(std::string(planAspectLabel(*plan.brief.aspect)));
  if (!plan.brief.tone.empty()) {
    QStringList tone;
    for (const std::string& word : plan.brief.tone) tone << q(word);
    parts << tone.join(QStringLiteral(", "));
  }
  return parts.join(QStringLiteral(" · "));
}

void StoryboardCard::rebuild() {
  const bool hadStoryboard = card_ != nullptr;
  // One still fading away goes at once: what comes now takes its room.
  if (leaving_) {
    leaving_->hide();
    leaving_->deleteLater();
    leaving_ = nullptr;
  }
  // A storyboard that goes with nothing in its place fades away.
  QWidget* leaving = !plan_ && !celebrating_ && card_ && isVisible() ? card_ : nullptr;
  for (QWidget** part : {&card_, &celebration_})
    if (*part) {
      // A button of the old card may be the one being pressed: it goes once that is over.
      (*part)->setObjectName(QString());
      if (*part == leaving) {
        leaving->setEnabled(false);
      } else {
        (*part)->hide();
        (*part)->deleteLater();
      }
      *part = nullptr;
    }
  approve_ = change_ = nullptr;
  problemLabel_ = nullptr;
  if (!plan_ && !celebrating_) {
    if (!leaving) {
      setVisible(false);
      return;
    }
    leaving_ = leaving;
    fadeOut(leaving, Motion::dismiss, [this, leaving = QPointer<QWidget>(leaving)] {
      if (!leaving || leaving != leaving_) return;  // taken away already
      leaving->deleteLater();
      leaving_ = nullptr;
      if (!card_ && !celebration_) setVisible(false);
    });
    return;
  }
  // A card of its own (not yet in the chat) is shown by whoever holds it, never here.
  if (parentWidget()) setVisible(true);
  if (plan_) {
    buildStoryboard(*plan_);
    // Only a storyboard that was not there comes in; a rewritten one just changes.
    if (!hadStoryboard && isVisible()) riseIn(card_, Motion::appear, 0.95, 0, RiseEffect::Anchor::centre);
  } else {
    buildCelebration();
  }
}

void StoryboardCard::buildStoryboard(const VideoPlan& plan) {
  const Storyboard& board = plan.storyboard;
  auto* card = new CardFill;
  card_ = card;
  auto* lines = new QVBoxLayout(card);
  lines->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  lines->setSpacing(8);

  auto* header = new QVBoxLayout;
  header->setSpacing(1);
  header->addWidget(symbolLine("film.stack", QStringLiteral("Storyboard"), DesignFont::system(11, QFont::Medium),
                               QStringLiteral("storyboardLabel")));
  auto* title = plainLabel(q(board.title), DesignFont::system(13, QFont::DemiBold), nullptr, 2);
  title->setObjectName(QStringLiteral("storyboardTitle"));
  header->addWidget(title);
  auto* shape = plainLabel(shapeText(plan), DesignFont::caption(), DesignColor::secondary);
  shape->setObjectName(QStringLiteral("storyboardShape"));
  header->addWidget(shape);
  lines->addLayout(header);

  // A long plan scrolls its rows inside the card rather than crowding the chat out.
  auto* rows = new QWidget;
  auto* rowLines = new QVBoxLayout(rows);
  rowLines->setContentsMargins(0, 0, 0, 0);
  rowLines->setSpacing(4);
  const PlanHook& hook = board.hook;
  rowLines->addLayout(storyRow(QStringLiteral("Hook"), QStringLiteral("“") + q(hook.text) + QStringLiteral("”"),
                               detailsText({hook.range}, hook.onScreen), QStringLiteral("storyboardHook")));
  for (std::size_t i = 0; i < board.beats.size(); ++i) {
    const PlanBeat& beat = board.beats[i];
    rowLines->addLayout(storyRow(QString::number(i + 1), q(beat.purpose), detailsText(beat.ranges, beat.onScreen),
                                 QStringLiteral("storyboardBeat")));
  }
  if (const auto& end = board.endCard) {
    QStringList words;
    if (!end->title.empty()) words << q(end->title);
    if (end->cta && !end->cta->empty()) words << q(*end->cta);
    rowLines->addLayout(
        storyRow(QStringLiteral("End"), words.join(QStringLiteral(" · ")), {}, QStringLiteral("storyboardEnd")));
  }
  // The music comes after the rows and scrolls with them: in a short chat the rows
  // keep what room there is.
  if (const auto& music = board.music) {
    QString text = q(music->mood);
    if (music->bpm) text += QStringLiteral(", ") + QString::number(*music->bpm) + QStringLiteral(" BPM");
    rowLines->addSpacing(4);
    rowLines->addWidget(symbolLine("music.note", text, DesignFont::caption(), QStringLiteral("storyboardMusic")));
  }
  rowLines->addStretch(1);
  auto* scroll = new RowScroll;
  scroll->setObjectName(QStringLiteral("storyboardBeats"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(rows);
  rows->setAutoFillBackground(false);  // the scroll area fills what it is given; the card shows through
  lines->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  change_ = new BVButton(QStringLiteral("Change…"), BVButtonStyle::Kind::secondary);
  change_->setObjectName(QStringLiteral("storyboardChange"));
  approve_ = new BVButton(QStringLiteral("Approve"), BVButtonStyle::Kind::primary);
  approve_->setObjectName(QStringLiteral("storyboardApprove"));
  connect(change_, &QAbstractButton::clicked, this, [this] {
    if (changeAction_) changeAction_(kChangeText);
  });
  connect(approve_, &QAbstractButton::clicked, this, [this] { approve(); });
  buttons->addWidget(change_);
  buttons->addStretch(1);
  buttons->addWidget(approve_);
  lines->addLayout(buttons);

  column_->addWidget(card);
  if (!problem_.isEmpty()) showProblem();
}

void StoryboardCard::showProblem() {
  if (!card_) return;
  if (!problemLabel_) {
    problemLabel_ = new QLabel;
    problemLabel_->setObjectName(QStringLiteral("storyboardProblem"));
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    problemLabel_->setFont(DesignFont::caption());
    QPalette palette = problemLabel_->palette();
    palette.setColor(QPalette::WindowText, DesignColor::warning());
    problemLabel_->setPalette(palette);
    static_cast<QVBoxLayout*>(card_->layout())->addWidget(problemLabel_);
    problemLabel_->show();
  }
  problemLabel_->setText(problem_);
}

void StoryboardCard::buildCelebration() {
  auto* row = new QWidget;
  celebration_ = row;
  row->setObjectName(QStringLiteral("storyboardCelebration"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addStretch(1);
  line->addWidget(new CelebratingMascot(kMascotSide), 0, Qt::AlignVCenter);
  auto* ready = plainLabel(QString::fromUtf8(kReady), DesignFont::headline());
  ready->setWordWrap(false);
  ready->setObjectName(QStringLiteral("storyboardReady"));
  line->addWidget(ready, 0, Qt::AlignVCenter);
  line->addStretch(1);
  column_->addWidget(row);
  if (isVisible()) fadeIn(row, Motion::dismiss);
}

}  // namespace brevanto
