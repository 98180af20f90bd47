/*
 * Chooses the recordings a draft can be re-timed to and runs the banner's two actions as
 * coroutines around assistant tool calls. The menu is filled anew each time it opens: fillMenu
 * passes the environment's projects through recentTakes and ties each entry to retimeTo.
 * recordTake and retimeTo do not block while their tool runs; on success they go on to a callback
 * of the environment, on failure they show the result's text in the banner, and both then emit
 * callEnded. A banner destroyed during a call is noticed through a QPointer and left alone.
 */
#include "editor/DraftBanner.h"

#include <algorithm>
#include <cmath>

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "model/project/DraftInfo.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace DraftBannerRules {

std::vector<ProjectSummary> recentTakes(const std::filesystem::path& draft,
                                        const std::vector<ProjectSummary>& projects) {
  const auto manifest = Manifest::loadIfReadable(draft);
  // Without a readable manifest the limit is the earliest date there is, so the date test lets
  // through projects of any later date.
  const Manifest::Date since = manifest ? manifest->createdAt : Manifest::Date::min();
  std::error_code error;
  // Resolves links and dots so that two spellings of one folder compare equal, such as /a/./b and
  // /a/b. With an error code given, weakly_canonical does not throw for a path it cannot resolve.
  const auto standardized = [&error](const std::filesystem::path& p) {
    return std::filesystem::weakly_canonical(p, error).lexically_normal();
  };
  const std::filesystem::path self = standardized(draft);
  std::vector<ProjectSummary> takes;
  for (const ProjectSummary& project : projects) {
    // The date test is strict: a project created at the very moment of the draft is no take for
    // it.
    if (standardized(project.url) == self || !(project.createdAt > since) || !project.hasCamera) continue;
    // Comes last so that it runs only for projects which passed the tests above.
    if (DraftInfo::read(project.url)) continue;  // a draft itself
    takes.push_back(project);
  }
  // Stable, so takes with equal dates keep the order the library gave them.
  std::stable_sort(takes.begin(), takes.end(),
                   [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt > b.createdAt; });
  // Cut only after sorting, so that it is the oldest takes that go: of nine, the newest six stay.
  if (takes.size() > std::size_t(kMostTakes)) takes.resize(std::size_t(kMostTakes));
  return takes;
}

std::string takeLabel(const ProjectSummary& take) {
  if (!std::isfinite(take.duration)) return take.name;
  // Part seconds are dropped and a negative length counts as 0: 125.9 is shown as 125 seconds,
  // 2:05.
  return take.name + " \u00B7 " + formatElapsed(std::floor(std::max(0.0, take.duration)));
}

}  // namespace DraftBannerRules

using namespace DraftBannerRules;

namespace {

// Passes the length along, since a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

DraftBanner::DraftBanner(std::filesystem::path draft, Environment environment, QWidget* parent)
    : QWidget(parent), draft_(std::move(draft)), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("draftBanner"));
  setAutoFillBackground(true);
  QPalette tinted = palette();
  tinted.setColor(QPalette::Window, DesignColor::withOpacity(DesignColor::quaternary(tinted), 0.5));
  setPalette(tinted);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);

  auto* mark = new QLabel;
  const std::string_view symbol = Symbols::exists("person.crop.rectangle.badge.plus")
                                      ? "person.crop.rectangle.badge.plus"
                                      : "person.crop.rectangle";
  mark->setPixmap(Symbols::pixmap(symbol, 18, DesignColor::secondary(tinted), devicePixelRatioF()));
  row->addWidget(mark, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* title = new QLabel(QStringLiteral("Draft"));
  title->setObjectName(QStringLiteral("draftTitle"));
  title->setFont(DesignFont::system(11, QFont::DemiBold));
  texts->addWidget(title);
  text_ = new QLabel(qtext(kDefaultText));
  text_->setObjectName(QStringLiteral("draftText"));
  text_->setFont(DesignFont::system(11, QFont::Normal));
  text_->setWordWrap(true);
  QPalette secondary = text_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(tinted));
  text_->setPalette(secondary);
  // At most two lines.
  text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 2 + 2);
  texts->addWidget(text_);
  row->addLayout(texts, 1);

  record_ = new QToolButton;
  record_->setObjectName(QStringLiteral("recordTake"));
  record_->setText(qtext(kRecordTitle));
  row->addWidget(record_);
  connect(record_, &QToolButton::clicked, this, &DraftBanner::recordTake);

  retime_ = new QToolButton;
  retime_->setObjectName(QStringLiteral("retimeToTake"));
  retime_->setText(qtext(kRetimeTitle));
  // The button has no action of its own: a click opens the menu straight away.
  retime_->setPopupMode(QToolButton::InstantPopup);
  // Room for the menu's arrow after the label.
  retime_->setStyleSheet(QStringLiteral("QToolButton { padding-right: 14px; }"));
  // setMenu does not take ownership, so the button is made the menu's parent.
  menu_ = new QMenu(retime_);
  retime_->setMenu(menu_);
  // aboutToShow comes before the menu is on screen, so the entries can still be replaced.
  connect(menu_, &QMenu::aboutToShow, this, &DraftBanner::fillMenu);
  row->addWidget(retime_);
}

void DraftBanner::fillMenu() {
  // Deletes the actions of the last opening, and their connections with them.
  menu_->clear();
  const auto takes =
      recentTakes(draft_, environment_.projects ? environment_.projects() : std::vector<ProjectSummary>{});
  if (takes.empty()) {
    // The disabled entry is there to be read; without it an empty library would open an empty
    // menu.
    menu_->addAction(qtext(kNoTakesText))->setEnabled(false);
    return;
  }
  // Each entry holds its own copy of the take, because `takes` is gone by the time one is clicked.
  for (const ProjectSummary& take : takes)
    connect(menu_->addAction(QString::fromStdString(takeLabel(take))), &QAction::triggered, this,
            [this, take] { retimeTo(take); });
}

// Locks the retime button alone; recording stays possible while a draft is re-timed.
void DraftBanner::setWorking(bool working) {
  working_ = working;
  retime_->setText(qtext(working ? kRetimingTitle : kRetimeTitle));
  retime_->setEnabled(!working);
}

// No message brings the default line back.
void DraftBanner::setMessage(std::optional<QString> message) {
  message_ = std::move(message);
  text_->setText(message_ ? *message_ : qtext(kDefaultText));
}

namespace {

// Name and arguments are taken by value so that the coroutine's frame owns them while it is
// suspended. A missing registry becomes a failed result, which callers then show like a failure of
// the tool itself.
QCoro::Task<ToolResult> callAsPerson(ToolRegistry* tools, std::string name, Json arguments) {
  if (!tools) co_return ToolResult::failure("The assistant's tools are not available.");
  co_return co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
}

}  // namespace

void DraftBanner::recordTake() {
  // The lambda captures nothing: it is a temporary, gone after the call, and captures would go
  // with it while the coroutine is still suspended. Parameters are kept in the coroutine's frame.
  [](QPointer<DraftBanner> self, ToolRegistry* tools, Json arguments) -> QCoro::Task<> {
    const ToolResult result = co_await callAsPerson(tools, "prompter_load", std::move(arguments));
    // The banner may have been closed during the call; its members must not be touched before this
    // test.
    if (!self) co_return;
    if (result.ok) {
      if (self->environment_.stageRecorder) self->environment_.stageRecorder();
    } else {
      self->setMessage(QString::fromStdString(result.text));
    }
    emit self->callEnded();
  }(this, environment_.tools, Json{{"path", (draft_ / "script.md").string()}, {"show", "pill"}});
}

void DraftBanner::retimeTo(const ProjectSummary& take) {
  // Disables the button before the call starts, so a second re-timing cannot be chosen while one
  // runs. An old failure text is cleared as well.
  setWorking(true);
  setMessage(std::nullopt);
  // `chosen` is a copy of the path, since the reference `take` need not outlive the wait.
  [](QPointer<DraftBanner> self, ToolRegistry* tools, Json arguments, std::filesystem::path chosen) -> QCoro::Task<> {
    const ToolResult result = co_await callAsPerson(tools, "retime_to_take", std::move(arguments));
    if (!self) co_return;
    if (result.ok) {
      if (self->environment_.openProject) self->environment_.openProject(chosen);
    } else {
      self->setMessage(QString::fromStdString(result.text));
    }
    self->setWorking(false);
    emit self->callEnded();
  }(this, environment_.tools, Json{{"draft", draft_.string()}, {"take", take.url.string()}}, take.url);
}

}  // namespace brevanto
