/*
 * Turns one row of the import model into a widget, with the wording kept apart from the drawing:
 * the functions in DroneClipTexts make strings and badges from plain data, and the widget only
 * places them. The constructor builds the labels and boxes empty, so show() must run before a row
 * says anything, and it runs again whenever the row's data changes. Clicks travel the other way,
 * through the two callbacks. Selection and arrival both end in applyOpacity(), which multiplies
 * them into one opacity for the whole row.
 */
#include "home/DroneClipRow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"
#include "foundation/Text.h"

namespace brevanto {

namespace DroneClipTexts {

// Optional facts are left out instead of shown blank. A 29.97 fps clip of 3840 by 2160 in two
// parts gives its length, "30 fps", "3840×2160", the model if known, "2 parts joined" and its
// size.
std::string summary(const DroneImport::Candidate& c) {
  std::vector<std::string> items{formatElapsed(c.seconds),
                                 std::to_string(static_cast<long long>(std::round(c.fps))) + " fps",
                                 std::to_string(c.width) + "\u00D7" + std::to_string(c.height)};
  if (c.model) items.push_back(printable(*c.model));
  if (c.parts.size() > 1) items.push_back(std::to_string(c.parts.size()) + " parts joined");
  items.push_back(formatByteCount(c.bytes));
  std::string out;
  // The separator goes in front of each item but the first, so the line neither starts nor ends
  // with a dot.
  for (const std::string& item : items) out += (out.empty() ? "" : " \u00B7 ") + item;
  return out;
}

// HLG reads as converted whatever the flag says, since hasSwitch() offers no choice for it. The
// log and flat-looking profiles show the arrow only while the row converts.
std::string pill(DroneProfile profile, bool converting) {
  switch (profile) {
    case DroneProfile::normal:
      return "Normal";
    case DroneProfile::hlg:
      return "HLG \u2192 Rec. 709";
    case DroneProfile::dLogM:
      return converting ? "D-Log M \u2192 Rec. 709" : "D-Log M";
    case DroneProfile::dLog:
      return converting ? "D-Log \u2192 Rec. 709" : "D-Log";
    case DroneProfile::looksFlat:
      return converting ? "Log \u2192 Rec. 709" : "Looks flat";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new profile is not handled.
  return "Normal";
}

// The order here is the order on screen: height, place, slow motion. Clips without telemetry can
// still have a place badge, because the place comes from the row.
std::vector<Badge> badges(const DroneImportModel::Row& row) {
  std::vector<Badge> out;
  const auto& telemetry = row.candidate.telemetry;
  // The finite test comes before the rounding, because converting a NaN or an infinity to an
  // integer is undefined. A height of 119.6 reads "120 m".
  if (telemetry && telemetry->summary.maxAltitude && std::isfinite(*telemetry->summary.maxAltitude))
    out.push_back(
        {"arrow.up", std::to_string(static_cast<long long>(std::round(*telemetry->summary.maxAltitude))) + " m"});
  // A place name wins over coordinates. Without one, both the latitude and the longitude must be
  // known, and they are shown with four decimals.
  if (row.place) {
    out.push_back({"mappin", printable(*row.place)});
  } else if (telemetry && telemetry->summary.centerLatitude && telemetry->summary.centerLongitude) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f, %.4f", *telemetry->summary.centerLatitude,
                  *telemetry->summary.centerLongitude);
    out.push_back({"mappin", text});
  }
  if (telemetry && telemetry->summary.captureFps) {
    const double c = *telemetry->summary.captureFps, f = row.candidate.fps;
    // A clip counts as slowed when it was captured at 1.5 times its playback rate or more: 120 fps
    // played at 30 gives 4 and gets the badge, 30 played at 24 gives 1.25 and does not. A playback
    // rate of 1 or less is not divided by, which also keeps zero out of the division; there the
    // capture rate alone must reach 1.5.
    if (std::isfinite(c) && ((f <= 1 && c >= 1.5) || (f > 1 && c / f >= 1.5)))
      out.push_back({"tortoise", std::to_string(static_cast<long long>(std::trunc(c))) + " fps slowed"});
  }
  return out;
}

std::optional<std::string> tag(const DroneImportModel::Row& row) {
  // Evidence settles it, so a recognised clip has no tag whether or not it is selected. Only
  // without evidence does the selection choose the wording.
  if (!row.candidate.recognition.evidence.empty()) return std::nullopt;
  return row.selected ? "marked as drone" : "not recognised";
}

bool hasSwitch(DroneProfile profile) { return DroneProfiles::isLog(profile) || profile == DroneProfile::looksFlat; }

}  // namespace DroneClipTexts

namespace {

QColor pillColour(DroneProfile profile, const QPalette& palette) {
  switch (profile) {
    case DroneProfile::hlg:
      return QColor(175, 82, 222);
    case DroneProfile::dLogM:
    case DroneProfile::dLog:
      return QColor(48, 176, 199);
    case DroneProfile::looksFlat:
      return QColor(255, 149, 0);
    case DroneProfile::normal:
      break;
  }
  return DesignColor::secondary(palette);
}

}  // namespace

// The widgets are made once and hold no clip data until show(). Either callback may be empty; it
// is tested before each call.
DroneClipRow::DroneClipRow(std::function<void()> toggle, std::function<void(bool)> setConvert, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)), setConvert_(std::move(setConvert)) {
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(12);
  check_ = new QCheckBox;
  check_->setAccessibleName(QStringLiteral("Import this clip"));
  // Uses clicked, which setChecked() does not emit, so show() can set the box without calling the
  // model back.
  connect(check_, &QCheckBox::clicked, this, [this] {
    // Qt has already flipped the box when clicked arrives, so it is first put back to the last
    // value shown.
    check_->setChecked(selected_);  // the model decides; show() brings its value
    if (toggle_) toggle_();
  });
  row->addWidget(check_);
  poster_ = new QLabel;
  poster_->setFixedSize(96, 54);
  poster_->setAlignment(Qt::AlignCenter);
  row->addWidget(poster_);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  auto* first = new QHBoxLayout;
  first->setSpacing(4);
  name_ = new QLabel;
  QFont nameFont = name_->font();
  nameFont.setPixelSize(13);
  nameFont.setWeight(QFont::Medium);
  name_->setFont(nameFont);
  tag_ = new QLabel;
  QFont small = tag_->font();
  small.setPixelSize(11);
  tag_->setFont(small);
  tag_->setStyleSheet(QStringLiteral("color: %1").arg(DesignColor::tertiary(palette()).name(QColor::HexArgb)));
  first->addWidget(name_);
  first->addWidget(tag_);
  first->addStretch(1);
  lines->addLayout(first);
  summary_ = new QLabel;
  QFont digits = small;
  summary_->setFont(digits);
  summary_->setStyleSheet(QStringLiteral("color: %1").arg(DesignColor::secondary(palette()).name(QColor::HexArgb)));
  lines->addWidget(summary_);
  auto* third = new QHBoxLayout;
  third->setSpacing(4);
  pill_ = new QLabel;
  QFont pillFont = small;
  pillFont.setWeight(QFont::Medium);
  pill_->setFont(pillFont);
  pill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  badges_ = new QWidget;
  auto* badgeRow = new QHBoxLayout(badges_);
  badgeRow->setContentsMargins(4, 0, 0, 0);
  badgeRow->setSpacing(10);
  third->addWidget(pill_);
  third->addWidget(badges_);
  third->addStretch(1);
  lines->addLayout(third);
  row->addLayout(lines, 1);

  convert_ = new QCheckBox(QString::fromUtf8(kSwitch.data(), kSwitch.size()));
  convert_->setFont(small);
  // Unlike the checkbox above, this listens to toggled, which programmatic changes emit too;
  // show() therefore has to block signals when it sets the value.
  connect(convert_, &QCheckBox::toggled, this, [this](bool on) {
    if (setConvert_) setConvert_(on);
  });
  row->addWidget(convert_);
}

// Safe to call repeatedly with the same or new data. It takes an argument and so hides
// QWidget::show(): a plain show() on a DroneClipRow does not compile.
void DroneClipRow::show(const DroneImportModel::Row& row) {
  // Stored first, because the checkbox handler and applyOpacity() both read it.
  selected_ = row.selected;
  check_->setChecked(row.selected);
  if (row.poster.isNull()) {
    // Clearing leaves a null pixmap, which is what tells paintEvent() to draw the placeholder.
    poster_->clear();
  } else {
    poster_->setPixmap(roundedCover(row.poster, QSize(96, 54), 6, 1));
  }
  const auto& parts = row.candidate.parts;
  name_->setText(
      QString::fromStdString(printable(parts.empty() ? std::string() : parts.front().url.filename().string())));
  const auto tag = DroneClipTexts::tag(row);
  tag_->setVisible(tag.has_value());
  tag_->setText(QString::fromStdString(tag.value_or("")));
  summary_->setText(QString::fromStdString(DroneClipTexts::summary(row.candidate)));
  const QColor colour = pillColour(row.candidate.profile, palette());
  pill_->setText(QString::fromStdString(DroneClipTexts::pill(row.candidate.profile, row.convert)));
  pill_->setStyleSheet(
      QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 1px 6px;")
          .arg(colour.name(QColor::HexArgb), DesignColor::withOpacity(colour, 0.12).name(QColor::HexArgb)));
  // The pill has a fixed size policy, so a change such as "D-Log" to "D-Log → Rec. 709" needs the
  // size and the layout refreshed.
  pill_->adjustSize();
  pill_->updateGeometry();
  // Each badge its symbol and text, in the secondary colour; made again only when they change.
  const std::vector<DroneClipTexts::Badge> badges = DroneClipTexts::badges(row);
  if (badges != shownBadges_) {
    auto* badgeRow = static_cast<QHBoxLayout*>(badges_->layout());
    // takeAt() hands the item over to the caller, and the item does not own its widget, so both
    // are deleted.
    while (QLayoutItem* item = badgeRow->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    QStringList texts;
    const QColor secondary = DesignColor::secondary(palette());
    for (const auto& badge : badges) {
      auto* icon = new QLabel;
      icon->setPixmap(Symbols::pixmap(badge.symbol, 11, secondary, devicePixelRatioF()));
      auto* text = new QLabel(QString::fromStdString(badge.text));
      text->setFont(summary_->font());
      text->setStyleSheet(summary_->styleSheet());
      badgeRow->addWidget(icon);
      badgeRow->addWidget(text);
      icon->show();
      text->show();
      texts << QString::fromStdString(badge.text);
    }
    badgeText_ = texts.join(QStringLiteral(" \u00B7 "));
    shownBadges_ = badges;
  }
  convert_->setVisible(DroneClipTexts::hasSwitch(row.candidate.profile));
  {
    // Without the blocker, showing the model's value would emit toggled and send it straight back
    // through setConvert_.
    const QSignalBlocker quiet(convert_);
    convert_->setChecked(row.convert);
  }
  convert_->setEnabled(row.selected);
  applyOpacity();
  update();
}

QString DroneClipRow::badgeText() const { return badgeText_; }

// Combines selection and fade: an unselected row halfway through its arrival gets 0.6 × 0.5 = 0.3.
// At full opacity the effect is removed, and Qt deletes it; the next value under 1 makes a new
// one.
void DroneClipRow::applyOpacity() {
  const double opacity = (selected_ ? 1.0 : 0.6) * arrival_;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (opacity >= 1.0 && effect) {
    setGraphicsEffect(nullptr);  // drawn plainly once whole
    return;
  }
  if (opacity >= 1.0) return;
  if (!effect) {
    effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

// Hides the row at once, so it does not flash at full strength during the delay. The timer and the
// animation hold a guarded pointer, since a rebuilt list can delete the row before either
// finishes.
void DroneClipRow::arrive(int delayMs, bool reduceMotion) {
  arrival_ = 0;
  applyOpacity();
  const MotionCurve curve = reduceMotion ? Motion::hover : Motion::appear;
  const QPointer<DroneClipRow> row(this);
  QTimer::singleShot(delayMs, this, [row, curve] {
    if (!row) return;
    Motion::run(row, curve, [row](double t) {
      if (!row) return;
      // The curve may be a spring, which can run past 1, so the value is held between 0 and 1.
      row->arrival_ = std::clamp(t, 0.0, 1.0);
      row->applyOpacity();
    });
  });
}

void DroneClipRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), hovering_ ? 0.05 : 0.025));
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  // The placeholder is painted on the row itself, behind the poster label, which shows nothing
  // while it has no pixmap.
  if (poster_->pixmap().isNull()) {
    p.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.06));
    p.drawRoundedRect(QRectF(poster_->geometry()), 6, 6);
  }
}

void DroneClipRow::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QWidget::enterEvent(event);
}

void DroneClipRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace brevanto
