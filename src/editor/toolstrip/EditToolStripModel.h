#pragma once
// Thread: main. The edit tool strip without its widgets: the seventeen entries with
// their titles, symbols, on-states, help and enabled states, the clock and the
// status line, the choice between the three width arrangements, and the actions
// the entries run. Every change reaches the open project through the host as one
// named undo step; tests drive it with a host of their own and a scheduler they
// fire by hand.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "editor/toolstrip/ToolMenus.h"
#include "foundation/JsonFwd.h"
#include "model/composition/CompositionTemplate.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditOp.h"
#include "model/project/Manifest.h"

class QDialog;
class QMenu;
class QWidget;

namespace brevanto {

// What the voice entries ask for: a prompt sheet of one kind.
enum class VoicePromptKind { voiceover, sound, music };

// What the strip reads of the open project and window, and what it asks of them.
class ToolStripHost {
 public:
  virtual ~ToolStripHost() = default;

  virtual const EditDocument* document() const = 0;
  virtual const Manifest* manifest() const = 0;
  virtual bool hasTranscript() const = 0;
  virtual double currentTimeMs() const = 0;
  virtual bool isPlaying() const = 0;
  virtual const std::vector<ApplyResult::Skipped>& lastSkipped() const = 0;
  // The project folder's path, as tools are given it.
  virtual std::filesystem::path project() const = 0;
  // The segment selected in the timeline, shared with it.
  virtual std::optional<std::string> selectedSegment() const = 0;
  virtual void setSelectedSegment(std::optional<std::string> id) = 0;
  virtual std::vector<CompositionTemplate> templates() const { return {}; }
  // The person's saved layout designs, in the order they were saved.
  virtual std::vector<LayoutDesign> savedDesigns() const { return {}; }
  // The combination the window's key map gives a command ("editor.split" →
  // "S"), which the help texts name; empty when it has none.
  virtual QString keyName(std::string_view command) const {
    (void)command;
    return {};
  }

  // One undo step under the action name when at least one operation applies.
  virtual void apply(const std::vector<EditOp>& ops, const QString& actionName) = 0;
  virtual void splitAtPlayhead() = 0;
  // The whole video takes a classic layout or a design, one step "Layout": every
  // segment's own layout and design go.
  virtual void chooseLayout(SegmentLayout layout) = 0;
  virtual void chooseDesign(const LayoutDesign& design) = 0;
  // The frame takes another shape (one step "Shape"), or the screen another fit
  // in it (one step "Screen Fit").
  virtual void changeAspect(CanvasStyle::Aspect aspect) = 0;
  virtual void setScreenFit(CanvasStyle::ScreenFit fit) = 0;
  virtual void togglePlayback() = 0;
  // A zoom at the playhead, one step "Add Zoom", which becomes the selected zoom
  // (none when nothing was added).
  virtual void addZoomAtPlayhead() {}
  // The zooms planned from the take's clicks, one step "Auto Zoom".
  virtual void autoZoomFromClicks() {}
  // Shows the sidebar's gallery at its pictures, videos and sounds.
  virtual void openMediaGallery() {}
  // Runs an assistant tool for the project as the caller "assistant"; the result
  // is not read.
  virtual void runTool(const std::string& name, const Json& arguments) = 0;
  // The voice menu's items, filled each time it opens, with the strip's two
  // actions: present the prompt sheet of a kind, and show a voice status. False:
  // the host has none, and the strip offers its three prompt entries.
  virtual bool fillVoiceMenu(QMenu& menu, std::function<void(VoicePromptKind)> ask,
                             std::function<void(const QString&)> report) {
    (void)menu, (void)ask, (void)report;
    return false;
  }
  // The Dub sheet for the project over `parent`; null: the strip shows a note.
  virtual QDialog* makeDubSheet(QWidget* parent) {
    (void)parent;
    return nullptr;
  }
  // The voice prompt sheet of a kind over `parent`; null: the strip shows a note.
  virtual QDialog* makeVoiceSheet(VoicePromptKind kind, QWidget* parent) {
    (void)kind, (void)parent;
    return nullptr;
  }
};

namespace ToolStripText {
inline constexpr auto working = u"Working\u2026";
inline constexpr auto playHelp = u"Play";
inline constexpr auto pauseHelp = u"Pause";
inline constexpr auto playName = u"Play";
inline constexpr auto pauseName = u"Pause";
inline constexpr auto captionsOffHelp = u"Turn captions off";
inline constexpr auto captionsOnHelp = u"Turn captions on";
inline constexpr auto dubWaitingHelp = u"Dubbing needs the transcript; it's being made";
inline constexpr auto dubHelp = u"Your video in another language, in your own voice (ElevenLabs, Sarvam)";
inline constexpr auto transitionHelp = u"A transition into this segment";
}  // namespace ToolStripText

enum class ToolEntryID {
  split,
  speed,
  transition,
  layout,
  angle,
  shape,
  look,
  text,
  captions,
  zoom,
  hide,
  voice,
  dub,
  remove,
  divider,
};

struct ToolEntry {
  enum class Kind { button, menu, divider };

  ToolEntryID id = ToolEntryID::divider;
  Kind kind = Kind::divider;
  QString title;
  std::string symbol;
  bool isOn = false;
  QString help;
  bool isEnabled = true;
  bool isDestructive = false;
  bool isShown = true;  // the Angle entry shows only for two cameras or more
  bool operator==(const ToolEntry&) const = default;
};

enum class StripArrangement { wide, compact, scrolling };

class EditToolStripModel : public QObject {
  Q_OBJECT
 public:
  // Runs `run` once after `delay` unless `context` is gone by then.
  using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> run)>;

  static constexpr std::chrono::milliseconds kStatusLifetime{6000};
  // The padding around the strip, the width of its left group in the wide
  // arrangement and the spacing of the rows.
  static constexpr int kHorizontalPadding = 16;
  static constexpr int kVerticalPadding = 8;
  static constexpr int kLeftGroupWidth = 190;
  static constexpr int kRowSpacing = 12;

  // Without a scheduler, a single-shot timer on the main thread.
  explicit EditToolStripModel(ToolStripHost& host, Scheduler scheduler = {}, QObject* parent = nullptr);

  ToolStripHost& host() const { return host_; }

  // The capsule's entries in order, the Angle entry shown only with two cameras or
  // more; shownEntries() leaves out what is not shown.
  std::vector<ToolEntry> entries() const;
  std::vector<ToolEntry> shownEntries() const;
  std::optional<ToolEntry> entry(ToolEntryID id) const;

  QString clockText() const;
  QString playHelp() const;
  // What a screen reader calls the play button now: "Play" or "Pause".
  QString playName() const;
  std::string playSymbol() const;

  struct Status {
    enum class Tone { none, secondary, warning };
    QString text;
    Tone tone = Tone::none;
    bool operator==(const Status&) const = default;
  };
  // The voice status when one shows, else the first skipped operation's reason with
  // a capital first letter, in orange; else nothing.
  Status status() const;
  const std::optional<QString>& voiceStatus() const { return voiceStatus_; }
  // Shows a message under the clock: "Working…" stays until the next message, any
  // other goes after kStatusLifetime unless replaced first.
  void report(const QString& message);

  // The arrangement for the width offered, given the natural widths of the left
  // group and the capsule.
  static StripArrangement arrangement(int available, int leftGroupWidth, int capsuleWidth);
  static int wideWidth(int capsuleWidth);
  static int compactWidth(int leftGroupWidth, int capsuleWidth);

  std::optional<std::string> targetSegmentID() const;
  std::optional<std::size_t> transitionTargetIndex() const;
  std::optional<Transition::Kind> currentTransition() const;

  // The Speed, Layout, Shape and Look menus with their entries, built from the
  // project as it is now; none for the other entries.
  std::optional<ToolMenu> menu(ToolEntryID id) const;
  MenuContext menuContext(const std::vector<LayoutDesign>* savedDesigns = nullptr) const;
  // The timeline add button's menu, built from the project and the playhead as they are now.
  std::vector<MenuItem> playheadAddItems() const;

  // ---- actions ---------------------------------------------------------------------
  // What a menu entry does; nothing for an entry without a command.
  void run(const StripCommand& command);
  void togglePlayback();
  void split();
  void applyTransition(std::optional<Transition::Kind> kind);
  void applyTransitionToAll(Transition::Kind kind);
  void toggleCaptions();
  void deleteTarget();
  void addTemplate(const CompositionTemplate& chosen);
  // Sets "project" to the project folder's path, replacing any value under it.
  void runTool(const std::string& name, Json arguments);

 signals:
  void statusChanged();

 private:
  // "text (key)" with the key map's combination of the command; the text alone
  // when the command has none.
  QString withKey(const QString& text, std::string_view command) const;
  ToolStripHost& host_;
  Scheduler scheduler_;
  std::optional<QString> voiceStatus_;
};

}  // namespace brevanto
