/*
 * Shows a clip's speed and drone settings and turns the person's choices into edits on the
 * EditorModel. show() sets the controls from the item it is given and keeps what the handlers
 * need, so it has to run before a choice has an effect. Changes that need no footage go to the
 * model at once. The others pass through run(), which computes on a worker thread and brings back
 * a completion to apply on the main thread. The jobs share working_ and note_ with the status
 * line: a non-empty working_ turns the spinner on and also keeps a second job from starting.
 */
#include "editor/inspector/DroneInspector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QtConcurrent>

#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "editor/EditorModel.h"
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorContent.h"

namespace brevanto {

namespace {

constexpr double kDefaultTimelineFps = 30;
// Speeds closer than this count as equal: against a factor of 0.5, a speed of 0.5004 matches and
// 0.502 does not.
constexpr double kSameSpeed = 0.001;
constexpr double kMatchStrength = 0.6;
// Negative, so it cannot be mistaken for a playable speed; choose() drops it by its sign.
constexpr double kRampChoice = -1;
// 1 has to stay in this list: an item without a speed is shown as 1, and show() looks that value
// up by exact comparison.
constexpr std::array<double, 7> kFixedSpeeds{0.25, 0.5, 0.75, 1, 1.5, 2, 4};

using Follow = AerialFrame::Follow;

const QString kNoCameraHelp = QStringLiteral("This recording has no camera to match to");
const QString kCameraHelp =
    QStringLiteral("Warms and lifts the aerial so it sits next to your camera (its sky left out)");

QString text(const std::string& s) { return QString::fromStdString(s); }

// The text with its first character in upper case.
QString capitalised(QString s) {
  // The test comes first because an empty string has no character 0 to write to.
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

// Maps the stored crop to its entry in the "Other shapes" picker. The numbers must agree with the
// order in which the constructor adds the entries and with the reverse mapping in chooseShape().
int shapeIndex(const std::optional<AerialFrame>& aerial) {
  if (!aerial) return 0;
  switch (aerial->follow) {
    case Follow::subject:
      return 1;
    case Follow::scene:
      return 2;
    case Follow::center:
      return 3;
  }
  return 0;
}

// A copy of the item with this id, if the edit has it.
std::optional<TrackItem> itemIn(const std::optional<EditDocument>& d, std::string_view id) {
  // The pointer leads into d, which can be a temporary of the caller, so the item is copied out
  // before that document goes away.
  const TrackItem* item = d ? d->timeline.item(id) : nullptr;
  return item ? std::optional(*item) : std::nullopt;
}

}  // namespace

double timelineRate(const std::optional<Manifest>& manifest) {
  return manifest ? static_cast<double>(manifest->framesPerSecond) : kDefaultTimelineFps;
}

QString speedLabel(double speed, const QLocale& locale) {
  // Two fixed digits first, then trailing zeros are cut: 1.5 gives "1.50" and then "1.5", while 2
  // gives "2.00", "2." and, once the bare decimal sign is removed, "2".
  QString number = locale.toString(std::round(speed * 100) / 100, 'f', 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QStringLiteral("\u00D7");
}

// A ramp takes precedence over a speed, so a ramped item gets the fixed speeds plus the ramp
// entry. An unusual speed is added at the end, not sorted in: 0.4 comes after 4.
std::vector<double> speedChoices(const TrackItem& item) {
  std::vector<double> choices(kFixedSpeeds.begin(), kFixedSpeeds.end());
  if (item.ramp) {
    choices.push_back(kRampChoice);
  } else if (item.speed && std::ranges::find(kFixedSpeeds, *item.speed) == kFixedSpeeds.end()) {
    choices.push_back(*item.speed);
  }
  return choices;
}

bool showsSlowMotion(const TrackItem& item, double timelineFps) {
  // A ramped item has no single speed to compare with the factor, so it never counts as slow
  // motion here.
  if (item.ramp || !item.drone) return false;
  const auto factor = item.drone->slowMotionFactor(timelineFps);
  // An item without a speed plays at 1, so with a factor of 0.5 the difference is 0.5 and the
  // answer is false; with speed 0.5 it is 0 and the answer is true.
  return factor && std::fabs(item.speed.value_or(1) - *factor) < kSameSpeed;
}

// ---- ClipSpeedRow --------------------------------------------------------------------

ClipSpeedRow::ClipSpeedRow(QPointer<EditorModel> model, QPointer<QUndoStack> undo, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), undo_(std::move(undo)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* label = new QLabel(QStringLiteral("Speed"));
  label->setFixedWidth(InspectorSection::kLabelWidth);
  picker_ = new QComboBox;
  picker_->setObjectName(QStringLiteral("clipSpeed"));
  picker_->setToolTip(
      QStringLiteral("The clip plays faster or slower; it goes silent off 1\u00D7, and later clips on its track move "
                     "with it"));
  line->addWidget(label, 0, Qt::AlignVCenter);
  line->addWidget(picker_, 1, Qt::AlignVCenter);
  // activated fires for the person's choice and not for setCurrentIndex(), so refreshing the
  // picker in show() does not come back as an edit.
  connect(picker_, &QComboBox::activated, this, &ClipSpeedRow::choose);
}

void ClipSpeedRow::show(const TrackItem& item) {
  itemId_ = item.id;
  // values_ runs parallel to the picker's entries, and choose() uses the picker's index to look up
  // the speed. The two must be refilled together and in the same order.
  values_ = speedChoices(item);
  // Clearing and refilling moves the current index; the blocker keeps listeners from taking that
  // for a choice.
  const QSignalBlocker quiet(picker_);
  picker_->clear();
  const QLocale locale;
  for (double value : values_)
    picker_->addItem(value == kRampChoice ? QStringLiteral("Ramp") : speedLabel(value, locale));
  const double shown = item.ramp ? kRampChoice : item.speed.value_or(1);
  // Exact comparison is enough, since speedChoices() put this same number into the list when it
  // was not a fixed speed.
  const auto at = std::ranges::find(values_, shown);
  picker_->setCurrentIndex(at == values_.end() ? -1 : static_cast<int>(at - values_.begin()));
}

void ClipSpeedRow::choose(int index) {
  // The negative test must precede the cast, which would turn -1 into a huge index. model_ becomes
  // null when the model is destroyed before this row.
  if (index < 0 || static_cast<std::size_t>(index) >= values_.size() || !model_) return;
  const double speed = values_[static_cast<std::size_t>(index)];
  if (!(speed > 0)) return;  // "Ramp" keeps the ramp
  model_->setClipSpeed(itemId_, speed, undo_);
}

// ---- DroneSection --------------------------------------------------------------------

DroneSection::DroneSection(QPointer<EditorModel> model, QPointer<QUndoStack> undo,
                           std::shared_ptr<DroneEditing> editing, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::drone)), parent),
      model_(std::move(model)),
      undo_(std::move(undo)),
      editing_(std::move(editing)) {
  place_ = InspectorSection::note();
  place_->setWordWrap(false);
  addRow(QStringLiteral("Place"), place_);

  slowMotion_ = new QCheckBox(QStringLiteral("Slow motion"));
  // clicked, unlike toggled, is not emitted by setChecked(), so bringing a box up to date from the
  // item does not start an edit or a job.
  connect(slowMotion_, &QCheckBox::clicked, this, &DroneSection::setSlowMotion);
  column()->addWidget(slowMotion_);

  reveal_ = new QCheckBox(QStringLiteral("Slow down on the reveal"));
  reveal_->setToolTip(
      QStringLiteral("Real time, then smoothly slower around the moment the view opens up, then real time again"));
  connect(reveal_, &QCheckBox::clicked, this, &DroneSection::setReveal);
  column()->addWidget(reveal_);

  match_ = new QCheckBox(QStringLiteral("Match the camera's colour"));
  connect(match_, &QCheckBox::clicked, this, &DroneSection::setMatch);
  column()->addWidget(match_);

  shapes_ = new QComboBox;
  shapes_->setObjectName(QStringLiteral("otherShapes"));
  // The entry order is a contract with shapeIndex() and chooseShape(): crop 0, subject 1, scene 2,
  // centre 3. The item data repeats the index.
  int entry = 0;
  for (const QString& label : {QStringLiteral("Crop the middle"), QStringLiteral("Follow the subject"),
                               QStringLiteral("Follow the scene"), QStringLiteral("Keep the middle")})
    shapes_->addItem(label, entry++);
  shapes_->setToolTip(QStringLiteral("How a tall or square version crops this aerial"));
  connect(shapes_, &QComboBox::activated, this, &DroneSection::chooseShape);
  addRow(QStringLiteral("Other shapes"), shapes_);
  // "Other shapes" is longer than the form's usual label column.
  widenLabels({place_, shapes_});

  level_ = new QCheckBox(QStringLiteral("Level the horizon"));
  level_->setToolTip(
      QStringLiteral("Turns the picture up to 5\u00B0 where a steady horizon is found, zoomed just enough to cover the "
                     "corners"));
  connect(level_, &QCheckBox::clicked, this, &DroneSection::setLevel);
  column()->addWidget(level_);

  statusRow_ = new QWidget;
  auto* line = new QHBoxLayout(statusRow_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  spinner_ = new MiniSpinner(12);
  line->addWidget(spinner_, 0, Qt::AlignVCenter);
  status_ = InspectorSection::note();
  status_->setObjectName(QStringLiteral("droneStatus"));
  line->addWidget(status_, 1, Qt::AlignVCenter);
  column()->addWidget(statusRow_);
  refreshStatus();
}

DroneSection::~DroneSection() = default;

void DroneSection::show(const TrackItem& item) {
  // The handlers take the item's id and facts from this copy, and jobs start from it; until the
  // first show() it is empty and they return at once.
  item_ = item;
  const DroneInfo info = item.drone.value_or(DroneInfo{});
  const std::optional<Manifest> manifest = model_ ? model_->manifest() : std::nullopt;
  const double fps = timelineRate(manifest);

  setRowShown(place_, info.place.has_value());
  place_->setText(text(info.place.value_or(std::string())));

  // Without a factor for this timeline rate there is no slow motion to offer, so the box is greyed
  // out while its tooltip still carries the note about the rate.
  slowMotion_->setEnabled(info.slowMotionFactor(fps).has_value());
  slowMotion_->setToolTip(text(info.frameRateNote(fps)));
  showChecked(slowMotion_, showsSlowMotion(item, fps));

  showChecked(reveal_, item.ramp.has_value());

  // Testing manifest first also protects model_: a manifest can only be present here when model_
  // was not null.
  const bool camera = manifest && hasACamera(model_->project().url, *manifest);
  match_->setEnabled(camera);
  match_->setToolTip(camera ? kCameraHelp : kNoCameraHelp);
  showChecked(match_, item.grade && item.grade->match);

  showChoice(shapes_, shapeIndex(item.aerial));
  // The level flag is part of the aerial frame, so the box is hidden for an item without one;
  // setLevel() would have nothing to change.
  level_->setVisible(item.aerial.has_value());
  showChecked(level_, item.aerial && item.aerial->level);
}

void DroneSection::refreshStatus() {
  // Running work takes precedence over the note, and the whole row disappears when there is
  // neither.
  const bool busy = !working_.isEmpty();
  spinner_->setVisible(busy);
  status_->setText(busy ? working_ : note_);
  statusRow_->setVisible(busy || !note_.isEmpty());
}

void DroneSection::run(const QString& working, std::function<Completion()> operation) {
  // A request made during a job is dropped, not queued.
  if (!working_.isEmpty() || !editing_) return;  // one job at a time
  working_ = working;
  note_.clear();
  refreshStatus();
  // The watcher belongs to the section: when the section goes first, the result is
  // never delivered, and nothing is committed.
  auto* watcher = new QFutureWatcher<Completion>(this);
  // Passing this as the context makes the handler run on the section's thread, where widgets and
  // model may be touched.
  connect(watcher, &QFutureWatcher<Completion>::finished, this, [this, watcher] {
    const Completion completion = watcher->result();
    watcher->deleteLater();
    // The one check that lets completions use section.model_ without testing it again. If the
    // model or its document is gone, the result is discarded.
    if (model_ && model_->document()) completion(*this);
    // working_ is cleared before jobEnded is emitted, so a listener can start the next job
    // straight from the signal. The completion has set note_ by now, and refreshStatus() shows it.
    working_.clear();
    refreshStatus();
    emit jobEnded();
  });
  // The operation runs on a worker and may outlive the section, so it must work from its own
  // captured copies and not reach into the section; only the completion it returns receives one.
  watcher->setFuture(QtConcurrent::run([operation = std::move(operation)]() -> Completion {
    try {
      return operation();
    } catch (const std::exception& e) {
      // A failure takes the same route as a result: it becomes a completion that sets the note.
      // The text is copied because e ends with the handler.
      return [message = QString::fromUtf8(e.what())](DroneSection& section) { section.note_ = message; };
    }
  }));
}

void DroneSection::setSlowMotion(bool on) {
  if (!item_ || !model_) return;
  if (!on) {
    model_->setNormalSpeed(item_->id, undo_);
    return;
  }
  const double fps = timelineRate(model_->manifest());
  // The factor is worked out afresh from the timeline's present rate; without drone facts or a
  // factor the model gets speed 1.
  const auto factor = item_->drone ? item_->drone->slowMotionFactor(fps) : std::nullopt;
  model_->setSlowMotion(item_->id, factor.value_or(1), undo_);
}

void DroneSection::setReveal(bool on) {
  if (!item_ || !model_) return;
  // Switching off needs no footage, so it goes straight to the model even while a job is running.
  if (!on) {
    model_->removeRamp(item_->id, undo_);
    return;
  }
  // The job sees the item as it is now; its result lands as speed and ramp only.
  run(QStringLiteral("Finding the reveal\u2026"),
      [editing = editing_, item = *item_, bundle = model_->project().url,
       fps = timelineRate(model_->manifest())]() -> Completion {
        // Works on copies captured on the main thread. The shared pointer keeps the editing object
        // alive even if setEditing() replaces it meanwhile.
        RevealRamp ramped = editing->revealRamp(item, bundle, std::nullopt, fps);
        return [ramped = std::move(ramped), id = item.id](DroneSection& section) {
          section.model_->setSpeedRamp(id, ramped.ramp, section.undo_);
          section.note_ = capitalised(text(ramped.description));
        };
      });
}

void DroneSection::setMatch(bool on) {
  if (!item_ || !model_) return;
  if (!on) {
    model_->removeColourMatch(item_->id, undo_);
    return;
  }
  run(QStringLiteral("Matching\u2026"),
      [editing = editing_, item = *item_, bundle = model_->project().url, manifest = model_->manifest(),
       document = model_->document()]() -> Completion {
        // Both captured copies can be empty, and the next call dereferences them.
        if (!manifest || !document) throw DroneEditing::Failure("The project isn't open.");
        const DroneEditing::Reference reference = editing->cameraReference(bundle, *manifest, *document);
        const SceneMatch match = editing->matchColour(item, bundle, reference, kMatchStrength);
        return [match, id = item.id](DroneSection& section) {
          // The item is fetched again by id because SetItem replaces it whole: writing back the
          // copy the job began with would undo edits made meanwhile. An item deleted in the
          // meantime yields no edit.
          if (auto current = itemIn(section.model_->document(), id)) {
            // Only the match changes: a grade set meanwhile is kept.
            Grade grade = current->grade.value_or(Grade{});
            grade.match = match;
            current->grade = grade;
            section.model_->edit(EditActions::matchColour, section.undo_,
                                 {DocumentChange::SetItem{std::move(*current)}});
          }
          section.note_ = QStringLiteral("Matched: ") + text(match.summary()) + QStringLiteral(".");
        };
      });
}

void DroneSection::chooseShape(int index) {
  if (!item_ || !model_ || index < 0) return;
  if (index == 0) {
    model_->removeReframe(item_->id, undo_);
    return;
  }
  // The reverse of shapeIndex(); 0 was handled above, since the plain crop means having no aerial
  // frame.
  const Follow follow = index == 1 ? Follow::subject : index == 2 ? Follow::scene : Follow::center;
  // Changing the crop keeps the person's choice about the horizon; a first frame starts with
  // levelling on.
  const bool level = item_->aerial ? item_->aerial->level : true;
  run(follow == Follow::subject ? QStringLiteral("Tracking the subject\u2026")
                                : QStringLiteral("Reading the clip\u2026"),
      [editing = editing_, item = *item_, bundle = model_->project().url, follow, level]() -> Completion {
        DroneEditing::Reframed reframed = editing->reframe(item, bundle, follow, level, std::nullopt);
        return [reframed = std::move(reframed), follow, id = item.id](DroneSection& section) {
          if (auto current = itemIn(section.model_->document(), id)) {
            current->aerial = reframed.frame;
            section.model_->edit(EditActions::reframeAerial, section.undo_,
                                 {DocumentChange::SetItem{std::move(*current)}});
          }
          // The result can use another way of following than the one asked for, such as scene for
          // subject; the note then says so. Otherwise it is emptied and the status row hides.
          section.note_ = reframed.used != follow
                              ? QStringLiteral("Nothing to track as a subject: it follows the scene instead.")
                              : QString();
        };
      });
}

void DroneSection::setLevel(bool on) {
  if (!item_ || !model_) return;
  // Starts from the item in the current document and not from item_, since the whole item is
  // written back and an older copy would overwrite later changes.
  auto current = itemIn(model_->document(), item_->id);
  if (!current || !current->aerial) return;
  current->aerial->level = on;
  model_->edit(on ? EditActions::levelHorizon : EditActions::keepHorizon, undo_,
               {DocumentChange::SetItem{std::move(*current)}});
}

}  // namespace brevanto
