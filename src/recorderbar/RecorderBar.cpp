/*
 * Builds the recorder's control row, wires its buttons to menus and actions, and redraws it when a
 * model reports a change. State flows in through refresh, which asks RecorderMenus and the script
 * menu for faces and lets apply put them on the widgets. Clicks flow out through popUp, which
 * builds a menu from the state of that moment, has fillMenu turn it into Qt actions, and refreshes
 * once it closes. fromApp supplies functions that read the application at each call, so the
 * application must outlive the bar. The constructor has to create the buttons before the
 * shortcuts, signals and first refresh touch them.
 */
#include "recorderbar/RecorderBar.h"

#include <QActionGroup>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QWindow>

#include "app/AppModel.h"
#include "app/Folders.h"
#include "app/KeyMap.h"
#include "app/PrivacyMenuItems.h"
#include "capture/devices/DeviceOption.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "design/DesignTokens.h"
#include "design/Transitions.h"
#include "link/CompanionService.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptLibrary.h"

namespace brevanto {

namespace {

namespace M = RecorderMenus;

constexpr int kSpacing = 8;
constexpr int kSideMargin = 12;
constexpr int kDividerHeight = 20;
constexpr int kDividerSpace = 4;
// Limits the width of the source text alone; refresh elides to it and the button adds its own icon
// and padding around the result.
constexpr int kSourceMaxWidth = 200;

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Walks the entry tree by calling itself: a section adds to the same QMenu, a submenu fills a new
// one owned by its parent. QMenu hides action tooltips by default, so without the first line the
// help texts would never appear.
void fillMenu(QMenu& menu, const MenuEntry& entries) {
  menu.setToolTipsVisible(true);
  for (const auto& e : entries.children) {
    switch (e.kind) {
      case MenuEntry::Kind::divider:
        menu.addSeparator();
        break;
      case MenuEntry::Kind::section: {
        if (!e.title.empty()) menu.addSection(q(e.title));
        // A section's entries go straight into this menu; a disabled section
        // disables them all.
        MenuEntry flat = e;
        // The flag is cleared on the copy because the entries are const. It travels down on its
        // own: a nested section disabled here disables its children on the next call, and a
        // disabled submenu cannot be opened.
        if (!e.enabled)
          for (auto& child : flat.children) child.enabled = false;
        fillMenu(menu, flat);
        break;
      }
      case MenuEntry::Kind::submenu: {
        QMenu* sub = menu.addMenu(q(e.title));
        sub->setEnabled(e.enabled);
        fillMenu(*sub, e);
        break;
      }
      case MenuEntry::Kind::text: {
        QAction* a = menu.addAction(q(e.title));
        a->setEnabled(false);
        break;
      }
      case MenuEntry::Kind::button:
      case MenuEntry::Kind::toggle: {
        QAction* a = menu.addAction(q(e.title));
        a->setEnabled(e.enabled);
        if (!e.help.empty()) a->setToolTip(q(e.help));
        // setChecked emits toggled but not triggered, so ticking a row while the menu is filled
        // does not run its act.
        if (e.kind == MenuEntry::Kind::toggle) {
          a->setCheckable(true);
          a->setChecked(e.checked);
        }
        // Copies act out of the entry. popUp passes a temporary tree that is gone before the menu
        // is shown, so a reference to it would dangle by the time of the click.
        QObject::connect(a, &QAction::triggered, a, [act = e.act](bool checked) {
          if (act) act(checked);
        });
        break;
      }
    }
  }
}

// The functions set here capture the application by reference, and openWindow or the script
// library by value. None captures m itself, so the finished model can be moved into the bar
// without breaking them.
RecorderBarModel RecorderBarModel::fromApp(AppModel& app, OpenWindow openWindow) {
  // The scripts folder is worked out once, here: inside the application's videos folder, or inside
  // the default one when that path is empty. A later change of folder does not reach this library.
  RecorderBarModel m(app.recorder(), app.companion(), app.prompter(),
                     std::make_shared<ScriptLibrary>(
                         ScriptLibrary::folderIn(app.videosFolder().empty() ? videosFolder() : app.videosFolder())));
  m.cameraPermission = [&app] { return app.permissions().camera(); };
  m.microphonePermission = [&app] { return app.permissions().microphone(); };
  // Without an audio system there is no preferred microphone, and the menu's automatic row then
  // shows no device name.
  m.preferredMicrophoneID = [&app]() -> std::optional<std::string> {
    if (!app.audioSystem()) return std::nullopt;
    return DeviceOption::preferredMicrophoneID(*app.audioSystem());
  };
  m.canvasStyle = [&app] { return app.canvasStyle(); };
  m.setCanvasStyle = [&app](const CanvasStyle& style) { app.setCanvasStyle(style); };
  m.selectArea = [&app] { app.selectArea(); };
  m.toggleRecording = [&app] { app.toggleRecording(); };
  m.openCoach = [openWindow] {
    if (openWindow) openWindow(SceneID::coach, std::nullopt);
  };
  m.requestAccess = [&app](PermissionKind kind) { app.permissions().request(kind); };
  // Runs each time the menu opens, so the ticks come from the current settings. The key is copied
  // into an owned string because the action lives longer than the loop's t.
  m.fillPrivacyMenu = [&app](QMenu& menu) {
    menu.addSection(q(std::string(PrivacyMenuItems::kSectionTitle)));
    for (const auto& t : PrivacyMenuItems::toggles(app.settings())) {
      QAction* a = menu.addAction(q(std::string(t.title)));
      a->setCheckable(true);
      a->setChecked(t.on);
      a->setEnabled(t.enabled);
      QObject::connect(a, &QAction::triggered, a,
                       [&app, key = std::string(t.key)] { PrivacyMenuItems::flip(app.settings(), key); });
    }
  };
  m.scriptHooks.clipboardText = []() -> std::optional<std::string> {
    const QString text = QGuiApplication::clipboard()->text();
    // A null string means the clipboard offers no text. An empty but non-null string still goes
    // through as text.
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
  };
  m.scriptHooks.chooseScript = [scripts = m.scripts]() -> std::optional<std::filesystem::path> {
    const QString file =
        QFileDialog::getOpenFileName(nullptr, q(std::string(ScriptLibrary::kChooseMessage)),
                                     q(scripts->folder().string()), QStringLiteral("Scripts (*.md *.txt *.markdown)"));
    // Cancelling the dialog gives an empty name; openScript takes the missing path as a reason to
    // stop without an error.
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };
  m.scriptHooks.openEditor = [openWindow](const std::filesystem::path& file) {
    if (openWindow) openWindow(SceneID::script, file);
  };
  m.scriptHooks.mainWindowFullScreen = [&app] {
    const QWindow* window = app.mainWindow();
    // With no main window this is false, and showPrompter then opens the prompter's window instead
    // of the pill.
    return window && window->windowStates().testFlag(Qt::WindowFullScreen);
  };
  // The connections are tied to context, so Qt drops them when the bar is destroyed and changed
  // can't run on a dead bar.
  m.watch = [&app](QObject* context, std::function<void()> changed) {
    QObject::connect(&app, &AppModel::canvasStyleChanged, context, changed);
    QObject::connect(&app.permissions(), &PermissionsModel::cameraChanged, context, changed);
    QObject::connect(&app.permissions(), &PermissionsModel::microphoneChanged, context, changed);
  };
  return m;
}

namespace {

// Makes the button blank; its symbol and tooltip come from the first refresh. The object name lets
// the widget be found among the bar's children.
BVIconToggle* iconButton(QWidget* bar, QHBoxLayout* row, const char* name) {
  auto* b = new BVIconToggle({}, bar);
  b->setObjectName(name);
  row->addWidget(b);
  return b;
}

BVButton* textButton(QWidget* bar, QHBoxLayout* row, const char* name,
                     BVButtonStyle::Kind kind = BVButtonStyle::Kind::secondary) {
  auto* b = new BVButton({}, kind, bar);
  b->setObjectName(name);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(b);
  return b;
}

}  // namespace

// The button pointers have no value until the add functions have run, so addShortcuts and refresh
// must come after both of them.
RecorderBar::RecorderBar(RecorderBarModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
  setObjectName("recorderBar");
  // ScriptMenuModel keeps a reference to the library, not a share of it. model_ holds the shared
  // pointer and is declared before scriptMenu_, so the library is still there when the script menu
  // is destroyed.
  scriptMenu_ = std::make_unique<ScriptMenuModel>(model_.prompter, *model_.scripts, model_.scriptHooks);
  // Called by ScriptMenuModel::open after it has stored the error, so error() has a value to read.
  // The box blocks until it is closed, and only then is the error cleared.
  scriptMenu_->onError = [this] {
    QMessageBox box(QMessageBox::Warning, q(std::string(ScriptMenuModel::kAlertTitle)), q(*scriptMenu_->error()),
                    QMessageBox::Ok, this);
    box.exec();
    scriptMenu_->dismissError();
  };

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kSideMargin, kSpacing, kSideMargin, kSpacing);
  row->setSpacing(kSpacing);
  row->setAlignment(Qt::AlignVCenter);
  addTakeChoices(row);
  addTakeButtons(row);
  addShortcuts();
  followModels();
  refresh();
}

// The choices of the next take, each opening its menu: source, camera, microphone,
// system sound, shape, privacy (when there is a menu for it), quality and script.
void RecorderBar::addTakeChoices(QHBoxLayout* row) {
  // Capturing r by reference in the handlers below is sound after this function returns: it names
  // the recorder itself, which model_ only refers to.
  RecorderModel& r = model_.recorder;
  source_ = textButton(this, row, "source");
  // Hands popUp a function rather than a finished menu, so the displays, windows and ticks are
  // those at the time of the click. The other menu buttons do the same.
  connect(source_, &QAbstractButton::clicked, this,
          [this, &r] { popUp(source_, [this, &r] { return M::sourceMenu(r, model_.selectArea); }); });

  camera_ = iconButton(this, row, "camera");
  addCameraBadge();
  connect(camera_, &QAbstractButton::clicked, this, [this] {
    popUp(camera_, [this] {
      return M::cameraMenu({model_.recorder, model_.cameraPermission(), model_.companion, model_.openCoach,
                            [this] { model_.requestAccess(PermissionKind::camera); }});
    });
  });

  microphone_ = iconButton(this, row, "microphone");
  connect(microphone_, &QAbstractButton::clicked, this, [this] {
    popUp(microphone_, [this] {
      return M::microphoneMenu({model_.recorder, model_.microphonePermission(), model_.preferredMicrophoneID(),
                                [this] { model_.requestAccess(PermissionKind::microphone); }});
    });
  });

  systemAudio_ = iconButton(this, row, "systemAudio");
  connect(systemAudio_, &QAbstractButton::clicked, this, [&r] { M::toggleSystemAudio(r); });

  shape_ = textButton(this, row, "shape");
  connect(shape_, &QAbstractButton::clicked, this,
          [this] { popUp(shape_, [this] { return M::shapeMenu(model_.canvasStyle(), model_.setCanvasStyle); }); });

  // Needs both functions, since refresh calls privacyFace without a test whenever privacy_ exists.
  // Otherwise privacy_ stays null and refresh passes it over.
  if (model_.fillPrivacyMenu && model_.privacyFace) {
    privacy_ = iconButton(this, row, "privacy");
    connect(privacy_, &QAbstractButton::clicked, this, [this] { popUp(privacy_, {}, model_.fillPrivacyMenu); });
  }

  preset_ = textButton(this, row, "preset");
  connect(preset_, &QAbstractButton::clicked, this, [this, &r] { popUp(preset_, [&r] { return M::presetMenu(r); }); });

  script_ = iconButton(this, row, "script");
  connect(script_, &QAbstractButton::clicked, this, [this] { popUp(script_, [this] { return scriptMenu_->menu(); }); });
}

// On the bar, so it may stand out over the camera button's corner.
void RecorderBar::addCameraBadge() {
  badge_ = new QLabel(this);
  badge_->setObjectName("cameraBadge");
  badge_->setAlignment(Qt::AlignCenter);
  QFont small = badge_->font();
  small.setPixelSize(8);
  small.setBold(true);
  badge_->setFont(small);
  badge_->setStyleSheet(
      QStringLiteral("color: white; background: palette(highlight); border-radius: 6px;"
                     "padding: 0 3px;"));
  // The minimum is twice the 6 px corner radius, so the smallest badge is a circle and a wider
  // number stretches it into a capsule.
  badge_->setMinimumSize(12, 12);
  // Lets clicks on the badge reach the camera button, whose corner it covers.
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The badge is in no layout, so it has to be moved whenever the layout moves or resizes the
  // camera button; eventFilter listens for that.
  camera_->installEventFilter(this);
}

// After a divider, the in-take buttons (shown while a take records) and the record button.
void RecorderBar::addTakeButtons(QHBoxLayout* row) {
  RecorderModel& r = model_.recorder;
  row->addSpacing(kDividerSpace);
  auto* divider = new QFrame(this);
  divider->setObjectName("divider");
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(kDividerHeight);
  row->addWidget(divider);
  row->addSpacing(kDividerSpace);

  mark_ = iconButton(this, row, "mark");
  // Must start hidden to agree with showsInTakeButtons_, which starts false: refresh shows or
  // hides these buttons only when that flag changes.
  mark_->hide();
  connect(mark_, &QAbstractButton::clicked, this, [&r] { M::markRetake(r); });
  pause_ = iconButton(this, row, "pause");
  pause_->hide();
  connect(pause_, &QAbstractButton::clicked, this, [&r] { M::togglePause(r); });

  record_ = textButton(this, row, "record", BVButtonStyle::Kind::record);
  connect(record_, &QAbstractButton::clicked, this, [this] {
    if (model_.toggleRecording) model_.toggleRecording();
  });
}

// The window's own shortcuts act only where their button could be pressed.
void RecorderBar::addShortcuts() {
  // The shortcut clicks the button instead of calling the action, so keys and mouse share one
  // path. An action without keys still gets a shortcut object, which keeps the three members
  // non-null.
  auto keys = [this](std::string_view action, QAbstractButton* button) {
    auto* s = new QShortcut(keysFor(action).value_or(QKeyCombination()), this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, button, [this, button] {
      // A window shortcut would also fire for a hidden button, for example the mark key between
      // takes, hence the test of visibility besides the enabled state.
      if (isEnabled() && button->isEnabled() && button->isVisible()) button->click();
    });
    return s;
  };
  recordKeys_ = keys(M::kRecordAction, record_);
  markKeys_ = keys(M::kMarkAction, mark_);
  pauseKeys_ = keys(M::kPauseAction, pause_);
}

// Every change of the recorder or of the rest of the program redraws the bar.
void RecorderBar::followModels() {
  RecorderModel& r = model_.recorder;
  // A braced list deduces a single pointer type, so only signals with the same parameters can
  // stand in it; others need a connect of their own.
  for (auto signal :
       {&RecorderModel::displaysChanged, &RecorderModel::windowsChanged, &RecorderModel::targetChanged,
        &RecorderModel::presetChanged, &RecorderModel::captureMicrophoneChanged, &RecorderModel::microphoneIDChanged,
        &RecorderModel::captureSystemAudioChanged, &RecorderModel::cameraIDChanged,
        &RecorderModel::extraCameraIDsChanged, &RecorderModel::camerasChanged, &RecorderModel::microphonesChanged})
    connect(&r, signal, this, &RecorderBar::refresh);
  connect(&r, &RecorderModel::phaseChanged, this, &RecorderBar::refresh);
  if (model_.watch) model_.watch(this, [this] { refresh(); });
}

RecorderBar::~RecorderBar() = default;

// Uses the parts of the face that the widget's type can show: an icon toggle takes lit and ignores
// text, a text button takes text and ignores lit.
void RecorderBar::apply(QWidget* control, const ControlFace& face) {
  control->setToolTip(q(face.tooltip));
  control->setEnabled(face.enabled);
  if (auto* t = qobject_cast<BVIconToggle*>(control)) {
    t->setSymbol(face.icon);
    t->setOn(face.lit);
  } else if (auto* b = qobject_cast<BVButton*>(control)) {
    b->setSymbol(face.icon);
    b->setText(q(face.text));
  }
}

void RecorderBar::refresh() {
  RecorderModel& r = model_.recorder;
  auto source = M::sourceFace(r);
  apply(source_, source);
  // Has to follow apply, which has just set the full text. Eliding in the middle keeps both ends
  // of a long window title readable, and the tooltip is left as it was.
  source_->setText(fontMetrics().elidedText(q(source.text), Qt::ElideMiddle, kSourceMaxWidth));

  // The two actions are left empty because cameraFace never calls them; only cameraMenu puts them
  // into entries.
  const auto camera = M::cameraFace({r, model_.cameraPermission(), model_.companion, {}, {}});
  apply(camera_, camera);
  badge_->setVisible(camera.badge.has_value());
  if (camera.badge) {
    badge_->setText(QString::number(*camera.badge));
    placeBadge();
  }
  apply(microphone_, M::microphoneFace({r, model_.microphonePermission(), std::nullopt, {}}));
  apply(systemAudio_, M::systemAudioFace(r));
  apply(shape_, M::shapeFace(model_.canvasStyle(), r.phase()));
  if (privacy_) apply(privacy_, model_.privacyFace());
  apply(preset_, M::presetFace(r));
  apply(script_, scriptMenu_->face());

  // The in-take buttons come in when a take starts and leave when it ends.
  const bool active = M::isActive(r.phase());
  // refresh runs on many unrelated signals, so comparing with the last state starts each fade once
  // per change instead of restarting it every time.
  if (active != showsInTakeButtons_) {
    showsInTakeButtons_ = active;
    for (QWidget* w : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(pause_)}) {
      if (active)
        fadeIn(w, Motion::appear);
      else
        fadeOut(w, Motion::dismiss, [w, this] {
          // A new take may begin before the fade-out ends. The flag is then true again, and hiding
          // the button now would remove it from the running take.
          if (!showsInTakeButtons_) w->hide();
        });
    }
  }
  apply(mark_, M::markFace(r));
  apply(pause_, M::pauseFace(r));
  apply(record_, M::recordFace(r));

  // Nothing of the bar can be used while a take is saved.
  setEnabled(r.phase().kind != RecorderModel::Phase::Kind::saving);
  // Texts, the badge and the in-take buttons may have changed the row's width, so the bar is sized
  // to its contents again.
  adjustSize();
  update();
}

// Shows the menu under the button's lower left corner and blocks in exec until it closes. The
// refresh afterwards also picks up changes that followModels does not listen for, such as a script
// loaded into the prompter.
void RecorderBar::popUp(QWidget* button, const std::function<Menu()>& build, const std::function<void(QMenu&)>& fill) {
  QMenu menu(this);
  if (build) fillMenu(menu, build());
  if (fill) fill(menu);
  menu.exec(button->mapToGlobal(QPoint(0, button->height())));
  refresh();
}

// Only watches: the event is passed on to the base class and the camera button still handles it.
bool RecorderBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == camera_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeBadge();
  return QWidget::eventFilter(watched, event);
}

void RecorderBar::placeBadge() {
  // Over the camera button's top-trailing corner, 4 points right and 3 up.
  badge_->adjustSize();
  const QRect button = camera_->geometry();
  // QRect::right() is one less than the true edge, hence the + 1. For a button at x 100, 28 wide,
  // and a badge 12 wide, right() is 127 and the badge starts at 120, so it ends at 132, 4 past the
  // button's edge at 128.
  badge_->move(button.right() + 1 - badge_->width() + 4, button.top() - 3);
  badge_->raise();
}

void RecorderBar::paintEvent(QPaintEvent*) {
  // A capsule of the window's material behind the row.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side centres the 1 px outline on whole pixels and keeps it inside the
  // widget. A bar 44 high gives a shape 43 high with a corner radius of 21.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  QColor fill = palette().color(QPalette::Window);
  fill.setAlphaF(0.92);
  painter.fillPath(capsule, fill);
  QColor line = palette().color(QPalette::WindowText);
  line.setAlphaF(0.12);
  painter.setPen(QPen(line, 1));
  painter.drawPath(capsule);
}

}  // namespace brevanto
