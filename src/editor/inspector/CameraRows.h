#pragma once
// Thread: any (pure). What the inspector's Camera section shows and what each of its
// controls writes, apart from the widgets: which rows an edit shows, their option and
// value texts, and the changes, each of which leaves an edit without a bubble look
// as it was (so that it records nothing). A grade that the look picker or removing
// the look file leaves neutral is removed, so that an untouched camera carries no
// grade at all; a look file just chosen is kept, whatever its amount.

#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "model/edit/EditDocument.h"

namespace brevanto::CameraRows {

// The rows shown besides "Show camera" (always shown) for an edit.
struct Shown {
  bool lookRows = false;        // every row but "Show camera": the edit has a bubble look
  bool enhanceAmount = false;   // the edit has a camera enhancement
  bool lookFileName = false;    // the grade has a look file: its name and "Remove"
  bool lookFileAmount = false;  // the same
  bool facecam = false;         // the cut-out's size, position and edge
  bool keyRange = false;        // the look has a green- or blue-screen key
};
Shown shown(const EditDocument& document);

// Whether the default layout, or any segment's own, is the face-cam layout.
bool showsFacecamControls(const EditDocument& document);

// ---- option and value texts ---------------------------------------------------------
const QStringList& edgeLabels();    // "Glow" (no edge stored), "Shadow", "None"
const QStringList& shapeLabels();   // in BubbleShape's order
const QStringList& sizeLabels();    // in BubbleSize's order
const QStringList& cornerLabels();  // in BubbleCorner's order
const QStringList& screenLabels();  // "Finding you (no screen)", "Green screen", "Blue screen"
// "Left" below 0.34, "Right" above 0.66, "Middle" otherwise.
QString facecamPositionText(double x);
// The entry of edgeLabels a look's edge shows (an unknown edge shows none: -1).
int edgeChoice(const BubbleLook& look);
// The entry of screenLabels a look's key shows.
int screenChoice(const BubbleLook& look);
// The look file's name: the stored path's last part without its extension.
QString lookFileName(const std::string& path);
// "Change…" while a look file is set, "Choose .cube…" otherwise.
QString lookFileButtonText(bool hasLookFile);
// The enhance toggle reads on while the edit has an enhancement or a request to
// switch it on runs; it is disabled while that request runs.
inline bool enhanceReadsOn(bool stored, bool enhancing) { return stored || enhancing; }

// ---- what the controls write ----------------------------------------------------------
// On: the default look when the edit has none (a look it has stays). Off: no look.
void setShowCamera(EditDocument& d, bool on);
void setHidesInSilence(EditDocument& d, bool hides);
// No scale stored within 0.01 of 1.
void setFacecamScale(EditDocument& d, double scale);
void setFacecamX(EditDocument& d, double x);
// An entry of edgeLabels: "Glow" removes the stored edge.
void setFacecamEdge(EditDocument& d, int choice);
void setShape(EditDocument& d, int choice);
void setSize(EditDocument& d, int choice);
void setCorner(EditDocument& d, int choice);
void setMirrored(EditDocument& d, bool mirrored);
// An entry of screenLabels: a screen keeps the key's tolerance (0.45 for a new key),
// starts its softness at 0.4 again and puts the dark colour behind a look that had
// nothing behind it; "Finding you" removes the key.
void setChromaScreen(EditDocument& d, int choice);
void setKeyTolerance(EditDocument& d, double tolerance);
// The grade's look (none allowed), on a new grade when there is none.
void setCameraLook(EditDocument& d, std::optional<Grade::Look> look);
// The grade's look file (a project-relative path); its amount stays as stored.
void setLookFile(EditDocument& d, std::string path);
void removeLookFile(EditDocument& d);
void setLookFileAmount(EditDocument& d, double amount);
void setEnhanceAmount(EditDocument& d, double amount);

// The background stored for "Dark" (also put behind a newly keyed screen) and "Light".
CameraBackground darkBackground();
CameraBackground lightBackground();

}  // namespace brevanto::CameraRows
