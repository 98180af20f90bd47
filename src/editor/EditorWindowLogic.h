#pragma once
// Thread: any. The editor window's rules that need no screen: its subtitle, the
// side panel's width, the filmstrip density, which toolbar entries are enabled and
// what their help says, where the picture sits in the player, and which item a
// click on the picture picks.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "foundation/EnumTable.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

enum class EditorSidebar { transcript, gallery, style, assistant };

template <>
struct EnumTable<EditorSidebar> {
  static constexpr std::array<std::pair<EditorSidebar, std::string_view>, 4> entries{{
      {EditorSidebar::transcript, "transcript"},
      {EditorSidebar::gallery, "gallery"},
      {EditorSidebar::style, "style"},
      {EditorSidebar::assistant, "assistant"},
  }};
};

namespace EditorWindowRules {

// Settings shared by every editor window.
inline constexpr std::string_view kSidebarKey = "editorSidebar";
inline constexpr std::string_view kGallerySectionKey = "gallerySection";
inline constexpr std::string_view kSidebarWidthKey = "editorSidebarWidth";
inline constexpr double kDefaultSidebarWidth = 360;
inline constexpr std::string_view kDefaultGallerySection = "styles";
inline constexpr double kMinimumSidebarWidth = 300;
inline constexpr double kPlayerReserve = 440;  // kept for the player while the panel can yield
inline constexpr int kMinimumWidth = 900, kMinimumHeight = 600;
inline constexpr std::string_view kDraftFile = "draft.json";

// "1920×1080 · High"; empty without a manifest.
QString subtitle(const std::optional<Manifest>& manifest);
// min(max(stored, 300), max(window − 440, 300)).
double sidebarWidth(double stored, double windowWidth);
// 16 from zoom 8, 4 from 2.5, else 1.
int filmstripDensity(double timelineZoom);

// The line under the toolbar while edit.json cannot be written, and the question
// asked before a window with unsaved changes closes.
QString saveProblemText(const std::string& problem);
QString unsavedQuestion(const QString& projectName);
inline constexpr std::string_view kSaveCopyTitle = "Save As\u2026";
inline constexpr std::string_view kDiscardTitle = "Discard Changes";

bool exportEnabled(bool hasPlan);
bool shortsEnabled(bool hasPlan, bool hasTranscript, bool hasShortsTool);
// The help of Shorts…: what it does, or that shorts arrive with the tool that makes them.
std::string_view shortsHelp(bool hasShortsTool);
// "Undo Split (Ctrl+Z)" or "Nothing to undo", with the key map's combination
// (none: no parentheses); the same for redo.
QString undoHelp(bool canUndo, const QString& actionName, const QString& keys);
QString redoHelp(bool canRedo, const QString& actionName, const QString& keys);

// Whether a click at a normalised point of the picture (origin top left) hits the
// item at the playhead: never sound; the span counts both its ends.
bool itemHit(const TrackItem& item, const Timeline& timeline, double currentTimeMs, QPointF normalised);
// The item a click at `point` (player coordinates) picks: tracks from the last to
// the first, locked ones left out, items in lane order. Nothing outside the picture.
std::optional<const TrackItem*> pickItem(const EditDocument& document, QSizeF render, QSizeF player,
                                         double currentTimeMs, QPointF point);

}  // namespace EditorWindowRules

}  // namespace brevanto
