/*
 * Builds the coach window once, then keeps it in step with a CoachModel and a RecorderModel. Model
 * signals run the refresh methods, which read the models afresh and reuse the widgets that still
 * fit. Clicks go the other way: a recipe row, a chip or the suggestion's button only calls the
 * coach, and the signal that follows redraws the window. Showing and hiding the window starts and
 * stops the coach, and a recorder that leaves idle stops it too; shown_ and wasIdle_ keep those
 * calls paired.
 */
#include "recorder/CoachView.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "capture/camera/CameraHub.h"
#include "capture/recorder/CoachModel.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "recorder/CoachParts.h"
#include "tools/CameraKind.h"

namespace brevanto {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::ranges::find(list, id) != list.end();
}

// The colour goes into the label's own palette and is fixed from then on, so a caller that wants
// another one must set it again. Without a parent the label belongs to nobody until a layout with
// a widget adopts it.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  return l;
}

// A plain frame draws its line in the WindowText colour, which is why that role is the one
// replaced.
QFrame* divider(Qt::Orientation orientation) {
  auto* line = new QFrame;
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, DesignColor::quaternary(p));
  line->setPalette(p);
  return line;
}

// The status line's dot.
class StatusDot : public QWidget {
 public:
  StatusDot() { setFixedSize(8, 8); }
  void setColour(const QColor& colour) {
    // The status is refreshed with every change of the readings, so an equal colour must not cost
    // a repaint.
    if (colour == colour_) return;
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor colour_ = DesignColor::success();
};

std::string_view levelSymbol(SetupCheck::Level level) {
  switch (level) {
    case SetupCheck::Level::good:
      return "checkmark.circle.fill";
    case SetupCheck::Level::tip:
      return "lightbulb";
    case SetupCheck::Level::fix:
      return "exclamationmark.triangle.fill";
  }
  // Reached only by a value outside the enum, which is then shown as a tip; levelColour falls back
  // the same way, so symbol and colour agree.
  return "lightbulb";
}

QColor levelColour(SetupCheck::Level level) {
  switch (level) {
    case SetupCheck::Level::good:
      return DesignColor::success();
    case SetupCheck::Level::tip:
      return coachYellow();
    case SetupCheck::Level::fix:
      return DesignColor::warning();
  }
  return coachYellow();
}

}  // namespace

// Takes the first camera in the recorder's order that the coach does not use yet and whose kind
// the recipe calls for. If the recipe has a desk and places a phone, and the desk view camera is
// already on, the loop passes over it and returns the phone. An unknown recipe, or no match, gives
// nothing.
std::optional<DeviceOption> CoachView::suggestedCamera(const CoachModel& coach, const RecorderModel& recorder,
                                                       CameraSystem& cameras) {
  const auto recipe = SetupRecipe::named(coach.recipeID());
  if (!recipe) return std::nullopt;
  // A case-sensitive search for part of the text, so a longer device name that contains the word
  // counts as well.
  const bool placesPhone = std::ranges::any_of(
      recipe->places, [](const SetupRecipe::Place& p) { return p.device.find("iPhone") != std::string::npos; });
  for (const auto& device : recorder.cameras()) {
    if (contains(coach.cameraIDs(), device.id)) continue;
    const std::string kind = cameraKindLabel(cameras, device.id);
    if ((kind == kDeskViewCameraKind && recipe->desk) || (kind == kPhoneCameraKind && placesPhone)) return device;
  }
  return std::nullopt;
}

CoachView::CoachView(AppModel& app, QWidget* parent)
    : CoachView(app.coach(), app.recorder(), app.camera().system(), parent) {}

// wasIdle_ starts from the recorder's present phase, so a window made during a take does not
// mistake the next busy phase for the start of one.
CoachView::CoachView(CoachModel& coach, RecorderModel& recorder, CameraSystem& cameras, QWidget* parent)
    : QWidget(parent), coach_(coach), recorder_(recorder), cameras_(cameras), wasIdle_(recorder.phase().isIdle()) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setAccessibleName(QStringLiteral("Setup Coach"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new ClearScrollArea(Qt::Vertical);
  left->setFixedWidth(kLeftWidth);
  buildLeft(left);
  row->addWidget(left);
  row->addWidget(divider(Qt::Vertical));
  auto* right = new QWidget;
  right->setMinimumWidth(kRightMinimumWidth);
  buildRight(right);
  row->addWidget(right, 1);

  // The connections have this window as context, so Qt drops them when it is destroyed, even
  // though the models live on.
  connect(&coach_, &CoachModel::readingsChanged, this, &CoachView::refreshLive);
  connect(&coach_, &CoachModel::thumbnailsChanged, this, &CoachView::refreshTiles);
  connect(&coach_, &CoachModel::cameraIDsChanged, this, [this] {
    refreshChips();
    refreshSuggestion();
    refreshTiles();
    refreshLive();
  });
  // Both the suggestion and the status text depend on whether the coach runs: the first is hidden
  // and the second says that cameras are starting until it does.
  connect(&coach_, &CoachModel::isRunningChanged, this, [this] {
    refreshSuggestion();
    refreshLive();
  });
  connect(&coach_, &CoachModel::startErrorChanged, this, &CoachView::refreshStatus);
  connect(&coach_, &CoachModel::recipeIDChanged, this, [this] {
    refreshRecipeSelection();
    refreshRecipe();
    refreshSuggestion();
    refreshLive();
  });
  for (auto signal : {&RecorderModel::camerasChanged, &RecorderModel::cameraIDChanged})
    connect(&recorder_, signal, this, [this] {
      refreshChips();
      refreshSuggestion();
      refreshTiles();
    });
  connect(&recorder_, &RecorderModel::phaseChanged, this, &CoachView::phaseChanged);

  // Signals tell only of later changes, so the present state is read once here. This must come
  // after buildLeft and buildRight, as the refresh methods use their widgets without a check.
  refreshRecipe();
  refreshChips();
  refreshSuggestion();
  refreshTiles();
  refreshLive();
}

// By the time the base class is destroyed, this class's hideEvent can no longer be called, so a
// window destroyed while shown lets go of the coach here. After a normal hide shown_ is false and
// nothing is stopped twice.
CoachView::~CoachView() {
  if (shown_) stopCoach(false);
}

void CoachView::buildLeft(QScrollArea* left) {
  auto* content = new QWidget;
  leftColumn_ = new QVBoxLayout(content);
  leftColumn_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  leftColumn_->setSpacing(16);
  leftColumn_->addWidget(
      label(QStringLiteral("Your setup"), DesignFont::system(11, QFont::DemiBold), DesignColor::secondary(palette())));
  auto* list = new QVBoxLayout;
  list->setSpacing(2);
  for (const auto& recipe : SetupRecipe::all()) {
    // The row gets its own copy of the id, since the loop variable is gone by the time of a click.
    // The click does not mark the row: that comes back through recipeIDChanged and
    // refreshRecipeSelection.
    auto* r = new RecipeRow(recipe, recipe.id == coach_.recipeID(), [this, id = recipe.id] { coach_.setRecipeID(id); });
    rows_.push_back(r);
    list->addWidget(r);
  }
  leftColumn_->addLayout(list);
  // This stretch must stay the last item, because refreshRecipe inserts the detail at count() - 1.
  // The chip, tile and check layouts keep the same rule.
  leftColumn_->addStretch(1);
  left->setWidget(content);
  left->setWidgetResizable(true);
}

void CoachView::buildRight(QWidget* right) {
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(16);

  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  auto* dot = new StatusDot;
  // StatusDot is known only in this source file, so the member holds a base pointer. refreshStatus
  // casts it back, which is valid only as long as a StatusDot is what is stored here.
  dot_ = dot;
  statusRow->addWidget(dot, 0, Qt::AlignVCenter);
  status_ = label({}, DesignFont::headline(), DesignColor::primary(palette()));
  status_->setObjectName(QStringLiteral("coachStatus"));
  statusRow->addWidget(status_, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  error_ = label({}, DesignFont::system(11, QFont::Normal), DesignColor::warning());
  error_->setObjectName(QStringLiteral("coachStartError"));
  error_->setWordWrap(true);
  error_->setMaximumWidth(220);
  // Room for two lines and 2 points to spare: a line spacing of 14 gives 30. A longer error is cut
  // rather than allowed to push the status row taller.
  error_->setMaximumHeight(2 * QFontMetrics(error_->font()).lineSpacing() + 2);
  error_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  statusRow->addWidget(error_, 0, Qt::AlignVCenter);
  column->addLayout(statusRow);

  auto* chipArea = new ClearScrollArea(Qt::Horizontal);
  auto* chipStrip = new QWidget;
  chipRow_ = new QHBoxLayout(chipStrip);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(4);
  chipRow_->addStretch(1);
  chipArea->setWidget(chipStrip);
  chipArea->setWidgetResizable(true);
  chipArea->setFixedHeight(GalleryChip::kHeight + 2);
  column->addWidget(chipArea);

  suggestion_ = new QWidget;
  auto* suggestionRow = new QHBoxLayout(suggestion_);
  suggestionRow->setContentsMargins(0, 0, 0, 0);
  suggestionRow->setSpacing(8);
  auto* bulb = new QLabel;
  bulb->setPixmap(Symbols::pixmap("lightbulb", 14, coachYellow(), devicePixelRatioF()));
  suggestionRow->addWidget(bulb);
  suggestionText_ = label({}, DesignFont::system(12, QFont::Normal), DesignColor::primary(palette()));
  suggestionRow->addWidget(suggestionText_);
  suggestionRow->addStretch(1);
  // A small button: the chip's capsule, tinted as a chip that is on.
  turnOn_ = new GalleryChip(QStringLiteral("Turn On"), {}, true, [this] {
    // The id is read at the time of the click, not when the button is built, so one button serves
    // whatever camera refreshSuggestion last chose.
    if (suggested_) coach_.toggleCamera(*suggested_, recorder_);
  });
  turnOn_->setObjectName(QStringLiteral("coachTurnOn"));
  suggestionRow->addWidget(turnOn_);
  column->addWidget(suggestion_);

  auto* tileArea = new ClearScrollArea(Qt::Horizontal);
  auto* tileStrip = new QWidget;
  tileRow_ = new QHBoxLayout(tileStrip);
  tileRow_->setContentsMargins(0, 0, 0, 0);
  tileRow_->setSpacing(12);
  // The hint stays in the row for good as its first item; refreshTiles only shows or hides it.
  noCamera_ =
      label(QStringLiteral("Turn on a camera above."), DesignFont::caption(), DesignColor::secondary(palette()));
  tileRow_->addWidget(noCamera_, 0, Qt::AlignVCenter);
  tileRow_->addStretch(1);
  tileArea->setWidget(tileStrip);
  tileArea->setWidgetResizable(true);
  // With the tile's constants this is 130 + 4 + 14 + 2 = 150, fixed so that the checks below do
  // not move when tiles come and go.
  tileArea->setFixedHeight(static_cast<int>(CameraTile::kPictureHeight) + CameraTile::kNameGap +
                           CameraTile::kNameHeight + 2);
  column->addWidget(tileArea);

  auto* checkArea = new ClearScrollArea(Qt::Vertical);
  auto* checkList = new QWidget;
  checkColumn_ = new QVBoxLayout(checkList);
  checkColumn_->setContentsMargins(0, 0, 0, 0);
  checkColumn_->setSpacing(8);
  checkColumn_->addStretch(1);
  checkArea->setWidget(checkList);
  checkArea->setWidgetResizable(true);
  column->addWidget(checkArea, 1);
}

void CoachView::refreshRecipeSelection() {
  for (auto* row : rows_) row->setSelected(row->recipe().id == coach_.recipeID());
}

void CoachView::refreshRecipe() {
  const auto recipe = SetupRecipe::named(coach_.recipeID());
  const std::string id = recipe ? recipe->id : std::string();
  // The same recipe keeps its detail, so a repeated signal neither rebuilds nor fades it. Without
  // a detail the ids do not matter and the build goes on.
  if (detail_ && id == shownRecipe_) return;
  shownRecipe_ = id;
  // The detail of another recipe replaces the old one rather than updating it.
  if (detail_) {
    // deleteLater waits for the event loop; without hiding it first, the old detail could show
    // together with the new one.
    detail_->hide();
    detail_->deleteLater();
  }
  diagram_ = nullptr;
  if (!recipe) return;
  auto* detail = new QWidget;
  auto* stack = new QVBoxLayout(detail);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  stack->addWidget(divider(Qt::Horizontal));
  diagram_ = new PlacementDiagram(*recipe);
  diagram_->setFixedHeight(kDiagramHeight);
  stack->addWidget(diagram_);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(8);
  int number = 0;
  for (const auto& step : recipe->steps) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // The count is raised before use, so steps are numbered from 1. The fixed width and right
    // alignment of the number make the step texts start at one edge.
    auto* n = label(QString::asprintf("%lld", static_cast<long long>(++number)), DesignFont::digits(11, QFont::Normal),
                    DesignColor::secondary(palette()));
    n->setFixedWidth(14);
    n->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(n, 0, Qt::AlignTop);
    auto* text = label(qtext(step), DesignFont::system(12, QFont::Normal), DesignColor::primary(palette()));
    text->setObjectName(QStringLiteral("coachStep"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(text, 1);
    steps->addLayout(line);
  }
  stack->addLayout(steps);
  // Before the stretch at the end of the column.
  leftColumn_->insertWidget(leftColumn_->count() - 1, detail);
  detail_ = detail;
  // The first detail is built by the constructor, before the window is visible, and appears
  // without a fade.
  if (isVisible()) fadeIn(detail, Motion::hover);
}

void CoachView::refreshStatus() {
  // The checks are fetched once for both the dot and the summary, so the two cannot disagree
  // within one refresh.
  const auto visible = coach_.visibleChecks();
  fix_ = std::ranges::any_of(visible, [](const SetupCheck& c) { return c.level == SetupCheck::Level::fix; });
  static_cast<StatusDot*>(dot_)->setColour(fix_ ? DesignColor::warning() : DesignColor::success());
  status_->setText(coach_.isRunning() ? qtext(SetupCheck::summary(visible)) : QStringLiteral("Starting cameras\u2026"));
  error_->setText(coach_.startError() ? qtext(*coach_.startError()) : QString());
  error_->setVisible(coach_.startError().has_value());
}

void CoachView::refreshChips() {
  const auto& devices = recorder_.cameras();
  // Chips are rebuilt only when the ids differ in number or order. Chips for a, b stay if the
  // devices are still a, b, but b, a or a, b, c makes new ones. Comparing the sizes first also
  // keeps chips_[i] in range.
  bool same = devices.size() == chips_.size();
  for (std::size_t i = 0; same && i < devices.size(); ++i) same = chips_[i].first == devices[i].id;
  if (!same) {
    // This can run inside a chip's own click, by way of toggleCamera and the signal it leads to,
    // so the chip must outlive the call.
    for (auto& [id, chip] : chips_) chip->deleteLater();
    chips_.clear();
    for (const auto& device : devices) {
      auto* chip = new GalleryChip({}, {}, false, [this, id = device.id] { coach_.toggleCamera(id, recorder_); });
      chipRow_->insertWidget(chipRow_->count() - 1, chip);
      chips_.emplace_back(device.id, chip);
    }
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const auto& device = devices[i];
    GalleryChip* chip = chips_[i].second;
    const bool on = contains(coach_.cameraIDs(), device.id);
    QString title = qtext(device.name);
    // The mark needs both conditions: the recorder's camera gets none while the coach has it off.
    // A camera named Desk that meets both reads "Desk · main".
    if (on && recorder_.cameraID() == device.id) title += QStringLiteral(" \u00B7 main");
    if (chip->text() != title) {
      chip->setText(title);
      chip->setAccessibleName(title);
      chip->updateGeometry();
    }
    // Every kind other than the plain one gets the phone symbol, so a desk view camera looks like
    // a phone here.
    chip->setSymbol(cameraKindLabel(cameras_, device.id) == kPlainCameraKind ? "web.camera" : "iphone");
    chip->setOn(on);
  }
}

void CoachView::refreshSuggestion() {
  const auto device = coach_.isRunning() ? suggestedCamera(coach_, recorder_, cameras_) : std::nullopt;
  // Only the id is kept, for the button's click. Without a device the old text stays in the label,
  // unseen because the row is hidden.
  suggested_ = device ? std::optional<std::string>(device->id) : std::nullopt;
  if (device) suggestionText_->setText(QStringLiteral("This setup uses ") + qtext(device->name) + QStringLiteral("."));
  suggestion_->setVisible(device.has_value());
}

// Tiles are matched to cameras by id: those still in use are updated in place, those of cameras
// turned off are deleted, and new ones are made for the rest. The name comes from the reading if
// it has one, then from the recorder's device list, and is "Camera" if neither knows it.
void CoachView::refreshTiles() {
  const auto& ids = coach_.cameraIDs();
  noCamera_->setVisible(ids.empty());
  std::vector<std::pair<std::string, CameraTile*>> kept;
  for (auto& [id, tile] : tiles_) {
    if (contains(ids, id))
      kept.emplace_back(id, tile);
    else
      tile->deleteLater();
  }
  tiles_.clear();
  for (const auto& id : ids) {
    std::optional<CameraReading> reading;
    if (const auto it = coach_.readings().find(id); it != coach_.readings().end()) reading = it->second;
    std::optional<QImage> thumbnail;
    if (const auto it = coach_.thumbnails().find(id); it != coach_.thumbnails().end()) thumbnail = it->second;
    QString name = QStringLiteral("Camera");
    if (reading && !reading->name.empty()) {
      name = qtext(reading->name);
    } else {
      for (const auto& device : recorder_.cameras())
        if (device.id == id) name = qtext(device.name);
    }
    CameraTile* tile = nullptr;
    for (auto& [keptID, keptTile] : kept)
      if (keptID == id) tile = keptTile;
    if (tile) {
      tile->set(std::move(reading), std::move(thumbnail), name);
    } else {
      tile = new CameraTile(std::move(reading), std::move(thumbnail), name);
    }
    tiles_.emplace_back(id, tile);
  }
  // In the coach's order, after the hint and before the stretch.
  for (auto& [id, tile] : tiles_) tileRow_->removeWidget(tile);
  // count() is asked anew for each tile, which keeps the order. With the hint and the stretch
  // alone it is 2, so the first tile goes to index 1; then it is 3 and the second goes to 2.
  for (auto& [id, tile] : tiles_) tileRow_->insertWidget(tileRow_->count() - 1, tile, 0, Qt::AlignVCenter);
}

void CoachView::refreshChecks() {
  const auto visible = coach_.visibleChecks();
  std::vector<std::string> ids;
  // The texts are part of the key, so a check with the same id but a new title or advice counts as
  // a change. An equal list leaves the rows alone, which matters because this runs with every
  // change of the readings.
  for (const auto& c : visible) ids.push_back(c.id + "\n" + c.title + "\n" + c.fix);
  if (ids == shownChecks_) return;
  // Copied before the list is cleared, as the fade below has to tell new titles from those already
  // shown.
  const QStringList before = checkTitles_;
  shownChecks_ = std::move(ids);
  for (QWidget* row : checkRows_) row->deleteLater();
  checkRows_.clear();
  checkTitles_.clear();
  for (const auto& check : visible) {
    checkTitles_ << qtext(check.title);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("coachCheck"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    auto* icon = new QLabel;
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(Symbols::pixmap(levelSymbol(check.level), 14, levelColour(check.level), devicePixelRatioF()));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = label(qtext(check.title), DesignFont::system(12, QFont::DemiBold), DesignColor::primary(palette()));
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* fix = label(qtext(check.fix), DesignFont::caption(), DesignColor::secondary(palette()));
    fix->setWordWrap(true);
    texts->addWidget(fix);
    line->addLayout(texts, 1);
    row->setAccessibleName(qtext(check.title) + QStringLiteral(". ") + qtext(check.fix));
    checkColumn_->insertWidget(checkColumn_->count() - 1, row);
    checkRows_.push_back(row);
    // A check that was not listed before comes in with a fade.
    if (isVisible() && !before.contains(qtext(check.title))) fadeIn(row, Motion::hover);
  }
}

void CoachView::refreshLive() {
  refreshTiles();
  refreshChecks();
  refreshStatus();
}

// Acts only when idle turns to busy or back. Going from idle through two busy phases to idle stops
// the coach once and starts it once.
void CoachView::phaseChanged() {
  const bool idle = recorder_.phase().isIdle();
  if (idle == wasIdle_) return;
  wasIdle_ = idle;
  // This applies to a hidden window too. shown_ is left as it is, so the return to idle can tell
  // whether to start again.
  if (!idle) {
    // The take needs the cameras: every holder lets go.
    stopCoach(true);
  } else if (shown_) {
    // The take is over and the window still shows the coach: it holds it again,
    // rather than claim to be starting cameras that nothing starts.
    startCoach();
  }
}

void CoachView::startCoach() { coach_.start(recorder_, kOwner); }

// Hiding or destroying the window gives up only this owner's hold; with all set, as for a take,
// the others' holds end too. The owner must be the one passed to start.
void CoachView::stopCoach(bool all) { coach_.stop(kOwner, all); }

void CoachView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A second show event without a hide between them must not start the coach again; hideEvent has
  // the matching guard.
  if (shown_) return;
  shown_ = true;
  startCoach();
}

void CoachView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!shown_) return;
  shown_ = false;
  stopCoach(false);
}

// ---- what the window shows ----

QString CoachView::statusText() const { return status_->text(); }
// The value from the last refreshStatus, so it matches the dot on screen and not necessarily the
// coach's checks at this moment.
bool CoachView::statusIsFix() const { return fix_; }

QStringList CoachView::stepTexts() const {
  QStringList out;
  if (!detail_) return out;
  // The search is by object name, which leaves out the number labels beside the steps.
  for (const auto* l : detail_->findChildren<QLabel*>(QStringLiteral("coachStep"))) out << l->text();
  return out;
}

std::vector<GalleryChip*> CoachView::chips() const {
  std::vector<GalleryChip*> out;
  for (const auto& [id, chip] : chips_) out.push_back(chip);
  return out;
}

std::vector<CameraTile*> CoachView::tiles() const {
  std::vector<CameraTile*> out;
  for (const auto& [id, tile] : tiles_) out.push_back(tile);
  return out;
}

QStringList CoachView::checkTitles() const { return checkTitles_; }

// isHidden tells what setVisible asked for, whereas isVisible would be false for as long as the
// window itself is not shown.
bool CoachView::showsSuggestion() const { return !suggestion_->isHidden(); }
bool CoachView::showsNoCameraHint() const { return !noCamera_->isHidden(); }

}  // namespace brevanto
