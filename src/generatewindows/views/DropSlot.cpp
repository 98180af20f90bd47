/*
 * Takes files by drop or by panel and hands them to the owner through options_.onFiles. Taking a
 * file does not fill the slot: the owner calls setFilled, which swaps the empty controls for a
 * face made by options_.filled. Dragging and hovering set two flags, and refresh turns these and
 * filled_ into the symbol's tint, the remove button's visibility and the scale animation.
 * paintEvent then draws the card from the same state by way of border().
 */
#include "generatewindows/views/DropSlot.h"

#include <algorithm>
#include <system_error>

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

const char* prefixOf(DropSlot::Kind kind) {
  switch (kind) {
    case DropSlot::Kind::movie:
      return "video/";
    case DropSlot::Kind::audio:
      return "audio/";
    case DropSlot::Kind::image:
      return "image/";
  }
  return "";
}

// A type whose own name starts differently still counts when it inherits from a type of the wanted
// kind, so the ancestors are searched too.
bool isOfKind(const QMimeType& type, DropSlot::Kind kind) {
  const QString prefix = QString::fromLatin1(prefixOf(kind));
  if (type.name().startsWith(prefix)) return true;
  const QStringList ancestors = type.allAncestors();
  return std::any_of(ancestors.begin(), ancestors.end(), [&](const QString& a) { return a.startsWith(prefix); });
}

}  // namespace

// The name alone decides, without touching the disk, so the file need not exist. A name such as
// ".png" has no extension by the rules of std::filesystem and is refused.
bool DropSlot::accepts(const std::filesystem::path& file, const std::vector<Kind>& kinds) {
  if (!file.has_extension()) return false;
  static const QMimeDatabase database;
  const QMimeType type =
      database.mimeTypeForFile(QString::fromStdString(file.filename().string()), QMimeDatabase::MatchExtension);
  // The database answers an unknown extension with its default type, which says nothing about the
  // kind, so that is refused too.
  if (!type.isValid() || type.isDefault()) return false;
  return std::any_of(kinds.begin(), kinds.end(), [&](Kind kind) { return isOfKind(type, kind); });
}

// The name is tested before the disk is asked, and a file that fails a test is skipped without
// stopping the rest. Duplicates are kept.
std::vector<std::filesystem::path> DropSlot::accepted(const QList<QUrl>& urls, const std::vector<Kind>& kinds) {
  std::vector<std::filesystem::path> taken;
  for (const QUrl& url : urls) {
    // A browser's drag brings addresses of the web; only this computer's files count.
    if (!url.isLocalFile()) continue;
    const std::filesystem::path file(url.toLocalFile().toStdString());
    if (!accepts(file, kinds)) continue;
    // A folder or a pipe named like a film would hang its preview and its upload.
    std::error_code error;
    // The overload with an error code gives false for a missing or unreadable path instead of
    // throwing. Links are followed, so a link to a regular file passes.
    if (!std::filesystem::is_regular_file(file, error)) continue;
    taken.push_back(file);
  }
  return taken;
}

bool DropSlot::choosesSeveral(const std::vector<Kind>& kinds) {
  return std::find(kinds.begin(), kinds.end(), Kind::image) != kinds.end();
}

QString DropSlot::nameFilter(const std::vector<Kind>& kinds) {
  static const QMimeDatabase database;
  QStringList patterns;
  // Several types can share a pattern, so each pattern is added once. Only a type's own name is
  // compared here, not its ancestors as in isOfKind.
  for (const QMimeType& type : database.allMimeTypes())
    if (std::any_of(kinds.begin(), kinds.end(), [&](Kind kind) { return type.name().startsWith(prefixOf(kind)); }))
      for (const QString& glob : type.globPatterns())
        if (!patterns.contains(glob)) patterns << glob;
  QStringList names;
  for (const Kind kind : kinds)
    names << (kind == Kind::movie   ? QStringLiteral("Films")
              : kind == Kind::audio ? QStringLiteral("Sounds")
                                    : QStringLiteral("Pictures"));
  return names.join(QStringLiteral(", ")) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
         QStringLiteral(")");
}

DropSlot::DropSlot(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setAcceptDrops(true);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(options_.title);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  empty_ = new QWidget(this);
  auto* stack = new QVBoxLayout(empty_);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignCenter);
  symbol_ = new QLabel(empty_);
  symbol_->setAlignment(Qt::AlignCenter);
  stack->addWidget(symbol_, 0, Qt::AlignHCenter);
  auto* title = new QLabel(options_.title, empty_);
  title->setTextFormat(Qt::PlainText);
  title->setFont(DesignFont::system(13, QFont::Medium));
  title->setAlignment(Qt::AlignCenter);
  stack->addWidget(title, 0, Qt::AlignHCenter);
  auto* choose = new QToolButton(empty_);
  choose->setObjectName(QStringLiteral("chooseFile"));
  choose->setText(QString::fromUtf8(kChoose));
  choose->setAutoRaise(true);
  choose->setCursor(Qt::PointingHandCursor);
  choose->setFont(DesignFont::caption());
  QPalette link = choose->palette();
  link.setColor(QPalette::ButtonText, DesignColor::accent(palette()));
  choose->setPalette(link);
  // The local button is also called choose and hides the method, hence the explicit this.
  connect(choose, &QToolButton::clicked, this, [this] { this->choose(); });
  stack->addWidget(choose, 0, Qt::AlignHCenter);
  // The extra widget becomes a child of the empty controls: it is hidden with them when a face
  // shows, and is destroyed with the slot.
  if (options_.extra) {
    options_.extra->setParent(empty_);
    stack->addWidget(options_.extra, 0, Qt::AlignHCenter);
  }
  column_->addWidget(empty_);
  // The remove button stays outside the layout so that it can float over the face; resizeEvent
  // places it and refresh raises it.
  if (options_.onRemove) {
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeFile"));
    remove_->setAutoRaise(true);
    remove_->setIcon(QIcon(Symbols::pixmap("xmark", 10, DesignColor::primary(palette()), devicePixelRatioF())));
    remove_->setAccessibleName(QStringLiteral("Remove ") + options_.title.toLower());
    remove_->setFixedSize(22, 22);
    remove_->hide();
    connect(remove_, &QToolButton::clicked, this, [this] {
      if (options_.onRemove) options_.onRemove();
    });
  }
  // A change of the motion setting during a drag takes effect at once, because refresh picks the
  // scale again.
  connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] { refresh(); });
  refresh();
}

// Calling this with true while a face is showing keeps that face. To show another file, the owner
// sets false and then true, which calls options_.filled again.
void DropSlot::setFilled(bool filled) {
  // The second test lets a repeated call with true try again when no face could be made the first
  // time.
  if (filled == filled_ && (filled_ == bool(face_))) return;
  filled_ = filled;
  if (face_) {
    column_->removeWidget(face_);
    face_->hide();
    // Deletion waits for the event loop, because the call may come from a signal sent by the face
    // or one of its children.
    face_->deleteLater();
    face_ = nullptr;
  }
  if (filled_ && options_.filled) {
    face_ = options_.filled();
    if (face_) {
      face_->setParent(this);
      column_->addWidget(face_);
    }
  }
  // Hidden whenever the slot is filled, even if no face was made.
  empty_->setVisible(!filled_);
  if (face_) face_->show();
  // The new face was added above the remove button, and refresh raises the button over it again.
  refresh();
}

// The result tells dropEvent whether to accept the drop. In a mixed drop the fitting files are
// handed on and the others are left out; if none fits, the owner isn't called.
bool DropSlot::drop(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> taken = accepted(urls, options_.kinds);
  if (taken.empty()) return false;
  if (options_.onFiles) options_.onFiles(std::move(taken));
  return true;
}

std::vector<std::filesystem::path> DropSlot::openPanel(QWidget* parent, const QString& title,
                                                       const std::vector<Kind>& kinds, bool several) {
  std::vector<std::filesystem::path> chosen;
  const QString filter = nameFilter(kinds);
  if (several) {
    for (const QString& file : QFileDialog::getOpenFileNames(parent, title, {}, filter))
      chosen.emplace_back(file.toStdString());
  } else if (const QString file = QFileDialog::getOpenFileName(parent, title, {}, filter); !file.isEmpty()) {
    chosen.emplace_back(file.toStdString());
  }
  return chosen;
}

// A cancelled panel gives an empty list, and the owner is then not called, so what it holds stays
// as it was.
void DropSlot::choose() {
  const bool several = choosesSeveral(options_.kinds);
  std::vector<std::filesystem::path> chosen = options_.choose
                                                  ? options_.choose(this, options_.kinds, several)
                                                  : openPanel(this, options_.title, options_.kinds, several);
  if (!chosen.empty() && options_.onFiles) options_.onFiles(std::move(chosen));
}

// A drag over the slot wins over the filled state: 2 px, solid, accent. Otherwise the line is 1
// px, dashed while empty, and solid and fainter once filled.
DropSlot::Border DropSlot::border() const {
  if (targeted_) return {2, false, DesignColor::accent(palette())};
  return {1, !filled_, DesignColor::withOpacity(DesignColor::primary(palette()), filled_ ? 0.06 : 0.12)};
}

void DropSlot::setTargeted(bool targeted) {
  if (targeted == targeted_) return;
  targeted_ = targeted;
  refresh();
}

void DropSlot::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  refresh();
}

// Call this after any change to the flags. It can be repeated freely, since it derives everything
// from the current state.
void DropSlot::refresh() {
  const QColor tint = targeted_ ? DesignColor::accent(palette()) : DesignColor::secondary(palette());
  symbol_->setPixmap(Symbols::pixmap(options_.symbol, 26, tint, devicePixelRatioF()));
  if (remove_) {
    remove_->setVisible(filled_ && hovering_);
    remove_->raise();
  }
  // With reduced motion the target stays 1 even during a drag, and the accent border and symbol
  // alone show the target.
  const double scale = targeted_ && !ReduceMotion::isOn() ? 1.02 : 1;
  scale_.moveTo(scale, Motion::hover, this, [this] { update(); });
  update();
}

void DropSlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QPointF centre = box.center();
  // Moving the origin to the centre and back makes the card grow evenly on all sides instead of
  // from its top left corner.
  painter.translate(centre);
  painter.scale(scale_.value(), scale_.value());
  painter.translate(-centre);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  QColor fill = palette().color(QPalette::Window);
  fill = DesignColor::isDark(palette()) ? fill.lighter(125) : fill.darker(106);
  painter.fillPath(shape, fill);
  const Border line = border();
  QPen pen(line.color, line.width);
  // Qt measures dashes in pen widths, so dividing by the width keeps them at 5 px with gaps of 4
  // px.
  if (line.dashed) pen.setDashPattern({5.0 / line.width, 4.0 / line.width});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A pen draws half its width on each side of the path. Moving a 1 px line in by 0.5, with the
  // radius cut to 13.5, puts its outer edge on the edge of the fill.
  const double in = line.width / 2;
  painter.drawRoundedRect(box.adjusted(in, in, -in, -in), kRadius - in, kRadius - in);
}

// Here it is enough that the drag carries addresses; whether the files fit is decided at the drop.
// The card can therefore light up for a file that is then refused.
void DropSlot::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return event->ignore();
  event->acceptProposedAction();
  setTargeted(true);
}

void DropSlot::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropSlot::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void DropSlot::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight is cleared here, whether or not a file
  // is taken.
  setTargeted(false);
  if (event->mimeData()->hasUrls() && drop(event->mimeData()->urls()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void DropSlot::enterEvent(QEnterEvent*) { setHovering(true); }
void DropSlot::leaveEvent(QEvent*) { setHovering(false); }

void DropSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // In a slot 300 px wide the 22 px button goes to x = 300 − 8 − 22 = 270, 8 px from the top and
  // the right.
  if (remove_) remove_->move(width() - 8 - remove_->width(), 8);
}

}  // namespace brevanto
