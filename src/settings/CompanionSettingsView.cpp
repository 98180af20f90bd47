/*
 * Shows the link between this computer and its phones: the switch, the status, the pairing code,
 * and the lists of devices, takes and transfers. CompanionService is polled, not listened to:
 * while the view is visible, tick_ calls refresh(), which updates the top rows directly and
 * rebuilds the lists only when signature() gives a new string. followPairing() watches for the
 * pairing section to appear or go and runs the renewal of codes meanwhile. Actions of the person
 * change the service, and the view then reads the result back from it.
 */
#include "settings/CompanionSettingsView.h"

#include <qrencode.h>

#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/ScrollAreas.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"

namespace brevanto {

namespace {

using Take = CompanionService::PendingTake;

constexpr std::string_view kSwitchTitle = "Use Brevanto on your iPhone with this computer";
constexpr std::string_view kSwitchCaption =
    "Start and stop takes, drive the prompter, record the iPhone as another camera angle, send videos, photos and "
    "links, answer agent requests and talk to the assistant. Your iPhone needs to be on the same Wi-Fi as this "
    "computer.";
// No phone app ships yet: the steps are those of brevanto phone, which stands in for it.
constexpr std::string_view kPairFooter =
    "Each code works once and is replaced every two minutes. The QR code is for the Brevanto iPhone app, which "
    "isn't out yet; until it is, brevanto phone stands in for the iPhone.";
constexpr std::string_view kDevicesFooter =
    "The link is encrypted and pinned to this computer, and everything a phone sends is signed. A paired phone can "
    "allow agent requests, so remove any you don't recognise.";

// QLabel draws its text in the WindowText role. Starting from the label's own palette leaves its
// other colours as they are.
void colour(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

// The QR code scaled up module by module on a white rounded square, or a grey
// square while there is none.
QPixmap qrSquare(const QImage& code, int side, const QPalette& palette, qreal ratio) {
  // The pixmap is sized in device pixels but painted in logical ones: a side of 100 at ratio 2
  // gives 200 by 200 pixels, while the drawing below still counts to 100.
  QPixmap square(QSize(side, side) * ratio);
  square.setDevicePixelRatio(ratio);
  square.fill(Qt::transparent);
  QPainter p(&square);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
  if (code.isNull()) {
    p.fillPath(shape, DesignColor::quaternary(palette));
    return square;
  }
  p.fillPath(shape, Qt::white);
  // Smoothing is turned off after the rounded shape is filled, so the corners are soft but the
  // modules keep hard edges that a camera can read.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Leaves a white margin of 10 on each side, which a reader needs to find the code: a side of 140
  // gives 120 for the code itself.
  const int inner = side - 20;
  p.drawImage(QRect(10, 10, inner, inner), code);
  return square;
}

}  // namespace

// Gives an image with one pixel per module, to be scaled by the painter. Version 0 lets the
// library choose the smallest size that holds the text. A null image comes back when encoding
// fails, for instance for text too long for a QR code, and qrSquare() then draws its grey square.
QImage qrImage(const std::string& text) {
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (code == nullptr) return {};
  const int width = code->width;
  QImage image(width, width, QImage::Format_Grayscale8);
  for (int y = 0; y < width; ++y) {
    // Rows are addressed through scanLine() because QImage pads each to a multiple of four bytes:
    // a code 33 modules wide takes 36 bytes a row.
    uchar* line = image.scanLine(y);
    // Only the lowest bit of a module's byte says whether it is dark, so the other bits are masked
    // off. Dark becomes 0 and light 255.
    for (int x = 0; x < width; ++x) line[x] = (code->data[y * width + x] & 1) ? 0 : 255;
  }
  // The library allocated the code, and the pixels have been copied out by now.
  QRcode_free(code);
  return image;
}

// An error comes first, even while the service is not running. An empty text means that it is not
// running and has no error to report; refresh() then shows the spinner in place of the text. Two
// connected phones give "2 connected".
QString CompanionSettingsView::statusText(const CompanionService& service) {
  if (service.error()) return QString::fromStdString(*service.error());
  if (!service.isRunning()) return {};
  if (service.connected().empty()) return QStringLiteral("Ready");
  return QStringLiteral("%1 connected").arg(service.connected().size());
}

// The most telling fact wins: a camera's warning, then the camera's state, then the connection,
// then the day of pairing. A phone with a camera angle therefore does not show "Connected", and
// only the warning is coloured as one.
CompanionSettingsView::DeviceLine CompanionSettingsView::deviceLine(const TrustedDevice& device, bool connected,
                                                                    const CompanionService::CameraAngle* angle) {
  if (angle) {
    if (const auto warning = angle->detailLine())
      return {QStringLiteral("Camera angle: ") + QString::fromStdString(*warning), true};
    return {QStringLiteral("Camera angle: ") + QString::fromStdString(angle->statusLabel()), false};
  }
  if (connected) return {QStringLiteral("Connected"), false};
  // The time is in seconds and becomes milliseconds before the fraction is cut: 1.5 becomes 1500.
  // The change to local time comes before date(), so the day is the one on this computer's
  // calendar.
  const QDate paired =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(device.pairedAt.seconds * 1000)).toLocalTime().date();
  return {QStringLiteral("Paired ") + QLocale().toString(paired, QStringLiteral("MMM d, yyyy")), false};
}

// Keeps the takes still awaited, arriving or failed, in the service's order, and leaves the other
// states out.
std::vector<Take> CompanionSettingsView::takesShown(const std::vector<Take>& takes) {
  std::vector<Take> kept;
  for (const Take& take : takes)
    if (take.state == Take::State::waitingForFile || take.state == Take::State::receiving ||
        take.state == Take::State::failed)
      kept.push_back(take);
  // The surplus is cut from the front, so the end of the list stays: with a limit of 5 and 7 takes
  // kept, the first two go.
  if (kept.size() > kTakesShown) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kTakesShown));
  return kept;
}

// default stands for waitingForFile here, because takesShown() has already removed the states
// other than the three it lists.
CompanionSettingsView::DeviceLine CompanionSettingsView::takeLine(const Take& take) {
  switch (take.state) {
    case Take::State::failed:
      return {QString::fromStdString(take.message.value_or("Failed")), true};
    case Take::State::receiving:
      return {QStringLiteral("Receiving from ") + QString::fromStdString(take.deviceName) + QStringLiteral("\u2026"),
              false};
    default:
      return {QStringLiteral("Waiting for the file from ") + QString::fromStdString(take.deviceName), false};
  }
}

// ---- building -----------------------------------------------------------------------

CompanionSettingsView::CompanionSettingsView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), service_(app.companion()) {
  setObjectName(QStringLiteral("companionSettings"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ClearScrollArea(Qt::Vertical, this);
  scroll->setObjectName(QStringLiteral("companionScroll"));
  scroll->setWidgetResizable(true);
  // Made without a parent, as setWidget() below hands it to the scroll area.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(18);

  topForm_ = new SettingsForm;
  enabled_ = new QCheckBox(topForm_);
  enabled_->setObjectName(QStringLiteral("companionEnabled"));
  enabled_->setAccessibleName(qtext(kSwitchTitle));
  topForm_->addRow(SettingsForm::titleWithCaption(qtext(kSwitchTitle), qtext(kSwitchCaption), topForm_), enabled_);
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    // The service is called only when its state differs from the box. refresh() then sets the box
    // from the service again, so it shows what the service made of the request.
    if (on != service_.isEnabled()) service_.setEnabled(on);
    refresh();
  });
  // The icon and the spinner are not kept as members: refresh() finds them in this row by their
  // object names, so the names must stay the same in both places.
  statusRow_ = new QWidget(topForm_);
  {
    auto* line = new QHBoxLayout(statusRow_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(statusRow_);
    icon->setObjectName(QStringLiteral("statusSymbol"));
    status_ = new QLabel(statusRow_);
    status_->setObjectName(QStringLiteral("companionStatus"));
    status_->setFont(DesignFont::body());
    status_->setTextFormat(Qt::PlainText);
    auto* spinner = new MiniSpinner(12, statusRow_);
    spinner->setObjectName(QStringLiteral("statusSpinner"));
    line->addWidget(icon);
    line->addWidget(status_);
    line->addWidget(spinner);
  }
  statusRowIndex_ = topForm_->addRow(SettingsForm::title(QStringLiteral("Status"), {}, topForm_), statusRow_);
  column->addWidget(section(content, QStringLiteral("iPhone"), topForm_, {}, QStringLiteral("companionSection")));
  // Has to be built before the first refresh(), which reaches into the QR label, the machine name
  // and the copy button made there.
  pairing_ = buildPairing();
  pairing_->setParent(content);
  column->addWidget(pairing_);
  // An empty holder whose contents rebuild() throws away and makes anew; the rest of the page is
  // built once.
  lists_ = new QWidget(content);
  lists_->setObjectName(QStringLiteral("companionLists"));
  listsColumn_ = new QVBoxLayout(lists_);
  listsColumn_->setContentsMargins(0, 0, 0, 0);
  listsColumn_->setSpacing(18);
  column->addWidget(lists_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // Only the interval is set here. followPairing() starts and stops the timer.
  renew_.setInterval(kRenewEvery);
  connect(&renew_, &QTimer::timeout, this, [this] { renewCode(); });
  copiedReset_.setSingleShot(true);
  copiedReset_.setInterval(kCopiedMs);
  // Turns "Copied" back into the button's usual words; showCode() reads copied_ for both text and
  // symbol.
  connect(&copiedReset_, &QTimer::timeout, this, [this] {
    copied_ = false;
    showCode();
  });
  // The service tells no one of its changes: the tab looks at its tick while it shows.
  tick_.setInterval(CompanionService::kTick);
  connect(&tick_, &QTimer::timeout, this, [this] { refresh(); });
  // The view is not visible yet, so this fills the rows but makes no pairing code. The tick starts
  // in showEvent().
  refresh();
}

// Builds the pairing section once, with no code in it; showCode() fills in the QR image, the
// machine name and the copy button.
QWidget* CompanionSettingsView::buildPairing() {
  auto* form = new SettingsForm;
  auto* panel = new QWidget(form);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  qr_ = new QLabel(panel);
  qr_->setObjectName(QStringLiteral("pairingQR"));
  qr_->setFixedSize(kQRSide, kQRSide);
  row->addWidget(qr_, 0, Qt::AlignTop);
  auto* steps = new QWidget(panel);
  auto* column = new QVBoxLayout(steps);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const std::pair<std::string_view, const char*> lines[] = {
      {"1.circle", "Press <b>Copy Pairing Link</b>"},
      {"2.circle",
       "On this computer or another on the same network, run <b>brevanto phone pair</b> and paste the "
       "link after it"},
      {"3.circle",
       "<b>brevanto phone</b> then does what the iPhone would: takes, prompter, camera, shares, "
       "approvals and chat"}};
  for (const auto& [symbol, text] : lines) {
    auto* step = new QLabel(QString::fromUtf8(text), steps);
    step->setObjectName(QStringLiteral("pairingStep"));
    step->setTextFormat(Qt::RichText);
    step->setFont(DesignFont::body());
    step->setWordWrap(true);
    auto* number = new QLabel(steps);
    const QPixmap icon = Symbols::pixmap(symbol, 16, DesignColor::secondary(palette()), devicePixelRatioF());
    // Without the symbol's picture, the number is taken from its name: "1.circle" gives "1.".
    if (!icon.isNull())
      number->setPixmap(icon);
    else
      number->setText(QString::fromUtf8(symbol.substr(0, 1).data(), 1) + QStringLiteral("."));
    // A step that wraps keeps its number by its first line.
    auto* stepRow = new QWidget(steps);
    auto* line = new QHBoxLayout(stepRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Both labels were made as children of steps and move into the row's own widget, which lays
    // them out from here on.
    number->setParent(stepRow);
    step->setParent(stepRow);
    line->addWidget(number, 0, Qt::AlignTop);
    line->addWidget(step, 1);
    column->addWidget(stepRow);
  }
  machine_ = SettingsForm::caption({}, steps);
  machine_->setObjectName(QStringLiteral("machineName"));
  machine_->setContentsMargins(0, 4, 0, 0);
  column->addWidget(machine_);
  copy_ = new BVButton(QStringLiteral("Copy Pairing Link"), BVButtonStyle::Kind::secondary, steps);
  copy_->setObjectName(QStringLiteral("copyPairingLink"));
  copy_->setToolTip(QStringLiteral("Copies the link to paste after brevanto phone pair."));
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    // The code on screen is the one copied, not whatever the service may have put in its place
    // since the last look, so link and QR image agree.
    if (!codeShown_) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(codeShown_->link()));
    copied_ = true;
    // Each press's own reset: the first one turns the face back.
    if (!copiedReset_.isActive()) copiedReset_.start();
    showCode();
  });
  column->addWidget(rowOf(steps, {copy_, nullptr}));
  column->addStretch(1);
  row->addWidget(steps, 1, Qt::AlignTop);
  form->addRow(panel, nullptr);
  auto* footer = SettingsForm::footer(qtext(kPairFooter), true);
  return section(this, QStringLiteral("Pair an iPhone"), form, {footer}, QStringLiteral("pairingSection"));
}

// ---- following the service ----------------------------------------------------------

void CompanionSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  tick_.start();
  refresh();
}

// isVisible() is already false when Qt sends this event, so followPairing() sees the section as
// gone and stops renewing codes that nobody can see.
void CompanionSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  tick_.stop();
  followPairing();
}

// Called when the pairing section appears and then at each timeout of renew_.
void CompanionSettingsView::renewCode() {
  // Without a host (the link stopped between two passes) the code stays as it was.
  if (service_.makePairingCode) service_.newPairingCode();
  showCode();
}

// Acts only when the section appears or goes, which pairingShown_ remembers. refresh() calls this
// on each tick, so without that test each tick would make a new code and start the renewal
// interval over. A code is made at once on appearing, because the timer first fires a full
// interval later.
void CompanionSettingsView::followPairing() {
  const bool shows = isVisible() && service_.isEnabled() && service_.isRunning();
  pairing_->setVisible(shows);
  if (shows == pairingShown_) return;
  pairingShown_ = shows;
  if (shows) {
    renewCode();
    renew_.start();
  } else {
    renew_.stop();
  }
}

void CompanionSettingsView::showCode() {
  const auto& code = service_.pairingCode();
  // Remembered for two uses: the copy button takes its link from here, and refresh() compares it
  // with the service's code to see whether to draw again.
  codeShown_ = code;
  const QImage image = code ? qrImage(code->link()) : QImage();
  qr_->setPixmap(qrSquare(image, kQRSide, palette(), devicePixelRatioF()));
  qr_->setProperty("hasCode", !image.isNull());
  // The spinner is made on the first call and found again on later ones, so repeated renewals do
  // not pile up children in the label. It is centred by halving what its 12 pixels leave of the
  // side, and shows only while there is no image.
  auto* spinner = qr_->findChild<MiniSpinner*>();
  if (!spinner) {
    spinner = new MiniSpinner(12, qr_);
    spinner->move((kQRSide - 12) / 2, (kQRSide - 12) / 2);
  }
  spinner->setVisible(image.isNull());
  machine_->setVisible(code.has_value());
  machine_->setText(code ? QString::fromStdString(code->machineName) : QString());
  copy_->setVisible(code.has_value());
  copy_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy Pairing Link"));
  copy_->setSymbol(copied_ ? "checkmark" : "doc.on.doc");
  // The two texts differ in width, so the layout has to ask for the button's size again.
  copy_->updateGeometry();
}

// Joins state from the service into one string, so that refresh() can see by a plain comparison
// whether the lists need building again. A new value shown in the lists must be added here too, or
// its change alone will not redraw them. The bars keep the groups apart.
std::string CompanionSettingsView::signature() const {
  std::string s =
      std::to_string(service_.isEnabled()) + std::to_string(service_.isRunning()) + service_.error().value_or("") + "|";
  for (const TrustedDevice& d : service_.devices()) s += d.id.text() + d.name + std::to_string(d.pairedAt.seconds);
  s += "|";
  for (const Uuid& id : service_.connected()) s += id.text();
  s += "|";
  // A preview picture is represented by its size and time, not its bytes, which keeps the string
  // short while a new frame still changes it.
  for (const auto& [id, angle] : service_.cameras())
    s += id + angle.statusLabel() + angle.detailLine().value_or("") +
         std::to_string(angle.preview ? angle.preview->size() : 0) + std::to_string(angle.previewAt.value_or(0));
  s += "|";
  for (const std::string& id : service_.selectedCameras()) s += id;
  s += "|";
  for (const Take& t : service_.takes())
    s += t.id + std::to_string(static_cast<int>(t.state)) + t.message.value_or("") + t.projectName.value_or("");
  s += "|";
  const auto& transfers = service_.transfers();
  // Only the transfers that are shown count, so a change further down the list causes no rebuild.
  // A transfer without progress is written as -1, which differs from one that stands at 0.
  for (std::size_t i = 0; i < std::min(transfers.size(), kTransfersShown); ++i)
    s += transfers[i].title + transfers[i].result + std::to_string(transfers[i].progress.value_or(-1));
  return s;
}

// Safe to call at any time on the main thread after the constructor has built the rows: it reads
// the service and changes only widgets and the pairing code. The top rows are set on each call,
// the lists only after a change.
void CompanionSettingsView::refresh() {
  {
    // setChecked() would otherwise send toggled, whose handler calls refresh() again.
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(service_.isEnabled());
  }
  topForm_->setRowVisible(statusRowIndex_, service_.isEnabled());
  const QString text = statusText(service_);
  auto* icon = statusRow_->findChild<QLabel*>(QStringLiteral("statusSymbol"));
  auto* spinner = statusRow_->findChild<MiniSpinner*>(QStringLiteral("statusSpinner"));
  // An error decides the colour and the symbol together, in step with statusText(), which puts the
  // error first too.
  const bool failing = service_.error().has_value();
  const QColor tone = failing ? DesignColor::warning() : DesignColor::success();
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
  colour(status_, tone);
  icon->setVisible(!text.isEmpty());
  if (!text.isEmpty())
    icon->setPixmap(Symbols::pixmap(failing ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", 14, tone,
                                    devicePixelRatioF()));
  // No text means a service that is enabled but not yet running, as the row is hidden when it is
  // disabled.
  spinner->setVisible(text.isEmpty());
  followPairing();
  // Catches a code the service replaced or dropped without this view asking for it; renewCode()
  // has already recorded the ones made here.
  if (service_.pairingCode() != codeShown_) showCode();
  const std::string now = signature();
  // Leaving early keeps the existing widgets, so buttons and boxes are not torn down on each tick
  // while the person is using them.
  if (now == shown_) return;
  shown_ = now;
  rebuild();
}

// Empties the lists' column and builds the sections again from the service's present state.
// Sections with nothing to show are left out.
void CompanionSettingsView::rebuild() {
  while (QLayoutItem* item = listsColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater() takes effect only back in the event loop, so the old section is hidden and
      // detached now. It would otherwise stay beside its replacement until then. The delay also
      // lets a widget whose event is still being handled finish first.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() hands the layout item to the caller, and deleting the item does not delete the
    // widget in it.
    delete item;
  }
  const bool running = service_.isEnabled() && service_.isRunning();
  lists_->setVisible(running);
  // The old rows are already gone at this point, so a stopped service leaves no stale entries
  // behind.
  if (!running) return;
  if (!service_.devices().empty()) listsColumn_->addWidget(buildDevices());
  const auto takes = takesShown(service_.takes());
  if (!takes.empty()) listsColumn_->addWidget(buildTakes(takes));
  if (!service_.transfers().empty()) listsColumn_->addWidget(buildTransfers());
}

QWidget* CompanionSettingsView::buildDevices() {
  auto* form = new SettingsForm;
  for (const TrustedDevice& device : service_.devices()) {
    QWidget* label = buildDeviceRow(device, form);
    auto* remove = destructiveButton(QStringLiteral("Remove"), QStringLiteral("removeDevice"), form);
    remove->setToolTip(QStringLiteral("Unpair this iPhone. It needs a new QR code to connect again."));
    // The id is copied because device refers to the service's own list, which may change before
    // the button is pressed.
    const Uuid id = device.id;
    connect(remove, &QPushButton::clicked, this, [this, id] {
      // forget() and refresh() lead to a rebuild that discards the very button being pressed.
      // Queuing them lets the click finish first, and with this as the context the call is dropped
      // if the view goes before it runs.
      QMetaObject::invokeMethod(
          this,
          [this, id] {
            service_.forget(id);
            refresh();
          },
          Qt::QueuedConnection);
    });
    form->addRow(label, remove);
  }
  auto* footer = SettingsForm::footer(qtext(kDevicesFooter), true);
  return section(lists_, QStringLiteral("Paired iPhones"), form, {footer}, QStringLiteral("devicesSection"));
}

// A paired phone's row: whether it is connected, its camera's latest frame, its name
// and status line, and whether its camera records with the next take.
QWidget* CompanionSettingsView::buildDeviceRow(const TrustedDevice& device, SettingsForm* form) {
  const QColor secondary = DesignColor::secondary(palette());
  // Connected phones are looked up by the id itself, cameras and selected cameras by its text.
  const bool connected = service_.connected().contains(device.id);
  const auto found = service_.cameras().find(device.id.text());
  // Points into the service's map and is used only while the row is built; the handler below keeps
  // a copied id instead.
  const CompanionService::CameraAngle* angle = found == service_.cameras().end() ? nullptr : &found->second;
  auto* label = new QWidget(form);
  label->setObjectName(QStringLiteral("deviceRow"));
  label->setProperty("deviceID", QString::fromStdString(device.id.text()));
  auto* line = new QHBoxLayout(label);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  QLabel* stateDot = dot(label);
  paintDot(stateDot, connected ? DesignColor::success() : DesignColor::withOpacity(secondary, 0.4),
           connected ? QStringLiteral("connected") : QStringLiteral("notConnected"));
  stateDot->setAccessibleName(connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
  line->addWidget(stateDot, 0, Qt::AlignVCenter);
  if (angle && angle->preview) {
    // A frame that cannot be read leaves no gap: the name simply follows the dot.
    if (QLabel* thumb = previewThumb(*angle->preview, label)) line->addWidget(thumb, 0, Qt::AlignVCenter);
  }
  auto* names = new QWidget(label);
  auto* column = new QVBoxLayout(names);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  auto* name = new QLabel(QString::fromStdString(device.name), names);
  name->setTextFormat(Qt::PlainText);
  name->setFont(DesignFont::body());
  const DeviceLine status = deviceLine(device, connected, angle);
  auto* statusLabel = SettingsForm::caption(status.text, names);
  statusLabel->setObjectName(QStringLiteral("deviceStatus"));
  statusLabel->setTextFormat(Qt::PlainText);
  if (status.warning) colour(statusLabel, DesignColor::warning());
  column->addWidget(name);
  column->addWidget(statusLabel);
  if (angle) {
    auto* record = new QCheckBox(QStringLiteral("Record with the next take"), names);
    record->setObjectName(QStringLiteral("recordWithNextTake"));
    record->setFont(DesignFont::caption());
    // Set before the signal is connected, so building the row does not report the selection back
    // to the service as a new choice.
    record->setChecked(service_.selectedCameras().contains(device.id.text()));
    const std::string id = device.id.text();
    connect(record, &QCheckBox::toggled, this, [this, id](bool on) { service_.setCamera(id, on); });
    column->addWidget(record);
  }
  line->addWidget(names, 1);
  return label;
}

// The camera's latest frame filling a small rounded rectangle; none when the
// picture cannot be read.
QLabel* CompanionSettingsView::previewThumb(const std::string& picture, QWidget* parent) {
  QImage frame;
  // No format is named, so Qt recognises it from the data.
  if (!frame.loadFromData(QByteArray::fromStdString(picture))) return nullptr;
  auto* thumb = new QLabel(parent);
  thumb->setObjectName(QStringLiteral("previewFrame"));
  thumb->setFixedSize(48, 32);
  // The device pixel ratio is passed on so that the small picture is made for the screen's real
  // resolution.
  thumb->setPixmap(roundedCover(frame, QSize(48, 32), 4, devicePixelRatioF()));
  return thumb;
}

// Expects the list already filtered and cut by takesShown(). A take without a project name is
// called "Take", and a failed one has its state in the warning colour.
QWidget* CompanionSettingsView::buildTakes(const std::vector<CompanionService::PendingTake>& takes) {
  const QColor secondary = DesignColor::secondary(palette());
  auto* form = new SettingsForm;
  for (const Take& take : takes) {
    auto* name = new QLabel(QString::fromStdString(take.projectName.value_or("Take")), form);
    name->setObjectName(QStringLiteral("takeName"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(DesignFont::body());
    const DeviceLine line = takeLine(take);
    auto* state = SettingsForm::caption(line.text, form);
    state->setObjectName(QStringLiteral("takeState"));
    state->setTextFormat(Qt::PlainText);
    state->setAlignment(Qt::AlignRight);
    colour(state, line.warning ? DesignColor::warning() : secondary);
    form->addRow(name, state);
  }
  return section(lists_, QStringLiteral("iPhone takes"), form, {}, QStringLiteral("takesSection"));
}

QWidget* CompanionSettingsView::buildTransfers() {
  const auto& transfers = service_.transfers();
  auto* form = new SettingsForm;
  // The same bound as in signature(), so the rows drawn here are the ones whose changes are
  // watched.
  for (std::size_t i = 0; i < std::min(transfers.size(), kTransfersShown); ++i) {
    const CompanionService::Transfer& t = transfers[i];
    // The clock's time is cut to whole seconds for Qt, which is enough because only the short time
    // of day is shown.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(t.date.time_since_epoch()).count());
    auto* label = SettingsForm::titleWithCaption(QString::fromStdString(t.title),
                                                 QString::fromStdString(t.device) + QStringLiteral(" \u00b7 ") +
                                                     QLocale().toString(at.time(), QLocale::ShortFormat),
                                                 form);
    label->setObjectName(QStringLiteral("transferRow"));
    form->addRow(label, transferValue(t, form));
  }
  return section(lists_, QStringLiteral("Sent from iPhone"), form, {}, QStringLiteral("transfersSection"));
}

// A transfer's progress while it arrives, else its result.
QWidget* CompanionSettingsView::transferValue(const CompanionService::Transfer& t, QWidget* form) {
  // The bar needs both a progress value and exactly this result text. The text is compared with
  // what the service writes, so the two must be changed together, or arriving transfers will show
  // words instead of a bar.
  if (t.progress && t.result == "Receiving\u2026") {
    auto* bar = new QProgressBar(form);
    bar->setObjectName(QStringLiteral("transferProgress"));
    bar->setRange(0, 1000);
    // The fraction is held between 0 and 1 before scaling: 0.425 sets the bar to 425 of 1000, and
    // 1.3 to 1000.
    bar->setValue(static_cast<int>(std::clamp(*t.progress, 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    return bar;
  }
  auto* result = SettingsForm::caption(QString::fromStdString(t.result), form);
  result->setObjectName(QStringLiteral("transferResult"));
  result->setTextFormat(Qt::PlainText);
  result->setAlignment(Qt::AlignRight);
  // A result that is not ok takes the warning colour; the wording itself comes from the service.
  colour(result, t.ok ? DesignColor::secondary(palette()) : DesignColor::warning());
  return result;
}

}  // namespace brevanto
