/*
 * Draws a scene as a card that can be clicked, dragged and skimmed through by hovering. FrameThumb
 * asks the SceneFrames functions for pictures, keeps them by their time in the scene and emits
 * changed(), on which the card repaints. Skimming is a chain of loads and timers, and a generation
 * counter ends a chain that is out of date. SceneCard keeps its entrance, hover, dimming, badge
 * and press as animated values that paintEvent() combines, and the first paint asks for the first
 * picture.
 */
#include "storyboard/views/SceneCard.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"
#include "foundation/Text.h"
#include "picture/qt/Thumbnails.h"

namespace brevanto {

namespace {

constexpr int kSpacing = 5;
constexpr double kCorner = 8;
constexpr double kPressedScale = 0.97;
constexpr double kSheenRadius = 110;
constexpr double kSheenOpacity = 0.22;
constexpr double kEntranceOffset = 6;
constexpr int kEntranceStaggerMs = 30;
constexpr int kEntranceStaggerLast = 8;
constexpr QSize kDragPreview{140, 79};

QFont titleFont() { return DesignFont::system(11, QFont::DemiBold); }
QFont whyFont() { return DesignFont::system(10, QFont::Normal); }
QFont badgeFont() { return DesignFont::digits(9, QFont::DemiBold); }

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

SceneFrames SceneFrames::timersOnly() {
  // frame stays empty, which loadFrame() takes as having no pictures to load, so the placeholder
  // is drawn.
  SceneFrames frames;
  frames.after = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
    // Qt drops the call when the context object is destroyed first, so the callbacks given to it
    // may hold a plain pointer to that object.
    QTimer::singleShot(delay, context, std::move(run));
  };
  return frames;
}

namespace {

// Everything is taken by value, because the coroutine outlives the call that starts it and
// references to the caller's scene or function could dangle during the wait.
QCoro::Task<> deliverStill(SceneFrames::Still still, std::string project, std::string track, double atMs,
                           QPointer<QObject> context, std::function<void(QImage)> done) {
  auto cutting = still(std::move(project), std::move(track), atMs);
  const std::optional<std::filesystem::path> file = co_await std::move(cutting);
  // done may hold a plain pointer to the context, so it is not called once the context is gone.
  if (!context) co_return;
  QImage image;
  if (file) image = picture::thumbnailImage(*file, FrameThumb::kLargestSide);
  // Called with a null image too when no still came back; without that a skim would stop at the
  // first frame that can't be had.
  done(std::move(image));
}

}  // namespace

SceneFrames SceneFrames::fromStills(Still still) {
  SceneFrames frames = timersOnly();
  frames.frame = [still = std::move(still)](const StoryBoard::Scene& scene, double atMs, QObject* context,
                                            std::function<void(QImage)> done) {
    deliverStill(still, scene.project, scene.track, atMs, QPointer(context), std::move(done));
  };
  return frames;
}

// ---------------------------------------------------------------------------------

FrameThumb::FrameThumb(StoryBoard::Scene scene, SceneFrames frames, QObject* parent)
    : QObject(parent), scene_(std::move(scene)), frames_(std::move(frames)) {
  // From here on after can be called without a test, while frame may still be empty and is tested
  // in loadFrame().
  if (!frames_.after) frames_.after = SceneFrames::timersOnly().after;
}

void FrameThumb::setScene(StoryBoard::Scene scene) {
  // Compared before scene_ is overwritten. With the same id only the details are new, so a running
  // skim simply goes on with them.
  const bool other = scene.id() != scene_.id();
  scene_ = std::move(scene);
  if (!other) {
    emit changed();
    return;
  }
  ++firstGeneration_;
  current_.reset();
  const bool wasStarted = started_;
  // start() does nothing while this is set. If the first frame had not been asked for yet, that is
  // left to the first paint.
  started_ = false;
  if (wasStarted) start();
  // Raises the skim generation, which ends the old scene's loop and begins again at the first
  // frame after the usual delay.
  if (skimming_) setSkimming(true);
  emit changed();
}

void FrameThumb::start() {
  if (started_) return;
  started_ = true;
  // firstImage() has to choose the same time, since pictures are looked up by the exact value they
  // were loaded for.
  const double first = scene_.frames.empty() ? scene_.fromMs : scene_.frames.front();
  const int generation = firstGeneration_;
  loadFrame(first, [this, generation] {
    if (generation == firstGeneration_) emit changed();
  });
}

std::optional<double> FrameThumb::shownTime() const {
  if (current_) return current_;
  if (scene_.frames.empty()) return std::nullopt;
  return scene_.frames.front();
}

void FrameThumb::setSkimming(bool skimming) {
  skimming_ = skimming;
  // Raised on every call, on or off, so timers and loads from before find an old number and stop.
  // Enter, leave and enter again within the delay leaves two timers waiting, and only the newer
  // one begins a loop.
  const int generation = ++skimGeneration_;
  // With fewer than two frames there is nothing to step through, so this ends like switching off:
  // back to the first frame, repainting only if another was shown.
  if (!skimming || scene_.frames.size() < 2) {
    if (current_) {
      current_.reset();
      emit changed();
    }
    return;
  }
  frames_.after(kSkimDelay, this, [this, generation] {
    if (generation == skimGeneration_) skimStep(0, generation);
  });
}

void FrameThumb::skimStep(std::size_t index, int generation) {
  // Tested at each step, because setScene() can bring the same scene back without frames while the
  // loop runs, and the remainder below would divide by zero.
  if (scene_.frames.empty()) return;
  // The index only grows and the remainder wraps it: with 3 frames, index 3 is frame 0 again.
  const double at = scene_.frames[index % scene_.frames.size()];
  loadFrame(at, [this, index, generation, at] {
    // A loop that ended while the frame loaded keeps the frame but shows nothing of it.
    if (generation != skimGeneration_) return;
    if (current_ != at) {
      current_ = at;
      emit changed();
    }
    // The wait for the next step starts only once this frame has arrived, so slow loads stretch
    // the rhythm and don't pile up.
    frames_.after(kSkimStep, this, [this, index, generation] {
      if (generation == skimGeneration_) skimStep(index + 1, generation);
    });
  });
}

void FrameThumb::loadFrame(double atMs, std::function<void()> then) {
  // then runs at once, inside this call, when the picture is already held or there is nothing to
  // load it with.
  if (images_.contains(atMs) || !frames_.frame) {
    then();
    return;
  }
  frames_.frame(scene_, atMs, this, [this, atMs, then = std::move(then)](QImage image) {
    // Two loads of one time can overlap, as start() and the first skim step both ask for the first
    // frame; the picture stored first stays. A null image is not stored, so the next round asks
    // again.
    if (!image.isNull() && !images_.contains(atMs)) {
      images_.emplace(atMs, std::move(image));
      emit changed();
    }
    then();
  });
}

std::string_view FrameThumb::placeholderSymbol(const StoryBoard::Scene& scene) {
  return scene.track == "camera" ? "person.crop.rectangle" : "macwindow";
}

void FrameThumb::paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const {
  const auto time = shownTime();
  const auto image = time ? images_.find(*time) : images_.end();
  // No time to show, or no picture for it yet, passes null and so draws the placeholder.
  paintPicture(painter, rect, image == images_.end() ? nullptr : &image->second, scene_, palette);
}

const QImage* FrameThumb::firstImage() const {
  const double first = scene_.frames.empty() ? scene_.fromMs : scene_.frames.front();
  const auto image = images_.find(first);
  return image == images_.end() ? nullptr : &image->second;
}

void FrameThumb::paintPicture(QPainter& painter, const QRectF& rect, const QImage* image,
                              const StoryBoard::Scene& scene, const QPalette& palette) {
  painter.save();
  // Intersected, because a plain setClipRect() would replace the caller's rounded clip and square
  // the corners.
  painter.setClipRect(rect, Qt::IntersectClip);
  if (image && !image->isNull()) {
    // The picture covers the whole rectangle, so no ground shows through when the
    // card is drawn faint.
    // Scaled to fill: the middle of the picture at the rectangle's shape.
    const QSizeF size = image->size();
    // The larger ratio fills both directions and the surplus is cut evenly. For a 1600 by 900
    // picture in 160 by 100 the ratios are 0.1 and 0.111; the second shows 1440 by 900 of the
    // picture, starting 80 from its left.
    const double scale = std::max(rect.width() / size.width(), rect.height() / size.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF source(QPointF((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2), shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, *image, source);
  } else {
    painter.fillRect(rect, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
    // Three tenths of the height, kept between 8 and 30: a height of 90 gives 27, a height of 20
    // gives 8.
    const int side = std::max(8, int(std::lround(std::min(rect.height() * 0.3, 30.0))));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QPixmap symbol = Symbols::pixmap(placeholderSymbol(scene), side, DesignColor::tertiary(palette), ratio);
    painter.drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), symbol);
  }
  painter.restore();
}

// ---------------------------------------------------------------------------------

SceneCard::SceneCard(StoryBoard::Scene scene, std::optional<std::string> why, bool picked, bool dimmed, int order,
                     SceneFrames frames, std::function<void(QRect)> action, QWidget* parent)
    : QAbstractButton(parent),
      thumb_(new FrameThumb(std::move(scene), std::move(frames), this)),
      why_(std::move(why)),
      picked_(picked),
      dimmed_(dimmed),
      order_(order),
      action_(std::move(action)),
      badge_(picked ? 1 : 0),
      dim_(dimmed ? 1 : 0) {
  // badge_ and dim_ already hold their end values here, so a card made picked or dimmed appears
  // that way without an animation.
  setObjectName(QStringLiteral("sceneCard"));
  // Without tracking, move events come only while a button is held, and the sheen could not follow
  // a hovering pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setFixedSize(sizeHint());
  setToolTip(tooltip(thumb_->scene()));
  setAccessibleName(QString::fromStdString(thumb_->scene().title));
  scaleWhilePressed(this, scale_, kPressedScale);
  connect(thumb_, &FrameThumb::changed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_(frameInWindow());
  });
}

QSize SceneCard::sizeHint() const {
  // paintEvent() lays the text out with the same fonts and spacing, so the two must change
  // together or the last line is cut off.
  int height = kThumbHeight + kSpacing + QFontMetrics(titleFont()).height();
  if (why_) height += kSpacing + QFontMetrics(whyFont()).height();
  return {kWidth, height};
}

void SceneCard::setPicked(bool picked) {
  if (picked == picked_) return;
  picked_ = picked;
  const bool reduce = ReduceMotion::isOn();
  badge_.moveTo(picked ? 1 : 0, reduce ? Motion::hover : Motion::appear, this, [this] { update(); });
  update();
}

void SceneCard::setDimmed(bool dimmed) {
  if (dimmed == dimmed_) return;
  dimmed_ = dimmed;
  dim_.moveTo(dimmed ? 1 : 0, Motion::hover, this, [this] { update(); });
}

void SceneCard::setWhy(std::optional<std::string> why) {
  if (why == why_) return;
  why_ = std::move(why);
  // The height depends on whether there is a reason line, so the fixed size is set again.
  setFixedSize(sizeHint());
  update();
}

QRect SceneCard::frameInWindow() const {
  if (!window()) return {};
  return QRect(mapTo(window(), QPoint(0, 0)), size());
}

QString SceneCard::tooltip(const StoryBoard::Scene& scene) {
  if (scene.said.empty()) return QString::fromStdString(scene.title);
  // Characters as a person counts them: an accent or an emoji is never cut in two.
  const std::string_view first = firstCharacters(scene.said, kSaidInTooltip);
  return QStringLiteral("\u201C") + QString::fromUtf8(first.data(), qsizetype(first.size())) + QStringLiteral("\u201D");
}

QString SceneCard::startText(const StoryBoard::Scene& scene) {
  // A start that is not a finite number is shown as 0. Fractions of a millisecond are cut off, not
  // rounded: 61500.8 becomes 61500 and is formatted as 61.5 seconds.
  const double ms = std::isfinite(scene.fromMs) ? std::trunc(scene.fromMs) : 0;
  return QString::fromStdString(formatElapsed(ms / 1000));
}

QPixmap SceneCard::dragPreview() const {
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels: at a ratio of 2 it holds 280 by 158, while the painting below still
  // counts in 140 by 79.
  QPixmap pixmap(kDragPreview * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(QPointF(0, 0), QSizeF(kDragPreview));
  painter.setClipPath(rounded(rect, kCorner));
  // The first frame, whatever the card was skimming to.
  FrameThumb::paintPicture(painter, rect, thumb_->firstImage(), thumb_->scene(), palette());
  return pixmap;
}

void SceneCard::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // Show events come again whenever the card reappears; the entrance plays only for the first.
  if (shown_) return;
  shown_ = true;
  // Cards enter one after another, up to a limit: order 3 waits 90 ms, and order 8 and everything
  // after it 240 ms.
  const int delay = std::min(order_, kEntranceStaggerLast) * kEntranceStaggerMs;
  const auto enter = [card = QPointer(this)] {
    if (card) card->entrance_.moveTo(1, Motion::snappy, card, [card] { card->update(); });
  };
  if (delay == 0)
    enter();
  else
    QTimer::singleShot(delay, this, enter);
}

void SceneCard::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  thumb_->setSkimming(hovering);
  hover_.moveTo(hovering ? 1 : 0, Motion::hover, this, [this] { update(); });
  // Dropped at once, so the sheen goes with the pointer while the rest of the hover look fades.
  if (!hovering) pointer_.reset();
  update();
}

void SceneCard::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void SceneCard::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

void SceneCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  QAbstractButton::mousePressEvent(event);
}

void SceneCard::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  // Kept as a fraction of the thumbnail, which paintEvent() multiplies back. Over the text below
  // the thumbnail there is no position and so no sheen.
  if (at.x() >= 0 && at.x() < kWidth && at.y() >= 0 && at.y() < kThumbHeight)
    pointer_ = QPointF(at.x() / kWidth, at.y() / kThumbHeight);
  else
    pointer_.reset();
  update();
  // Releasing the button doesn't clear pressedAt_, so the button must also be seen held down. The
  // distance adds both directions: where 10 is needed, 6 across and 4 down is enough.
  if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
      (at.toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
    // Cleared before the drag runs, so one press starts one drag. Lifting the button's down state
    // keeps the release from counting as a click.
    pressedAt_.reset();
    setDown(false);
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    // The drag carries only the scene's id as text; whoever takes the drop has to find the scene
    // by it.
    payload->setText(QString::fromStdString(scene().id()));
    drag->setMimeData(payload);
    drag->setPixmap(dragPreview());
    drag->setHotSpot(QPoint(kDragPreview.width() / 2, kDragPreview.height() / 2));
    // Returns only when the drag is over, and the drop may have changed the sheet by then, so
    // nothing of the card is used after it.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return;
  }
  QAbstractButton::mouseMoveEvent(event);
}

void SceneCard::paintEvent(QPaintEvent*) {
  // Called on every paint, but start() returns at once after the first.
  thumb_->start();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const bool reduce = ReduceMotion::isOn();
  // Hovering lifts the dimming: a dimmed card with the hover halfway in has 0.5 left, which puts
  // its opacity midway between kDimmedOpacity and full.
  const double dimming = dim_.value() * (1 - hover_.value());
  painter.setOpacity(entrance_.value() * (1 - (1 - kDimmedOpacity) * dimming));
  // The card rises into place: halfway through the entrance it sits 3 below its final position.
  // With reduced motion it only fades in.
  if (!reduce) painter.translate(0, (1 - entrance_.value()) * kEntranceOffset);
  scaleAboutCentre(painter, QRectF(rect()), scale_.value());

  const QRectF thumbRect(0, 0, kWidth, kThumbHeight);
  const QPalette& colours = palette();
  // Saved so that the rounded clip ends with the picture; the borders and text drawn later must
  // not be cut by it.
  painter.save();
  painter.setClipPath(rounded(thumbRect, kCorner));
  thumb_->paint(painter, thumbRect, colours);
  if (pointer_ && !reduce) {
    const QPointF centre(pointer_->x() * kWidth, pointer_->y() * kThumbHeight);
    QRadialGradient sheen(centre, kSheenRadius);
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, kSheenOpacity));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    // Screen mixing can only lighten, so the white glow never greys a bright picture.
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.fillRect(thumbRect, sheen);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  painter.restore();

  // The border, inside the thumbnail's edge.
  const QColor accent = DesignColor::accent(colours);
  if (picked_) {
    painter.setPen(QPen(accent, 2.5));
    // A pen is centred on its path, so the outline is moved in by half its width, 1.25, to stay
    // inside the thumbnail. The radius shrinks by the same amount to keep the corners parallel.
    painter.drawPath(rounded(thumbRect.adjusted(1.25, 1.25, -1.25, -1.25), kCorner - 1.25));
  } else {
    // Runs from 0.08 at rest to 0.25 under the pointer; halfway it is 0.165.
    const double strength = 0.08 + (0.25 - 0.08) * hover_.value();
    painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(colours), strength), 1));
    painter.drawPath(rounded(thumbRect.adjusted(0.5, 0.5, -0.5, -0.5), kCorner - 0.5));
  }

  // The pick badge, top trailing: a white check on an accent disc.
  if (badge_.value() > 0.001) {
    painter.save();
    constexpr double side = 16;
    const QRectF disc(kWidth - 5 - side, 5, side, side);
    // setOpacity() replaces the value, so the card's own opacity is multiplied in; otherwise the
    // badge would stand out at full strength on a dimmed card.
    painter.setOpacity(painter.opacity() * std::clamp(badge_.value(), 0.0, 1.0));
    // Grows from 0.6 of its size to full size, with 0.8 at the halfway point.
    if (!reduce) scaleAboutCentre(painter, disc, 0.6 + 0.4 * badge_.value());
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(disc);
    const int check = 10;
    painter.drawPixmap(QPointF(disc.center().x() - check / 2.0, disc.center().y() - check / 2.0),
                       Symbols::pixmap("checkmark", check, Qt::white, devicePixelRatioF()));
    painter.restore();
  }

  // The start badge, bottom leading: screen or camera, and the start.
  {
    const QString text = startText(scene());
    const QFontMetricsF metrics(badgeFont());
    constexpr double symbolSide = 9;
    // Padding, symbol, gap, text, padding: a text 20 wide makes a capsule of 5 + 9 + 3 + 20 + 5 =
    // 42.
    const double width = 5 + symbolSide + 3 + metrics.horizontalAdvance(text) + 5;
    const double height = std::max(symbolSide, metrics.height()) + 4;
    const QRectF capsule(5, kThumbHeight - 5 - height, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6));
    painter.drawRoundedRect(capsule, height / 2, height / 2);
    painter.drawPixmap(
        QPointF(capsule.left() + 5, capsule.center().y() - symbolSide / 2),
        Symbols::pixmap(FrameThumb::placeholderSymbol(scene()), int(symbolSide), Qt::white, devicePixelRatioF()));
    painter.setPen(Qt::white);
    painter.setFont(badgeFont());
    // Starts after the same padding, symbol and gap that the width was summed from, with one unit
    // to spare so that rounding doesn't cut the last digit.
    painter.drawText(QRectF(capsule.left() + 5 + symbolSide + 3, capsule.top(), metrics.horizontalAdvance(text) + 1,
                            capsule.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text);
  }

  // Title and reason, one line each.
  double y = kThumbHeight + kSpacing;
  painter.setFont(titleFont());
  painter.setPen(DesignColor::primary(colours));
  const QFontMetrics titleMetrics(titleFont());
  // Shortened with an ellipsis at the card's width, so a long title can't run over its one line.
  painter.drawText(QRectF(0, y, kWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(QString::fromStdString(scene().title), Qt::ElideRight, kWidth));
  y += titleMetrics.height();
  if (why_) {
    y += kSpacing;
    const QFontMetrics whyMetrics(whyFont());
    painter.setFont(whyFont());
    painter.setPen(DesignColor::secondary(colours));
    painter.drawText(QRectF(0, y, kWidth, whyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     whyMetrics.elidedText(QString::fromStdString(*why_), Qt::ElideRight, kWidth));
  }
  if (hasFocus()) {
    // The focus ring is drawn at full opacity even on a dimmed card.
    painter.setOpacity(1);
    painter.setPen(QPen(accent, 2));
    // The start badge left a dark brush set, which would fill the ring and cover the thumbnail.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(thumbRect.adjusted(-1, -1, 1, 1), kCorner + 1));
  }
}

}  // namespace brevanto
