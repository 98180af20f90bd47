/*
 * Builds the licence dialog from a flow and makes sure one answer reaches the caller. The buttons
 * and the Return key go through the overridden accept and reject, which share answered_, run the
 * matching callback and then let QDialog close. askForLicence sits on top: it checks whether
 * acceptance is needed, supplies callbacks that record a yes in the settings, and opens the sheet
 * without blocking.
 */
#include "generatewindows/sheets/LicenceSheet.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "generate/FlowCatalogStore.h"

namespace brevanto {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Plain text keeps markup in a flow's title or a licence's note from being interpreted. An invalid
// colour, the default, leaves the label's own palette in place.
QLabel* label(const QString& shown, const QFont& font, const QColor& colour = {}) {
  auto* l = new QLabel(shown);
  l->setFont(font);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  if (colour.isValid()) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
  }
  return l;
}

// The seal in a rounded square tinted with the accent.
class Badge : public QWidget {
 public:
  explicit Badge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = DesignColor::accent(palette());
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(square, DesignColor::withOpacity(accent, 0.12));
    // The pixmap is asked for at the screen's pixel ratio and drawn into a 22-unit square, so it
    // stays sharp on dense screens. In the 40-unit badge it starts at (40 − 22) ÷ 2 = 9.
    const QPixmap seal = Symbols::pixmap("checkmark.seal", 22, accent, devicePixelRatioF());
    painter.drawPixmap(QRect((width() - 22) / 2, (height() - 22) / 2, 22, 22), seal);
  }
};

}  // namespace

LicenceSheet::LicenceSheet(ComfyFlow flow, std::function<void()> accept, std::function<void()> notNow, QWidget* parent)
    : QDialog(parent), flow_(std::move(flow)), onAccept_(std::move(accept)), onNotNow_(std::move(notNow)) {
  setWindowTitle(text(flow_.licence.name));
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  const QColor secondary = DesignColor::secondary(palette());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  // The dialog is held to the layout's size hint, so the person can't resize it and its height
  // follows the text.
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(new Badge, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  names->addWidget(label(text(flow_.licence.name), DesignFont::headline()));
  names->addWidget(
      label(QStringLiteral("\u201C") + text(flow_.title) + QStringLiteral("\u201D uses a model under this licence."),
            DesignFont::caption(), secondary));
  header->addLayout(names, 1);
  column->addLayout(header);

  // A missing note and an empty one are treated alike: both show the general warning.
  const QString note =
      flow_.licence.note && !flow_.licence.note->empty() ? text(*flow_.licence.note) : QString::fromUtf8(kNoNote);
  auto* noteLabel = label(note, DesignFont::body());
  // The width left between the margins is 420 − 2 × 24 = 372. Fixing it lets the wrapped note work
  // out its height for the width it will really have.
  noteLabel->setFixedWidth(kWidth - 48);
  column->addWidget(noteLabel);
  column->addWidget(
      label(QStringLiteral("You accept it once for every flow under ") + text(flow_.licence.name) + QStringLiteral("."),
            DesignFont::caption(), secondary));

  auto* buttons = new QHBoxLayout;
  if (const auto page = FlowLicences::link(flow_)) {
    // Escaping keeps an ampersand or a quote in the address from ending the href attribute early.
    link_ = new QLabel(QStringLiteral("<a href=\"%1\">Read the licence</a>").arg(page->toString().toHtmlEscaped()));
    link_->setFont(DesignFont::caption());
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // A copy, because page ends with this block while the link can be clicked much later.
    const QUrl target = *page;
    connect(link_, &QLabel::linkActivated, this, [target] { QDesktopServices::openUrl(target); });
    buttons->addWidget(link_, 0, Qt::AlignVCenter);
  }
  buttons->addStretch(1);
  notNow_ = new BVButton(QStringLiteral("Not now"), BVButtonStyle::Kind::secondary);
  accept_ = new BVButton(QStringLiteral("Accept"), BVButtonStyle::Kind::primary);
  // Both buttons take the same route as the keyboard, so the answered_ check covers them too.
  connect(notNow_, &QAbstractButton::clicked, this, &LicenceSheet::reject);
  connect(accept_, &QAbstractButton::clicked, this, &LicenceSheet::accept);
  buttons->addWidget(notNow_, 0, Qt::AlignVCenter);
  buttons->addWidget(accept_, 0, Qt::AlignVCenter);
  column->addLayout(buttons);
  accept_->setFocus();
}

// The flag is set before the callback runs, so a callback that closes the sheet itself can't cause
// a second answer. The callback comes before QDialog::accept, while the sheet is still open.
void LicenceSheet::accept() {
  if (!answered_) {
    answered_ = true;
    if (onAccept_) onAccept_();
  }
  QDialog::accept();
}

// Escape arrives here through QDialog, and so does closing the window, which therefore counts as
// "Not now".
void LicenceSheet::reject() {
  if (!answered_) {
    answered_ = true;
    if (onNotNow_) onNotNow_();
  }
  QDialog::reject();
}

void LicenceSheet::keyPressEvent(QKeyEvent* event) {
  // The buttons are the program's own, not push buttons, so the default key is taken here.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);  // Escape rejects
}

// A null result means that answered has already run, before this function returned. Otherwise it
// runs later from the sheet, so settings, held by reference in the callback, must outlive the
// sheet.
LicenceSheet* askForLicence(const ComfyFlow& flow, Settings& settings, QWidget* parent,
                            std::function<void(bool accepted)> answered) {
  const FlowLicences licences{settings};
  if (!licences.needsAcceptance(flow.licence)) {
    if (answered) answered(true);
    return nullptr;
  }
  // The name is copied for the callback because flow is the caller's and may be gone when the
  // person answers.
  const std::string name = flow.licence.name;
  auto* sheet = new LicenceSheet(
      flow,
      [&settings, name, answered] {
        // The acceptance is recorded first, so code started by answered already finds it in the
        // settings.
        FlowLicences{settings}.accept(name);
        if (answered) answered(true);
      },
      [answered] {
        if (answered) answered(false);
      },
      parent);
  // The returned pointer is valid only until the sheet closes; a caller that keeps it longer needs
  // a guarded pointer.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
  return sheet;
}

}  // namespace brevanto
