/*
 * Draws two previews of a file, a fixed-size tile and a resizable input preview, as a picture, a
 * video's first frame or sound bars according to the file's kind. Both load from the constructor
 * and from setFile, and each load takes a number from loads_; a result whose number is no longer
 * the latest is dropped. Frames and peaks are kept in the widget, while pictures are only brought
 * into ResultImageView's cache and looked up there when painting. The input preview also builds
 * child widgets by kind, so a new file has them torn down and rebuilt before loading starts.
 */
#include "generatewindows/results/ResultPreviews.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "generate/inputs/FirstFrame.h"
#include "generatewindows/results/ResultImageView.h"
#include "generatewindows/results/WaveformView.h"
#include "generatewindows/views/ClockText.h"
#include "platform/async/OffMainThread.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Covers the whole area and keeps the picture's proportions, so the longer side reaches past the
// edges; the painter must already be clipped to the area. A null picture draws nothing and leaves
// the background showing.
void drawFilled(QPainter& painter, const QImage& picture, const QRectF& area) {
  if (picture.isNull()) return;
  painter.drawImage(ResultImageView::placement(picture.size(), area.size(), ResultImageView::ContentMode::fill)
                        .translated(area.topLeft()),
                    picture);
}

// "loaded" always comes from the event loop: work that was already done when it was
// awaited finishes inside the constructor, before anyone could listen.
template <typename View>
void announceLoaded(QPointer<View> view) {
  // The view is the context of the queued call, so Qt drops the call if the view is destroyed
  // before the event loop reaches it. Callers have checked that the view exists before they come
  // here.
  QMetaObject::invokeMethod(
      view.data(),
      [view] {
        if (view) emit view->loaded();
      },
      Qt::QueuedConnection);
}

}  // namespace

QCoro::Task<QImage> loadFirstFrame(fs::path file) {
  auto grabbing = [file] {
    try {
      return grabFirstFrame(file);
    } catch (const std::exception&) {
      // A frame that cannot be grabbed becomes a null image, so the waiting coroutine still
      // finishes and the view still announces that loading is over.
      return QImage();
    }
  };
  QCoro::Task<QImage> grabbed = offMainThread(std::move(grabbing));
  co_return co_await std::move(grabbed);
}

// ---- the result tile --------------------------------------------------------------------

std::vector<float> ResultThumb::reducedBars(const std::vector<float>& peaks) {
  const std::size_t count = peaks.size();
  if (count <= std::size_t(kMostBars)) return peaks;
  const std::size_t step = count / kMostBars;
  std::vector<float> out;
  // Each bar is the highest peak of its run, so a short loud spot stays visible where an average
  // would flatten it. Only whole runs count: 7 peaks in runs of 3 give 2 bars, and the last peak
  // is left out.
  for (std::size_t start = 0; start + step <= count; start += step)
    out.push_back(
        *std::max_element(peaks.begin() + std::ptrdiff_t(start), peaks.begin() + std::ptrdiff_t(start + step)));
  return out;
}

ResultThumb::ResultThumb(fs::path file, bool selected, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), selected_(selected), kind_(resultKind(file_)) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TranslucentBackground);
  load();
}

void ResultThumb::setFile(fs::path file) {
  if (file == file_) return;
  file_ = std::move(file);
  kind_ = resultKind(file_);
  // The old frame and peaks go at once, so the tile does not show the previous file while the new
  // one loads.
  frame_ = {};
  peaks_.reset();
  load();
  update();
}

void ResultThumb::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

std::vector<float> ResultThumb::bars() const {
  if (peaks_) return reducedBars(*peaks_);
  // Until this tile's own reading is done, peaks another view has already had read are used; with
  // neither, the empty list makes paintEvent draw a flat line.
  if (const AudioPeaks::Summary* known = AudioPeaks::cached(file_)) return reducedBars(known->peaks);
  return {};
}

void ResultThumb::load() {
  // Takes a new number, which makes every load still under way stale. Comparing numbers rather
  // than paths also tells two loads of the same file apart, as when the file is changed to another
  // and back.
  const int mine = ++loads_;
  if (kind_ == ResultKind::image) {
    // The task is handed over as a parameter so that the coroutine owns it while it waits; a
    // capture would die with the closure at the end of the statement.
    [](QPointer<ResultThumb> self, int asked, QCoro::Task<QImage> loading) -> QCoro::Task<> {
      // The image itself is not needed here: load has put it in the shared cache, where paintEvent
      // finds it by key.
      co_await std::move(loading);
      if (!self || self->loads_ != asked) co_return;
      self->update();
      announceLoaded(self);
    }(this, mine, ResultImageView::load(file_));
  } else if (kind_ == ResultKind::audio) {
    [](QPointer<ResultThumb> self, int asked,
       QCoro::Task<std::optional<AudioPeaks::Summary>> reading) -> QCoro::Task<> {
      std::optional<AudioPeaks::Summary> made = co_await std::move(reading);
      if (!self || self->loads_ != asked) co_return;
      if (made)
        self->peaks_ = made->peaks;
      else
        self->peaks_.reset();
      self->update();
      announceLoaded(self);
    }(this, mine, AudioPeaks::summary(file_));
  } else {
    [](QPointer<ResultThumb> self, int asked, QCoro::Task<QImage> grabbing) -> QCoro::Task<> {
      QImage frame = co_await std::move(grabbing);
      if (!self || self->loads_ != asked) co_return;
      self->frame_ = std::move(frame);
      self->update();
      announceLoaded(self);
    }(this, mine, loadFirstFrame(file_));
  }
}

void ResultThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, kWidth, kHeight);
  QPainterPath shape;
  shape.addRoundedRect(box, 8, 8);
  // The clip to the rounded shape and the shift to the bars' area last until restore(), so the
  // border below is drawn unclipped and in the tile's own coordinates.
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(box, DesignColor::withOpacity(DesignColor::secondary(palette()), 0.10));
  if (kind_ == ResultKind::video) {
    drawFilled(painter, frame_, box);
  } else if (kind_ == ResultKind::image) {
    drawFilled(painter, ResultImageView::cached(ResultImageView::cacheKey(file_)), box);
  } else {
    const QRectF area = box.adjusted(6, 10, -6, -10);
    const std::vector<float> shown = bars();
    painter.translate(area.topLeft());
    painter.setPen(Qt::NoPen);
    if (shown.empty()) {
      painter.fillRect(WaveformView::flatLine(area.size()),
                       DesignColor::withOpacity(DesignColor::secondary(palette()), 0.4));
    } else {
      painter.setBrush(DesignColor::withOpacity(DesignColor::secondary(palette()), 0.45));
      for (const WaveformView::Bar& bar : WaveformView::bars(shown, 0, 1.5, area.size()))
        painter.drawRoundedRect(bar.rect, bar.rect.width() / 2, bar.rect.width() / 2);
    }
  }
  painter.restore();
  const double width = borderWidth();
  painter.setPen(
      QPen(selected_ ? DesignColor::accent(palette()) : DesignColor::withOpacity(DesignColor::primary(palette()), 0.08),
           width));
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the width: a border 2 wide is drawn
  // 1 inside the edge and stays whole.
  painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 8, 8);
}

// ---- the input preview ------------------------------------------------------------------

FileInputPreview::FileInputPreview(fs::path file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), kind_(resultKind(file_)) {
  build();
  load();
}

void FileInputPreview::setFile(fs::path file) {
  if (file == file_) return;
  file_ = std::move(file);
  kind_ = resultKind(file_);
  frame_ = {};
  summary_.reset();
  // Only direct children are deleted, as each takes its own children along; asking for deeper ones
  // too would delete those twice.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  // The old layout has to go before build() runs, because a widget that still has a layout does
  // not accept another.
  delete layout();
  // These pointers now dangle, and build() sets the length and waveform again only for sound.
  // name_ needs no reset because both branches of build() assign it.
  image_ = nullptr;
  waveform_ = nullptr;
  length_ = nullptr;
  build();
  load();
  update();
}

void FileInputPreview::build() {
  const QString name = QString::fromStdString(file_.filename().string());
  if (kind_ == ResultKind::audio) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    name_ = new QLabel(name, this);
    name_->setObjectName(QStringLiteral("previewName"));
    name_->setFont(DesignFont::caption());
    // With its width hint ignored, a long file name cannot force the preview wider; refresh()
    // shortens the text to the room there is.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1);
    length_ = new QLabel(this);
    length_->setObjectName(QStringLiteral("previewLength"));
    length_->setFont(DesignFont::digits(11, QFont::Normal));
    QPalette secondary = length_->palette();
    secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    length_->setPalette(secondary);
    row->addWidget(length_);
    column->addLayout(row);
    waveform_ = new WaveformView(2, this);
    waveform_->setFixedHeight(44);
    column->addWidget(waveform_);
    setAccessibleName(name);
  } else {
    name_ = new QLabel(name, this);
    name_->setObjectName(QStringLiteral("previewName"));
    name_->setFont(DesignFont::system(11, QFont::Medium));
    name_->setContentsMargins(8, 2, 8, 2);
    name_->setAttribute(Qt::WA_TranslucentBackground);
  }
  refresh();
}

// This is the text as shown, so a long name comes back shortened in the middle.
QString FileInputPreview::nameText() const { return name_ ? name_->text() : QString(); }
QString FileInputPreview::lengthText() const { return length_ ? length_->text() : QString(); }

std::vector<float> FileInputPreview::peaks() const {
  if (summary_) return summary_->peaks;
  if (const AudioPeaks::Summary* known = AudioPeaks::cached(file_)) return known->peaks;
  return {};
}

void FileInputPreview::refresh() {
  // Shortening starts from the full name each time, not from the label's text, so widening the
  // preview brings the letters back.
  const QString name = QString::fromStdString(file_.filename().string());
  if (kind_ == ResultKind::audio) {
    const int room = std::max(20, width() - 24 - (length_ && !length_->text().isEmpty() ? 50 : 0));
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, room));
    const AudioPeaks::Summary* known = summary_ ? &*summary_ : AudioPeaks::cached(file_);
    length_->setText(known ? QString::fromStdString(clockText(known->seconds)) : QString());
    waveform_->setPeaks(peaks());
  } else {
    // Takes off 8 px on each side around the label and 8 px on each side inside it: a width of 200
    // leaves 168 for the text, and a very narrow preview still gets 20.
    const int room = std::max(20, width() - 16 - 16);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, room));
    // The label is in no layout, so it is sized and placed by hand. Sizing comes first because the
    // position, 8 px above the bottom edge, depends on its height.
    name_->adjustSize();
    name_->move(8, height() - 8 - name_->height());
    name_->raise();
  }
}

void FileInputPreview::load() {
  const int mine = ++loads_;
  if (kind_ == ResultKind::audio) {
    // A known summary fills the labels and bars right away, without a coroutine and without the
    // loaded signal. The number taken above still makes an earlier load stale.
    if (const AudioPeaks::Summary* known = AudioPeaks::cached(file_)) {
      summary_ = *known;
      refresh();
      return;
    }
    [](QPointer<FileInputPreview> self, int asked,
       QCoro::Task<std::optional<AudioPeaks::Summary>> reading) -> QCoro::Task<> {
      std::optional<AudioPeaks::Summary> made = co_await std::move(reading);
      if (!self || self->loads_ != asked) co_return;
      self->summary_ = std::move(made);
      self->refresh();
      announceLoaded(self);
    }(this, mine, AudioPeaks::summary(file_));
  } else if (kind_ == ResultKind::image) {
    [](QPointer<FileInputPreview> self, int asked, QCoro::Task<QImage> loading) -> QCoro::Task<> {
      co_await std::move(loading);
      if (!self || self->loads_ != asked) co_return;
      self->update();
      announceLoaded(self);
    }(this, mine, ResultImageView::load(file_));
  } else {
    [](QPointer<FileInputPreview> self, int asked, QCoro::Task<QImage> grabbing) -> QCoro::Task<> {
      QImage frame = co_await std::move(grabbing);
      if (!self || self->loads_ != asked) co_return;
      self->frame_ = std::move(frame);
      self->update();
      announceLoaded(self);
    }(this, mine, loadFirstFrame(file_));
  }
}

void FileInputPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The name's shortening and its place at the bottom depend on the widget's size, so both are
  // worked out again here.
  refresh();
}

void FileInputPreview::paintEvent(QPaintEvent*) {
  // For sound, the labels and the waveform are child widgets that draw themselves.
  if (kind_ == ResultKind::audio) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  if (kind_ == ResultKind::video) {
    // Black stands in until the first frame arrives, and stays if none could be grabbed.
    painter.fillRect(rect(), Qt::black);
    drawFilled(painter, frame_, QRectF(rect()));
  } else {
    drawFilled(painter, ResultImageView::cached(ResultImageView::cacheKey(file_)), QRectF(rect()));
  }
  // The name's capsule, a thin veil of the window colour under the label.
  if (name_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignColor::withOpacity(palette().color(QPalette::Window), 0.78));
    const QRectF capsule(name_->geometry());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
  }
}

}  // namespace brevanto
