/*
 * Turns a prepared plan into rows of coloured blocks and paints them. The static functions work
 * from the plan alone: lanes names the rows, xPosition maps milliseconds to pixels, and drawing
 * combines both into rectangles measured from the left edge of the lanes area. paintEvent computes
 * the drawing anew for the current width, writes the labels in the left column, then shifts the
 * painter to the lanes area for everything else. The row labels also serve as keys, since drawing
 * finds a job's row by its lane word.
 */
#include "editor/RecipeStrip.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "model/recipes/RecipePlacer.h"

namespace brevanto {

namespace {

using Lane = RecipePlan::Lane;

// The rows' order, whatever the order of the jobs.
constexpr Lane kLaneOrder[] = {Lane::look, Lane::insert, Lane::overlay, Lane::sfx};

// The words must differ from each other and from the close-ups' word, because a row is looked up
// by its word.
QString laneWord(Lane lane) {
  switch (lane) {
    case Lane::insert:
      return QStringLiteral("Inserted");
    case Lane::overlay:
      return QStringLiteral("Overlay");
    case Lane::sfx:
      return QStringLiteral("Sounds");
    case Lane::look:
      return QStringLiteral("Look");
  }
  return {};
}

// Shared by lanes, which adds the row, and drawing, which searches for it, so the two cannot drift
// apart.
const QString& closeUps() {
  static const QString word = QStringLiteral("Close-ups");
  return word;
}

QColor laneColor(Lane lane, const QPalette& palette) {
  QColor color;
  switch (lane) {
    case Lane::insert:
      color = DesignColor::accent(palette);
      break;
    case Lane::overlay:
      color = QColor::fromRgbF(0.69f, 0.32f, 0.87f);  // purple
      break;
    case Lane::sfx:
      color = QColor::fromRgbF(0.19f, 0.69f, 0.78f);  // teal
      break;
    case Lane::look:
      color = QColor::fromRgbF(0.35f, 0.34f, 0.84f);  // indigo
      break;
  }
  return DesignColor::withOpacity(color, 0.85);
}

// How long a job without a duration of its own is drawn: a look lasts to the end.
double drawnLength(const RecipePlan::Job& job, double totalMs) {
  if (job.durationMs) return *job.durationMs;
  switch (job.lane) {
    case Lane::insert:
    case Lane::overlay:
      return 5000;
    case Lane::sfx:
      return 4000;
    case Lane::look:
      // In a recording of 60000 ms a look from 12000 is 48000 long. One that starts at or after
      // the end gets zero or less, and drawing widens it to the shortest block.
      return totalMs - job.sourceMs;
  }
  return 0;
}

// At least 1 ms, so an empty recording still gives a usable scale.
double totalOf(const PreparedRecipe& prepared) { return std::max(1.0, prepared.durationMs); }

// A widget 480 wide leaves 480 - 64 - 8 = 408; below 72 the area is empty rather than negative.
double laneAreaWidth(double widgetWidth) {
  return std::max(0.0, widgetWidth - RecipeStrip::kLabelWidth - RecipeStrip::kLabelGap);
}

}  // namespace

// The name and height come from the member, since the parameter has been moved from by then. Both
// are set just once, here.
RecipeStrip::RecipeStrip(PreparedRecipe prepared, QWidget* parent) : QWidget(parent), prepared_(std::move(prepared)) {
  setObjectName(QStringLiteral("recipeStrip"));
  setAccessibleName(spoken(prepared_));
  setFixedHeight(heightFor(prepared_));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QStringList RecipeStrip::lanes(const PreparedRecipe& prepared) {
  QStringList out;
  // Walks the fixed order and not the jobs, so a lane with several jobs gets one row and an unused
  // lane none.
  for (const Lane lane : kLaneOrder)
    if (std::ranges::any_of(prepared.plan.jobs, [lane](const RecipePlan::Job& job) { return job.lane == lane; }))
      out << laneWord(lane);
  if (!prepared.plan.shots.empty()) out << closeUps();
  return out;
}

// Three rows need 3 * 26 + 18 = 96; a plan without jobs or shots still gets 26 + 18 = 44.
int RecipeStrip::heightFor(const PreparedRecipe& prepared) {
  return int(std::max<qsizetype>(1, lanes(prepared).size()) * kRowPitch + kAxisHeight);
}

double RecipeStrip::xPosition(double ms, double totalMs, double width) {
  // 15000 of 60000 ms across 408 is 102. Times outside the recording land on the nearer edge, and
  // the test for a positive ratio also turns a NaN into 0, which clamp alone would let through.
  const double ratio = ms / std::max(1.0, totalMs);
  return std::clamp(ratio > 0 ? ratio : 0.0, 0.0, 1.0) * width;
}

QColor RecipeStrip::speakerColor(int speaker) {
  static const QColor colors[] = {
      QColor::fromRgbF(1.0f, 0.58f, 0.0f),   // orange
      QColor::fromRgbF(1.0f, 0.18f, 0.33f),  // pink
      DesignColor::success(),                // green
      QColor::fromRgbF(0.0f, 0.48f, 1.0f),   // blue
      QColor::fromRgbF(1.0f, 0.80f, 0.0f),   // yellow
      QColor::fromRgbF(0.0f, 0.78f, 0.75f),  // mint
  };
  // The remainder is taken twice because it is negative for a negative number in C++: -1 gives 5,
  // the last colour, and 7 gives 1, the second.
  return DesignColor::withOpacity(colors[((speaker % 6) + 6) % 6], 0.75);
}

RecipeStrip::Drawing RecipeStrip::drawing(const PreparedRecipe& prepared, double width, const QPalette& palette) {
  Drawing out;
  out.lanes = lanes(prepared);
  const double total = totalOf(prepared);
  const auto x = [&](double ms) { return xPosition(ms, total, width); };
  for (qsizetype row = 0; row < out.lanes.size(); ++row)
    out.bars.emplace_back(0, double(row) * kRowPitch, width, kRowHeight);
  for (const RecipePlan::Job& job : prepared.plan.jobs) {
    // The rows were built from these same jobs, so the word is found.
    const double row = double(out.lanes.indexOf(laneWord(job.lane)));
    // Both ends are clamped first, so a job running past the end is cut at the edge before the
    // minimum applies. With 408 for 60000 ms, a sound at 59500 spans 404.6 to 408, is widened from
    // 3.4 to 10 and starts at 398.
    const double w = std::max(kShortestBlock, x(job.sourceMs + drawnLength(job, total)) - x(job.sourceMs));
    // Moved left rather than run past the right edge.
    const double left = std::min(width - w, x(job.sourceMs));
    out.jobs.push_back({QRectF(left, row * kRowPitch, w, kRowHeight), laneColor(job.lane, palette),
                        w >= kTitledBlock ? QString::fromStdString(job.title) : QString()});
  }
  if (const qsizetype row = out.lanes.indexOf(closeUps()); row >= 0)
    for (const RecipePlan::Shot& shot : prepared.plan.shots) {
      // Shots skip the minimum of 10 that jobs have, as widening would make neighbours overlap. At
      // 408 for 60000 ms, a shot from 10000 to 20000 starts at 68 and is 67 wide.
      const double left = x(shot.fromMs);
      // A point's gap between neighbouring shots.
      const double w = std::max(1.0, x(shot.toMs) - left - 1);
      out.shots.push_back(
          {QRectF(left, double(row) * kRowPitch, w, kRowHeight),
           shot.speaker ? speakerColor(*shot.speaker) : DesignColor::withOpacity(DesignColor::primary(palette), 0.12),
           QString()});
    }
  // Each row's pitch includes the gap below it, so three rows put the axis at 78.
  out.axisY = double(out.lanes.size()) * kRowPitch;
  out.end = QString::fromStdString(RecipePlacer::timeLabel(total));
  return out;
}

// Jobs come in the plan's order, not the rows' order; close-ups are not spoken.
QString RecipeStrip::spoken(const PreparedRecipe& prepared) {
  QStringList parts;
  for (const RecipePlan::Job& job : prepared.plan.jobs)
    parts << QString::fromStdString(job.title) + QStringLiteral(", ") + laneWord(job.lane);
  return parts.join(QStringLiteral("; "));
}

QSize RecipeStrip::sizeHint() const { return {480, heightFor(prepared_)}; }

void RecipeStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& palette = this->palette();
  const double areaX = kLabelWidth + kLabelGap;
  const Drawing d = drawing(prepared_, laneAreaWidth(width()), palette);

  p.setFont(DesignFont::caption());
  p.setPen(DesignColor::secondary(palette));
  for (qsizetype row = 0; row < d.lanes.size(); ++row)
    p.drawText(QRectF(0, double(row) * kRowPitch, kLabelWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
               d.lanes[row]);

  // From here on coordinates are those of drawing. The labels had to be painted before this shift,
  // as they stand left of the area.
  p.translate(areaX, 0);
  // Hands the filled shape back so that a job's title can be clipped to it.
  const auto rounded = [&](const QRectF& r, double radius, const QColor& fill) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    return path;
  };
  for (const QRectF& bar : d.bars) rounded(bar, 5, DesignColor::withOpacity(DesignColor::primary(palette), 0.05));
  QFont blockFont = DesignFont::system(10, QFont::Medium);
  for (const Block& block : d.jobs) {
    const QPainterPath shape = rounded(block.rect, 5, block.color);
    if (block.title.isEmpty()) continue;
    // Without the save and restore, this block's clip would stay and cut off the blocks after it.
    // The title is not shortened with dots; it simply ends at the block's edge.
    p.save();
    p.setClipPath(shape);
    p.setFont(blockFont);
    p.setPen(Qt::white);
    p.drawText(block.rect.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, block.title);
    p.restore();
  }
  for (const Block& block : d.shots) rounded(block.rect, 2, block.color);

  const double areaWidth = laneAreaWidth(width());
  p.setFont(DesignFont::digits(11, QFont::Normal));
  p.setPen(DesignColor::tertiary(palette));
  const QRectF axis(0, d.axisY, areaWidth, kAxisHeight);
  p.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0:00"));
  p.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, d.end);
}

}  // namespace brevanto
