/*
 * Translates between an edit document and the camera controls: what they show is read from the
 * document, and a control's value becomes a change of it. The functions touch no widget and keep
 * nothing between calls but fixed label lists. Empty optional fields carry meaning: no bubble look
 * means no camera, and no edge, scale or grade means the default. Choice numbers are positions in
 * the label lists, so readers, writers and lists have to agree on order.
 */
#include "editor/inspector/CameraRows.h"

#include <cmath>
#include <filesystem>

namespace brevanto::CameraRows {

namespace {

constexpr double kNewKeyTolerance = 0.45;
constexpr double kKeySoftness = 0.4;

// The grade after a change, removed when it no longer changes anything.
void keepGrade(EditDocument& d, Grade grade) {
  if (grade.isNeutral())
    d.grade.reset();
  else
    d.grade = std::move(grade);
}

// The field pointer lets one body serve shape, size and corner. The choice is a position in the
// enum's table, so choice 1 stores the table's second value.
template <class E>
void setChoice(EditDocument& d, int choice, E BubbleLook::*field) {
  const auto& entries = EnumTable<E>::entries;
  // A combo box with nothing selected has index -1; that and a number past the table's end change
  // nothing.
  if (!d.bubble || choice < 0 || choice >= int(entries.size())) return;
  (*d.bubble).*field = entries[std::size_t(choice)].first;
}

}  // namespace

Shown shown(const EditDocument& document) {
  Shown s;
  if (!document.bubble) return s;
  s.lookRows = true;
  s.enhanceAmount = document.cameraEnhance.has_value();
  s.lookFileName = s.lookFileAmount = document.grade && document.grade->lut;
  s.facecam = showsFacecamControls(document);
  s.keyRange = document.bubble->chromaKey.has_value();
  return s;
}

bool showsFacecamControls(const EditDocument& document) {
  // One segment with this layout is enough, because the size, position and edge belong to the
  // whole edit's look and not to a segment.
  if (document.canvas.defaultLayout == SegmentLayout::facecam) return true;
  for (const auto& segment : document.timeline.segments)
    if (segment.layout == SegmentLayout::facecam) return true;
  return false;
}

const QStringList& edgeLabels() {
  static const QStringList labels{QStringLiteral("Glow"), QStringLiteral("Shadow"), QStringLiteral("None")};
  return labels;
}

const QStringList& shapeLabels() {
  static const QStringList labels{QStringLiteral("Circle"), QStringLiteral("Squircle"), QStringLiteral("Rounded"),
                                  QStringLiteral("Square")};
  return labels;
}

const QStringList& sizeLabels() {
  static const QStringList labels{QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")};
  return labels;
}

const QStringList& cornerLabels() {
  static const QStringList labels{QStringLiteral("Top left"), QStringLiteral("Top right"),
                                  QStringLiteral("Bottom left"), QStringLiteral("Bottom right")};
  return labels;
}

const QStringList& screenLabels() {
  static const QStringList labels{QStringLiteral("Finding you (no screen)"), QStringLiteral("Green screen"),
                                  QStringLiteral("Blue screen")};
  return labels;
}

QString facecamPositionText(double x) {
  if (x < 0.34) return QStringLiteral("Left");
  if (x > 0.66) return QStringLiteral("Right");
  return QStringLiteral("Middle");
}

int edgeChoice(const BubbleLook& look) {
  // No stored edge and a stored "glow" both read as 0, though setFacecamEdge writes glow only as
  // an empty field.
  if (!look.facecamEdge) return 0;
  if (*look.facecamEdge == "shadow") return 1;
  if (*look.facecamEdge == "none") return 2;
  return *look.facecamEdge == "glow" ? 0 : -1;
}

int screenChoice(const BubbleLook& look) {
  if (!look.chromaKey) return 0;
  return look.chromaKey->screen == ChromaKey::Screen::green ? 1 : 2;
}

QString lookFileName(const std::string& path) {
  // Only the last extension goes: "luts/warm.v2.cube" gives "warm.v2".
  return QString::fromStdString(std::filesystem::path(path).stem().string());
}

QString lookFileButtonText(bool hasLookFile) {
  return hasLookFile ? QStringLiteral("Change\u2026") : QStringLiteral("Choose .cube\u2026");
}

void setShowCamera(EditDocument& d, bool on) {
  if (!on)
    d.bubble.reset();
  else if (!d.bubble)
    d.bubble = defaultBubbleLook();
}

void setHidesInSilence(EditDocument& d, bool hides) { d.cameraHidesInSilence = hides; }

void setFacecamScale(EditDocument& d, double scale) {
  if (!d.bubble) return;
  // A slider may stop just beside 1, so 1.005 clears the field while 1.02 is stored; an empty
  // field is shown as 1.
  if (std::abs(scale - 1) <= 0.01)
    d.bubble->facecamScale.reset();
  else
    d.bubble->facecamScale = scale;
}

void setFacecamX(EditDocument& d, double x) {
  if (d.bubble) d.bubble->facecamX = x;
}

void setFacecamEdge(EditDocument& d, int choice) {
  if (!d.bubble || choice < 0 || choice > 2) return;
  if (choice == 0)
    d.bubble->facecamEdge.reset();
  else
    d.bubble->facecamEdge = choice == 1 ? "shadow" : "none";
}

void setShape(EditDocument& d, int choice) { setChoice(d, choice, &BubbleLook::shape); }
void setSize(EditDocument& d, int choice) { setChoice(d, choice, &BubbleLook::size); }
void setCorner(EditDocument& d, int choice) { setChoice(d, choice, &BubbleLook::corner); }

void setMirrored(EditDocument& d, bool mirrored) {
  if (d.bubble) d.bubble->mirrored = mirrored;
}

// The picker recognises both colours by comparing with these values, so after a change here an
// edit stored with the old colour matches neither entry.
CameraBackground darkBackground() { return CameraBackground{CameraBackground::Colour{0.08, 0.08, 0.09}}; }
CameraBackground lightBackground() { return CameraBackground{CameraBackground::Colour{0.94, 0.94, 0.95}}; }

void setChromaScreen(EditDocument& d, int choice) {
  if (!d.bubble || choice < 0 || choice > 2) return;
  BubbleLook& look = *d.bubble;
  if (choice == 0) {
    look.chromaKey.reset();
    return;
  }
  // Read before the key is replaced below: going from green at 0.7 to blue keeps 0.7, while a
  // first key gets 0.45.
  const double tolerance = look.chromaKey ? look.chromaKey->tolerance : kNewKeyTolerance;
  look.chromaKey = ChromaKey{choice == 1 ? ChromaKey::Screen::green : ChromaKey::Screen::blue, tolerance, kKeySoftness};
  // A keyed screen would otherwise show through as it was filmed.
  if (look.background.isNone()) look.background = darkBackground();
}

void setKeyTolerance(EditDocument& d, double tolerance) {
  if (d.bubble && d.bubble->chromaKey) d.bubble->chromaKey->tolerance = tolerance;
}

void setCameraLook(EditDocument& d, std::optional<Grade::Look> look) {
  // Starting from an empty grade lets a look be set when there is none yet. Clearing the look can
  // leave the copy neutral, and keepGrade then drops it.
  Grade grade = d.grade.value_or(Grade{});
  grade.look = look;
  keepGrade(d, std::move(grade));
}

void setLookFile(EditDocument& d, std::string path) {
  Grade grade = d.grade.value_or(Grade{});
  grade.lut = std::move(path);
  // Kept even at an amount of 0: the file just chosen stays, with its amount row.
  d.grade = std::move(grade);
}

void removeLookFile(EditDocument& d) {
  if (!d.grade) return;
  Grade grade = *d.grade;
  // The stored amount is not touched, so it is still there for the next file if the grade survives
  // keepGrade.
  grade.lut.reset();
  keepGrade(d, std::move(grade));
}

void setLookFileAmount(EditDocument& d, double amount) {
  if (!d.grade) return;
  d.grade->lutAmount = amount;
}

void setEnhanceAmount(EditDocument& d, double amount) {
  if (d.cameraEnhance) d.cameraEnhance->amount = amount;
}

}  // namespace brevanto::CameraRows
