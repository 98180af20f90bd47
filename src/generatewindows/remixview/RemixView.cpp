/*
 * Builds the Remix page once and then keeps it in step with a model that holds the state. User
 * input goes to the model's setters; the model's signals come back to the refresh methods, which
 * rewrite the widgets from the model. Static helpers turn plain values into texts, button states
 * and coordinates, without touching a widget. The status area shows at most one of progress,
 * result or failure, and is rebuilt or updated as the model's display changes. The widgets must
 * exist before the signals are connected and the first refresh runs, since the refresh methods use
 * them unchecked.
 */
#include "generatewindows/remixview/RemixView.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"
#include "generate/inputs/FirstFrame.h"
#include "generatewindows/remixview/RemixTiles.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "generatewindows/views/ChipRow.h"
#include "generatewindows/views/FlowsBackButton.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "generatewindows/views/PodFooter.h"
#include "platform/async/OffMainThread.h"

namespace brevanto {

namespace fs = std::filesystem;
using Engine = RemixModel::Engine;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(127,127,127,60);"));
  return line;
}

// Any size other than 11 selects the body font, not a font of that pixel size. The colour is
// derived from the widget's own palette.
void makeSecondary(QWidget* label, int pixels = 11) {
  label->setFont(pixels == 11 ? DesignFont::caption() : DesignFont::body());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(label->palette()));
  label->setPalette(p);
}

// Runs the grab away from the main thread, so decoding a video doesn't stall the page. The path is
// taken by value and copied again into the job, so neither depends on the caller's path still
// existing.
QCoro::Task<QImage> platformFirstFrame(fs::path file) {
  auto grabbing = [file] { return grabFirstFrame(file); };
  QCoro::Task<QImage> grabbed = offMainThread(std::move(grabbing));
  co_return co_await std::move(grabbed);
}

// A vertical scroll area that asks for its content's whole height: it scrolls only
// when the window can't give that.
class FittingScroll : public QScrollArea {
 public:
  FittingScroll() {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
  }
  QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
  // A small minimum height lets the layout squeeze the area below its content's height, which is
  // when scrolling starts. Without it a short window could not shrink the page.
  QSize minimumSizeHint() const override { return {0, 120}; }
};

// The first frame of the reference with the person's dots; a click places the dot.
class ReferenceFrame : public QWidget {
 public:
  // The model is held by reference and must outlive this widget. The connections use the widget as
  // context, so they end with it when the slot discards the view.
  explicit ReferenceFrame(RemixModel& model, QWidget* parent = nullptr) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("remixReferenceFrame"));
    for (auto signal : {&RemixModel::referenceChanged, &RemixModel::pointsChanged, &RemixModel::engineChanged,
                        &RemixModel::sizeChanged})
      connect(&model_, signal, this, [this] { refresh(); });
    refresh();
  }
  // Painting and clicking both use this rectangle, so a click lands on the picture exactly where
  // it is drawn. It is empty while there is no reference or its frame hasn't arrived.
  QRectF imageRect() const {
    const auto& r = model_.reference();
    if (!r || r->frame.isNull()) return {};
    return FramePicture::fitted(r->frame.size(), QRectF(rect()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Qt::black);
    const auto& r = model_.reference();
    if (!r) return;
    if (r->frame.isNull()) {
      // Still loading: a small spinner's ring in the middle.
      p.setPen(QPen(QColor(255, 255, 255, 160), 2));
      // Qt counts arc angles in sixteenths of a degree: the ring starts at twelve o'clock and
      // covers 270 degrees counter-clockwise, leaving a quarter open.
      p.drawArc(QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), 90 * 16, 270 * 16);
    } else {
      const QRectF image = imageRect();
      p.drawImage(image, r->frame);
      if (model_.engine() == Engine::wan) {
        const QColor accent = DesignColor::accent(palette());
        for (const RemixModel::Point& point : model_.points()) {
          // The model's points are in the pixels of the output, not of this picture. The fraction
          // of the whole frame they come back as is then stretched over the drawn rectangle.
          const auto [u, v] = RemixView::dotFraction(point, r->width, r->height, model_.outputSize());
          const QPointF c(image.left() + u * image.width(), image.top() + v * image.height());
          p.setPen(Qt::NoPen);
          p.setBrush(DesignColor::withOpacity(accent, 0.25));
          p.drawEllipse(c, 15, 15);
          p.setBrush(DesignColor::withOpacity(accent, 0.85));
          p.drawEllipse(c, 6, 6);
        }
      }
    }
    // Stands outside the branches above, so the length shows even while the frame is still
    // loading. A length of zero or less gets no badge.
    if (r->seconds > 0) {
      p.setFont(DesignFont::digits(11, QFont::Normal));
      const QString text = q(RemixView::lengthBadge(r->seconds));
      const QFontMetrics m(p.font());
      // The badge sits 8 px from the left and bottom edges, with 8 px beside the text and 2 px
      // above and below it. A corner radius of half its height makes the ends round.
      const QRectF badge(8, height() - 8 - (m.height() + 4), m.horizontalAdvance(text) + 16, m.height() + 4);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 170));
      p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
      p.setPen(Qt::black);
      p.drawText(badge, Qt::AlignCenter, text);
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Placing a dot applies to one engine alone. Clicks on the black bars are dropped below, so
    // the model gets fractions within the picture: with an image 340 wide starting at 0, a click
    // at x = 85 gives 0.25.
    if (model_.engine() != Engine::wan) return;
    const QRectF image = imageRect();
    if (image.isEmpty() || !image.contains(event->position())) return;
    model_.placePoint((event->position().x() - image.left()) / image.width(),
                      (event->position().y() - image.top()) / image.height());
  }

 private:
  void refresh() {
    setAccessibleName(model_.points().empty()
                          ? QStringLiteral("Reference frame")
                          : QStringLiteral("Reference frame; the dot marks who is replaced. Click to move it."));
    setCursor(model_.engine() == Engine::wan ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
  }
  RemixModel& model_;
};

// The add button of the characters' row: a plus over its word.
class AddCharacterButton : public GeneratePressButton {
 public:
  explicit AddCharacterButton(QWidget* parent = nullptr) : GeneratePressButton(QString(), parent) {
    setAccessibleName(QStringLiteral("Add another character"));
    setFixedWidth(64);
    // As high as the row of tiles.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setMinimumHeight(64);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintLabel(QPainter& p, const QRect&) override {
    // Uses the whole widget rather than the rectangle passed in, since the button is stretched to
    // the height of the tiles and its content is centred in that.
    const QRect rect = this->rect();
    const QColor ink = DesignColor::secondary(palette());
    const QPixmap plus = Symbols::pixmap("plus", 15, ink, devicePixelRatioF());
    // The icon ends about at the middle and the word starts 19 px below its top, a gap of 4 px
    // under the 15 px icon. The word may wrap within the 32 px given to it.
    const int top = rect.center().y() - 15;
    p.drawPixmap(rect.center().x() - 7, top, 15, 15, plus);
    p.setPen(ink);
    p.setFont(DesignFont::caption());
    p.drawText(QRect(rect.left() + 2, top + 19, rect.width() - 4, 32),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
  }
};

}  // namespace

// ---- the texts -------------------------------------------------------------------------

const std::vector<std::string>& RemixView::words() {
  // A function-local static, so the returned reference stays good for the rest of the program and
  // the list is built on first use.
  static const std::vector<std::string> all{"soft window light", "golden hour", "neon",      "studio backdrop",
                                            "3D animated",       "claymation",  "anime",     "photoreal",
                                            "knitted sweater",   "space suit",  "cosy room", "city street"};
  return all;
}

// The first matching case wins. The engine is tested before the person search because the
// full-body one replaces everybody and needs no dot; the search is tested before the missing dot,
// so the user isn't asked to click while one is being found.
std::string RemixView::referenceHint(const HintInputs& in) {
  if (!in.hasReference) return "Talking to camera works best. Up to 15 s is used.";
  if (in.engine == Engine::scail) return "Every person in the video is replaced.";
  if (in.findingPerson) return "Finding the person\u2026";
  if (!in.hasPoints) return "Click the person to replace.";
  return "The dot marks who's replaced; click to move it.";
}

// With the talking engine, "480p" and smooth motion this gives "Talking · 480p · 32 fps".
std::string RemixView::optionsSummary(Engine engine, const std::string& size, bool smooth) {
  return std::string(engine == Engine::wan ? "Talking" : "Full body") + " \u00B7 " + size + " \u00B7 " +
         (smooth ? "32" : "16") + " fps";
}

// Rounds to the nearest second, halves upwards: 9.5 gives "10 s". An infinite or undefined length
// reads "0 s", because such a value can't be rounded to an integer.
std::string RemixView::lengthLabel(double videoSeconds) {
  return std::to_string(std::isfinite(videoSeconds) ? std::llround(videoSeconds) : 0) + " s";
}

std::string RemixView::lengthAccessibleValue(double videoSeconds) {
  return std::to_string(std::isfinite(videoSeconds) ? static_cast<long long>(videoSeconds) : 0) + " seconds";
}

// At the model's limit there is no title, and charactersFace then leaves the button out. With one
// character the title is "Another person"; any other count below the limit gives "Add".
std::optional<std::string> RemixView::addButtonTitle(std::size_t characters) {
  if (characters >= static_cast<std::size_t>(RemixModel::kMostCharacters)) return std::nullopt;
  return characters == 1 ? "Another person" : "Add";
}

// The missing key is decided first, so the button stays usable and leads to setup even when
// nothing has been added yet. Help and hint are set before that and follow canMake in each case.
// Both refreshMake and the click handler call this, which keeps the label and the action in
// agreement.
RemixView::MakeButton RemixView::makeButton(KeyState key, bool canMake, const std::string& makeTitle) {
  MakeButton b;
  b.help = canMake ? "Make it (Ctrl+Return)" : "Add a reference video and a character first";
  b.hint = canMake ? "Starts the GPU if needed, then renders" : "Needs a reference video and a character";
  if (key == KeyState::none) {
    b.label = "Connect your GPU to make";
    b.action = MakeAction::setup;
    return b;
  }
  // A locked keyring is not a missing key: Make says so rather than asking for one.
  if (canMake) {
    b.label = makeTitle;
    b.action = MakeAction::make;
    return b;
  }
  b.label = "Add a video and a character";
  b.enabled = false;
  b.action = MakeAction::nothing;
  return b;
}

// One line at most, the most pressing first: no key, then a locked keyring, then the setup time.
// That last one needs both a missing pod and a remix that is ready to make; otherwise there is no
// note.
std::optional<std::string> RemixView::noteLine(KeyState key, bool hasPod, bool canMake) {
  if (key == KeyState::none) return "One time: link your RunPod account. You pay RunPod directly, about $0.59 an hour.";
  if (key == KeyState::locked) return std::string(RemixModel::kLockedKeyring);
  if (!hasPod && canMake) return "Includes about 7 min to set up your GPU the first time.";
  return std::nullopt;
}

std::string RemixView::saveName(const std::string& dateAndTime, const fs::path& output) {
  std::string ext = output.extension().string();
  // The extension comes with its dot, and the dot is added again when the name is put together.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::string name = "Remix " + dateAndTime + "." + ext;
  // A time such as 14:05 becomes 14.05, and slashes in a date can't turn into folders. Going byte
  // by byte is fine for UTF-8, as no byte of a multi-byte character equals one of these three.
  for (char& c : name)
    if (c == ':' || c == '/' || c == '\\') c = '.';
  return name;
}

// Undoes a centred crop. The frame is taken as scaled until it covers the output, and the part cut
// off on each side is added back before dividing by the scaled size. For a 1920 × 1080 frame and
// an 832 × 480 output the scale is 0.4444 and the scaled width 853.3, so 10.67 is cut at each
// side: x = 0 maps to 0.0125 and x = 416 to 0.5.
std::pair<double, double> RemixView::dotFraction(RemixModel::Point point, double frameWidth, double frameHeight,
                                                 RemixModel::Size output) {
  // Written as "not greater than zero" so that an undefined number fails too. An unusable frame
  // size puts the dot in the middle.
  if (!(frameWidth > 0) || !(frameHeight > 0) || !std::isfinite(frameWidth) || !std::isfinite(frameHeight))
    return {0.5, 0.5};
  const double rw = static_cast<double>(output.width), rh = static_cast<double>(output.height);
  const double s = std::max(rw / frameWidth, rh / frameHeight);
  const double sw = s * frameWidth, sh = s * frameHeight;
  return {(point.x + (sw - rw) / 2) / sw, (point.y + (sh - rh) / 2) / sh};
}

StageProgress::Values RemixView::progressValues(int stage, std::optional<std::string> detail,
                                                std::optional<double> percent,
                                                std::optional<std::chrono::system_clock::time_point> startedAt,
                                                std::chrono::system_clock::time_point now, std::optional<double> spent,
                                                int queued) {
  StageProgress::Values v;
  v.current = stage;
  v.detail = std::move(detail);
  v.percent = percent;
  // Clamped because the system clock can be set back during a run, which would make the difference
  // negative. No start time counts as zero elapsed.
  v.elapsed = startedAt ? std::max(0.0, std::chrono::duration<double>(now - *startedAt).count()) : 0.0;
  // A cost that isn't a finite number is left out rather than shown.
  if (spent && std::isfinite(*spent)) v.spent = spent;
  v.queued = queued;
  return v;
}

std::string RemixView::lengthBadge(double seconds) {
  // Brought to zero before the cast, since converting an undefined or infinite number to an
  // integer has no defined result.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const long long whole = static_cast<long long>(seconds);
  char text[32];
  // Seconds are cut, not rounded, and padded to two digits: 75.9 gives "1:15" and 5 gives "0:05".
  // Minutes aren't split into hours, so 3600 gives "60:00".
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// ---- the page --------------------------------------------------------------------------

SecretStore& RemixView::secrets() const {
  return environment_.secrets != nullptr ? *environment_.secrets : SecretStore::shared();
}

// Asks the store afresh at each call, so a key added or removed shows at the next refresh. A store
// that can't be read is kept apart from a missing key, and a stored but empty key counts as
// missing.
RemixView::KeyState RemixView::keyState() const {
  SecretStore& store = secrets();
  store.adopt(secret_keys::runpodApiKey);
  const SecretStore::Lookup key = store.lookup(secret_keys::runpodApiKey);
  if (key.state == SecretStore::Lookup::State::unavailable) return KeyState::locked;
  if (key.state == SecretStore::Lookup::State::found && key.value && !key.value->empty()) return KeyState::present;
  return KeyState::none;
}

RemixView::RemixView(RemixModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("remixView"));
  // The defaults are filled in before any part is built, because the refreshes at the end already
  // pass firstFrame to the thumbnails and may call now for the progress.
  if (!environment_.firstFrame) environment_.firstFrame = platformFirstFrame;
  if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
  setFixedWidth(1000);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(header());
  page->addWidget(divider());
  // Between the header and the footer the page scrolls on a screen too short for it.
  auto* pageScroll = new FittingScroll;
  pageScroll->setObjectName(QStringLiteral("remixScroll"));
  pageScroll->setWidget(pageBody());
  page->addWidget(pageScroll, 1);
  page->addWidget(divider());
  footer_ = new PodFooter(model_.center().pods(), secrets(), [this] { showSetup(); });
  footer_->setContentsMargins(24, 8, 24, 8);
  page->addWidget(footer_);
  addShortcuts();
  // Connections report later changes only, so the six refreshes after this bring the new widgets
  // to the model's present state.
  followModel();

  refreshReference();
  refreshCharacters();
  refreshOptions();
  refreshMake();
  refreshStatus();
  refreshHistory();
}

// The three steps side by side, the status, and the earlier results.
QWidget* RemixView::pageBody() {
  auto* body = new QWidget;
  auto* page = new QVBoxLayout(body);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(24, 24, 24, 24);
  columns->setSpacing(24);
  columns->addWidget(step(1, QStringLiteral("Reference"), referenceColumn(), 340), 0, Qt::AlignTop);
  columns->addWidget(step(2, QStringLiteral("Characters"), charactersColumn(), 240), 0, Qt::AlignTop);
  // The third step takes what is left: 1000 less 48 of margins, 48 of gaps and the fixed 340 and
  // 240 leaves 324. A width of 0 tells step() not to fix one.
  columns->addWidget(step(3, QStringLiteral("Make it"), makeColumn(), 0), 1);
  page->addLayout(columns);
  statusDivider_ = divider();
  // Kept as a member so that refreshStatus can hide it together with the status area; otherwise a
  // lone line would remain while editing.
  page->addWidget(statusDivider_);
  status_ = new QWidget;
  status_->setObjectName(QStringLiteral("remixStatus"));
  statusLayout_ = new QVBoxLayout(status_);
  statusLayout_->setContentsMargins(24, 16, 24, 16);
  page->addWidget(status_);
  page->addWidget(makeHistory());
  page->addStretch(1);
  return body;
}

// "Earlier": a strip of the results made before, one row that scrolls sideways.
QWidget* RemixView::makeHistory() {
  historyBox_ = new QWidget;
  historyBox_->setObjectName(QStringLiteral("remixHistory"));
  auto* history = new QVBoxLayout(historyBox_);
  history->setContentsMargins(0, 0, 0, 12);
  history->setSpacing(0);
  history->addWidget(divider());
  auto* caption = new QLabel(QString::fromUtf8(kEarlier));
  makeSecondary(caption);
  caption->setContentsMargins(24, 12, 24, 0);
  history->addWidget(caption);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The 44 px of a thumbnail plus the 4 px margins above and below it.
  scroll->setFixedHeight(52);
  scroll->setWidgetResizable(true);
  auto* strip = new QWidget;
  historyRow_ = new QHBoxLayout(strip);
  historyRow_->setContentsMargins(24, 4, 24, 4);
  historyRow_->setSpacing(8);
  scroll->setWidget(strip);
  history->addWidget(scroll);
  return historyBox_;
}

// Escape, and Ctrl-Return for "Make it" while it can be pressed.
void RemixView::addShortcuts() {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Works while the focus is on the page or any widget inside it, such as the prompt, but not in
  // another window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &RemixView::escape);
  // Qt treats the main Return key and the keypad's Enter as different keys, so each gets a
  // shortcut of its own.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // Goes through the button, so the shortcut takes the same path as a mouse click, including
      // opening the setup when the key is missing.
      if (make_->isEnabled()) make_->click();
    });
  }
}

// Each change of the model redraws the parts that show it.
void RemixView::followModel() {
  // The status is included because a result's before picture comes from the current reference and
  // must go when another one is chosen.
  connect(&model_, &RemixModel::referenceChanged, this, [this] {
    refreshReference();
    refreshMake();
    refreshStatus();
  });
  for (auto signal : {&RemixModel::pointsChanged, &RemixModel::findingPersonChanged})
    connect(&model_, signal, this, &RemixView::refreshReference);
  // The options depend on the number of characters too: the "People" row goes away once there are
  // two.
  connect(&model_, &RemixModel::charactersChanged, this, [this] {
    refreshCharacters();
    refreshOptions();
    refreshMake();
  });
  connect(&model_, &RemixModel::characterImagesChanged, this, &RemixView::refreshCharacters);
  for (auto signal : {&RemixModel::engineChanged, &RemixModel::sizeChanged, &RemixModel::smoothChanged,
                      &RemixModel::faceRefineChanged, &RemixModel::keepOthersChanged, &RemixModel::manyPeopleChanged,
                      &RemixModel::seedChanged, &RemixModel::passesChanged})
    connect(&model_, signal, this, [this] {
      refreshOptions();
      refreshReference();
      refreshMake();
    });
  connect(&model_, &RemixModel::promptChanged, this, [this] {
    // The editor's own changes reach the model and come back here. Setting the text again would
    // move the cursor to the start and empty the undo history at each keystroke, so only a text
    // that differs is written, such as one extended by a chip.
    if (prompt_->toPlainText().toStdString() != model_.prompt()) prompt_->setPlainText(q(model_.prompt()));
  });
  for (auto signal : {&RemixModel::errorChanged, &RemixModel::shownChanged, &RemixModel::workingChanged,
                      &RemixModel::progressChanged, &RemixModel::queuedChanged, &RemixModel::startedAtChanged})
    connect(&model_, signal, this, [this] {
      refreshStatus();
      refreshMake();
    });
  connect(&model_, &RemixModel::historyChanged, this, &RemixView::refreshHistory);
  // A thumbnail carries its selected border from when it is built, so a change of the shown result
  // also rebuilds the strip.
  connect(&model_, &RemixModel::shownChanged, this, &RemixView::refreshHistory);
  // Whether a pod exists decides the note about the first setup.
  connect(&model_.center().pods(), &PodManager::recordChanged, this, &RemixView::refreshMake);
  // The elapsed time and cost of a running swap tick once a second.
  auto* tick = new QTimer(this);
  tick->setInterval(1000);
  connect(tick, &QTimer::timeout, this, [this] {
    // With no progress view there is nothing that changes by the clock, so the idle page isn't
    // refreshed.
    if (progress_) refreshStatus();
  });
  tick->start();
}

RemixView::~RemixView() = default;

QWidget* RemixView::header() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(24, 16, 24, 16);
  row->setSpacing(12);
  // The back button and its line appear only if there is somewhere to go back to. This is decided
  // once, when the header is built.
  if (environment_.allFlows) {
    row->addWidget(new FlowsBackButton([this] {
      if (environment_.allFlows) environment_.allFlows();
    }));
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(16);
    line->setStyleSheet(QStringLiteral("color: rgba(127,127,127,80);"));
    row->addWidget(line);
  }
  auto* title = new QLabel(QString::fromUtf8(kTitle));
  title->setObjectName(QStringLiteral("remixTitle"));
  title->setFont(DesignFont::title());
  row->addWidget(title, 0, Qt::AlignBaseline);
  auto* subtitle = new QLabel(QString::fromUtf8(kSubtitle));
  makeSecondary(subtitle, 13);
  row->addWidget(subtitle, 0, Qt::AlignBaseline);
  row->addStretch(1);
  closeButton_ = new QPushButton;
  closeButton_->setObjectName(QStringLiteral("remixClose"));
  closeButton_->setFlat(true);
  closeButton_->setIcon(QIcon(Symbols::pixmap("xmark", 13, DesignColor::secondary(palette()), devicePixelRatioF())));
  closeButton_->setAccessibleName(QStringLiteral("Close"));
  closeButton_->setToolTip(QStringLiteral("Close (Esc)"));
  closeButton_->setFocusPolicy(Qt::NoFocus);
  connect(closeButton_, &QPushButton::clicked, this, [this] {
    if (environment_.close) environment_.close();
  });
  row->addWidget(closeButton_);
  return box;
}

QWidget* RemixView::step(int number, const QString& title, QWidget* content, int width) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* heading = new QWidget;
  heading->setAccessibleName(title);
  auto* row = new QHBoxLayout(heading);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* circle = new QLabel(QString::number(number));
  circle->setFixedSize(18, 18);
  circle->setAlignment(Qt::AlignCenter);
  circle->setFont(DesignFont::system(11, QFont::Bold));
  const QColor ink = DesignColor::primary(palette());
  // The radius of 9 px is half the fixed 18 px, which makes the label a circle. The fill is the
  // text colour at an opacity of 18 out of 255; the number's colour is written with its alpha so
  // that the transparency survives.
  circle->setStyleSheet(QStringLiteral("border-radius: 9px; background: rgba(%1,%2,%3,18); color: %4;")
                            .arg(ink.red())
                            .arg(ink.green())
                            .arg(ink.blue())
                            .arg(DesignColor::secondary(palette()).name(QColor::HexArgb)));
  row->addWidget(circle);
  auto* name = new QLabel(title);
  name->setFont(DesignFont::headline());
  row->addWidget(name);
  row->addStretch(1);
  column->addWidget(heading);
  column->addWidget(content);
  if (width > 0) box->setFixedWidth(width);
  return box;
}

// The single way to a file dialog, used by both slots and by pickCharacters, so replacing
// chooseFiles in the environment redirects all three.
std::vector<fs::path> RemixView::choose(const std::vector<DropSlot::Kind>& kinds, bool several) {
  if (environment_.chooseFiles) return environment_.chooseFiles(this, kinds, several);
  return DropSlot::openPanel(this, QString(), kinds, several);
}

QWidget* RemixView::referenceColumn() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  DropSlot::Options slot;
  slot.symbol = "film";
  slot.title = QStringLiteral("Drop a video");
  slot.kinds = {DropSlot::Kind::movie};
  // There is one reference, so of several dropped files the first counts. An empty list leaves the
  // present reference in place.
  slot.onFiles = [this](std::vector<fs::path> files) {
    if (files.empty()) return;
    model_.setReference(files.front());
  };
  slot.onRemove = [this] { model_.removeReference(); };
  slot.extra = takeChooser();
  // A function rather than a widget: the slot asks for the picture when it is filled. This is why
  // referenceFrame() looks the view up in the slot instead of keeping a pointer to it.
  slot.filled = [this]() -> QWidget* { return new ReferenceFrame(model_); };
  slot.choose = [this](QWidget*, const std::vector<DropSlot::Kind>& kinds, bool several) {
    return choose(kinds, several);
  };
  referenceSlot_ = new DropSlot(std::move(slot));
  referenceSlot_->setObjectName(QStringLiteral("remixReferenceSlot"));
  referenceSlot_->setFixedSize(340, 191);  // 16:9 in the column
  column->addWidget(referenceSlot_);
  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("remixHint"));
  hint_->setWordWrap(true);
  makeSecondary(hint_);
  column->addWidget(hint_);
  return box;
}

QWidget* RemixView::takeChooser() {
  // Without takes or a recorder there is nothing to offer, and the slot gets no extra row.
  if (environment_.takes.empty() && !environment_.recordNow) return nullptr;
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addStretch(1);
  if (!environment_.takes.empty()) {
    auto* takes = new QToolButton;
    takes->setObjectName(QStringLiteral("remixTakes"));
    takes->setText(QStringLiteral("Choose a take"));
    takes->setFont(DesignFont::caption());
    takes->setAutoRaise(true);
    takes->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(takes);
    // The menu stops after twelve takes. Each entry copies its path, so it doesn't depend on the
    // list after the menu is built.
    for (std::size_t i = 0; i < environment_.takes.size() && i < 12; ++i) {
      const Take take = environment_.takes[i];
      menu->addAction(q(take.name), this, [this, url = take.url] { model_.setReference(url); });
    }
    takes->setMenu(menu);
    row->addWidget(takes);
  }
  if (environment_.recordNow) {
    auto* record = new QPushButton(QStringLiteral("Record now"));
    record->setFlat(true);
    record->setFont(DesignFont::caption());
    connect(record, &QPushButton::clicked, this, [this] { environment_.recordNow(); });
    row->addWidget(record);
  }
  row->addStretch(1);
  return box;
}

// Null while the slot shows no filled view; callers must check.
QWidget* RemixView::referenceFrame() const { return referenceSlot_ ? referenceSlot_->filledView() : nullptr; }

QWidget* RemixView::charactersColumn() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  DropSlot::Options slot;
  slot.symbol = "person.crop.square";
  slot.title = QStringLiteral("Drop a picture");
  slot.kinds = {DropSlot::Kind::image};
  // Unlike the reference slot, this passes on the whole list and leaves any limit to the model.
  slot.onFiles = [this](std::vector<fs::path> files) { model_.addCharacters(files); };
  slot.filled = [this]() -> QWidget* { return charactersFace(); };
  slot.choose = [this](QWidget*, const std::vector<DropSlot::Kind>& kinds, bool several) {
    return choose(kinds, several);
  };
  charactersSlot_ = new DropSlot(std::move(slot));
  charactersSlot_->setObjectName(QStringLiteral("remixCharactersSlot"));
  charactersSlot_->setFixedSize(240, 191);
  column->addWidget(charactersSlot_);
  auto* consent = new QLabel(QString::fromUtf8(kConsent));
  consent->setWordWrap(true);
  makeSecondary(consent);
  column->addWidget(consent);
  return box;
}

QWidget* RemixView::charactersFace() {
  auto* face = new QWidget;
  face->setObjectName(QStringLiteral("remixCharacters"));
  auto* row = new QHBoxLayout(face);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (const fs::path& url : model_.characters()) {
    // A picture that hasn't loaded yet isn't in the map. Its tile then gets an empty image and
    // shows its backdrop until characterImagesChanged has the tiles made again.
    const auto found = model_.characterImages().find(url);
    auto* tile = new CharacterTile(found != model_.characterImages().end() ? found->second : QImage(),
                                   [this, url] { model_.removeCharacter(url); });
    // Equal stretch shares the width left beside the fixed button. In a face 240 wide with two
    // characters that is 240 - 64 - 2 × 2 = 172, so 86 each.
    row->addWidget(tile, 1);
  }
  if (const auto title = addButtonTitle(model_.characters().size())) {
    auto* add = new AddCharacterButton;
    add->setObjectName(QStringLiteral("remixAddCharacter"));
    add->setText(q(*title));
    connect(add, &QAbstractButton::clicked, this, &RemixView::pickCharacters);
    row->addWidget(add);
  }
  return face;
}

void RemixView::pickCharacters() {
  const std::vector<fs::path> files = choose({DropSlot::Kind::image}, true);
  // An empty list means the dialog was cancelled.
  if (!files.empty()) model_.addCharacters(files);
}

namespace {

// Two buttons side by side of which one is checked, made into a and b.
QWidget* segmentedPair(QPushButton*& a, QPushButton*& b, const char* first, const char* second) {
  // The two pointers are passed by reference, so the caller's members are set by this call and may
  // be connected right after it. A QButtonGroup is exclusive by default: checking one button
  // unchecks the other. The group belongs to the row and goes with it.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  a = new QPushButton(QString::fromUtf8(first));
  b = new QPushButton(QString::fromUtf8(second));
  auto* group = new QButtonGroup(row);
  for (QPushButton* button : {a, b}) {
    button->setCheckable(true);
    button->setFont(DesignFont::caption());
    group->addButton(button);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  return row;
}

}  // namespace

// The Options toggle and the summary of the options beside it.
QLayout* RemixView::makeOptionsRow() {
  auto* optionsRow = new QHBoxLayout;
  optionsRow->setSpacing(8);
  optionsToggle_ = new QToolButton;
  optionsToggle_->setObjectName(QStringLiteral("remixOptions"));
  optionsToggle_->setText(QStringLiteral("Options"));
  optionsToggle_->setCheckable(true);
  optionsToggle_->setAutoRaise(true);
  optionsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The right arrow stands for closed and must match the grid, which makeColumn hides at first.
  // From then on the toggled handler changes both together.
  optionsToggle_->setArrowType(Qt::RightArrow);
  makeSecondary(optionsToggle_, 13);
  optionsRow->addWidget(optionsToggle_);
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("remixSummary"));
  summary_->setFont(DesignFont::caption());
  QPalette tertiary = summary_->palette();
  tertiary.setColor(QPalette::WindowText, DesignColor::tertiary(palette()));
  summary_->setPalette(tertiary);
  optionsRow->addWidget(summary_);
  optionsRow->addStretch(1);
  return optionsRow;
}

// The options under the toggle, a row each: engine, size, length, motion, faces,
// people and seed.
void RemixView::makeOptionsGrid() {
  grid_ = new QWidget;
  grid_->setObjectName(QStringLiteral("remixOptionsGrid"));
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  // The grid row being filled. Each label goes into column 0 without moving on, and the control
  // after it advances the row, so a label must come before its control.
  int at = 0;
  const auto label = [&](const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text));
    makeSecondary(l);
    grid->addWidget(l, at, 0);
    return l;
  };
  label("Engine");
  grid->addWidget(segmentedPair(wan_, scail_, "Talking", "Full body"), at++, 1);
  // The paired buttons use clicked, which setChecked doesn't emit, so showing the model's state
  // can't be mistaken for a choice. The checkboxes below use toggled, which does fire then;
  // refreshOptions blocks signals for that reason.
  connect(wan_, &QPushButton::clicked, this, [this] { model_.setEngine(Engine::wan); });
  connect(scail_, &QPushButton::clicked, this, [this] { model_.setEngine(Engine::scail); });
  label("Size");
  grid->addWidget(segmentedPair(sd_, hd_, "480p", "720p \u00B7 3\u00D7 time"), at++, 1);
  // The size travels as text, and refreshOptions compares it with "720p" to decide which button is
  // checked, so the spelling must stay the same in both places.
  connect(sd_, &QPushButton::clicked, this, [this] { model_.setSize("480p"); });
  connect(hd_, &QPushButton::clicked, this, [this] { model_.setSize("720p"); });
  lengthCaption_ = label("Length");
  // Has to run before the next line, as it creates lengthRow_.
  makeLengthStepper();
  grid->addWidget(lengthRow_, at++, 1);
  label("Motion");
  smooth_ = new QCheckBox(QStringLiteral("Smooth 32 fps"));
  grid->addWidget(smooth_, at++, 1);
  connect(smooth_, &QCheckBox::toggled, this, [this](bool on) { model_.setSmooth(on); });
  label("Faces");
  faces_ = new QCheckBox(QStringLiteral("Sharpen faces"));
  faces_->setObjectName(QStringLiteral("remixSharpen"));
  faces_->setToolTip(
      QStringLiteral("Re-renders a close-up of the face after the swap and puts it back: sharper eyes "
                     "and skin when the face is small."));
  grid->addWidget(faces_, at++, 1);
  connect(faces_, &QCheckBox::toggled, this, [this](bool on) { model_.setFaceRefine(on); });
  peopleLabel_ = label("People");
  keep_ = new QCheckBox(QStringLiteral("Keep everyone else as filmed"));
  keep_->setObjectName(QStringLiteral("remixKeepOthers"));
  keep_->setToolTip(QStringLiteral(
      "Only the swapped person is redrawn; everyone else keeps their original pixels from the reference."));
  peopleRow_ = keep_;
  grid->addWidget(keep_, at++, 1);
  connect(keep_, &QCheckBox::toggled, this, [this](bool on) { model_.setKeepOthers(on); });
  label("Seed");
  seed_ = new QLineEdit;
  seed_->setAccessibleName(QStringLiteral("Seed"));
  seed_->setPlaceholderText(QStringLiteral("Seed"));
  seed_->setFixedWidth(90);
  seed_->setFont(DesignFont::digits(13, QFont::Normal));
  // At most 18 digits, with an optional minus. The largest signed 64-bit number has 19, so
  // whatever passes fits the conversion in the handler below.
  seed_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{1,18}")), seed_));
  connect(seed_, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const qlonglong value = seed_->text().toLongLong(&ok);
    // Text that isn't a number leaves the model's seed as it was.
    if (ok) model_.setSeed(value);
  });
  grid->addWidget(seed_, at++, 1);
}

// The length in passes, with a button each way.
void RemixView::makeLengthStepper() {
  lengthRow_ = new QWidget;
  lengthRow_->setAccessibleName(QStringLiteral("Length"));
  auto* lengthLayout = new QHBoxLayout(lengthRow_);
  lengthLayout->setContentsMargins(0, 0, 0, 0);
  lengthLayout->setSpacing(4);
  lengthLabel_ = new QLabel;
  lengthLabel_->setFont(DesignFont::digits(11, QFont::Normal));
  shorter_ = new QToolButton;
  shorter_->setText(QStringLiteral("\u2212"));
  shorter_->setAccessibleName(QStringLiteral("Shorter"));
  longer_ = new QToolButton;
  longer_->setText(QStringLiteral("+"));
  longer_->setAccessibleName(QStringLiteral("Longer"));
  lengthLayout->addWidget(lengthLabel_);
  lengthLayout->addWidget(shorter_);
  lengthLayout->addWidget(longer_);
  lengthLayout->addStretch(1);
  // The passes stay between 1 and kMostPasses. refreshOptions also disables each button at its
  // end, and the limits here hold without relying on that.
  connect(shorter_, &QToolButton::clicked, this, [this] { model_.setPasses(std::max(1, model_.passes() - 1)); });
  connect(longer_, &QToolButton::clicked, this,
          [this] { model_.setPasses(std::min(RemixModel::kMostPasses, model_.passes() + 1)); });
}

QWidget* RemixView::makeColumn() {
  auto* box = new QWidget;
  box->setMinimumHeight(220);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  prompt_ = new QPlainTextEdit;
  prompt_->setObjectName(QStringLiteral("remixPrompt"));
  prompt_->setPlaceholderText(QString::fromUtf8(kPromptPlaceholder));
  prompt_->setAccessibleName(QStringLiteral("Prompt"));
  prompt_->setTabChangesFocus(true);
  const int line = QFontMetrics(prompt_->font()).lineSpacing();
  // Between three and four lines of text with 12 px to spare: at a line spacing of 16 px that is
  // 60 to 76 px.
  prompt_->setMinimumHeight(line * 3 + 12);
  prompt_->setMaximumHeight(line * 4 + 12);
  // Filled before textChanged is connected, so loading the model's prompt doesn't write it
  // straight back.
  prompt_->setPlainText(q(model_.prompt()));
  connect(prompt_, &QPlainTextEdit::textChanged, this,
          [this] { model_.setPrompt(prompt_->toPlainText().toStdString()); });
  column->addWidget(prompt_);
  // A chip changes the model, not the editor. The text appears when promptChanged comes back and
  // finds that the two differ.
  auto* chips = new ChipRow(words(), [this](const std::string& word) { model_.appendToPrompt(word); });
  column->addWidget(chips);

  column->addLayout(makeOptionsRow());

  makeOptionsGrid();
  grid_->setVisible(false);
  column->addWidget(grid_);
  connect(optionsToggle_, &QToolButton::toggled, this, [this](bool open) {
    grid_->setVisible(open);
    optionsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
  column->addStretch(1);
  make_ = new BVButton(QString(), BVButtonStyle::Kind::primary);
  make_->setObjectName(QStringLiteral("remixMake"));
  make_->setFont(DesignFont::system(13, QFont::DemiBold));
  make_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(make_, &QAbstractButton::clicked, this, [this] {
    // Worked out again at the moment of the click rather than remembered from the last refresh,
    // since the key may have been added or removed in between. The third action, nothing, falls
    // through both tests.
    const MakeButton b = makeButton(keyState(), model_.canMake(), model_.makeTitle());
    if (b.action == MakeAction::setup) showSetup();
    if (b.action == MakeAction::make) model_.make();
  });
  column->addWidget(make_);
  makeNote_ = new QLabel;
  makeNote_->setObjectName(QStringLiteral("remixMakeNote"));
  makeNote_->setWordWrap(true);
  makeSecondary(makeNote_);
  column->addWidget(makeNote_);
  return box;
}

void RemixView::refreshReference() {
  // Comes before the update at the end, which needs the filled view and skips it when there is
  // none.
  referenceSlot_->setFilled(model_.reference().has_value());
  HintInputs in;
  in.hasReference = model_.reference().has_value();
  in.engine = model_.engine();
  in.findingPerson = model_.findingPerson();
  in.hasPoints = !model_.points().empty();
  hint_->setText(q(referenceHint(in)));
  if (QWidget* frame = referenceFrame()) frame->update();
}

// Runs both when the list changes and when a picture arrives later, since a tile takes its image
// at construction and has no way to receive another.
void RemixView::refreshCharacters() {
  // The tiles are made afresh from the model's pictures.
  charactersSlot_->setFilled(false);
  charactersSlot_->setFilled(!model_.characters().empty());
}

void RemixView::refreshOptions() {
  // Setting a checkbox emits toggled, whose handler writes to the model, and the model's signal
  // would lead back here. The blockers last until the end of the function, so all the setters
  // below are covered.
  const QSignalBlocker a(wan_), b(scail_), c(sd_), d(hd_), e(smooth_), f(faces_), g(keep_);
  wan_->setChecked(model_.engine() == Engine::wan);
  scail_->setChecked(model_.engine() == Engine::scail);
  // Any size other than "720p" shows as the smaller one, so exactly one of the pair is checked.
  sd_->setChecked(model_.size() != "720p");
  hd_->setChecked(model_.size() == "720p");
  smooth_->setChecked(model_.smooth());
  faces_->setChecked(model_.faceRefine());
  keep_->setChecked(model_.keepOthers());
  const bool wan = model_.engine() == Engine::wan;
  // The length row belongs to the talking engine alone. Its texts are still updated while hidden,
  // so they are right when it returns.
  lengthRow_->setVisible(wan);
  lengthCaption_->setVisible(wan);
  lengthLabel_->setText(q(lengthLabel(model_.videoSeconds())));
  lengthRow_->setAccessibleDescription(q(lengthAccessibleValue(model_.videoSeconds())));
  shorter_->setEnabled(model_.passes() > 1);
  longer_->setEnabled(model_.passes() < RemixModel::kMostPasses);
  // Keeping others as filmed is offered when the video holds several people and at most one
  // character replaces them. Hiding the box doesn't change the model's setting.
  const bool people = model_.manyPeople() && model_.characters().size() <= 1;
  keep_->setVisible(people);
  peopleLabel_->setVisible(people);
  // While the user is typing, a refresh caused by something else must not replace the half-written
  // number.
  if (!seed_->hasFocus()) seed_->setText(QString::number(model_.seed()));
  summary_->setText(q(optionsSummary(model_.engine(), model_.size(), model_.smooth())));
}

void RemixView::refreshMake() {
  // Read once and used for both the button and the note, so the two can't disagree within a
  // refresh.
  const KeyState key = keyState();
  const MakeButton b = makeButton(key, model_.canMake(), model_.makeTitle());
  make_->setText(q(b.label));
  make_->setEnabled(b.enabled);
  make_->setToolTip(q(b.help));
  make_->setAccessibleDescription(q(b.hint));
  make_->setKind(model_.working() ? BVButtonStyle::Kind::secondary : BVButtonStyle::Kind::primary);
  const auto note = noteLine(key, model_.center().pods().record().has_value(), model_.canMake());
  makeNote_->setText(note ? q(*note) : QString());
  makeNote_->setVisible(note.has_value());
}

// Called on each change and once a second during a run, so it keeps a view that still fits and
// updates it. Views of the other kinds are removed first; then the one for the present state is
// created or refreshed. While editing there is none, and the area is hidden.
void RemixView::refreshStatus() {
  const RemixModel::Display d = model_.display();
  using K = RemixModel::Display::Kind;
  // A button inside the view may have caused this call: "Dismiss" clears the error, which can
  // bring control here while its click is still being handled. Deleting later keeps that button
  // alive until then, and hiding makes the view vanish at once. Clearing the pointer lets the next
  // refresh build a new view.
  const auto drop = [this](auto*& widget) {
    if (!widget) return;
    statusLayout_->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
  };
  if (d.kind != K::working) drop(progress_);
  if (d.kind != K::result) drop(result_);
  if (d.kind != K::failed) drop(banner_);
  statusDivider_->setVisible(d.kind != K::editing);
  status_->setVisible(d.kind != K::editing);
  if (d.kind == K::working) {
    const auto& record = model_.center().pods().record();
    // The cost is given only while a pod is recorded; without one it is left empty rather than
    // shown as zero.
    const StageProgress::Values values = progressValues(
        d.stage, d.detail, d.percent, model_.startedAt(), environment_.now(),
        record ? std::optional<double>(model_.center().pods().spentSoFar()) : std::nullopt, model_.queued());
    if (!progress_) {
      progress_ = new StageProgress(values, [this] { model_.cancel(); });
      progress_->setObjectName(QStringLiteral("remixProgress"));
      statusLayout_->addWidget(progress_);
    } else {
      progress_->setValues(values);
    }
  } else if (d.kind == K::result && d.result) {
    const auto& reference = model_.reference();
    // The still is used only if the current reference is the one this result was made from.
    // Otherwise an empty image is passed, so the comparison doesn't start with a frame from
    // another video.
    const QImage before = reference && reference->url == d.result->reference ? reference->frame : QImage();
    // A copy for the callbacks below, which outlive both d and this call.
    const RemixModel::Result shown = *d.result;
    ResultPanel::Actions actions;
    // Left empty when the page can't reach a timeline; the panel hides the button for an empty
    // action.
    if (environment_.addToTimeline) actions.addToTimeline = [this, shown] { sendToTimeline(shown); };
    actions.save = [this, shown] { saveCopy(shown); };
    actions.tryAgain = [this] { model_.tryAgain(); };
    actions.makeLonger = [this] { model_.makeLonger(); };
    if (!result_) {
      result_ = new ResultPanel(shown, before, std::move(actions),
                                std::make_unique<LoopingPair>(environment_.players, environment_.firstFrame));
      // The note is kept by the page, so a panel made anew still shows the last message.
      result_->setNote(note_);
      statusLayout_->addWidget(result_);
    } else {
      // The old actions captured the result shown before, so they are replaced along with it.
      // setResult restarts playback only for a different output, which lets repeated refreshes
      // pass without a jump in the picture.
      result_->setActions(std::move(actions));
      result_->setResult(shown, before);
    }
  } else if (d.kind == K::failed && !(banner_ && bannerFor_ == RemixModel::Failure{d.message, d.fix})) {
    // Reached when there is no banner yet or the failure has changed. The same message with the
    // same fix keeps its banner, and with it any text the user has selected.
    drop(banner_);
    bannerFor_ = RemixModel::Failure{d.message, d.fix};
    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("remixBanner"));
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", 16, QColor(255, 149, 0), devicePixelRatioF()));
    row->addWidget(symbol);
    auto* message = new QLabel(q(d.message));
    message->setObjectName(QStringLiteral("remixBannerMessage"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message, 1);
    if (d.fix == RemixModel::Fix::addKey) {
      auto* fix = new BVButton(QStringLiteral("Add RunPod key"), BVButtonStyle::Kind::primary);
      fix->setObjectName(QStringLiteral("remixAddKey"));
      connect(fix, &QAbstractButton::clicked, this, [this] { showSetup(); });
      row->addWidget(fix);
    } else if (d.fix == RemixModel::Fix::retry) {
      auto* fix = new BVButton(QStringLiteral("Try again"), BVButtonStyle::Kind::primary);
      fix->setObjectName(QStringLiteral("remixRetry"));
      connect(fix, &QAbstractButton::clicked, this, [this] {
        // The old failure is cleared before the new attempt, so that a failure of the new one
        // isn't wiped out afterwards.
        model_.setError(std::nullopt);
        model_.make();
      });
      row->addWidget(fix);
    }
    auto* dismiss = new BVButton(QStringLiteral("Dismiss"), BVButtonStyle::Kind::secondary);
    dismiss->setObjectName(QStringLiteral("remixDismiss"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] { model_.setError(std::nullopt); });
    row->addWidget(dismiss);
    statusLayout_->addWidget(banner_);
  }
}

void RemixView::refreshHistory() {
  // takeAt hands the item over, so it is deleted here, while its widget needs a separate deletion.
  // That one is deferred because a click on a thumbnail changes the shown result and can lead here
  // from within its own signal. The trailing stretch has no widget and is simply deleted.
  while (QLayoutItem* item = historyRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  historyBox_->setVisible(!model_.history().empty());
  for (const RemixModel::Result& r : model_.history()) {
    auto* thumb = new HistoryThumb(r.output, model_.shown() == r, environment_.firstFrame);
    // The spoken name holds the local time of day in the system's short format, without the day.
    const QString time = QLocale::system().toString(
        QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(r.created.time_since_epoch()).count())
            .time(),
        QLocale::ShortFormat);
    thumb->setAccessibleName(QStringLiteral("Result from ") + time);
    // Captures the result by copy, as the history may have changed by the time of the click.
    connect(thumb, &QAbstractButton::clicked, this, [this, r] { model_.setShown(r); });
    historyRow_->addWidget(thumb);
  }
  // Pushes the thumbnails to the left. historyThumbs passes over it because its item holds no
  // widget and the cast gives null.
  historyRow_->addStretch(1);
}

std::vector<HistoryThumb*> RemixView::historyThumbs() const {
  std::vector<HistoryThumb*> out;
  for (int i = 0; i < historyRow_->count(); ++i)
    if (auto* t = qobject_cast<HistoryThumb*>(historyRow_->itemAt(i)->widget())) out.push_back(t);
  return out;
}

void RemixView::setNote(QString note) {
  note_ = std::move(note);
  // Without a panel the text just waits in note_ until refreshStatus builds one.
  if (result_) result_->setNote(note_);
}

// One press does one thing: during a run it cancels and leaves the page open, and closing takes
// another press once the work has ended.
void RemixView::escape() {
  if (model_.working()) {
    model_.cancel();
    return;
  }
  if (environment_.close) environment_.close();
}

void RemixView::sendToTimeline(const RemixModel::Result& result) {
  if (!environment_.addToTimeline) return;
  // Adding may take a while and the page can be gone by the end, so the coroutine holds a
  // QPointer, passed as a parameter to keep it in the coroutine's own frame. An exception counts
  // as not placed and gives the same note as a refusal.
  [](QPointer<RemixView> self, QCoro::Task<bool> adding) -> QCoro::Task<> {
    bool placed = false;
    try {
      placed = co_await std::move(adding);
    } catch (const std::exception&) {
      placed = false;
    }
    if (self) self->setNote(QString::fromUtf8(placed ? kAdded : kNotAdded));
  }(QPointer<RemixView>(this), environment_.addToTimeline(result.output));
}

void RemixView::saveCopy(const RemixModel::Result& result) {
  // The time in the proposed name is that of saving, not the moment the result was made.
  const std::string proposed = saveName(formatMediumDateShortTime(environment_.now()), result.output);
  const QString filter = FlowResultPanel::saveFilter(result.output);
  std::optional<fs::path> destination;
  if (environment_.chooseDestination) {
    destination = environment_.chooseDestination(this, proposed, filter);
  } else {
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), q(proposed), filter);
    if (!chosen.isEmpty()) destination = fs::path(chosen.toStdString());
  }
  // A cancelled dialog ends here, and an earlier note stays as it was.
  if (!destination) return;
  // Beside the chosen file first, in its place only once whole.
  const std::optional<std::string> failure = FlowResultPanel::saveCopy(result.output, *destination);
  // A returned text is the reason for the failure and is shown as it stands; no text means the
  // copy succeeded.
  setNote(failure ? q(*failure) : QString::fromUtf8(kSaved));
}

void RemixView::showSetup() {
  setupShown_ = true;
  if (environment_.showSetup) {
    environment_.showSetup(this);
    return;
  }
  auto* sheet = new GPUSetupSheet(model_.center().pods(), secrets(), {}, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so what depends on the key has to wait for finished. The button and
  // its note are then worked out again, whether or not a key was added.
  connect(sheet, &QDialog::finished, this, [this] {
    setupShown_ = false;
    refreshMake();
  });
  sheet->open();
}

}  // namespace brevanto
