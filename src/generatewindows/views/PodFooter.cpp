/*
 * Turns a snapshot of the pod manager into one line of text, a coloured dot and a set of link
 * buttons. state() takes the snapshot, and the static functions derive everything shown from it
 * without touching the widgets. refresh() applies the results and runs once at construction and
 * then on the manager's signals. The buttons only call the manager or the owner, and the footer
 * changes when the manager signals back.
 */
#include "generatewindows/views/PodFooter.h"

#include <cmath>
#include <limits>

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "design/TextLabels.h"
#include "foundation/Text.h"
#include "generatewindows/views/ClockText.h"

namespace brevanto {

namespace {

using Kind = PodManager::Phase::Kind;

constexpr int kDot = 7;

// Removes each occurrence, searching on from the place of the last cut, so "NVIDIA NVIDIA X"
// becomes "X". The match is case-sensitive and includes the space.
std::string withoutNvidia(std::string name) {
  static constexpr std::string_view kMaker = "NVIDIA ";
  for (std::size_t at = name.find(kMaker); at != std::string::npos; at = name.find(kMaker, at))
    name.erase(at, kMaker.size());
  return name;
}

}  // namespace

long long PodFooter::idleMinutesShown(double minutes) {
  const double whole = std::trunc(minutes);
  // Catches NaN, infinities and huge values before the cast, because converting a double that does
  // not fit in a long long is undefined. 9.9 shows as 9 and -0.5 as 0.
  if (!std::isfinite(whole) || std::abs(whole) > 1e15) return 0;
  return static_cast<long long>(whole);
}

std::string PodFooter::statusLine(const State& s) {
  const std::string idle = "deletes after " + std::to_string(idleMinutesShown(s.idleMinutes)) + " min idle";
  if (!s.hasRecord)
    return s.hasKey ? "Your GPU \u00B7 starts when you make something \u00B7 " + idle
                    : "Your GPU \u00B7 RunPod not connected";
  std::vector<std::string> parts{"GPU"};
  const std::string gpu = s.gpu ? withoutNvidia(*s.gpu) : std::string();
  parts.push_back(s.gpu ? gpu : "GPU");
  // A ready pod that is busy reads "rendering" in place of the manager's own status text. In other
  // phases the busy flag has no effect on the line.
  parts.push_back(s.phase == Kind::ready && s.busy ? "rendering" : lowercased(s.statusText));
  parts.push_back(dollarText(s.spent) + " so far");
  // The idle rule is left out while the pod is busy or not ready, so the line then ends with the
  // cost.
  if (s.phase == Kind::ready && !s.busy) parts.push_back(idle);
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : " \u00B7 ") + part;
  return line;
}

QColor PodFooter::dotColor(Kind phase, const QPalette& palette) {
  switch (phase) {
    case Kind::settingUp:
    case Kind::found:
    case Kind::creating:
      return DesignColor::warning();
    case Kind::failed:
      return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case Kind::ready:
      return QColor::fromRgbF(0.20f, 0.78f, 0.35f);
    case Kind::none:
    case Kind::deleting:
      break;
  }
  return DesignColor::withOpacity(DesignColor::secondary(palette), 0.5);
}

// A record rules out the settings link, and only a found pod, which the person has yet to take up,
// offers a choice between using and deleting it.
std::vector<PodFooter::Action> PodFooter::actions(const State& s) {
  if (!s.hasRecord) return {Action::settings};
  if (s.phase == Kind::found) return {Action::useIt, Action::deleteNow};
  return {Action::deleteNow};
}

PodFooter::PodFooter(PodManager& pods, SecretStore& secrets, std::function<void()> showSetup, QWidget* parent)
    : QWidget(parent), pods_(pods), secrets_(secrets), showSetup_(std::move(showSetup)) {
  auto* row = new QHBoxLayout(this);
  // Keeps 7 + 8 = 15 pixels free at the left, where paintEvent draws the dot.
  row->setContentsMargins(kDot + 8, 0, 0, 0);
  row->setSpacing(8);
  line_ = new QLabel(this);
  line_->setTextFormat(Qt::PlainText);
  line_->setFont(DesignFont::digits(11, QFont::Normal));
  QPalette p = line_->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(p));
  line_->setPalette(p);
  row->addWidget(line_);
  row->addStretch(1);
  settings_ = linkButton(QString::fromUtf8(kSettings), this);
  useIt_ = linkButton(QString::fromUtf8(kUseIt), this);
  deleteNow_ = linkButton(QString::fromUtf8(kDeleteNow), this);
  deleteNow_->setAccessibleName(QString::fromUtf8(kDeleteNowAccessible));
  row->addWidget(settings_);
  row->addWidget(useIt_);
  row->addWidget(deleteNow_);
  connect(settings_, &QPushButton::clicked, this, [this] {
    if (showSetup_) showSetup_();
  });
  connect(useIt_, &QPushButton::clicked, this, [this] {
    // The record is checked again at the click, so following does not start without one.
    if (pods_.record()) pods_.startFollowing();
  });
  connect(deleteNow_, &QPushButton::clicked, this, [this] {
    // The pod manager's phase and status text tell how it went.
    [](QPointer<PodManager> manager) -> QCoro::Task<> {
      // The manager comes in as a parameter because a coroutine keeps its parameters in its own
      // frame, while a capture would die with the temporary lambda. The task is not kept, and a
      // QCoro task runs on without its handle.
      if (manager) co_await manager->deletePod(std::string("asked"));
    }(QPointer<PodManager>(&pods_));
  });
  // The list compiles only while these signals share one signature; a signal with other arguments
  // needs its own connect.
  for (const auto signal : {&PodManager::phaseChanged, &PodManager::recordChanged, &PodManager::nowChanged,
                            &PodManager::busyChanged, &PodManager::settingsChanged})
    connect(&pods_, signal, this, &PodFooter::refresh);
  refresh();
}

PodFooter::State PodFooter::state() const {
  State s;
  s.hasRecord = pods_.record().has_value();
  if (s.hasRecord) s.gpu = pods_.record()->gpu;
  s.phase = pods_.phase().kind;
  s.busy = pods_.busy();
  s.statusText = pods_.statusText();
  s.spent = pods_.spentSoFar();
  s.idleMinutes = pods_.idleMinutes();
  // The text needs hasKey only without a record, so the key is not read on every clock change
  // while a pod exists. With a record hasKey stays false, whatever is stored.
  if (!s.hasRecord) {
    secrets_.adopt(secret_keys::runpodApiKey);
    const auto key = secrets_.string(secret_keys::runpodApiKey);
    s.hasKey = key && !key->empty();
  }
  return s;
}

QString PodFooter::shownLine() const { return line_->text(); }

void PodFooter::refresh() {
  const State s = state();
  line_->setText(QString::fromStdString(statusLine(s)));
  const auto shown = actions(s);
  const auto has = [&shown](Action a) { return std::find(shown.begin(), shown.end(), a) != shown.end(); };
  settings_->setVisible(has(Action::settings));
  useIt_->setVisible(has(Action::useIt));
  deleteNow_->setVisible(has(Action::deleteNow));
  // The colour is kept for paintEvent, and update() is needed because a new label text repaints
  // the label, not the dot beside it.
  dot_ = dotColor(s.phase, palette());
  update();
}

void PodFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot_);
  // Dividing by 2.0 keeps the half pixel: at a height of 20 the dot starts at 6.5, exactly
  // centred.
  painter.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
}

}  // namespace brevanto
