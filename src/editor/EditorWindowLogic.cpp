/*
 * Stateless rules for the editor window: each answer depends on the arguments alone, so there is
 * no call order to keep. The two help texts share one formatter. A click travels from player
 * coordinates through the fitted picture rectangle to a point between 0 and 1, which is then
 * tested against item boxes on unlocked tracks.
 */
#include "editor/EditorWindowLogic.h"

#include <algorithm>
#include <cmath>

#include "editor/inspector/OverlayGeometry.h"

namespace brevanto::EditorWindowRules {

QString subtitle(const std::optional<Manifest>& manifest) {
  if (!manifest) return {};
  return QStringLiteral("%1\u00D7%2 \u00B7 %3")
      .arg(manifest->screenSize.width)
      .arg(manifest->screenSize.height)
      .arg(QString::fromUtf8(displayName(manifest->preset)));
}

double sidebarWidth(double stored, double windowWidth) {
  // The upper bound has the minimum as its own floor, so a narrow window cannot push the panel
  // below it. With 700 stored, a window of 1000 gives 560; a window of 700 gives 300, which cuts
  // into the player's reserve.
  return std::min(std::max(stored, kMinimumSidebarWidth), std::max(windowWidth - kPlayerReserve, kMinimumSidebarWidth));
}

int filmstripDensity(double timelineZoom) {
  // The highest threshold comes first, since a zoom of 8 also passes the 2.5 test.
  if (timelineZoom >= 8) return 16;
  if (timelineZoom >= 2.5) return 4;
  return 1;
}

QString saveProblemText(const std::string& problem) {
  return QStringLiteral("Your changes are not saved. ") + QString::fromStdString(problem);
}

QString unsavedQuestion(const QString& projectName) {
  return QStringLiteral(
             "The changes to \u201C%1\u201D could not be saved. Save a copy of the project elsewhere, or "
             "close without them?")
      .arg(projectName);
}

bool exportEnabled(bool hasPlan) { return hasPlan; }
bool shortsEnabled(bool hasPlan, bool hasTranscript, bool hasShortsTool) {
  return hasPlan && hasTranscript && hasShortsTool;
}

std::string_view shortsHelp(bool hasShortsTool) {
  return hasShortsTool ? "Make 9:16 shorts from the best moments"
                       : "Shorts arrive with the shorts maker, which this version does not have yet";
}

namespace {
QString stepHelp(const QString& verb, const QString& actionName, const QString& keys) {
  QString text = actionName.isEmpty() ? verb : verb + QLatin1Char(' ') + actionName;
  if (!keys.isEmpty()) text += QStringLiteral(" (") + keys + QLatin1Char(')');
  return text;
}
}  // namespace

QString undoHelp(bool canUndo, const QString& actionName, const QString& keys) {
  if (!canUndo) return QStringLiteral("Nothing to undo");
  return stepHelp(QStringLiteral("Undo"), actionName, keys);
}

QString redoHelp(bool canRedo, const QString& actionName, const QString& keys) {
  if (!canRedo) return QStringLiteral("Nothing to redo");
  return stepHelp(QStringLiteral("Redo"), actionName, keys);
}

bool itemHit(const TrackItem& item, const Timeline& timeline, double currentTimeMs, QPointF normalised) {
  if (item.kind == TrackItem::Kind::audio) return false;
  const auto span = item.outputRange(timeline);
  if (!span || currentTimeMs < span->start || currentTimeMs > span->end) return false;
  // The box position is its centre: x 0.5 with w 0.2 is hit from 0.4 to 0.6, edges included.
  return std::abs(normalised.x() - item.box.x) <= item.box.w / 2 &&
         std::abs(normalised.y() - item.box.y) <= item.box.h / 2;
}

// The result points into the document passed in, so it must not be used after that document is
// gone or its items have been changed.
std::optional<const TrackItem*> pickItem(const EditDocument& document, QSizeF render, QSizeF player,
                                         double currentTimeMs, QPointF point) {
  const QRectF picture = aspectFitRect(render, player);
  // The negated test also rejects a NaN width, and it keeps the division below from dividing by
  // zero.
  if (!(picture.width() > 0) || point.x() < picture.left() || point.x() > picture.right() ||
      point.y() < picture.top() || point.y() > picture.bottom())
    return std::nullopt;
  const QPointF normalised{(point.x() - picture.left()) / picture.width(),
                           (point.y() - picture.top()) / picture.height()};
  const auto& tracks = document.timeline.tracks;
  for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) {
    // A locked track does not block the click, which falls through to the tracks before it.
    if (track->isLocked) continue;
    for (const auto& item : track->items)
      if (itemHit(item, document.timeline, currentTimeMs, normalised)) return &item;
  }
  return std::nullopt;
}

}  // namespace brevanto::EditorWindowRules
