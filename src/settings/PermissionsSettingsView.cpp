/*
 * Builds one row per permission kind and redraws a row's right-hand side from the permissions
 * model. The constructor makes an empty holder widget for each kind, stores it in states_, then
 * lets refresh() fill it. Later the model's three change signals call refresh() for their own
 * kind, and a click on "Allow" only sends a request to the model. Control therefore runs in a
 * loop: click, request, model signal, redraw.
 */
#include "settings/PermissionsSettingsView.h"

#include <qcoro/qcorotask.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

struct PermissionRow {
  PermissionKind kind;
  const char* title;
  std::string_view symbol;
  const char* name;  // the row's object name
};

// The order here is the order on screen and also the index into states_, which has room for three,
// so a fourth row needs a larger array.
constexpr PermissionRow kRows[] = {
    {PermissionKind::screen, "Screen recording", "rectangle.dashed.badge.record", "screen"},
    {PermissionKind::camera, "Camera", "web.camera", "camera"},
    {PermissionKind::microphone, "Microphone", "mic", "microphone"},
};

// Turns a kind into its position in kRows, which is also its slot in states_: microphone gives 2.
// A kind without a row gives 0, so the index stays in range.
std::size_t indexOf(PermissionKind kind) {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].kind == kind) return i;
  return 0;
}

// Asks for the permission; the model reads the states again when it is answered.
QCoro::Task<> ask(QPointer<PermissionsModel> model, PermissionKind kind) {
  // The model is checked once, before the request; nothing touches it after the wait, so it may go
  // away meanwhile.
  if (model) co_await model->request(kind);
}

}  // namespace

PermissionsSettingsView::PermissionsSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("permissionsSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  auto* form = new SettingsForm(this);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const PermissionRow& row = kRows[i];
    auto* state = new QWidget(form);
    state->setObjectName(QString::fromLatin1(row.name));
    auto* line = new QHBoxLayout(state);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Must be set, with its layout in place, before refresh() below, which looks the holder up
    // here and casts its layout to QHBoxLayout.
    states_[i] = state;
    form->addRow(SettingsForm::title(QString::fromUtf8(row.title), row.symbol, form), state);
    refresh(row.kind);
  }
  column->addWidget(form);
  column->addStretch(1);

  PermissionsModel& permissions = app_.permissions();
  connect(&permissions, &PermissionsModel::screenChanged, this, [this] { refresh(PermissionKind::screen); });
  connect(&permissions, &PermissionsModel::cameraChanged, this, [this] { refresh(PermissionKind::camera); });
  connect(&permissions, &PermissionsModel::microphoneChanged, this, [this] { refresh(PermissionKind::microphone); });
}

void PermissionsSettingsView::refresh(PermissionKind kind) {
  QWidget* state = states_[indexOf(kind)];
  auto* line = static_cast<QHBoxLayout*>(state->layout());
  // takeAt() hands over the layout item but leaves the widget a child of the holder, so the widget
  // is hidden at once and the item deleted by hand.
  while (QLayoutItem* item = line->takeAt(0)) {
    // Later: the click that asked may come from this very button.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const PermissionState now = app_.permissions().state(kind);
  // Puts the state on the holder as a number, readable from outside without looking at the child
  // widgets.
  state->setProperty("state", static_cast<int>(now));
  switch (now) {
    case PermissionState::granted: {
      const QColor green = DesignColor::success();
      auto* icon = new QLabel(state);
      icon->setObjectName(QStringLiteral("allowedSymbol"));
      icon->setPixmap(Symbols::pixmap("checkmark.circle.fill", 14, green, devicePixelRatioF()));
      auto* label = new QLabel(QStringLiteral("Allowed"), state);
      label->setObjectName(QStringLiteral("allowed"));
      label->setFont(DesignFont::body());
      QPalette p = label->palette();
      p.setColor(QPalette::WindowText, green);
      label->setPalette(p);
      line->addWidget(icon);
      line->addWidget(label);
      // A child added to a parent that is already on screen starts hidden, so each new widget is
      // shown explicitly.
      icon->show();
      label->show();
      break;
    }
    case PermissionState::notDetermined: {
      auto* allow = new QPushButton(QStringLiteral("Allow"), state);
      allow->setObjectName(QStringLiteral("allow"));
      // With this view as context, the connection ends with the view. The model is wrapped in a
      // QPointer because the request may outlast the click.
      connect(allow, &QPushButton::clicked, this,
              [this, kind] { ask(QPointer<PermissionsModel>(&app_.permissions()), kind); });
      line->addWidget(allow);
      allow->show();
      break;
    }
    case PermissionState::denied: {
      auto* note = SettingsForm::caption(
          QString::fromUtf8(kDeniedNote.data(), static_cast<qsizetype>(kDeniedNote.size())), state);
      note->setObjectName(QStringLiteral("deniedNote"));
      note->setWordWrap(false);
      line->addWidget(note);
      note->show();
      break;
    }
  }
}

}  // namespace brevanto
