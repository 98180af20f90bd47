#pragma once
// Thread: main. Draws the timeline: the ruler, the segment blocks with their
// thumbnails, waves, badges, camera-angle strips and trim handles, the zoom chips,
// the track lanes with their item blocks, the drop lane, the marks made while
// recording, the marker flags, the snap guide and the playhead; and the header
// column beside them. Only what lies in the stretch being drawn is touched, and
// blocks narrower than a device pixel column are drawn once per column, so an
// edit of thousands of segments draws in a few milliseconds.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QRectF>

#include "editor/timeline/scene/TimelineMedia.h"
#include "editor/timeline/scene/TimelineScene.h"
#include "editor/timeline/scene/TrackHeaders.h"
#include "model/project/Multicam.h"

class QPainter;

namespace brevanto {

// The platform's named colours the timeline uses.
enum class NamedColor { orange, red, yellow, green, blue, purple, teal, pink, gray, indigo };
QColor namedColor(NamedColor color);
QColor markerColor(Marker::Color color);
QColor itemColor(TrackItem::Kind kind, Track::Kind track);
std::string_view itemSymbol(TrackItem::Kind kind, Track::Kind track);

namespace TimelineText {
inline constexpr std::string_view zoomHint = "Press Z to zoom in at the playhead";
inline constexpr std::string_view dropFirst = "Drop clips, images or sounds here";
inline constexpr std::string_view dropMore = "Drop more media";
inline constexpr std::string_view angleHelpPrefix = "Camera angles: ";
}  // namespace TimelineText

// "Side by side" … for a segment's layout; none for the bubble and for no layout.
std::optional<std::string_view> layoutBadge(const std::optional<SegmentLayout>& layout);
// The speed with 0 to 2 fraction digits in the locale, then "×"; none at exactly 1.
std::optional<QString> speedBadge(double speed, const QLocale& locale = QLocale());
// "160%" for a zoom of scale 1.6 (halves away from zero).
QString zoomPercent(double scale);
// The help text of a camera-angle strip: "Camera angles: 1 camera.mov, 2 …".
QString angleHelp(const std::vector<std::string>& order);

// One camera run of a segment's strip, in shares of the block's width.
struct AngleRun {
  double from = 0, width = 0;  // shares of the block
  int colour = 0;              // index into the angle palette
  bool operator==(const AngleRun&) const = default;
};
std::vector<AngleRun> angleRuns(const Timeline::Segment& segment, const Multicam& multicam,
                                const std::vector<std::string>& order);

// What the lanes draw besides the scene.
struct LanePaintInputs {
  const Filmstrip* filmstrip = nullptr;
  const Waveform* waveform = nullptr;
  const ItemWaveforms* itemWaveforms = nullptr;
  // Set only when the edit's segments carry the camera-angle strip.
  const Multicam* multicam = nullptr;
  std::vector<std::string> cameraOrder;
  std::optional<double> guideMs;
  // The selection rectangle while it is drawn.
  std::optional<TimelineScene::Rect> marquee;
  // A file drag hovering: over this track lane, or (empty) over no track.
  std::optional<std::string> dropTrack;
  // Whether dropped files are taken; the drop lane invites them only then.
  bool takesDrops = true;
};

class TimelinePainter {
 public:
  explicit TimelinePainter(const QPalette& palette);

  // The width of a marker flag's head for its label.
  double flagWidth(std::string_view label) const;

  // The lanes between content x0 and x1; the painter maps the lanes' space. Blocks
  // are rounded by clearing their corners, so the target is a transparent layer.
  // With `rows` only what crosses that band of heights [top, bottom) is drawn (the
  // painter is clipped to it), as when only the track lanes changed.
  void paintLanes(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in, double x0, double x1,
                  std::optional<std::pair<double, double>> rows = std::nullopt);
  void paintPlayhead(QPainter& p, const TimelineScene& scene, double playheadMs) const;
  // The snap guide and the selection rectangle, drawn over the lanes.
  void paintGestureMarks(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in) const;
  void paintHeader(QPainter& p, const std::vector<HeaderRow>& rows, const std::optional<std::string>& renaming);

  void paintRuler(QPainter& p, const TimelineScene& scene, double x0, double x1) const;
  void paintSegment(QPainter& p, const QRectF& r, const Timeline::Segment& segment, bool selected,
                    const LanePaintInputs& in);
  void paintItem(QPainter& p, const QRectF& r, const TrackItem& item, Track::Kind track, const Waveform* waveform,
                 bool selected, bool dimmed);
  void paintZoomChip(QPainter& p, const QRectF& r, const Timeline::Zoom& zoom, bool selected);
  // With `rows`, only the part of the flag within that band of heights.
  void paintFlag(QPainter& p, const Marker& marker, double x, double lineHeight,
                 std::optional<std::pair<double, double>> rows = std::nullopt);
  void paintTrimHandle(QPainter& p, const QRectF& frame, double height) const;

  // A symbol tinted and cached (drawing SVGs on every frame would cost more than
  // the whole timeline).
  const QPixmap& symbol(std::string_view name, int size, const QColor& color);

  QColor accent() const { return accent_; }
  QColor primary() const { return primary_; }

 private:
  const QPixmap& thumbnail(const Filmstrip& filmstrip, std::ptrdiff_t frame, int width, int height);
  QColor averageColour(const Filmstrip& filmstrip, std::ptrdiff_t frame);
  const QPixmap& flagHead(const Marker& marker, qreal ratio);
  const QPixmap& borderCorners(double radius, const QColor& colour, double width, qreal ratio);
  void border(QPainter& p, const QRectF& r, double radius, const QColor& colour, double width);
  QColor anglePalette(int index) const;
  void paintNarrowSegment(QPainter& p, const QRectF& r, const Timeline::Segment& segment, bool selected,
                          const LanePaintInputs& in);
  void paintZoomLane(QPainter& p, const TimelineScene& scene, const QRectF& lane, double x0, double x1);
  // `pixel` is a device pixel in the lanes' space.
  void paintSegmentLane(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in, double x0, double x1,
                        double pixel);
  void paintTrackLane(QPainter& p, const TimelineScene& scene, const TimelineScene::Lane& lane,
                      const LanePaintInputs& in, double x0, double x1, double pixel);
  void paintItemOverlay(QPainter& p, const TimelineScene& scene);
  void paintDropLane(QPainter& p, const TimelineScene& scene, const LanePaintInputs& in, const QRectF& drop, double x0,
                     double x1);
  void paintNarrowItem(QPainter& p, const QRectF& r, const QColor& fill, bool selected);

  QColor accent_, primary_, secondary_, tertiary_;
  // The stretch of content being drawn (blocks draw only their part of it).
  double visibleX0_ = -1e300, visibleX1_ = 1e300;
  QFont rulerFont_, badgeFont_, chipFont_, itemFont_, flagFont_, captionFont_, titleFont_;
  QLocale locale_;
  QHash<QString, QPixmap> symbols_;
  const Filmstrip* thumbnailsOf_ = nullptr;
  QHash<quint64, QPixmap> thumbnails_;
  const Filmstrip* averagesOf_ = nullptr;
  QHash<std::ptrdiff_t, QColor> averages_;
  QHash<QString, QPixmap> flagHeads_;
  QHash<QString, QPixmap> borders_;
  QHash<quint64, QPixmap> narrowItems_;  // by colour, selection and size in pixels
  qreal narrowRatio_ = 0;
};

}  // namespace brevanto
