/*
 * Shows three recording switches whose values live elsewhere: two in the recorder model, one in
 * the app model. A click calls the owner's setter, the owner's change signal runs one shared
 * refresh, and reflect() sets the boxes without sending the value back. The view stores no setting
 * itself.
 */
#include "settings/RecordingSettingsView.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "capture/recorder/RecorderModel.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

// The title sits in a separate label, so the box gets it as accessible name too. The key becomes
// the object name and is read up to its terminating null, so it must not be a slice of a longer
// string.
QCheckBox* toggle(const char* key, const QString& title, QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(key));
  box->setAccessibleName(title);
  return box;
}

}  // namespace

RecordingSettingsView::RecordingSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("recordingSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  auto* form = new SettingsForm(this);

  const QString countdownTitle = QStringLiteral("Count down 3-2-1 before recording");
  auto* countdown = toggle(RecorderModel::kCountdownEnabledKey.data(), countdownTitle, form);
  form->addRow(SettingsForm::title(countdownTitle, {}, form), countdown);

  const QString hideTitle = QStringLiteral("Hide Brevanto while recording");
  auto* hide = toggle(AppModel::kHidesWindowWhileRecordingKey.data(), hideTitle, form);
  form->addRow(SettingsForm::title(hideTitle, {}, form), hide);

  const QString transcribeTitle = QStringLiteral("Transcribe while recording");
  auto* transcribe = toggle(RecorderModel::kTranscribeWhileRecordingKey.data(), transcribeTitle, form);
  form->addRow(SettingsForm::titleWithCaption(
                   transcribeTitle,
                   QStringLiteral("The transcript is ready the moment you stop. Uses more CPU and battery while "
                                  "recording; when off, Brevanto transcribes right after you stop."),
                   form),
               transcribe);

  column->addWidget(form);
  column->addStretch(1);

  RecorderModel& recorder = app_.recorder();
  // Reads all three values whichever one changed; reflect() leaves boxes that already agree alone.
  // The box pointers are captured by value because the lambda outlives the constructor.
  const auto refresh = [this, countdown, hide, transcribe] {
    reflect(countdown, app_.recorder().countdownEnabled());
    reflect(hide, app_.hidesWindowWhileRecording());
    reflect(transcribe, app_.recorder().transcribeWhileRecording());
  };
  // Loads the stored values before the handlers below are connected, so opening the tab writes
  // nothing.
  refresh();
  // The owners write the settings; the switches only show what they hold.
  connect(countdown, &QCheckBox::toggled, this, [this](bool on) { app_.recorder().setCountdownEnabled(on); });
  connect(hide, &QCheckBox::toggled, this, [this](bool on) { app_.setHidesWindowWhileRecording(on); });
  connect(transcribe, &QCheckBox::toggled, this, [this](bool on) { app_.recorder().setTranscribeWhileRecording(on); });
  connect(&recorder, &RecorderModel::countdownEnabledChanged, this, refresh);
  connect(&recorder, &RecorderModel::transcribeWhileRecordingChanged, this, refresh);
  connect(&app_, &AppModel::hidesWindowWhileRecordingChanged, this, refresh);
}

// After a click the box already matches its owner and this returns early. When the value changed
// elsewhere, signals are blocked while the box is set, because toggled would call the owner's
// setter again.
void RecordingSettingsView::reflect(QCheckBox* box, bool on) {
  if (box->isChecked() == on) return;
  const QSignalBlocker quiet(box);
  box->setChecked(on);
}

}  // namespace brevanto
