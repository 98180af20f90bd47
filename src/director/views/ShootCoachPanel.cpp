/*
 * Builds the panel for preparing a film shoot: a place and time per setup, a packing list, and a
 * call sheet to export. The first two tabs write to the shared ShootPlanModel through change() and
 * redraw on its shootChanged signal; the call sheet works on a copy and is built anew. A redraw
 * may start from a click inside the widgets it replaces, so those blocks are hidden and deleted
 * later. Searches and place suggestions run as detached coroutines that reach their view through a
 * QPointer. Links, file dialogs and place search go through CoachHooks.
 */
#include "director/views/ShootCoachPanel.h"

#include <algorithm>

#include <chrono>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/PressScale.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "director/CallSheetPdf.h"
#include "director/DirectorModel.h"
#include "director/LocationSuggester.h"
#include "platform/desktop/FileReveal.h"
// Qt's "slots" keyword would rename the header's slots().
#pragma push_macro("slots")
#undef slots
#include "director/DroneSlots.h"
#pragma pop_macro("slots")
#include "director/PlaceFinder.h"
#include "director/ShootLocation.h"
#include "director/ShootPlanModel.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Joined.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"
#include "foundation/TimeZones.h"

namespace brevanto {

namespace {

// Shared by the ticked gear rows, the packed bar and the "allowed" drone rule, so a change here
// recolours all three.
const QColor kPacked = QColor::fromRgbF(0.2f, 0.78f, 0.35f);

QFont smallFont() { return DesignFont::caption(); }

// There is no default label, so a compiler that checks enum switches can point out a group added
// later; the return after the switch serves a value outside the list.
std::string_view groupSymbol(GearPlan::Group group) {
  switch (group) {
    case GearPlan::Group::camera:
      return "camera";
    case GearPlan::Group::support:
      return "camera.on.rectangle";
    case GearPlan::Group::audio:
      return "mic";
    case GearPlan::Group::light:
      return "lightbulb";
    case GearPlan::Group::power:
      return "battery.75percent";
    case GearPlan::Group::other:
      return "doc.text";
    case GearPlan::Group::drone:
      return "airplane";
  }
  return "circle";
}

// One item of the checklist: its circle or tick, its title and why it is packed.
class GearRow : public QAbstractButton {
 public:
  // The body reads item_ and not the parameter, which has been moved from by then.
  GearRow(GearPlan::Item item, QWidget* parent = nullptr) : QAbstractButton(parent), item_(std::move(item)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(item_.title));
    // The tick is painted and not a checked state of the button, so a screen reader learns of it
    // from this description.
    setAccessibleDescription(item_.ticked ? QStringLiteral("packed") : QStringLiteral("not packed"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    scaleWhilePressed(this, scale_, 0.97);
  }
  bool hasHeightForWidth() const override { return true; }
  // Repeats the layout of paintEvent() in numbers: 3 above, the wrapped title, a gap of 1, the
  // wrapped reason, 3 below. With a title 14 high and a reason 12 high that makes 33. Margins,
  // fonts and the text width must change in both places together, or the reason is cut off or
  // leaves a gap.
  int heightForWidth(int width) const override {
    // The text starts at x = 26, after the symbol, so a row 260 wide wraps at 234. The floor of 1
    // keeps the wrapping width positive when a layout tries a row of 26 or less.
    const int textWidth = std::max(1, width - 26);
    const QFontMetrics title(titleFont()), why(whyFont());
    const QRect titleRect = title.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, text(item_.title));
    const QRect whyRect = why.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, text(item_.why));
    return 3 + titleRect.height() + 1 + whyRect.height() + 3;
  }
  QSize sizeHint() const override { return {260, heightForWidth(260)}; }
  const GearPlan::Item& item() const { return item_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Comes before any drawing, so that symbol and texts shrink together while the row is pressed.
    scaleAboutCentre(painter, QRectF(rect()), scale_.value());
    const QColor secondary = DesignColor::secondary(palette());
    const QColor mark = item_.ticked ? kPacked : DesignColor::withOpacity(secondary, 0.6);
    const QPixmap symbol =
        Symbols::pixmap(item_.ticked ? "checkmark.circle.fill" : "circle", 14, mark, devicePixelRatioF());
    painter.drawPixmap(QPoint(2, 4), symbol);
    const int textWidth = std::max(1, width() - 26);
    QFont title = titleFont();
    // Set before the title is measured below, so the rectangle belongs to the very font that is
    // drawn.
    title.setStrikeOut(item_.ticked);
    painter.setFont(title);
    painter.setPen(item_.ticked ? secondary : DesignColor::primary(palette()));
    const QRect titleRect =
        QFontMetrics(title).boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, text(item_.title));
    painter.drawText(QRect(26, 3, textWidth, titleRect.height()), Qt::TextWordWrap, text(item_.title));
    painter.setFont(whyFont());
    painter.setPen(secondary);
    // The height given is the whole row's, more than what remains below the title, so the reason
    // is bounded by the widget and needs no second measurement here.
    painter.drawText(QRect(26, 3 + titleRect.height() + 1, textWidth, height()), Qt::TextWordWrap, text(item_.why));
  }

 private:
  // Hides QAbstractButton::text() within this class: the row keeps its words in item_ and leaves
  // the button's own text empty.
  static QString text(const std::string& s) { return QString::fromStdString(s); }
  static QFont titleFont() { return DesignFont::system(11, QFont::Medium); }
  static QFont whyFont() { return DesignFont::system(10, QFont::Normal); }
  GearPlan::Item item_;
  // Scale factor at rest; the constructor hands it to scaleWhilePressed() with 0.97, and
  // paintEvent() reads the current value.
  AnimatedValue scale_{1.0};
};

}  // namespace

// ---- hooks --------------------------------------------------------------------------

std::optional<QUrl> CoachHooks::webLink(std::string_view address) {
  // Strict parsing rejects malformed addresses instead of repairing them. What parses must still
  // be http or https and name a host: a "mailto:" or "file:" address fails on its scheme, and
  // "https:" with nothing after it fails on the host.
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return std::nullopt;
  return url;
}

// Works on a copy and fills in just the hooks that are empty, so a caller's own functions win and
// this object stays as it was. The search hook is left alone, since PlaceSearchField supplies its
// own fallback. dialogParent is captured as a plain pointer and must still exist when choose runs.
CoachHooks CoachHooks::withDefaults(QWidget* dialogParent) const {
  CoachHooks hooks = *this;
  if (!hooks.choose)
    hooks.choose = [dialogParent](const QString& suggested, bool pdf) -> std::optional<std::filesystem::path> {
      QFileDialog dialog(dialogParent, pdf ? QStringLiteral("Export PDF") : QStringLiteral("Export CSV"));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(pdf ? QStringLiteral("PDF document (*.pdf)")
                               : QStringLiteral("Comma-separated text (*.csv)"));
      dialog.setDefaultSuffix(pdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
      dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
      // Follows setDirectory(), because a bare file name is taken relative to the dialog's current
      // directory.
      dialog.selectFile(suggested);
      // exec() runs its own event loop until the dialog closes. The test for an empty list guards
      // the front() below.
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
      // Goes through UTF-16, so a name with accents or other scripts doesn't depend on the
      // system's narrow encoding.
      return std::filesystem::path(dialog.selectedFiles().front().toStdU16String());
    };
  if (!hooks.reveal) hooks.reveal = [](const std::filesystem::path& file) { revealInFileManager(file); };
  if (!hooks.open) hooks.open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return hooks;
}

namespace {

// A row of links: at most `most` of them, wrapping onto more lines when the row is
// narrow; an address that is no web link shows nothing and still counts.
QLabel* linkRow(const std::vector<ShootLocation::Link>& links, std::size_t most, const CoachHooks::OpenLink& open,
                int indent) {
  // anchors holds the markup and targets the parsed addresses, in step with each other: a click
  // gives back a number, and the number finds the address.
  QStringList anchors;
  std::vector<QUrl> targets;
  const QString colour = DesignColor::accent(QPalette()).name();
  // The limit is on the position in links and not on the anchors made. With five links, a limit of
  // 3 and an unusable second one, the row shows the first and third; the fourth doesn't move up.
  for (std::size_t i = 0; i < links.size() && i < most; ++i) {
    const auto url = CoachHooks::webLink(links[i].url);
    if (!url) continue;
    // The href is the index the address is about to get in targets, read before the push below. If
    // the second of three links is skipped, the third gets "1" and still finds its own address.
    // Colour and title are filled in by a single arg() call, so a "%" and digit inside a title is
    // not taken for a placeholder, and the title is escaped because the label reads rich text.
    anchors << QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                   .arg(targets.size())
                   .arg(colour, QString::fromStdString(links[i].title).toHtmlEscaped());
    targets.push_back(*url);
  }
  auto* row = new QLabel(anchors.join(QStringLiteral(" &nbsp; ")));
  row->setObjectName(QStringLiteral("links"));
  row->setTextFormat(Qt::RichText);
  row->setWordWrap(true);
  row->setFont(DesignFont::system(10, QFont::Medium));
  row->setContentsMargins(indent, 0, 0, 0);
  row->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  row->setVisible(!targets.empty());
  // Opened here, never by the label itself: the anchors hold only their place in the list.
  row->setOpenExternalLinks(false);
  // The lambda owns copies of the opener and the addresses, so they last as long as the label,
  // whatever becomes of the caller's vector.
  QObject::connect(row, &QLabel::linkActivated, row, [open, targets](const QString& index) {
    bool ok = false;
    const auto at = static_cast<std::size_t>(index.toUInt(&ok));
    // An href that is no number, one past the end and an empty opener all end here without effect.
    if (ok && at < targets.size() && open) open(targets[at]);
  });
  return row;
}

QColor orange() { return DesignColor::warning(); }

// "authorisation" and "check" share the orange, and a value outside the list gets it too: the
// fallback is caution, not the green of an allowed flight.
QColor droneTint(ShootLocation::DroneRule rule) {
  switch (rule) {
    case ShootLocation::DroneRule::allowed:
      return kPacked;
    case ShootLocation::DroneRule::prohibited:
      return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case ShootLocation::DroneRule::authorisation:
    case ShootLocation::DroneRule::check:
      return orange();
  }
  return orange();
}

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour) {
  QLabel* label = textLabel(text, font, colour);
  label->setWordWrap(true);
  return label;
}

// A label that keeps to `lines` lines of its font, cut at the end.
QLabel* cutTo(QLabel* label, int lines) {
  // The limit is computed once from the label's present font: with a line spacing of 16, two lines
  // give 32 pixels. The font must therefore be set before this call.
  label->setWordWrap(true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines);
  return label;
}

}  // namespace

// ---- the sun's path -----------------------------------------------------------------

SunPathDiagram::SunPathDiagram(LocationCard card, QWidget* parent) : QWidget(parent), card_(std::move(card)) {
  setObjectName(QStringLiteral("sunPath"));
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TranslucentBackground);
  // Reads card_, as the parameter has been moved into it. The drawing itself has no text beyond
  // the compass letters, so the lighting note stands in for it.
  setAccessibleName(QString::fromStdString("Sun path: " + card_.lightingNote()));
}

// Maps a direction in the sky to the disc: the zenith is the centre, the horizon the rim, north is
// up and east is right. In a 100 by 100 square the radius is 42, so azimuth 90 at elevation 30
// lies 60 * 42 / 90 = 28 from the centre, at (78, 50).
QPointF SunPathDiagram::point(double azimuth, double elevation, QSizeF size) {
  const double cx = size.width() / 2, cy = size.height() / 2;
  // Leaves a margin of 8 for the compass letters. paintEvent() computes the same radius for the
  // circle and rings, and the two must stay equal or the path leaves its disc.
  const double radius = std::min(size.width(), size.height()) / 2 - 8;
  // Below the horizon the elevation counts as 0, which puts the point on the rim. At 90 or more,
  // and for a NaN, the comparison fails and the point is the centre.
  const double r = elevation < 90 ? (90 - std::max(elevation, 0.0)) * radius / 90 : 0;
  // Azimuth runs clockwise from north, so x takes the sine and y the cosine, subtracted because y
  // grows downwards on the screen.
  const double a = azimuth * std::numbers::pi / 180;
  return {cx + std::sin(a) * r, cy - std::cos(a) * r};
}

// Paints from back to front: disc and rings, the camera's wedge, the day's path, its best stretch,
// the sun, the letters. A step moved earlier would be covered by those after it.
void SunPathDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = QSizeF(this->size());
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double radius = std::min(size.width(), size.height()) / 2 - 8;
  const QColor primary = DesignColor::primary(palette()), accent = DesignColor::accent(palette());

  painter.setPen(QPen(DesignColor::withOpacity(primary, 0.18), 1));
  painter.setBrush(DesignColor::withOpacity(primary, 0.04));
  painter.drawEllipse(centre, radius, radius);
  QPen ring(DesignColor::withOpacity(primary, 0.07), 0.5);
  ring.setDashPattern({2 / 0.5, 2 / 0.5});  // in line widths: 2 on, 2 off
  painter.setPen(ring);
  painter.setBrush(Qt::NoBrush);
  // Rings of equal elevation, by the same formula as point(): with a radius of 42 they lie at 28
  // and 14 from the centre.
  for (const double elevation : {30.0, 60.0}) {
    const double r = (90 - elevation) * radius / 90;
    painter.drawEllipse(centre, r, r);
  }

  const ShootLocation& place = card_.location;
  // A facing that is infinite or NaN would give the wedge and the line meaningless coordinates, so
  // it is treated like a missing one.
  if (place.cameraFacing && std::isfinite(*place.cameraFacing)) {
    const double facing = *place.cameraFacing;
    // The wedge is 44 degrees wide, centred on the facing. Facing east (90) it starts at Qt's
    // angle 22 and sweeps -44 to -22, around the x axis; facing north (0) it runs from 112 down to
    // 68, around straight up.
    QPainterPath wedge(centre);
    // Qt's angles run anticlockwise from the x axis; the screen's run clockwise.
    wedge.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -(facing - 90 - 22), -44);
    wedge.closeSubpath();
    painter.fillPath(wedge, DesignColor::withOpacity(accent, 0.16));
    painter.setPen(QPen(DesignColor::withOpacity(accent, 0.7), 1.2));
    // Elevation 0 puts the end of the line on the rim, in the middle of the wedge.
    painter.drawLine(centre, point(facing, 0, size));
  }

  // Stays empty for a place without real coordinates; both polylines then draw nothing, while
  // disc, wedge and letters still appear.
  std::vector<std::pair<LocationCard::Instant, SolarPosition::Sun>> path;
  if (LocationCard::hasRealCoordinates(place))
    path = SolarPosition::sunPath(card_.day, place.latitude, place.longitude, 10);
  const auto polyline = [&](const std::vector<std::pair<LocationCard::Instant, SolarPosition::Sun>>& points,
                            const QColor& colour, double width) {
    // A line needs two points. This also covers an empty path and a best window so short that
    // fewer than two sampled points fall into it.
    if (points.size() < 2) return;
    QPolygonF line;
    for (const auto& [t, sun] : points) line << point(sun.azimuth, sun.elevation, size);
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(line);
  };
  polyline(path, DesignColor::withOpacity(orange(), 0.75), 1.6);
  if (card_.best) {
    std::vector<std::pair<LocationCard::Instant, SolarPosition::Sun>> best;
    // Picks from the points already computed, both ends included, so the thick stretch lies
    // exactly on the thin line beneath it.
    for (const auto& entry : path)
      if (entry.first >= card_.best->start && entry.first <= card_.best->end) best.push_back(entry);
    polyline(best, orange(), 3.5);
  }

  // A sun slightly under the horizon is still shown: at -0.5 it passes this test and point() sets
  // it on the rim, while at -5 there is no sun in the picture.
  if (card_.sun && card_.sun->elevation > -1) {
    const QPointF sun = point(card_.sun->azimuth, card_.sun->elevation, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignColor::withOpacity(orange(), 0.25));
    // The pale halo is drawn first and the solid dot on top of it.
    painter.drawEllipse(sun, 6, 6);
    painter.setBrush(orange());
    painter.drawEllipse(sun, 3.5, 3.5);
  }

  painter.setFont(DesignFont::system(8, QFont::DemiBold));
  painter.setPen(DesignColor::secondary(palette()));
  const std::pair<const char*, double> letters[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};
  for (const auto& [letter, azimuth] : letters) {
    const double a = azimuth * std::numbers::pi / 180;
    // Centres the letter 6 pixels outside the circle, within the margin of 8 that the radius
    // leaves.
    const QPointF at(centre.x() + std::sin(a) * (radius + 6), centre.y() - std::cos(a) * (radius + 6));
    painter.drawText(QRectF(at.x() - 8, at.y() - 8, 16, 16), Qt::AlignCenter, QString::fromLatin1(letter));
  }
}

// ---- the place card -----------------------------------------------------------------

std::string_view LocationCardView::kindSymbol(ShootLocation::Kind kind) {
  using K = ShootLocation::Kind;
  // Used for the badge on the card and for the rows of suggested places, so a kind looks the same
  // before and after it is chosen. A kind outside the list gets a plain map pin.
  switch (kind) {
    case K::park:
      return "tree";
    case K::waterfront:
      return "water.waves";
    case K::rooftop:
      return "building.2";
    case K::cafe:
      return "cup.and.saucer";
    case K::cowork:
      return "sofa";
    case K::street:
      return "figure.walk";
    case K::landmark:
      return "building.columns";
    case K::office:
      return "desktopcomputer";
    case K::home:
      return "house";
  }
  return "mappin";
}

std::string_view LocationCardView::kindName(ShootLocation::Kind kind) {
  using K = ShootLocation::Kind;
  // A kind outside the list has an empty name, which subtitle() relies on to leave out the
  // separator.
  switch (kind) {
    case K::park:
      return "Park";
    case K::waterfront:
      return "Waterfront";
    case K::rooftop:
      return "Rooftop";
    case K::cafe:
      return "Caf\u00E9";
    case K::cowork:
      return "Co-working couch";
    case K::street:
      return "Street";
    case K::landmark:
      return "Landmark";
    case K::office:
      return "Office";
    case K::home:
      return "Home";
  }
  return "";
}

// Joins kind and background with a dot when both exist: "Park · skyline". Without a kind's name
// the background stands alone, without a background the kind does, and with neither the result is
// empty, so headerRow() adds no second line.
std::string LocationCardView::subtitle(const ShootLocation& place) {
  std::string line(kindName(place.kind));
  if (!place.background.empty()) line += (line.empty() ? "" : " \u00B7 ") + place.background;
  return line;
}

LocationCardView::LocationCardView(const LocationCard& card, const LocationCatalog* catalog, CoachHooks::OpenLink open,
                                   QWidget* parent)
    : QWidget(parent) {
  // The card is read once, here; the view has no way to update itself. When the shoot changes,
  // ShootLocationsView::refresh() makes new cards instead.
  setObjectName(QStringLiteral("locationCard"));
  const QColor secondary = DesignColor::secondary(palette());
  const QColor tertiary = DesignColor::tertiary(palette());
  const QFont small = smallFont();
  const ShootLocation& place = card.location;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  // headerRow() and sunRow() return layouts without a parent. Adding them to the column is what
  // gives their widgets to this view, so a layout returned by such a helper must be added.
  column->addLayout(headerRow(place));
  column->addLayout(sunRow(card));

  if (!card.warnings.empty()) {
    auto* warnings = new QVBoxLayout;
    warnings->setSpacing(4);
    for (const std::string& warning : card.warnings) {
      QWidget* line =
          symbolLabel("exclamationmark.triangle.fill", QString::fromStdString(warning), small, orange(), true);
      line->setObjectName(QStringLiteral("cardWarning"));
      warnings->addWidget(line);
    }
    column->addLayout(warnings);
  }

  // The owner's links go under the permit text. Without a known owner the list is empty and
  // infoRow() leaves the link row out.
  column->addWidget(infoRow(card.permit, "doc.text", secondary,
                            card.owner ? card.owner->links : std::vector<ShootLocation::Link>{}, "permitRow", open));
  // Just the "allowed" rule gets the plain airplane; the others get the circled one, so the
  // difference doesn't rest on colour alone.
  const bool allowed = place.drone.rule == ShootLocation::DroneRule::allowed;
  column->addWidget(infoRow(DroneCoach::ruleLabel(place, catalog), allowed ? "airplane" : "airplane.circle",
                            droneTint(place.drone.rule), place.drone.links, "droneRow", open));

  if (!card.notes.empty()) {
    QLabel* notes = wrapped(QString::fromStdString(joinedTexts(card.notes, " ")), small, tertiary);
    notes->setObjectName(QStringLiteral("cardNotes"));
    column->addWidget(notes);
  }
  if (!card.unverified.empty()) {
    QLabel* unverified =
        wrapped(QString::fromStdString("Unverified: " + joinedTexts(card.unverified, ", ") + "."), small, tertiary);
    unverified->setObjectName(QStringLiteral("cardUnverified"));
    column->addWidget(unverified);
  }
}

// The kind's badge, the name and kind of the place, and a badge on a generated place.
QHBoxLayout* LocationCardView::headerRow(const ShootLocation& place) {
  const QColor primary = DesignColor::primary(palette()), secondary = DesignColor::secondary(palette());
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* badge = new QLabel;
  badge->setFixedSize(26, 26);
  badge->setAlignment(Qt::AlignCenter);
  // Rendered at the screen's pixel ratio, to stay sharp on high-density displays.
  badge->setPixmap(Symbols::pixmap(kindSymbol(place.kind), 14, secondary, devicePixelRatioF()));
  badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 7px; background: %1; }")
                           .arg(DesignColor::withOpacity(primary, 0.06).name(QColor::HexArgb)));
  header->addWidget(badge, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  // The font must be on the label before cutTo() measures it, which is why textLabel() is the
  // inner call.
  QLabel* name = cutTo(textLabel(QString::fromStdString(place.name), DesignFont::system(13, QFont::DemiBold)), 2);
  name->setObjectName(QStringLiteral("placeName"));
  names->addWidget(name);
  const std::string sub = subtitle(place);
  if (!sub.empty()) {
    QLabel* line = cutTo(textLabel(QString::fromStdString(sub), smallFont(), secondary), 2);
    line->setObjectName(QStringLiteral("placeKind"));
    names->addWidget(line);
  }
  header->addLayout(names, 1);
  // Marks a place whose details were generated and not taken from a built-in catalogue, matching
  // the wording of the message after a suggestion.
  if (place.generated) {
    QLabel* check = textLabel(QStringLiteral("Check before you go"), DesignFont::system(9, QFont::DemiBold), orange());
    check->setObjectName(QStringLiteral("checkBadge"));
    check->setStyleSheet(QStringLiteral("QLabel { padding: 2px 6px; border-radius: 8px; background: %1; }")
                             .arg(DesignColor::withOpacity(orange(), 0.12).name(QColor::HexArgb)));
    header->addWidget(check, 0, Qt::AlignTop);
  }
  return header;
}

// Outdoors the sun's path, beside the light and the times of the day.
QHBoxLayout* LocationCardView::sunRow(const LocationCard& card) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  // The diagram is made for outdoor places; indoors the light and times take the whole row.
  if (!card.location.indoor) {
    diagram_ = new SunPathDiagram(card);
    row->addWidget(diagram_);
  }
  row->addLayout(lightTimes(card), 1);
  return row;
}

// The best light, a note on poor light, sunrise and sunset, and the evening's golden hour.
QVBoxLayout* LocationCardView::lightTimes(const LocationCard& card) {
  const QColor secondary = DesignColor::secondary(palette());
  auto* times = new QVBoxLayout;
  times->setSpacing(3);
  QLabel* best = wrapped(QString::fromStdString(card.bestLight()), DesignFont::digits(13, QFont::DemiBold), {});
  best->setObjectName(QStringLiteral("bestLight"));
  times->addWidget(best);
  const std::string note = card.lightingNote();
  if (!note.empty()) {
    // Back light and darkness turn the note orange; other lighting keeps the quiet secondary
    // colour.
    const bool poor = card.lighting == LocationCard::Lighting::back || card.lighting == LocationCard::Lighting::dark;
    QLabel* light = wrapped(QString::fromStdString(note), smallFont(), poor ? orange() : secondary);
    light->setObjectName(QStringLiteral("lightingNote"));
    times->addWidget(light);
  }
  // A day can lack a sunrise or sunset, as in polar summer or winter; a dash then takes the place
  // of the time.
  const auto clock = [&](const std::optional<LocationCard::Instant>& t) {
    return t ? card.clock(*t) : std::string("\u2014");
  };
  const QFont digits = DesignFont::digits(11, QFont::Normal);
  QLabel* sun =
      wrapped(QString::fromStdString("Sunrise " + clock(card.day.sunrise) + " \u00B7 sunset " + clock(card.day.sunset)),
              digits, secondary);
  sun->setObjectName(QStringLiteral("sunTimes"));
  times->addWidget(sun);
  // Unlike sunrise and sunset, a missing golden hour leaves out its whole line.
  if (card.day.eveningGolden) {
    QLabel* golden = wrapped(QString::fromStdString("Golden hour " + card.clock(card.day.eveningGolden->start) +
                                                    "\u2013" + card.clock(card.day.eveningGolden->end)),
                             digits, secondary);
    golden->setObjectName(QStringLiteral("goldenHour"));
    times->addWidget(golden);
  }
  times->addStretch(1);
  return times;
}

// A line of text after its symbol, with the links that go with it beneath.
QWidget* LocationCardView::infoRow(const std::string& text, std::string_view symbol, const QColor& tint,
                                   const std::vector<ShootLocation::Link>& links, const char* objectName,
                                   const CoachHooks::OpenLink& open) {
  auto* block = new QWidget;
  block->setObjectName(QString::fromLatin1(objectName));
  auto* rows = new QVBoxLayout(block);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(3);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  auto* icon = new QLabel;
  // The symbol's name is kept in the object name, because a pixmap on a label can't be asked which
  // symbol it shows.
  icon->setObjectName(QStringLiteral("symbol:") +
                      QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
  icon->setPixmap(Symbols::pixmap(symbol, 13, tint, devicePixelRatioF()));
  line->addWidget(icon, 0, Qt::AlignTop);
  line->addWidget(wrapped(QString::fromStdString(text), smallFont(),
                          DesignColor::withOpacity(DesignColor::primary(palette()), 0.85)),
                  1);
  rows->addLayout(line);
  // At most three links. The indent of 20 is about the symbol's 13 plus the spacing of 6, so the
  // links begin roughly under the text.
  if (!links.empty()) rows->addWidget(linkRow(links, 3, open, 20));
  return block;
}

void LocationCardView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = DesignColor::primary(palette());
  painter.setPen(QPen(DesignColor::withOpacity(primary, 0.08), 1));
  painter.setBrush(DesignColor::withOpacity(primary, 0.035));
  // Moved in by half a pixel, so that the one-pixel outline falls on whole pixels and isn't cut in
  // half at the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ---- place search -------------------------------------------------------------------

PlaceSearchField::PlaceSearchField(std::shared_ptr<PlaceSearch> search, std::optional<ShootLocation> near,
                                   std::string role, std::function<void(const ShootLocation&)> pick, QWidget* parent)
    : QWidget(parent),
      search_(search ? std::move(search) : std::make_shared<GazetteerSearch>()),
      near_(std::move(near)),
      role_(std::move(role)),
      pick_(std::move(pick)) {
  // A null search has been replaced by a GazetteerSearch above, so search() can use search_
  // without a test.
  setObjectName(QStringLiteral("placeSearch"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("placeSearchBox"));
  // Asks Qt to paint the style sheet's background on this plain container; the selector by object
  // name keeps the rule from reaching the widgets inside.
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#placeSearchBox { border-radius: 8px; background: %1; }")
                         .arg(DesignColor::withOpacity(DesignColor::primary(palette()), 0.04).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  auto* glass = new QLabel;
  glass->setPixmap(Symbols::pixmap("magnifyingglass", 12, DesignColor::secondary(palette()), devicePixelRatioF()));
  row->addWidget(glass);
  query_ = new QLineEdit;
  query_->setObjectName(QStringLiteral("placeQuery"));
  query_->setPlaceholderText(QStringLiteral("Type a place"));
  query_->setFrame(false);
  query_->setFont(smallFont());
  query_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  // A search starts on Enter and not while typing, so one query is one request.
  connect(query_, &QLineEdit::returnPressed, this, &PlaceSearchField::search);
  row->addWidget(query_, 1);
  spinner_ = textLabel(QStringLiteral("\u2026"), smallFont(), DesignColor::secondary(palette()));
  spinner_->setObjectName(QStringLiteral("placeSearching"));
  spinner_->hide();
  row->addWidget(spinner_);
  column->addWidget(box);
  failedLabel_ = wrapped({}, DesignFont::system(10, QFont::Normal), DesignColor::secondary(palette()));
  failedLabel_->setObjectName(QStringLiteral("placeSearchFailed"));
  failedLabel_->hide();
  column->addWidget(failedLabel_);
  list_ = new QWidget;
  // This layout is fetched again by a static cast in showResults(), so it must stay a QVBoxLayout.
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  column->addWidget(list_);
}

// Starts a request and returns at once; the outcome arrives in answer(). Several may be under way
// together, told apart by their number. Blank input changes nothing: earlier results and messages
// stay.
void PlaceSearchField::search() {
  const std::string typed = query_->text().toStdString();
  const std::string trimmed = QString::fromStdString(typed).trimmed().toStdString();
  if (trimmed.empty()) return;
  failed_.reset();
  failedLabel_->hide();
  // Numbers grow with each start, and answer() keeps just the newest. If search 2 answers before
  // search 1, answered_ becomes 2 and the late 1 is dropped; if 1 comes first, it is shown until 2
  // replaces it.
  const std::uint64_t number = ++started_;
  spinner_->show();
  std::optional<PlaceSearch::Area> around;
  if (near_) around = PlaceSearch::Area{near_->latitude, near_->longitude, 40000};
  // The coroutine gets its data as parameters and captures nothing: parameters are copied into its
  // frame, while the lambda itself is a temporary that is gone after this statement. The shared
  // pointer keeps the search alive until the answer, and the QPointer turns null if the field is
  // deleted meanwhile.
  [](QPointer<PlaceSearchField> self, std::shared_ptr<PlaceSearch> places, std::uint64_t asked, std::string query,
     std::string what, std::optional<PlaceSearch::Area> area) -> QCoro::Task<> {
    std::vector<FoundPlace> found;
    std::optional<std::string> failure;
    try {
      found = co_await places->search(what, area);
    } catch (const std::exception& error) {
      // Caught inside the coroutine, since nobody awaits it and the exception would reach no one.
      // Found stays empty, and the text goes to answer() as the failure.
      failure = std::string("Search didn't answer: ") + error.what();
    }
    if (self) self->answer(asked, std::move(found), std::move(failure), query);
  }(this, search_, number, typed, trimmed, around);
}

// Takes over one search's outcome: results, message, spinner and rows are set together, so they
// describe the same query.
void PlaceSearchField::answer(std::uint64_t number, std::vector<FoundPlace> found, std::optional<std::string> failure,
                              const std::string& query) {
  // A later search has answered already: this older answer is dropped.
  if (number <= answered_) return;
  // Must come before spinner_ is set below, because searching() is asked again there: the spinner
  // stays on if a newer search is still open.
  answered_ = number;
  results_ = failure ? std::vector<FoundPlace>{} : std::move(found);
  const std::string trimmed = QString::fromStdString(query).trimmed().toStdString();
  // Three cases: the request failed, it succeeded with no places, or there are rows to show. In
  // the first two the person gets a message and no rows; in the third an old message is cleared.
  failed_ = failure            ? failure
            : results_.empty() ? std::optional<std::string>("Nothing found for \u201C" + trimmed + "\u201D.")
                               : std::nullopt;
  failedLabel_->setText(failed_ ? QString::fromStdString(*failed_) : QString());
  failedLabel_->setVisible(failed_.has_value());
  spinner_->setVisible(searching());
  // Kept as typed, untrimmed, for typedPlace() when a row is clicked: the field may hold other
  // words by then.
  lastQuery_ = query;
  showResults();
  // Comes last, so a listener finds the new results, message and rows in place.
  emit answered();
}

// Replaces the rows by those for results_, and is also the way to clear them: with empty results
// the loop adds nothing.
void PlaceSearchField::showResults() {
  for (QAbstractButton* row : rows_) {
    // Hidden now and deleted later, because the clicked row's own handler calls this function;
    // deleting the row at once would destroy the button while its signal is still being delivered.
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  for (std::size_t i = 0; i < results_.size() && i < kRowsShown; ++i) {
    // A copy, which the click handler keeps: the handler empties results_, and a reference into it
    // would dangle.
    const FoundPlace found = results_[i];
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("placeResult"));
    row->setCursor(Qt::PointingHandCursor);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(8, 4, 8, 4);
    lines->setSpacing(1);
    lines->addWidget(textLabel(QString::fromStdString(found.name.empty() ? std::string("Place") : found.name),
                               DesignFont::system(11, QFont::Medium)));
    lines->addWidget(textLabel(QString::fromStdString(found.address), DesignFont::system(10, QFont::Normal),
                               DesignColor::secondary(palette())));
    // A push button takes its size from its own text and not from a layout placed inside it, so
    // the height for the two lines is set by hand.
    row->setMinimumHeight(lines->sizeHint().height());
    row->setAccessibleName(QString::fromStdString(found.name));
    connect(row, &QPushButton::clicked, this, [this, found] {
      // The place is worked out before anything is cleared, and pick_ is called last: it changes
      // the shoot, which leads to this whole field being replaced.
      const ShootLocation place = typedPlace(found, lastQuery_, role_, near_);
      results_.clear();
      query_->clear();
      showResults();
      if (pick_) pick_(place);
    });
    layout->addWidget(row);
    rows_.push_back(row);
  }
}

// ---- Locations ----------------------------------------------------------------------

std::int64_t ShootLocationsView::crewShown(const Shoot& shoot) {
  // A crew that was set wins. Otherwise it is the people in the answers, at least one, plus one
  // more: 0 gives 2 and 3 gives 4.
  if (shoot.coach && shoot.coach->crew) return *shoot.coach->crew;
  return std::max<std::int64_t>(shoot.answers.people, 1) + 1;
}

// A stored day that can't be read falls back to today instead of showing an invalid date. The
// format must match the one addDayRow() writes.
QDate ShootLocationsView::dayShown(const Shoot& shoot) {
  if (shoot.coach && shoot.coach->date) {
    const QDate day = QDate::fromString(QString::fromStdString(*shoot.coach->date), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid()) return day;
  }
  return QDate::currentDate();
}

// An empty city stands for San Francisco. For a city without a catalogue the result is empty,
// which makes refresh() show the city field and use the suggested places.
std::optional<LocationCatalog> ShootLocationsView::builtInCatalog(const Shoot& shoot) {
  return LocationCatalog::named(shoot.answers.city.empty() ? std::string_view("San Francisco")
                                                           : std::string_view(shoot.answers.city));
}

// Counts shots from the four filmed sources whose spec names this role. A shot from another
// source, without a spec or without a role is left out, so the counts of all setups may add up to
// less than the shoot's shots.
std::int64_t ShootLocationsView::shotCount(const Shoot& shoot, std::string_view role) {
  return std::ranges::count_if(shoot.shots, [&](const ShootShot& shot) {
    const bool filmed =
        shot.source == "camera" || shot.source == "broll" || shot.source == "drone" || shot.source == "screen";
    return filmed && shot.spec && shot.spec->locationRole && *shot.spec->locationRole == role;
  });
}

// Lowercases first and then raises the letter after the start or a space: "living ROOM" becomes
// "Living Room". Other characters don't begin a word, so "co-work" becomes "Co-work" and "(b
// roll)" becomes "(b Roll)".
std::string ShootLocationsView::capitalised(std::string_view role) {
  QString text = QString::fromUtf8(role.data(), static_cast<qsizetype>(role.size())).toLower();
  bool start = true;
  for (QChar& c : text) {
    if (start && c.isLetterOrNumber()) c = c.toUpper();
    start = c.isSpace();
  }
  return text.toStdString();
}

ShootLocationsView::ShootLocationsView(ShootPlanModel& plan, CoachHooks hooks, QWidget* parent)
    : QWidget(parent), plan_(plan), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("shootLocationsView"));
  // Runs before the widgets are made, so the date field opens with the saved day, and before the
  // connection at the end, so this write can't call refresh() while its widgets don't exist.
  defaultDay();
  const Shoot& shoot = plan_.shoot();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(16);
  addDayRow(shoot);
  addDroneGroup(shoot);
  addCityRow(shoot);
  // Needs the drone box, the city row and the message label, so it follows the three add calls. It
  // also makes the first set of setups.
  refresh();
  // The setups follow the shoot: a place chosen, a time, the day or crew that move the sun and the card.
  connect(&plan_, &ShootPlanModel::shootChanged, this, &ShootLocationsView::refresh);
}

// The day of the shoot and the size of the crew, on one line.
void ShootLocationsView::addDayRow(const Shoot& shoot) {
  auto* dayRow = new QHBoxLayout;
  dayRow->setSpacing(12);
  dayRow->addWidget(textLabel(QStringLiteral("Day"), smallFont()));
  // The value is given before the signal is connected, so showing a day doesn't write it back to
  // the shoot.
  day_ = new QDateEdit(dayShown(shoot));
  day_->setObjectName(QStringLiteral("shootDay"));
  day_->setAccessibleName(QStringLiteral("Day"));
  day_->setCalendarPopup(true);
  day_->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
  day_->setFont(smallFont());
  connect(day_, &QDateEdit::dateChanged, this, [this](QDate day) {
    if (!day.isValid()) return;
    const std::string text = day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // The edit refers to a local string, so change() has to run it before returning, as must be
    // kept in mind if edits are ever queued.
    updateCoach([&](ShootCoach& coach) { coach.date = text; });
  });
  dayRow->addWidget(day_);
  dayRow->addStretch(1);
  crew_ = new QSpinBox;
  crew_->setObjectName(QStringLiteral("shootCrew"));
  crew_->setRange(1, 40);
  crew_->setPrefix(QStringLiteral("Crew "));
  crew_->setFont(DesignFont::digits(11, QFont::Normal));
  // Limited to the range of the box: a stored crew of 60 shows as 40, and the stored number stays
  // until the person edits it. Range and value are set before the connection, so neither counts as
  // an edit.
  crew_->setValue(static_cast<int>(std::clamp<std::int64_t>(crewShown(shoot), 1, 40)));
  crew_->setToolTip(QString::fromUtf8(kCrewTip));
  connect(crew_, &QSpinBox::valueChanged, this,
          [this](int crew) { updateCoach([&](ShootCoach& coach) { coach.crew = crew; }); });
  dayRow->addWidget(crew_);
  column_->addLayout(dayRow);
}

// The drone question, and what flying for a company takes.
void ShootLocationsView::addDroneGroup(const Shoot& shoot) {
  auto* droneGroup = new QVBoxLayout;
  droneGroup->setSpacing(8);
  drone_ = new QCheckBox(QStringLiteral("I'll fly a drone (or hire a pilot)"));
  drone_->setObjectName(QStringLiteral("flyDrone"));
  drone_->setFont(smallFont());
  // No coach data and an unanswered question both show as unticked.
  drone_->setChecked(shoot.coach && shoot.coach->flyDrone.value_or(false));
  connect(drone_, &QCheckBox::toggled, this,
          [this](bool on) { updateCoach([&](ShootCoach& coach) { coach.flyDrone = on; }); });
  droneGroup->addWidget(drone_);
  // Whether this box shows is decided in refresh() by shoot.usesDrone(), not by the check box
  // directly.
  droneBox_ = new QWidget;
  droneBox_->setObjectName(QStringLiteral("droneBox"));
  droneBox_->setAttribute(Qt::WA_StyledBackground);
  droneBox_->setStyleSheet(
      QStringLiteral("#droneBox { border-radius: 10px; background: %1; }")
          .arg(DesignColor::withOpacity(DesignColor::accent(palette()), 0.07).name(QColor::HexArgb)));
  auto* box = new QVBoxLayout(droneBox_);
  box->setContentsMargins(8, 8, 8, 8);
  box->setSpacing(4);
  addCommercialCard(box);
  droneGroup->addWidget(droneBox_);
  column_->addLayout(droneGroup);
}

// The question whether the flight is for a company: a click opens its answer; the
// links to the rules follow.
void ShootLocationsView::addCommercialCard(QVBoxLayout* box) {
  // The links are cut into rows of three: five of them make the ranges 0 to 3 and 3 to 5, the
  // minimum stopping the second at the end of the list.
  const CallSheet::DroneCard& commercial = CallSheet::DroneCard::commercial();
  auto* question = new QPushButton;
  question->setObjectName(QStringLiteral("commercialQuestion"));
  question->setFlat(true);
  // Makes the button hold the open or closed state itself; toggled then carries it to the answer
  // and the chevron. It starts unchecked, in line with the hidden answer and the chevron drawn
  // closed.
  question->setCheckable(true);
  question->setCursor(Qt::PointingHandCursor);
  question->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  auto* questionRow = new QHBoxLayout(question);
  questionRow->setContentsMargins(0, 0, 0, 0);
  questionRow->addWidget(symbolLabel("airplane", QString::fromStdString(commercial.title),
                                     DesignFont::system(11, QFont::DemiBold), DesignColor::primary(palette())));
  questionRow->addStretch(1);
  questionRow->addWidget(textLabel(QStringLiteral("Yes: Part 107"), smallFont(), DesignColor::secondary(palette())));
  auto* chevron = new QLabel;
  const auto chevronPixmap = [this](bool open) {
    QPixmap pixmap = Symbols::pixmap("chevron.right", 9, DesignColor::tertiary(palette()), devicePixelRatioF());
    // A quarter turn makes the right-pointing chevron point down.
    if (open) pixmap = pixmap.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    return pixmap;
  };
  chevron->setPixmap(chevronPixmap(false));
  questionRow->addWidget(chevron);
  // The button doesn't count the layout inside it when it works out its size, so the height is
  // taken from the layout.
  question->setMinimumHeight(questionRow->sizeHint().height());
  box->addWidget(question);
  QLabel* explainer =
      wrapped(QString::fromStdString(commercial.answer), smallFont(), DesignColor::secondary(palette()));
  explainer->setObjectName(QStringLiteral("commercialAnswer"));
  explainer->hide();
  box->addWidget(explainer);
  connect(question, &QPushButton::toggled, this, [explainer, chevron, chevronPixmap](bool open) {
    explainer->setVisible(open);
    chevron->setPixmap(chevronPixmap(open));
  });
  // Two rows of three: the titles are long for the panel's width.
  for (std::size_t first = 0; first < commercial.links.size(); first += 3)
    box->addWidget(linkRow(
        std::vector<ShootLocation::Link>(
            commercial.links.begin() + static_cast<std::ptrdiff_t>(first),
            commercial.links.begin() + static_cast<std::ptrdiff_t>(std::min(first + 3, commercial.links.size()))),
        3, hooks_.open, 0));
}

// A city without a catalogue of its own is typed here, and its places asked for.
void ShootLocationsView::addCityRow(const Shoot& shoot) {
  cityRow_ = new QWidget;
  cityRow_->setObjectName(QStringLiteral("cityRow"));
  auto* cityLine = new QHBoxLayout(cityRow_);
  cityLine->setContentsMargins(0, 0, 0, 0);
  cityLine->setSpacing(8);
  city_ = new QLineEdit(QString::fromStdString(shoot.answers.city));
  city_->setObjectName(QStringLiteral("cityField"));
  city_->setPlaceholderText(QStringLiteral("City"));
  city_->setFont(smallFont());
  // textEdited reports typing but not setText(), so refresh() can fill the field without causing
  // another write.
  connect(city_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Places suggested for the city as it was no longer serve.
    generated_.reset();
    // The suggestions are reset before this write, because shootChanged leads to refresh(), which
    // would otherwise pick them up again for the new name.
    plan_.change([&](Shoot& edited) { edited.answers.city = text.toStdString(); });
  });
  cityLine->addWidget(city_, 1);
  suggest_ = new BVButton(QStringLiteral("Suggest places"), BVButtonStyle::Kind::secondary);
  suggest_->setObjectName(QStringLiteral("suggestPlaces"));
  suggest_->setToolTip(QString::fromUtf8(kSuggestTip));
  // Fixed while the label is still there: showSuggesting() empties the text during a request, and
  // the button would shrink around the spinner.
  suggest_->setFixedSize(suggest_->sizeHint());
  // While the model is asked the label gives way to a small spinner.
  auto* spinnerRow = new QHBoxLayout(suggest_);
  spinnerRow->setContentsMargins(0, 0, 0, 0);
  suggestSpinner_ = new MiniSpinner;
  suggestSpinner_->setObjectName(QStringLiteral("suggestSpinner"));
  spinnerRow->addWidget(suggestSpinner_, 0, Qt::AlignCenter);
  suggestSpinner_->hide();
  connect(suggest_, &QAbstractButton::clicked, this, &ShootLocationsView::suggest);
  cityLine->addWidget(suggest_);
  column_->addWidget(cityRow_);
  messageLabel_ = wrapped({}, smallFont(), DesignColor::secondary(palette()));
  messageLabel_->setObjectName(QStringLiteral("suggestMessage"));
  messageLabel_->hide();
  column_->addWidget(messageLabel_);
}

// The one path by which this view changes coach data. It edits a copy, starting from an empty
// ShootCoach if the shoot has none, and stores it back whole; the redraw follows from the model's
// signal, so callers don't call refresh() themselves.
void ShootLocationsView::updateCoach(const std::function<void(ShootCoach&)>& edit) {
  plan_.change([&](Shoot& shoot) {
    ShootCoach coach = shoot.coach.value_or(ShootCoach{});
    edit(coach);
    shoot.coach = std::move(coach);
  });
}

// Saves tomorrow as the day if none is set, so that sun times have a date to work with. A day
// already there is never replaced. Tomorrow is 24 hours from now, read in this computer's zone.
void ShootLocationsView::defaultDay() {
  const Shoot& shoot = plan_.shoot();
  if (shoot.coach && shoot.coach->date) return;
  const auto tomorrow = std::chrono::system_clock::now() + std::chrono::hours(24);
  const std::string day = TimeZones::formatDay(tomorrow, TimeZones::currentId());
  updateCoach([&](ShootCoach& coach) { coach.date = day; });
}

// Looks in the catalogue now in use, so without one there is no owner.
std::optional<LandOwner> ShootLocationsView::ownerOf(const ShootLocation& place) const {
  return catalog_ ? catalog_->owner(place.owner) : std::nullopt;
}

// Replaces the role's placement as a whole. The empty middle field drops a time set for the
// earlier place, so the new one begins at its best time.
void ShootLocationsView::choose(const ShootLocation& place, std::optional<LandOwner> owner, const std::string& role) {
  updateCoach([&](ShootCoach& coach) { coach.places[role] = ShootCoach::Placement{place, std::nullopt, owner}; });
}

// For places from the catalogue, whose owner can be looked up. Places found by search go to
// choose() directly, with no owner.
void ShootLocationsView::pick(const ShootLocation& place, const std::string& role) {
  choose(place, ownerOf(place), role);
}

void ShootLocationsView::clearPlace(const std::string& role) {
  updateCoach([&](ShootCoach& coach) { coach.places.erase(role); });
}

// Stores the time as 24-hour text, so 3:05 in the afternoon becomes "15:05". For a role without a
// place nothing is added: a time can't exist by itself.
void ShootLocationsView::setTime(const QTime& time, const std::string& role) {
  const std::string clock = time.toString(QStringLiteral("HH:mm")).toStdString();
  updateCoach([&](ShootCoach& coach) {
    if (auto found = coach.places.find(role); found != coach.places.end()) found->second.time = clock;
  });
}

void ShootLocationsView::useBestTime(const std::string& role) {
  updateCoach([&](ShootCoach& coach) {
    // Without a time of its own, the placement goes back to the time the card works out.
    if (auto found = coach.places.find(role); found != coach.places.end()) found->second.time.reset();
  });
}

// Spaces and tabs only: no city to ask about.
static bool blankCity(std::string_view city) { return city.find_first_not_of(" \t") == std::string_view::npos; }

// Allows one request at a time and none for a blank city, the same two conditions that disable the
// button in showSuggesting().
void ShootLocationsView::suggest() {
  const Shoot& shoot = plan_.shoot();
  if (suggesting_ || blankCity(shoot.answers.city)) return;
  // Set before the coroutine starts, which runs at once up to its first wait. If it answered
  // straight away, a flag set afterwards would stay on and block later requests.
  suggesting_ = true;
  message_.reset();
  showSuggesting();
  std::optional<std::string> date;
  if (shoot.coach) date = shoot.coach->date;
  // Nothing holds or cancels the request: an answer after the view has gone is dropped.
  [](QPointer<ShootLocationsView> self, std::string city, std::vector<std::string> roles,
     std::optional<std::string> day, CloudRoutes::ClientSettingsFor settings) -> QCoro::Task<> {
    // One of these two is filled: the catalogue on success, the text on failure.
    // suggestionAnswered() decides by whether there is a catalogue.
    std::optional<LocationCatalog> catalog;
    std::string failure;
    try {
      // Roles, day and settings are moved since they serve once; the city is kept, because the
      // answer's message names it.
      LocationSuggester::Suggested suggested = co_await LocationSuggester::suggest(city, std::move(roles), std::nullopt,
                                                                                   std::move(day), std::move(settings));
      catalog = std::move(suggested.catalog);
    } catch (const std::exception& error) {
      failure = "No suggestions: " + DirectorModel::linesFailureMessage(error);
    }
    if (self) self->suggestionAnswered(city, std::move(catalog), failure);
  }(this, shoot.answers.city, shoot.setupRoles(), date, plan_.director().modelSettings());
}

void ShootLocationsView::suggestionAnswered(const std::string& city, std::optional<LocationCatalog> catalog,
                                            const std::string& failure) {
  suggesting_ = false;
  if (catalog) {
    // The count is read before the catalogue is moved away in the next statement.
    message_ = fmt::format("{} places in {}, generated: check each before you go.", catalog->locations.size(),
                           printable(city));
    generated_ = std::move(catalog);
  } else {
    message_ = failure;  // the places suggested before stay in use
  }
  // An answer changes this view and not the shoot, so no shootChanged comes and the redraw is
  // asked for here.
  refresh();
}

// Brings button, spinner and message in line with suggesting_, message_ and the city. Called when
// a request starts and from refresh(), so the button also follows the city as it is typed.
void ShootLocationsView::showSuggesting() {
  suggest_->setEnabled(!suggesting_ && !blankCity(plan_.shoot().answers.city));
  suggest_->setText(suggesting_ ? QString() : QStringLiteral("Suggest places"));
  suggestSpinner_->setVisible(suggesting_);
  messageLabel_->setVisible(message_.has_value());
  messageLabel_->setText(message_ ? QString::fromStdString(*message_) : QString());
}

// Redraws what depends on the shoot: it picks the catalogue, shows or hides the fixed parts and
// makes the setup blocks anew. It runs after each change of the shoot, also those this view made
// itself.
void ShootLocationsView::refresh() {
  const Shoot& shoot = plan_.shoot();
  const std::optional<LocationCatalog> own = builtInCatalog(shoot);
  catalog_ = own ? own : generated_;  // a city's own places always win
  const bool drone = shoot.usesDrone();
  droneBox_->setVisible(drone);
  cityRow_->setVisible(!own);
  // Written just when it differs: setText() moves the cursor to the end, which would disturb
  // someone typing in the middle of the name.
  if (city_->text().toStdString() != shoot.answers.city) city_->setText(QString::fromStdString(shoot.answers.city));
  showSuggesting();
  // The old blocks go after this turn of the event loop: a click or an edit in one
  // of them may be what changed the shoot.
  if (setups_) {
    setups_->hide();
    // The old block lives on until it is deleted; without its name, a lookup of "setups" finds the
    // new one.
    setups_->setObjectName({});
    setups_->deleteLater();
  }
  // Made from scratch, so what a block held by itself, such as a half-typed place search, doesn't
  // survive a change of the shoot.
  setups_ = new QWidget;
  setups_->setObjectName(QStringLiteral("setups"));
  auto* blocks = new QVBoxLayout(setups_);
  blocks->setContentsMargins(0, 0, 0, 0);
  blocks->setSpacing(16);
  for (const std::string& role : shoot.setupRoles())
    blocks->addWidget(setupBlock(role, catalog_ ? &*catalog_ : nullptr));
  // Airspace matters when a drone flies, and its text comes from the catalogue, so both are
  // needed.
  if (catalog_ && drone) {
    airspace_ = wrapped(QString::fromStdString(catalog_->airspace), smallFont(), DesignColor::secondary(palette()));
    airspace_->setObjectName(QStringLiteral("airspace"));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::pixmap("location.north.line", 12, DesignColor::secondary(palette()), devicePixelRatioF()));
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(airspace_, 1);
    blocks->addLayout(line);
  } else {
    // The label made earlier is deleted with the old blocks, so the pointer must not keep
    // referring to it.
    airspace_ = nullptr;
  }
  column_->addWidget(setups_);
}

// A setup is in one of two states: with a place it shows the card, without one it offers
// candidates and a search. The catalogue may be null, and is read while the block is built.
QWidget* ShootLocationsView::setupBlock(const std::string& role, const LocationCatalog* catalog) {
  const Shoot& shoot = plan_.shoot();
  const QString key = QString::fromStdString(role);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("setup:") + key);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // A copy that must last to the end of this function: placed points into its map.
  const ShootCoach coach = shoot.coach.value_or(ShootCoach{});
  const auto placed = coach.places.find(role);
  const std::vector<ShootLocation> candidates =
      catalog ? ShootCoach::rankedPlaces(role, *catalog) : std::vector<ShootLocation>{};
  // The candidates are worked out for both states, since the Replace menu offers them too.
  column->addLayout(setupHeader(role, candidates, placed != coach.places.end()));
  if (placed != coach.places.end()) {
    addPlacedCard(column, role, coach, placed->second, catalog);
    return block;
  }
  addPlaceChoices(column, role, candidates, catalog);
  return block;
}

// The setup's name and number of shots; once a place is chosen, a menu to replace or clear it.
QHBoxLayout* ShootLocationsView::setupHeader(const std::string& role, const std::vector<ShootLocation>& candidates,
                                             bool placed) {
  const std::int64_t shots = shotCount(plan_.shoot(), role);
  auto* header = new QHBoxLayout;
  header->addWidget(textLabel(QString::fromStdString(capitalised(role)), DesignFont::headline()), 0, Qt::AlignBaseline);
  // The plural covers zero as well: "0 shots", "1 shot", "2 shots".
  header->addWidget(textLabel(QString::fromStdString(fmt::format("{} shot{}", shots, shots == 1 ? "" : "s")),
                              smallFont(), DesignColor::secondary(palette())),
                    0, Qt::AlignBaseline);
  header->addStretch(1);
  if (placed) {
    auto* replace = new QToolButton;
    replace->setObjectName(QStringLiteral("replace:") + QString::fromStdString(role));
    replace->setText(QStringLiteral("Replace"));
    replace->setFont(smallFont());
    replace->setAutoRaise(true);
    replace->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(replace);
    // Each action keeps copies of its place and role, as the candidate list belongs to the caller
    // and is gone when the menu is opened.
    for (const ShootLocation& place : candidates)
      menu->addAction(QString::fromStdString(place.name), this, [this, place, role] { pick(place, role); });
    // The line separates places from clearing; without candidates the menu holds the clear action
    // alone.
    if (!candidates.empty()) menu->addSeparator();
    menu->addAction(QStringLiteral("Clear this place"), this, [this, role] { clearPlace(role); });
    replace->setMenu(menu);
    header->addWidget(replace);
  }
  return header;
}

// The chosen place's card and, outdoors, the time to film there.
void ShootLocationsView::addPlacedCard(QVBoxLayout* column, const std::string& role, const ShootCoach& coach,
                                       const ShootCoach::Placement& placement, const LocationCatalog* catalog) {
  // The card is worked out for this moment and not refreshed by a timer; it is made again when the
  // shoot changes.
  const LocationCard card = LocationCard::forPlacement(coach, placement, catalog, std::chrono::system_clock::now());
  auto* view = new LocationCardView(card, catalog, hooks_.open);
  // Takes the place of the general name given by the card's constructor, so that cards of
  // different setups can be told apart.
  view->setObjectName(QStringLiteral("card:") + QString::fromStdString(role));
  column->addWidget(view);
  if (!placement.location.indoor) column->addLayout(filmTimeRow(role, card, placement));
}

// "Film at" the clock time at the place, and the way back to the best time once one is set.
QHBoxLayout* ShootLocationsView::filmTimeRow(const std::string& role, const LocationCard& card,
                                             const ShootCoach::Placement& placement) {
  const QString key = QString::fromStdString(role);
  auto* timeRow = new QHBoxLayout;
  timeRow->setSpacing(8);
  timeRow->addStretch(1);
  timeRow->addWidget(textLabel(QStringLiteral("Film at"), smallFont(), DesignColor::secondary(palette())));
  // The clock at the place, whatever this computer's zone.
  const auto at = TimeZones::localTime(card.timeZone, card.planned.value_or(std::chrono::system_clock::now()));
  auto* time = new QTimeEdit(at ? QTime(at->hour, at->minute) : QTime(12, 0));
  time->setObjectName(QStringLiteral("time:") + key);
  time->setAccessibleName(QStringLiteral("Time"));
  time->setDisplayFormat(QStringLiteral("h:mm AP"));
  time->setFont(DesignFont::digits(11, QFont::Normal));
  time->setToolTip(QString::fromStdString("Clock time at the place (" + card.timeZone + ")"));
  // The time as first shown, to compare with later. editingFinished also comes when the field
  // merely loses focus; without the comparison, tabbing through would turn a worked-out time into
  // a fixed one.
  const QTime shown = time->time();
  // Written when the person is done with the field, not at every keystroke.
  connect(time, &QTimeEdit::editingFinished, this, [this, time, shown, role] {
    if (time->time() != shown) setTime(time->time(), role);
  });
  timeRow->addWidget(time);
  // The way back is offered once a time was fixed; until then the field already shows the time the
  // card worked out.
  if (placement.time) {
    auto* best = new QPushButton(QStringLiteral("Use best time"));
    best->setObjectName(QStringLiteral("bestTime:") + key);
    best->setFlat(true);
    best->setCursor(Qt::PointingHandCursor);
    best->setFont(smallFont());
    best->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                            .arg(DesignColor::accent(palette()).name()));
    connect(best, &QPushButton::clicked, this, [this, role] { useBestTime(role); });
    timeRow->addWidget(best);
  }
  timeRow->addStretch(1);
  return timeRow;
}

// Without a place: the best three of the catalogue as rows, a hint when it has none, and a search.
void ShootLocationsView::addPlaceChoices(QVBoxLayout* column, const std::string& role,
                                         const std::vector<ShootLocation>& candidates, const LocationCatalog* catalog) {
  const QString key = QString::fromStdString(role);
  // The list is ranked, so the first three are the best; the rest can be reached through the
  // Replace menu after a place has been chosen.
  for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) column->addWidget(candidateRow(role, candidates[i]));
  if (candidates.empty()) {
    QLabel* hint = textLabel(catalog ? QStringLiteral("No listed place suits this setup: type one.")
                                     : QStringLiteral("Suggest places, or type one."),
                             smallFont(), DesignColor::secondary(palette()));
    hint->setObjectName(QStringLiteral("hint:") + key);
    column->addWidget(hint);
  }
  std::optional<ShootLocation> near;
  // The search is centred on the catalogue's first place, not on the best candidate, so it works
  // for a setup that no listed place suits.
  if (catalog && !catalog->locations.empty()) near = catalog->locations.front();
  // A place found this way isn't from the catalogue, so it is chosen without an owner.
  auto* field = new PlaceSearchField(hooks_.search, near, role,
                                     [this, role](const ShootLocation& place) { choose(place, std::nullopt, role); });
  field->setObjectName(QStringLiteral("search:") + key);
  column->addWidget(field);
}

// One suggested place: its kind, name and background; a click chooses it.
QPushButton* ShootLocationsView::candidateRow(const std::string& role, const ShootLocation& place) {
  const QColor secondary = DesignColor::secondary(palette());
  auto* row = new QPushButton;
  // Holds role and place id together, because the same place can be offered in several setups.
  row->setObjectName(QStringLiteral("candidate:") + QString::fromStdString(role) + QStringLiteral(":") +
                     QString::fromStdString(place.id));
  row->setAccessibleName(QString::fromStdString(place.name));
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(
      QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; text-align: left; }")
          .arg(DesignColor::withOpacity(DesignColor::primary(palette()), 0.04).name(QColor::HexArgb)));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 6, 8, 6);
  line->setSpacing(8);
  auto* kind = new QLabel;
  kind->setFixedWidth(18);
  kind->setPixmap(Symbols::pixmap(LocationCardView::kindSymbol(place.kind), 12, secondary, devicePixelRatioF()));
  line->addWidget(kind);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(textLabel(QString::fromStdString(place.name), DesignFont::system(11, QFont::Medium)));
  texts->addWidget(
      textLabel(QString::fromStdString(place.background), DesignFont::system(10, QFont::Normal), secondary));
  line->addLayout(texts, 1);
  auto* plus = new QLabel;
  plus->setPixmap(Symbols::pixmap("plus.circle", 14, DesignColor::accent(palette()), devicePixelRatioF()));
  line->addWidget(plus);
  // As with the other buttons that contain a layout, the height has to be handed over by hand.
  row->setMinimumHeight(line->sizeHint().height());
  connect(row, &QPushButton::clicked, this, [this, place, role] { pick(place, role); });
  return row;
}

// ---- Gear ---------------------------------------------------------------------------

std::string ShootGearView::countText(const GearPlan& plan) {
  return fmt::format("{} of {} packed", plan.tickedCount(), plan.items.size());
}

std::string ShootGearView::heading(GearPlan::Group group) {
  return QString::fromUtf8(std::string(GearPlan::groupTitle(group))).toUpper().toStdString();
}

// Takes the list by value and returns the changed one. From a and b, toggling b leaves a, and
// toggling c gives a, b, c. One match is removed at a time, so an id listed twice stays ticked
// after the first toggle.
std::vector<std::string> ShootGearView::toggled(std::vector<std::string> ticks, const std::string& id) {
  const auto found = std::ranges::find(ticks, id);
  if (found != ticks.end())
    ticks.erase(found);
  else
    ticks.push_back(id);
  return ticks;
}

ShootGearView::ShootGearView(ShootPlanModel& plan, QWidget* parent) : QWidget(parent), plan_(plan) {
  setObjectName(QStringLiteral("shootGearView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(16);
  // The count, the indoor or outdoor word and the bar are made once and get new values; the groups
  // below them are replaced by rebuild().
  auto* countRow = new QHBoxLayout;
  count_ = textLabel({}, DesignFont::digits(15, QFont::DemiBold));
  count_->setObjectName(QStringLiteral("packedCount"));
  where_ = textLabel({}, smallFont(), DesignColor::secondary(palette()));
  countRow->addWidget(count_);
  countRow->addStretch(1);
  countRow->addWidget(where_, 0, Qt::AlignBaseline);
  column_->addLayout(countRow);
  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("packedBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  bar_->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: rgba(128,128,128,60); }"
                     "QProgressBar::chunk { border-radius: 3px; background: %1; }")
          .arg(kPacked.name()));
  column_->addWidget(bar_);
  rebuild();
  // Drawn afresh from the shoot after every write, wherever it came from.
  connect(&plan_, &ShootPlanModel::shootChanged, this, &ShootGearView::rebuild);
}

std::vector<std::string> ShootGearView::headings() const {
  std::vector<std::string> out;
  for (QLabel* label : headings_) out.push_back(label->text().toStdString());
  return out;
}

// Works the packing list out again from the shoot and shows it. Ticks come back through the same
// way: toggle() writes the shoot, and the signal leads here.
void ShootGearView::rebuild() {
  const Shoot& shoot = plan_.shoot();
  // Held in a local until the function ends, because make() gets a pointer into it. The list can
  // be made without a catalogue.
  const auto catalog = LocationCatalog::forCity(shoot);
  const GearPlan gear = GearPlan::make(shoot, catalog ? &*catalog : nullptr);
  count_->setText(QString::fromStdString(countText(gear)));
  where_->setText(gear.outdoor ? QStringLiteral("Outdoors") : QStringLiteral("Indoors"));
  // The range comes first, as a value outside it would be ignored. The minimum of 1 is for an
  // empty list: a range from 0 to 0 makes Qt show a moving busy bar instead of an empty one.
  bar_->setRange(0, std::max<int>(static_cast<int>(gear.items.size()), 1));
  bar_->setValue(static_cast<int>(gear.tickedCount()));
  if (groups_) {
    // The click on a row leads here while that row is still delivering its signal, so the old rows
    // are hidden now and deleted later.
    groups_->hide();
    groups_->deleteLater();
  }
  // Both lists hold plain pointers to widgets in the old block, so they are emptied before that
  // block is deleted.
  rows_.clear();
  headings_.clear();
  groups_ = new QWidget;
  auto* groupColumn = new QVBoxLayout(groups_);
  groupColumn->setContentsMargins(0, 0, 0, 0);
  groupColumn->setSpacing(16);
  for (const auto& [group, items] : gear.grouped()) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    QFont headingFont = DesignFont::system(10, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    QWidget* title = symbolLabel(groupSymbol(group), QString::fromStdString(heading(group)), headingFont,
                                 DesignColor::secondary(palette()));
    // The title consists of a symbol and a text; the symbol's label has no text, which is how the
    // heading is told apart.
    for (QLabel* label : title->findChildren<QLabel*>())
      if (!label->text().isEmpty()) headings_.push_back(label);
    block->addWidget(title);
    for (const GearPlan::Item& item : items) {
      auto* row = new GearRow(item);
      row->setObjectName(QString::fromStdString("gear:" + item.id));
      // The handler gets its own copy, since item belongs to the list that ends with this
      // function.
      const std::string id = item.id;
      connect(row, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
      rows_.emplace_back(item.id, row);
      block->addWidget(row);
    }
    groupColumn->addLayout(block);
  }
  column_->addWidget(groups_);
}

// Changes the ticks in a copy of the coach data, made empty if there is none, and stores it back.
// The row isn't repainted from here: the model's signal brings a rebuild.
void ShootGearView::toggle(const std::string& id) {
  plan_.change([&](Shoot& shoot) {
    ShootCoach coach = shoot.coach.value_or(ShootCoach{});
    coach.gearTicks = toggled(std::move(coach.gearTicks), id);
    shoot.coach = std::move(coach);
  });
}

// ---- Call sheet ---------------------------------------------------------------------

QString CallSheetTab::suggestedName(const CallSheet& sheet, bool pdf) {
  return QString::fromStdString(sheet.fileName(pdf ? "pdf" : "csv"));
}

// Adds up the shots of all setups at the stop: two setups with 3 and 2 shots give "5 shots",
// followed by the stop's best time.
std::string CallSheetTab::stopLine(const CallSheet::Stop& stop) {
  std::size_t shots = 0;
  for (const CallSheet::Setup& setup : stop.setups) shots += setup.shots.size();
  return fmt::format("{} shots · {}", shots, stop.best);
}

// Reports by its returned text, for success and failure alike. exportSheet() recognises success by
// the opening "Saved ", so that word must stay at the start of the last line's text and nowhere
// else.
std::string CallSheetTab::save(const CallSheet& sheet, bool pdf, const std::filesystem::path& file) {
  std::string bytes;
  if (pdf) {
    // A document that could not be made is said, never saved as an empty file.
    const QByteArray document = CallSheetPdf::render(sheet);
    if (document.isEmpty()) return std::string(kNotSaved) + "the PDF couldn't be made.";
    // Length is given explicitly, because a PDF may contain zero bytes and would otherwise end at
    // the first.
    bytes.assign(document.constData(), static_cast<std::size_t>(document.size()));
  } else {
    bytes = sheet.csv();
  }
  try {
    // The save panel asked before a file there is replaced.
    writeOutputFile(file, bytes, WhenTaken::replaced);
  } catch (const std::exception& error) {
    return std::string(kNotSaved) + error.what();
  }
  return "Saved " + file.filename().string() + ".";
}

// Keeps a copy of the shoot and shows it as it is now, without listening to the model; the panel
// replaces the whole tab after a change. The hooks are completed with this tab as the parent of
// the save dialog.
CallSheetTab::CallSheetTab(Shoot shoot, CoachHooks hooks, QWidget* parent)
    : QWidget(parent), shoot_(std::move(shoot)), hooks_(hooks.withDefaults(this)) {
  setObjectName(QStringLiteral("callSheetTab"));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  const QColor secondary = DesignColor::secondary(palette());
  const auto catalog = LocationCatalog::forCity(shoot_);
  // Making the sheet can fail, for instance by a rule it checks itself. The error's text then
  // takes the place of the sheet, and without a sheet no export buttons are made.
  try {
    sheet_ = CallSheet::make(shoot_, catalog ? &*catalog : nullptr);
  } catch (const std::exception& error) {
    error_ = textLabel(QString::fromUtf8(error.what()), smallFont(), secondary);
    error_->setObjectName(QStringLiteral("sheetError"));
    error_->setWordWrap(true);
    column->addWidget(error_);
  }
  if (sheet_) {
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(textLabel(QString::fromStdString(sheet_->dateLine), DesignFont::headline()));
    QLabel* sun = textLabel(QString::fromStdString("Sunrise " + sheet_->sunrise + " · golden " + sheet_->golden +
                                                   " · sunset " + sheet_->sunset),
                            DesignFont::digits(11, QFont::Normal), secondary);
    sun->setObjectName(QStringLiteral("sheetSun"));
    sun->setWordWrap(true);
    header->addWidget(sun);
    column->addLayout(header);
    auto* stops = new QVBoxLayout;
    stops->setSpacing(8);
    for (const CallSheet::Stop& stop : sheet_->stops) {
      auto* row = new QHBoxLayout;
      row->setSpacing(12);
      QLabel* call = textLabel(QString::fromStdString(stop.call), DesignFont::digits(13, QFont::DemiBold));
      // A fixed width lines up the places of all stops, however long their call times are.
      call->setFixedWidth(70);
      row->addWidget(call, 0, Qt::AlignTop);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(1);
      QLabel* place = textLabel(QString::fromStdString(stop.place), DesignFont::system(11, QFont::Medium));
      place->setObjectName(QStringLiteral("stopPlace"));
      lines->addWidget(place);
      QLabel* count =
          textLabel(QString::fromStdString(stopLine(stop)), DesignFont::system(10, QFont::Normal), secondary);
      count->setObjectName(QStringLiteral("stopShots"));
      lines->addWidget(count);
      // Shows the first warning of the stop and leaves out the others, to keep the list short.
      if (!stop.warnings.empty()) {
        QLabel* warning = textLabel(QString::fromStdString(stop.warnings.front()),
                                    DesignFont::system(10, QFont::Normal), DesignColor::warning());
        warning->setObjectName(QStringLiteral("stopWarning"));
        warning->setWordWrap(true);
        // Two lines at most, cut below the second rather than centred over the lines above.
        warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        warning->setMaximumHeight(QFontMetrics(warning->font()).lineSpacing() * 2);
        lines->addWidget(warning);
      }
      row->addLayout(lines, 1);
      stops->addLayout(row);
      // Counts the rows as they are made, so it always equals the stops on show.
      ++stops_;
    }
    column->addLayout(stops);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pdf_ = new BVButton(QStringLiteral("Export PDF…"), BVButtonStyle::Kind::primary);
    pdf_->setObjectName(QStringLiteral("exportPdf"));
    pdf_->setSymbol("doc.richtext");
    connect(pdf_, &QAbstractButton::clicked, this, [this] { exportSheet(true); });
    csvButton_ = new BVButton(QStringLiteral("CSV…"), BVButtonStyle::Kind::secondary);
    csvButton_->setObjectName(QStringLiteral("exportCsv"));
    csvButton_->setSymbol("tablecells");
    connect(csvButton_, &QAbstractButton::clicked, this, [this] { exportSheet(false); });
    buttons->addWidget(pdf_);
    buttons->addWidget(csvButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
  }
  // Made even without a sheet, so the pointer is valid in both cases.
  messageLabel_ = textLabel({}, smallFont(), secondary);
  messageLabel_->setObjectName(QStringLiteral("sheetMessage"));
  messageLabel_->setWordWrap(true);
  messageLabel_->hide();
  column->addWidget(messageLabel_);
  column->addStretch(1);
}

// Asks for a file, saves and reports. The guard covers a tab whose sheet couldn't be made. choose
// and reveal are called without a test, because withDefaults() has filled them in the constructor.
void CallSheetTab::exportSheet(bool pdf) {
  if (!sheet_) return;
  const auto file = hooks_.choose(suggestedName(*sheet_, pdf), pdf);
  if (!file || file->empty()) return;  // cancelled: nothing written, the message stays
  message_ = save(*sheet_, pdf, *file);
  messageLabel_->setText(QString::fromStdString(*message_));
  messageLabel_->show();
  // Relies on the wording of save(): a failure text begins otherwise, and then there is no file to
  // reveal.
  if (message_->starts_with("Saved ")) hooks_.reveal(*file);
}

// ---- the panel ----------------------------------------------------------------------

std::string_view ShootCoachPanel::title(Tab tab) {
  switch (tab) {
    case Tab::locations:
      return "Locations";
    case Tab::gear:
      return "Gear";
    case Tab::sheet:
      return "Call sheet";
  }
  return "";
}

// Compares with the titles exactly, capitals included: "Gear" finds its tab, "gear" finds none.
std::optional<ShootCoachPanel::Tab> ShootCoachPanel::tabNamed(std::string_view text) {
  for (Tab tab : {Tab::locations, Tab::gear, Tab::sheet})
    if (title(tab) == text) return tab;
  return std::nullopt;
}

ShootCoachPanel::ShootCoachPanel(ShootPlanModel& plan, QWidget* parent) : QWidget(parent), plan_(plan) {
  setObjectName(QStringLiteral("shootCoachPanel"));
  setMinimumWidth(kMinWidth);
  setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The order must follow the values of Tab, since indices are cast to Tab in the handler below
  // and back in setTab().
  picker_ = new SegmentedControl({QStringLiteral("Locations"), QStringLiteral("Gear"), QStringLiteral("Call sheet")});
  picker_->setAccessibleName(QStringLiteral("Coach"));
  connect(picker_, &SegmentedControl::activated, this, [this](int index) { setTab(static_cast<Tab>(index)); });
  auto* pickerRow = new QHBoxLayout;
  pickerRow->setContentsMargins(12, 12, 12, 12);
  pickerRow->addStretch(1);
  pickerRow->addWidget(picker_);
  pickerRow->addStretch(1);
  column->addLayout(pickerRow);
  column->addWidget(divider());
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("coachScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content takes the width of the panel and grows downwards, which is why the horizontal bar
  // can be switched off.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);
  // The call sheet only reads the shoot: made again when the shoot changes.
  connect(&plan_, &ShootPlanModel::shootChanged, this, [this] {
    if (tab_ == Tab::sheet) showTab();
  });
  showTab();
}

// Choosing the tab already shown does nothing, so its state survives a second click. tab_ is set
// first because showTab() reads it.
void ShootCoachPanel::setTab(Tab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  picker_->setCurrentIndex(static_cast<int>(tab));
  showTab();
}

void ShootCoachPanel::setHooks(CoachHooks hooks) {
  hooks_ = std::move(hooks);
  // The views copy the hooks when they are made, so new hooks take effect by building the current
  // tab again.
  showTab();
}

// Builds the view for tab_ and puts it in the scroll area, which deletes the earlier one
// immediately. It must therefore not be called from a handler of a widget inside the tab; the
// picker lies outside and may.
void ShootCoachPanel::showTab() {
  // Only the tab shown exists: the one left goes with its state.
  auto* padded = new QWidget;
  auto* pad = new QVBoxLayout(padded);
  pad->setContentsMargins(12, 12, 12, 12);
  switch (tab_) {
    case Tab::locations:
      // The locations get hooks completed with the panel as parent, while the call sheet completes
      // its own and the gear list needs none.
      content_ = new ShootLocationsView(plan_, hooks_.withDefaults(this));
      break;
    case Tab::gear:
      content_ = new ShootGearView(plan_);
      break;
    case Tab::sheet:
      content_ = new CallSheetTab(plan_.shoot(), hooks_);
      break;
  }
  pad->addWidget(content_);
  pad->addStretch(1);
  scroll_->setWidget(padded);  // the earlier one is deleted
}

}  // namespace brevanto
