// The application model's actions, camera bubble, window watching and reactions to
// the take. Everything here runs on the main thread.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSoundEffect>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "app/AppModel.h"
#include "app/GlobalShortcuts.h"
#include "app/InstantVersions.h"
#include "app/KeyMap.h"
#include "capture/TakeInProgress.h"
#include "capture/bubble/AreaSelector.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/camera/CameraHub.h"
#include "capture/devices/Permissions.h"
#include "capture/hud/HUDController.h"
#include "capture/session/DesktopCover.h"
#include "capture/session/RecordingPrivacy.h"
#include "capture/tracks/AudioSampleBuffer.h"
#include "config/Settings.h"
#include "director/ShootSession.h"
#include "foundation/Text.h"
#include "library/LibraryModel.h"
#include "link/CompanionService.h"
#include "log/Log.h"
#include "prompter/PrompterModel.h"
#include "recorded/FootageIndexBuild.h"
#include "scripts/ScriptDrafts.h"
#include "scripts/ScriptLibrary.h"
#include "speech/TranscriptionService.h"
#include "tools/BrainTools.h"

namespace brevanto {

namespace {

using Kind = RecorderModel::Phase::Kind;

// Every state but granted counts as a refusal for the rules below.
bool granted(PermissionState state) { return state == PermissionState::granted; }

// Turns the recorder's phase into the prompter's smaller set of states. Saving reads as idle,
// because for the prompter the take is over once the recorder stops. A null recorder, which is
// what the weak pointer in wirePrompter gives once the recorder is gone, reads as idle too.
PrompterModel::RecordingState prompterState(const RecorderModel* recorder) {
  if (recorder == nullptr) return PrompterModel::RecordingState::idle;
  switch (recorder->phase().kind) {
    case Kind::countdown:
      return PrompterModel::RecordingState::starting;
    case Kind::recording:
      return PrompterModel::RecordingState::recording;
    case Kind::paused:
      return PrompterModel::RecordingState::paused;
    case Kind::idle:
    case Kind::saving:
      return PrompterModel::RecordingState::idle;
  }
  return PrompterModel::RecordingState::idle;
}

}  // namespace

// ---- global actions ----

void AppModel::toggleRecording() {
  switch (recorder_->phase().kind) {
    case Kind::countdown:
    case Kind::recording:
    case Kind::paused:
      recorder_->stop();
      return;
    case Kind::saving:
      return;
    case Kind::idle:
      // Onboarding and screen access are required to record; the microphone and camera are not.
      // Without them the take still starts, with their flags false: a granted screen and camera
      // but a refused microphone give start(false, true).
      if (hasCompletedOnboarding_ && granted(permissions_->screen()))
        recorder_->start(granted(permissions_->microphone()), granted(permissions_->camera()));
      else
        showMainWindow();
      return;
  }
}

void AppModel::togglePause() {
  switch (recorder_->phase().kind) {
    case Kind::recording:
      // The phase moves before the recorder is told to pause. The reaction to the change is queued
      // for a later turn of the event loop, so it runs after both calls.
      recorder_->setPhase(RecorderModel::Phase::paused());
      recorder_->setPaused(true);
      return;
    case Kind::paused:
      recorder_->setPhase(RecorderModel::Phase::recording());
      recorder_->setPaused(false);
      return;
    // A countdown, a save or an idle recorder has nothing to pause, so the shortcut is ignored
    // there.
    default:
      return;
  }
}

void AppModel::selectArea() {
  // The same conditions as for starting a take, but a failed one ends quietly here instead of
  // bringing up the main window.
  if (!recorder_->phase().isIdle() || !hasCompletedOnboarding_ || !granted(permissions_->screen())) return;
  pickArea();  // not kept: it ends by itself
}

// Waits for the person to pick, which may take any time, so the model is held weakly and tested
// before it is touched again.
QCoro::Task<> AppModel::pickArea() {
  QPointer<AppModel> self(this);
  // Read before the wait: a permission that changes while the picker is up does not alter the take
  // it starts.
  const bool microphone = granted(permissions_->microphone());
  const bool camera = granted(permissions_->camera());
  if (!recorder_->phase().isIdle()) co_return;
  const auto selection = co_await areaSelection_->pick();
  // No selection means nothing was picked; the recorder keeps the target it had.
  if (!self || !selection) co_return;
  // The target goes in before the start, so that a take begun at once records the new area.
  recorder_->setTarget(selection->target);
  if (selection->recordNow) recorder_->start(microphone, camera);
}

// The scene property wins whenever it is set, even to an empty string; the object name serves only
// windows that lack the property.
QString AppModel::windowIdentifier(const QWindow* window) {
  if (window == nullptr) return {};
  const QVariant id = window->property(kWindowIdentifierProperty);
  return id.isValid() ? id.toString() : window->objectName();
}

QWindow* AppModel::mainWindow() const {
  // A process without a graphical application has no windows to list, so the answer is none.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (windowIdentifier(window).startsWith(QStringLiteral("main"))) return window;
  return nullptr;
}

void AppModel::showMainWindow() {
  QWindow* window = mainWindow();
  // A main window hidden for a take still exists and is found here, so it is shown again rather
  // than opened a second time.
  if (window != nullptr) {
    if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
  } else if (openMainWindow) {
    // The hook is empty until the main window's content installs it. The second lookup only feeds
    // the log line, which reports 0 when the new window is not there or not visible yet.
    openMainWindow();
    window = mainWindow();
  }
  qCDebug(Log::app, "Main window shown: visible=%d", window != nullptr && window->isVisible() ? 1 : 0);
}

QKeyCombination AppModel::globalShortcut(ShortcutName name) const { return storedShortcut(settings_, name); }

// Works in the order check, grab, store. The setting is written last, so each refusal returns with
// the old combination still in the settings.
AppModel::ShortcutChange AppModel::setGlobalShortcut(ShortcutName name, QKeyCombination keys) {
  // Choosing the current combination again succeeds at once, with no check, grab or write.
  if (keys == globalShortcut(name)) return {true, {}};
  if (auto refusal = shortcutRefusal(settings_, name, keys)) return {false, std::move(*refusal)};
  ShortcutChange change{true, {}};
  if (GlobalShortcuts* shortcuts = environment_.shortcuts) {
    switch (shortcuts->assign(name, keys)) {
      case GlobalShortcuts::Assignment::assigned:
        break;
      case GlobalShortcuts::Assignment::taken:
        return {false, GlobalShortcuts::takenSentence(name, keys)};
      case GlobalShortcuts::Assignment::desktopManaged:
        return {false,
                "This desktop keeps Brevanto's global shortcuts in its own keyboard settings: change them there."};
      // Unlike the two refusals above, this one goes on to the store below and carries its note
      // back with kept true.
      case GlobalShortcuts::Assignment::unavailable:
        change.sentence = "Global shortcuts don't work on this desktop; the combination is kept for when they do.";
        break;
    }
  } else {
    change.sentence = "Global shortcuts don't work on this desktop; the combination is kept for when they do.";
  }
  const std::string key = shortcutSettingKey(name);
  // A default is kept as the absence of the setting, so going back to it removes the entry. Other
  // combinations are written as portable text, which does not change with the language or platform
  // the way native key names do.
  if (keys == defaultKeys(name))
    settings_.remove(key);
  else
    settings_.set(key, QKeySequence(keys).toString(QKeySequence::PortableText));
  return change;
}

// The model does not own the registrar, so each handler holds it weakly and does nothing once the
// model is gone.
void AppModel::registerShortcuts() {
  GlobalShortcuts* shortcuts = environment_.shortcuts;
  if (shortcuts == nullptr) return;
  QPointer<AppModel> self(this);
  shortcuts->onKeyUp(ShortcutName::toggleRecording, [self] {
    if (self) self->toggleRecording();
  });
  shortcuts->onKeyUp(ShortcutName::togglePause, [self] {
    if (self) self->togglePause();
  });
  shortcuts->onKeyUp(ShortcutName::addMarker, [self] {
    // A marker from the keyboard has no label; the prompter's markers may bring one.
    if (self) self->recorder().addMarker(std::nullopt);
  });
  shortcuts->onKeyUp(ShortcutName::selectArea, [self] {
    if (self) self->selectArea();
  });
}

// Joins the prompter and the recorder through hooks. The prompter gets the take's sound and asks
// for its phase, the recorder asks for the script, and marks and the prompter's button lead back
// to the recorder.
void AppModel::wirePrompter() {
  QPointer<AppModel> self(this);
  QPointer<RecorderModel> recorder(recorder_.get());
  recorder_->prompterListener = [self]() -> RecorderModel::MicListener {
    auto listener = self ? self->prompter().listenWhileRecording() : nullptr;
    // With no listener from the prompter, the recorder gets an empty function in place of one that
    // would do nothing for each buffer.
    if (!listener) return {};
    // The prompter follows the voice with it; it lives as long as the take's microphone.
    return [listener](const std::shared_ptr<const AudioSampleBuffer>& buffer, std::chrono::nanoseconds) {
      // A buffer without its format says nothing the follower can use.
      if (!buffer || !buffer->format || buffer->format->channels < 1) return;
      const CaptureAudioFormat& format = *buffer->format;
      // A negative count is raised to zero first, since as an unsigned size it would become
      // enormous.
      const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(buffer->frameCount(), 0));
      // Counts samples over all channels: 480 frames in stereo make 960 values.
      const std::size_t samples = frames * static_cast<std::size_t>(format.channels);
      // Float samples are passed from the buffer's own memory without a copy, and 16-bit ones are
      // converted first. A buffer of another sample type is dropped.
      if (format.sampleType == CaptureSampleType::float32) {
        listener->feed(std::span(reinterpret_cast<const float*>(buffer->data.data()), samples), format.channels,
                       format.sampleRate);
      } else if (format.sampleType == CaptureSampleType::int16) {
        std::vector<float> converted(samples);
        const auto* in = reinterpret_cast<const std::int16_t*>(buffer->data.data());
        // Brings 16-bit values into the range from -1 up to just under 1: -32768 becomes -1.0 and
        // 16384 becomes 0.5.
        for (std::size_t k = 0; k < samples; ++k) converted[k] = static_cast<float>(in[k]) / 32768.0f;
        listener->feed(converted, format.channels, format.sampleRate);
      }
    };
  };
  recorder_->prompterScript = [self]() -> std::optional<std::string> {
    // A hidden prompter counts as having no script, even if one is loaded.
    if (!self || !self->prompter().isShown()) return std::nullopt;
    return self->prompter().currentScriptText();
  };
  prompter_->onMarker = [recorder](std::optional<std::string> label) {
    if (recorder) recorder->addMarker(std::move(label));
  };
  // The mark's short tick, made the first time it is heard.
  prompter_->markSound = [self] {
    if (!self) return;
    if (!self->markSound_) {
      self->markSound_ = new QSoundEffect(self);
      self->markSound_->setSource(QUrl(QStringLiteral("qrc:/sounds/prompter-mark.wav")));
      self->markSound_->setVolume(0.6f);
    }
    self->markSound_->play();
  };
  // Asked afresh at each call, so the prompter holds no copy of the phase that could fall behind.
  prompter_->recordingState = [recorder] { return prompterState(recorder.data()); };
  // The prompter's windows stay out of this program's recordings.
  prompter_->onWindowsChanged = [self] {
    if (self) RecordingPrivacy::setPrivateWindows(self->prompter().privateWindows());
  };
  // The prompter's own button never stops a take: it pauses it.
  prompter_->recordingButton = [self] {
    if (!self) return;
    switch (self->recorder().phase().kind) {
      case Kind::recording:
      case Kind::paused:
        self->togglePause();
        return;
      // Starting from here passes the same onboarding and screen access checks as the global
      // shortcut, and may show the main window instead.
      case Kind::idle:
        self->toggleRecording();
        return;
      // Nothing is recorded yet during a countdown, so here the button calls it off.
      case Kind::countdown:
        self->recorder().cancelCountdownTask();
        return;
      case Kind::saving:
        return;
    }
  };
}

// ---- the camera bubble ----

bool AppModel::shouldShowBubble() const {
  if (!recorder_->cameraID()) return false;
  if (!granted(permissions_->camera())) return false;
  if (!hasCompletedOnboarding_) return false;
  if (!granted(permissions_->screen())) return false;
  // From the countdown until saving ends the bubble stays up whatever the windows do; the window
  // rules below apply only while idle.
  if (!recorder_->phase().isIdle()) return true;
  // Idle, the bubble is a preview for setting up a take. Minimising the main window or focusing an
  // editor takes it away even with the setup open.
  return (recorderSetupOpen_ || recorderStaged_) && mainWindowVisible_ && !editorFocused_;
}

// Every value the rule reads, and the camera and preset of the feed: the first
// change after each arming requests one update on a later turn of the event loop.
void AppModel::observeBubble() {
  // Waiting a turn lets setters called together finish before the rule is read. The pending flag
  // drops before the request, so a change made during the update arms a new one.
  const auto changed = [this] {
    if (bubbleObservationPending_) return;
    bubbleObservationPending_ = true;
    QTimer::singleShot(0, this, [this] {
      bubbleObservationPending_ = false;
      requestBubbleUpdate();
    });
  };
  connect(recorder_.get(), &RecorderModel::cameraIDChanged, this, changed);
  connect(recorder_.get(), &RecorderModel::presetChanged, this, changed);
  connect(recorder_.get(), &RecorderModel::phaseChanged, this, changed);
  connect(permissions_.get(), &PermissionsModel::cameraChanged, this, changed);
  connect(permissions_.get(), &PermissionsModel::screenChanged, this, changed);
  connect(this, &AppModel::hasCompletedOnboardingChanged, this, changed);
  connect(this, &AppModel::recorderSetupOpenChanged, this, changed);
  connect(this, &AppModel::recorderStagedChanged, this, changed);
  connect(this, &AppModel::mainWindowVisibleChanged, this, changed);
  connect(this, &AppModel::editorFocusedChanged, this, changed);
}

void AppModel::requestBubbleUpdate() {
  // Set before the running check, so that a loop already at work sees it. Three requests during
  // one update leave the flag on once, giving two updates in all.
  bubbleUpdateRequested_ = true;
  if (bubbleUpdating_) return;
  bubbleUpdating_ = true;
  runBubbleUpdates();
}

QCoro::Task<> AppModel::runBubbleUpdates() {
  QPointer<AppModel> self(this);
  while (self && bubbleUpdateRequested_) {
    // Cleared before the wait, not after: a request arriving during the update sets it again and
    // earns another round, where clearing it afterwards would lose that request.
    bubbleUpdateRequested_ = false;
    co_await updateBubble();
  }
  // Nothing suspends between the loop's last test and this line, so no request on the main thread
  // can fall between them and be left waiting.
  if (self) bubbleUpdating_ = false;
}

QCoro::Task<> AppModel::updateBubble() {
  QPointer<AppModel> self(this);
  // Counts the updates run, whether they show or hide the bubble.
  ++bubbleUpdates_;
  if (shouldShowBubble()) {
    // The compact preset asks for a feed of at most 720 lines, the others for 1080; this is why a
    // change of preset requests an update.
    const std::int32_t maxHeight = recorder_->preset() == RecordingPreset::compact ? 720 : 1080;
    std::shared_ptr<CameraFeed> feed;
    try {
      // The camera ID can be read without a test because shouldShowBubble has just found one and
      // nothing has suspended since. If the rule's answer changes during this wait, that change
      // requests the next update, which puts the bubble right.
      feed = co_await camera_->feed(*recorder_->cameraID(), maxHeight, CameraHub::User::bubble);
    } catch (const std::exception&) {
      // The hub reports the failure itself; the next change tries again.
    }
    if (!self) co_return;
    if (feed) {
      // The renderer is attached before the bubble is shown, so the window has its source of
      // pictures when it appears.
      feed->setConsumer(CameraFeed::Position::preview, bubble_->renderer());
      bubble_->show(bubbleLook_);
    } else {
      bubble_->hide();
    }
  } else {
    // The window goes first, so no bubble stands on screen while its camera is given up. Nothing
    // of the model is touched after the release, so no test follows it.
    bubble_->hide();
    co_await camera_->release(CameraHub::User::bubble);
  }
}

void AppModel::installLookHooks() {
  QPointer<AppModel> self(this);
  bubble_->onCornerChange = [self](BubbleCorner corner) {
    if (!self) return;
    // Told always, even when the corner is the same.
    self->bubbleLook_ = withCorner(self->bubbleLook_, corner);
    // The bubble takes the new look first; the save is skipped while persistsBubbleLook is off,
    // but observers are still told.
    self->bubble_->apply(self->bubbleLook_);
    if (self->persistsBubbleLook_) self->saveBubbleLook();
    emit self->bubbleLookChanged();
  };
  bubble_->onLookChange = [self](const BubbleLook& look) {
    if (self) self->setBubbleLook(look);
  };
  // The recorder asks for the looks when it needs them, so it gets the current ones. The defaults
  // stand in once the model is gone.
  recorder_->currentBubbleLook = [self] { return self ? self->bubbleLook() : defaultBubbleLook(); };
  recorder_->currentCanvasStyle = [self] { return self ? self->canvasStyle() : CanvasStyle{}; };
}

// ---- windows ----

void AppModel::watchWindows() {
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::focusWindowChanged, this, &AppModel::focusChanged);
    // Minimising and restoring reach every window as a state change.
    gui->installEventFilter(this);
  }
}

// Keeps editorFocused up to date for the bubble's rule. No focus window means the focus left the
// program, and the last answer stands; so it does for a window that is neither the main one nor an
// editor.
void AppModel::focusChanged(QWindow* window) {
  if (window == nullptr) return;
  if (window == mainWindow())
    setEditorFocused(false);
  else if (windowIdentifier(window).startsWith(QStringLiteral("editor")))
    setEditorFocused(true);
}

// Installed on the application, this sees the events of all its objects, so the cheap test of the
// type comes before the search for the main window.
bool AppModel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window != nullptr && window == mainWindow()) {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      // The event arrives after the change: the window tells the new state and the event the old
      // one. Only leaving the minimised state marks the window visible, so going from maximised to
      // normal changes nothing.
      const bool minimized = window->windowStates() & Qt::WindowMinimized;
      if (minimized)
        setMainWindowVisible(false);
      else if (change->oldState() & Qt::WindowMinimized)
        setMainWindowVisible(true);
    }
  }
  // The event is only watched, never consumed, so the window still handles it.
  return QObject::eventFilter(watched, event);
}

// ---- reactions to the take ----

void AppModel::installTakeCallbacks() {
  QPointer<AppModel> self(this);
  recorder_->onSaved = [self](const ProjectBundle& take) {
    if (self) self->takeSaved(take);
  };
  // The companion gets the start as seconds since the epoch with their fraction, so 1,500
  // milliseconds becomes 1.5, and the bundle's path only when there is one.
  recorder_->onTakeStarted = [self](std::chrono::system_clock::time_point start,
                                    std::optional<std::filesystem::path> bundle) {
    if (self && self->companion_)
      self->companion_->takeStarted(bundle ? std::optional(bundle->string()) : std::nullopt,
                                    std::chrono::duration<double>(start.time_since_epoch()).count());
  };
  transcription_->onFinished = [self](const ProjectBundle& take, const Transcript&) {
    if (self) self->takeTranscribed(take);
  };
  connect(transcription_.get(), &TranscriptionService::statusChanged, this,
          [this](const QString& folder) { passTranscriptionStatus(folder.toStdString()); });
  followUps.instantVersions = [](AppModel& app, const ProjectBundle& take) { startInstantVersions(take, app); };
  followUps.indexTake = [self = QPointer<AppModel>(this)](const ProjectBundle& take) {
    if (!self || !self->brainPass_) return;
    // The pass and the take are parameters, not captures. The lambda object is destroyed at the
    // end of this statement while the coroutine may still be waiting; parameters live in the
    // coroutine's own frame, captures would not.
    [](std::shared_ptr<CreatorBrainPass> brain, ProjectBundle bundle) -> QCoro::Task<> {
      co_await waitWhileRecording();
      co_await brain->indexTake(bundle.url);
    }(self->brainPass_, take);
  };
}

// The phase as it is when the reaction runs, against the one the last reaction saw.
void AppModel::observeRecorderPhase() {
  connect(recorder_.get(), &RecorderModel::phaseChanged, this, [this] {
    // Changes within one turn share one reaction: a countdown that becomes recording before the
    // timer fires is seen only as recording. The flag drops before the reaction, so a phase
    // changed by it queues another.
    if (phaseReactionPending_) return;
    phaseReactionPending_ = true;
    QTimer::singleShot(0, this, [this] {
      phaseReactionPending_ = false;
      reactToRecorderPhase();
    });
  });
}

void AppModel::reactToRecorderPhase() {
  const RecorderModel::Phase phase = recorder_->phase();
  // The last phase separates a resume from a new take, since both arrive as recording. Only a new
  // take tells the guided shoot that recording started.
  const bool afterPause = lastPhase_.kind == Kind::paused;

  // The prompter and the guided shoot.
  switch (phase.kind) {
    case Kind::recording:
      if (afterPause)
        prompter_->recordingResumed();
      else
        prompter_->recordingStarted();
      if (!afterPause) shooting_->recordingStarted();
      break;
    case Kind::paused:
      prompter_->recordingPaused();
      break;
    case Kind::idle:
    case Kind::saving:
      // Saving and the idle after it both come here; the test leaves the second nothing to end.
      if (prompter_->isRecording()) {
        prompter_->setRecording(false);
        prompter_->stop();
        prompter_->stopListening();
      }
      // A take that ended without a saved recording returns the guided shoot to ready.
      if (phase.kind == Kind::idle && !recorder_->lastRecording() && !recorder_->movingTo()) shooting_->takeAbandoned();

      break;
    case Kind::countdown:
      break;
  }

  // The desktop cover, up for every phase of a take when both settings ask for it.
  const bool wanted = settings_.boolean(kHideOnScreenKey, false) && settings_.boolean(kHideDesktopIconsKey, false);
  // Saving still counts as a take. The settings are read at each reaction, so turning one off
  // during a take lifts the cover at the next phase change.
  const bool up = !phase.isIdle();
  if (wanted && desktopCover_->isOn() != up) {
    desktopCover_->setOn(up);
    up ? desktopCover_->show() : desktopCover_->hide();
  } else if (!wanted && desktopCover_->isOn()) {
    desktopCover_->setOn(false);
    desktopCover_->hide();
  }

  // The floating controls and the main window.
  if (phase.isIdle()) {
    hud_->hide();
    // Only the end of a take brings the window back and reloads the library; an idle phase after
    // an idle one raises nothing.
    if (!lastPhase_.isIdle()) {
      showMainWindow();
      library_->refresh();
    }
  } else {
    const auto keys = [](const ShortcutName& name) {
      return QKeySequence(defaultKeys(name)).toString(QKeySequence::NativeText);
    };
    hud_->show(HUDSources{recorder_.get(), shooting_.get(), companion_.get(), keys(ShortcutName::toggleRecording),
                          keys(ShortcutName::togglePause), keys(ShortcutName::addMarker)});
    // Hidden only on leaving idle, so a window the person brings back during the take survives a
    // pause and a resume. A full-screen window is left alone.
    if (lastPhase_.isIdle() && hidesWindowWhileRecording_)
      if (QWindow* window = mainWindow(); window != nullptr && !(window->windowStates() & Qt::WindowFullScreen))
        window->hide();  // ordered out, not closed
  }
  // Stored only after every comparison above has used the old value.
  lastPhase_ = phase;
  // The guided shoot hears of every phase, once the windows have moved for it: a
  // shoot ended during the take puts its cameras back once the recorder is idle, and
  // the shooting view comes back over the main window.
  shooting_->recorderPhaseChanged();
}

void AppModel::takeSaved(const ProjectBundle& take) {
  // A take a phone threw away is gone: nothing transcribes or shoots with it.
  if (companion_ && companion_->recordingSaved(take.url.string())) return;
  // A take transcribed live never goes through the queue, whose end starts the
  // follow-ups: it is followed up here, as the queue would.
  if (transcription_->transcribeIfNeeded(take.url)) takeTranscribed(take);
  // Added whether the transcript was ready or is still to come; the guided shoot does not wait for
  // it.
  shooting_->addTake(take.url);
}

void AppModel::passTranscriptionStatus(const std::filesystem::path& project) {
  const OpenEditor* open = editor(project);
  // Editors are found by standardised path, so the project may be spelled differently here. One
  // that installed no hook is skipped.
  if (!open || !open->showTranscription) return;
  auto status = transcription_->status(project);
  // The queue's lines name files: shown only as printable text.
  if (status) status->text = printable(status->text);
  // An absent status is passed on too, so the editor learns that the queue has none.
  open->showTranscription(status);
}

void AppModel::takeTranscribed(const ProjectBundle& take) { followUpTranscribed(take); }

// The take comes by value, since the caller's reference may be gone before the wait ends.
QCoro::Task<> AppModel::followUpTranscribed(ProjectBundle take) {
  QPointer<AppModel> self(this);
  // No heavy work while a take records.
  co_await waitWhileRecording();
  if (self && followUps.instantVersions) followUps.instantVersions(*self, take);
  // The index starts on a later turn than the instant versions. The hook is tested again there, as
  // it may have been cleared meanwhile.
  if (self && followUps.indexTake)
    QTimer::singleShot(0, self.data(), [self, take] {
      if (self && self->followUps.indexTake) self->followUps.indexTake(take);
    });
  // Needs only the take.
  if (self)
    self->followUpWork_.start([take, stop = self->followUpStop_.get_token()] { indexFootageIfNeeded(take, stop); });
}

// Touches no member of the model, which lets the worker pool run it. A take with a stored index
// returns at once, so a repeated call builds nothing.
void AppModel::indexFootageIfNeeded(const ProjectBundle& take, std::stop_token stop) {
  if (storedFootageIndex(take)) return;
  FootageIndexBuilds::shared().build(take, std::move(stop));
}

std::filesystem::path AppModel::sendToPrompter(bool showPill) {
  // Saved before loading, because the prompter reads the script from the file. If the save throws,
  // the prompter is untouched; if the load throws, the file stays but no pill is shown and nothing
  // is staged.
  const std::filesystem::path file = scriptDrafts_->saveToFile(ScriptLibrary(ScriptLibrary::folderIn(videosFolder())));
  prompter_->load(file);
  if (showPill) {
    prompter_->showPill();
    setRecorderStaged(true);
  }
  return file;
}

}  // namespace brevanto
