#pragma once
// Thread: main. Two parts of the inspector for video clips:
//
// - DroneSection, headed "Drone", for a clip that carries drone facts: slow motion
//   from a high capture rate, a slow ramp on the reveal, the camera's colour, how
//   tall and square versions crop the aerial, and a level horizon. The reveal, the
//   colour and the reframing look at the footage: they run as one job at a time on
//   a worker while the status line says what is happening, and their result lands
//   on the item with the same id in the edit as it is when the job ends (edits made
//   meanwhile stay). A job that ends after the section or the project went away
//   changes nothing; a failure is shown as the note.
// - ClipSpeedRow, the "Speed" picker of a video item.
//
// Both are refreshed in place with the item as it is now; every change is one undo
// step under its fixed name, and none when nothing changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "editor/inspector/InspectorSection.h"
#include "model/edit/DroneEditing.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QUndoStack;

namespace brevanto {

class EditorModel;

// The rate of the project's timeline: its manifest's frames per second, or 30.
double timelineRate(const std::optional<Manifest>& manifest);

// "1.5×" in the person's locale, at most two fraction digits.
QString speedLabel(double speed, const QLocale& locale);

// The speeds the picker offers for an item, in order; -1 stands for "Ramp".
std::vector<double> speedChoices(const TrackItem& item);

// Whether the drone section shows "Slow motion" on for the item.
bool showsSlowMotion(const TrackItem& item, double timelineFps);

class ClipSpeedRow : public QWidget {
  Q_OBJECT
 public:
  ClipSpeedRow(QPointer<EditorModel> model, QPointer<QUndoStack> undo, QWidget* parent = nullptr);

  void show(const TrackItem& item);
  QComboBox* picker() const { return picker_; }
  // Chooses the option at `index` as the person would.
  void choose(int index);

 private:
  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  QComboBox* picker_ = nullptr;
  std::string itemId_;
  std::vector<double> values_;
};

class DroneSection : public InspectorSection {
  Q_OBJECT
 public:
  DroneSection(QPointer<EditorModel> model, QPointer<QUndoStack> undo, std::shared_ptr<DroneEditing> editing,
               QWidget* parent = nullptr);
  ~DroneSection() override;

  // The selected item (which carries drone facts) as it is now.
  void show(const TrackItem& item);
  // What reads the footage; without it the jobs do not start.
  void setEditing(std::shared_ptr<DroneEditing> editing) { editing_ = std::move(editing); }

  QLabel* place() const { return place_; }
  QCheckBox* slowMotion() const { return slowMotion_; }
  QCheckBox* reveal() const { return reveal_; }
  QCheckBox* match() const { return match_; }
  QComboBox* shapes() const { return shapes_; }
  QCheckBox* level() const { return level_; }
  QLabel* status() const { return status_; }
  const QString& working() const { return working_; }
  const QString& note() const { return note_; }

  // What a click does, also for tests: `on` is the switch's new state.
  void setSlowMotion(bool on);
  void setReveal(bool on);
  void setMatch(bool on);
  // 0 "Crop the middle", 1 subject, 2 scene, 3 centre.
  void chooseShape(int index);
  void setLevel(bool on);

 signals:
  // A job ended (its completion ran, or its failure became the note).
  void jobEnded();

 private:
  // A job's result, applied on the main thread.
  using Completion = std::function<void(DroneSection&)>;
  void run(const QString& working, std::function<Completion()> operation);
  void refreshStatus();

  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  std::shared_ptr<DroneEditing> editing_;
  std::optional<TrackItem> item_;
  QString working_;
  QString note_;

  QLabel* place_ = nullptr;
  QCheckBox* slowMotion_ = nullptr;
  QCheckBox* reveal_ = nullptr;
  QCheckBox* match_ = nullptr;
  QComboBox* shapes_ = nullptr;
  QCheckBox* level_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace brevanto
