/*
 * Turns the state of the host into what the strip shows, and the strip's actions into calls on the
 * host. Entries, menus, help texts and targets are worked out afresh from the document, manifest,
 * selection and playhead on each call, by ToolStripRules and ToolMenus, so there is no copy to
 * keep in step. Edits leave either as a list of operations through apply() or as a named tool with
 * JSON arguments through runTool(). The state that changes here is the reported message, which
 * status() puts ahead of skipped edits and a scheduled call removes.
 */
#include "editor/toolstrip/EditToolStripModel.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include "editor/toolstrip/ToolStripRules.h"

namespace brevanto {

using namespace ToolStripRules;

namespace {

// The length is passed along because a string view need not end in a null character.
QString qtext(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The first character (a whole grapheme) in capitals by the locale's rules; the
// rest as it is.
QString capitalisedFirst(const QString& text) {
  // Works on graphemes because one visible character can take several code units: an "e" followed
  // by a combining accent is two, so both go to toUpper() together.
  if (text.isEmpty()) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  // Falls back to a single code unit if no boundary is found after the start.
  const qsizetype split = end > 0 ? end : 1;
  return QLocale().toUpper(text.left(split)) + text.mid(split);
}

// The fields are given by position here and in the two other places that fill a ToolEntry, so a
// change to their order in the struct must be followed in all three.
ToolEntry button(ToolEntryID id, const char16_t* title, std::string symbol, bool on, QString help,
                 bool enabled = true) {
  return {id, ToolEntry::Kind::button, qtext(title), std::move(symbol), on, std::move(help), enabled, false};
}
ToolEntry menuEntry(ToolEntryID id, const char16_t* title, std::string symbol, bool on, QString help,
                    bool enabled = true) {
  return {id, ToolEntry::Kind::menu, qtext(title), std::move(symbol), on, std::move(help), enabled, false};
}
ToolEntry divider() { return {}; }

}  // namespace

EditToolStripModel::EditToolStripModel(ToolStripHost& host, Scheduler scheduler, QObject* parent)
    : QObject(parent), host_(host), scheduler_(std::move(scheduler)) {
  // A caller can pass its own scheduler to control time; an empty one means a real timer. The
  // timer is tied to the context object, so the callback is dropped if that is destroyed first.
  if (!scheduler_)
    scheduler_ = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      QTimer::singleShot(delay, context, std::move(run));
    };
}

// The list's order is the order on the strip. It has the same entries each time, whatever the
// project holds; what varies is their state, which is why the view can make its buttons once and
// match them by id.
std::vector<ToolEntry> EditToolStripModel::entries() const {
  const EditDocument* document = host_.document();
  const Manifest* manifest = host_.manifest();
  const bool hasTarget = targetSegmentID().has_value();
  const bool captions = captionsOn(document);
  const bool transcript = host_.hasTranscript();

  std::vector<ToolEntry> list;
  list.push_back(button(ToolEntryID::split, u"Split", "scissors", false,
                        withKey(QStringLiteral("Split at the playhead"), "editor.split")));
  // The menus' labels only: their entries are built when a menu opens.
  const MenuContext context = menuContext();
  const auto head = [](ToolEntryID id, const ToolMenu& m) {
    return ToolEntry{id, ToolEntry::Kind::menu, m.title, m.symbol, m.isOn, m.help, m.isEnabled, false};
  };
  list.push_back(head(ToolEntryID::speed, ToolMenus::speedMenu(context, false)));
  list.push_back(divider());
  list.push_back(button(ToolEntryID::transition, u"Transition", "square.on.square.intersection.dashed",
                        currentTransition().has_value(), qtext(ToolStripText::transitionHelp)));
  list.push_back(head(ToolEntryID::layout, ToolMenus::layoutMenu(context, false)));
  // Kept in the list even when it does not apply, with isShown turned off, so that its button
  // exists when a project with angles is opened.
  ToolEntry angle = head(ToolEntryID::angle, ToolMenus::angleMenu(context, false));
  angle.isShown = showsAngles(manifest);
  if (angle.isShown)
    angle.help =
        qtext(angleHelp(document, manifest, host_.currentTimeMs(), host_.keyName("editor.angle1").toStdString(),
                        host_.keyName(lastAngleCommand(manifest)).toStdString()));
  list.push_back(angle);
  list.push_back(head(ToolEntryID::shape, ToolMenus::shapeMenu(context, false)));
  list.push_back(head(ToolEntryID::look, ToolMenus::lookMenu(context, false)));
  list.push_back(divider());
  list.push_back(head(ToolEntryID::text, ToolMenus::textMenu(context, false)));
  list.push_back(button(ToolEntryID::captions, u"Captions", "captions.bubble", captions,
                        qtext(captions ? ToolStripText::captionsOffHelp : ToolStripText::captionsOnHelp)));
  list.push_back(head(ToolEntryID::zoom, ToolMenus::zoomMenu(context, false)));
  list.push_back(head(ToolEntryID::hide, ToolMenus::hideMenu(context, false)));
  list.push_back(
      menuEntry(ToolEntryID::voice, u"Voice", "waveform.badge.plus", false,
                QStringLiteral("Voiceovers, sound effects and music from a prompt, studio voice, Indian languages")));
  // Two separate conditions: lit when the document holds a dub, and usable only once there is a
  // transcript. The help text follows the second, and the document is tested for null before its
  // dub is read.
  list.push_back(button(ToolEntryID::dub, u"Dub", "character.bubble", document && document->dub.has_value(),
                        qtext(transcript ? ToolStripText::dubHelp : ToolStripText::dubWaitingHelp), transcript));
  list.push_back(divider());
  // Enabled only while there is a target segment.
  ToolEntry remove = button(ToolEntryID::remove, u"Delete", "trash", false,
                            withKey(QStringLiteral("Delete the selected segment"), "editor.delete"), hasTarget);
  remove.isDestructive = true;
  list.push_back(remove);
  return list;
}

std::vector<ToolEntry> EditToolStripModel::shownEntries() const {
  std::vector<ToolEntry> list = entries();
  std::erase_if(list, [](const ToolEntry& e) { return !e.isShown; });
  return list;
}

// A hidden entry counts as absent, so asking for the angle entry when there are no angles gives
// nullopt.
std::optional<ToolEntry> EditToolStripModel::entry(ToolEntryID id) const {
  for (ToolEntry& e : shownEntries())
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

QString EditToolStripModel::clockText() const {
  return qtext(ToolStripRules::clockText(host_.document(), host_.currentTimeMs()));
}

// With the key "S", "Split at the playhead" becomes "Split at the playhead (S)". A command without
// a key name leaves the text as it is, with no empty brackets.
QString EditToolStripModel::withKey(const QString& text, std::string_view command) const {
  const QString key = host_.keyName(command);
  return key.isEmpty() ? text : text + QStringLiteral(" (") + key + QLatin1Char(')');
}

QString EditToolStripModel::playHelp() const {
  return withKey(qtext(host_.isPlaying() ? ToolStripText::pauseHelp : ToolStripText::playHelp),
                 "editor.togglePlayback");
}

QString EditToolStripModel::playName() const {
  return qtext(host_.isPlaying() ? ToolStripText::pauseName : ToolStripText::playName);
}

std::string EditToolStripModel::playSymbol() const { return host_.isPlaying() ? "pause.fill" : "play.fill"; }

// A reported message hides the reasons for skipped edits until it is cleared. Of several skipped
// edits, only the first one's reason is shown.
EditToolStripModel::Status EditToolStripModel::status() const {
  if (voiceStatus_) return {*voiceStatus_, Status::Tone::secondary};
  const auto& skipped = host_.lastSkipped();
  if (!skipped.empty()) return {capitalisedFirst(qtext(skipped.front().reason)), Status::Tone::warning};
  return {};
}

// Replaces the current message and tells the view at once. The working text returns early and gets
// no timer, so it stays until another message takes its place.
void EditToolStripModel::report(const QString& message) {
  voiceStatus_ = message;
  emit statusChanged();
  if (message == qtext(ToolStripText::working)) return;
  // Each message's own clearing: a later message is never cleared by it.
  scheduler_(kStatusLifetime, this, [this, message] {
    // If "A" is reported and then "B" before A's time is up, A's callback finds "B" and leaves it;
    // B's own callback clears it later.
    if (voiceStatus_ != message) return;
    voiceStatus_.reset();
    emit statusChanged();
  });
}

// Four gaps separate the five parts. The left group's natural width does not count, because in
// this arrangement it sits in a slot of fixed width.
int EditToolStripModel::wideWidth(int capsuleWidth) {
  // Left group, spacer, capsule, spacer, and a clear box as wide as the left group.
  return 2 * kHorizontalPadding + 2 * kLeftGroupWidth + 4 * kRowSpacing + capsuleWidth;
}

int EditToolStripModel::compactWidth(int leftGroupWidth, int capsuleWidth) {
  return 2 * kHorizontalPadding + leftGroupWidth + kRowSpacing + capsuleWidth;
}

// Tried from the roomiest down, and an exact fit is enough. One pixel under the compact width is
// already scrolling.
StripArrangement EditToolStripModel::arrangement(int available, int leftGroupWidth, int capsuleWidth) {
  if (available >= wideWidth(capsuleWidth)) return StripArrangement::wide;
  if (available >= compactWidth(leftGroupWidth, capsuleWidth)) return StripArrangement::compact;
  return StripArrangement::scrolling;
}

// This and the next two queries pass the same document, selection and playhead to the rules, so
// they agree with each other as long as the host does not change between the calls.
std::optional<std::string> EditToolStripModel::targetSegmentID() const {
  return ToolStripRules::targetSegmentID(host_.document(), host_.selectedSegment(), host_.currentTimeMs());
}

std::optional<std::size_t> EditToolStripModel::transitionTargetIndex() const {
  return ToolStripRules::transitionTargetIndex(host_.document(), host_.selectedSegment(), host_.currentTimeMs());
}

std::optional<Transition::Kind> EditToolStripModel::currentTransition() const {
  return ToolStripRules::currentTransition(host_.document(), host_.selectedSegment(), host_.currentTimeMs());
}

// The context borrows what it points to. A caller that passes designs must keep the vector alive
// for as long as the context is used.
MenuContext EditToolStripModel::menuContext(const std::vector<LayoutDesign>* savedDesigns) const {
  return {host_.document(), host_.manifest(), targetSegmentID(), host_.currentTimeMs(), savedDesigns};
}

// Builds a full menu for the moment it opens, whereas entries() takes only the labels.
std::optional<ToolMenu> EditToolStripModel::menu(ToolEntryID id) const {
  switch (id) {
    case ToolEntryID::speed:
      return ToolMenus::speedMenu(menuContext());
    case ToolEntryID::layout: {
      // Held in a local because the context keeps its address; a temporary would be gone before
      // the menu is built.
      const std::vector<LayoutDesign> saved = host_.savedDesigns();
      return ToolMenus::layoutMenu(menuContext(&saved));
    }
    case ToolEntryID::shape:
      return ToolMenus::shapeMenu(menuContext());
    case ToolEntryID::look:
      return ToolMenus::lookMenu(menuContext());
    case ToolEntryID::angle:
      return ToolMenus::angleMenu(menuContext());
    case ToolEntryID::zoom:
      return ToolMenus::zoomMenu(menuContext());
    case ToolEntryID::hide:
      return ToolMenus::hideMenu(menuContext());
    case ToolEntryID::text: {
      MenuContext context = menuContext();
      const std::vector<CompositionTemplate> templates = host_.templates();
      context.templates = &templates;
      return ToolMenus::textMenu(context);
    }
    // Split, transition, captions, dub and delete act without a menu from here, and the strip
    // fills the voice menu on its own path.
    default:
      return std::nullopt;
  }
}

// Needs both lists at once, and both locals outlive the call that reads them through the context.
std::vector<MenuItem> EditToolStripModel::playheadAddItems() const {
  const std::vector<LayoutDesign> saved = host_.savedDesigns();
  const std::vector<CompositionTemplate> templates = host_.templates();
  MenuContext context = menuContext(&saved);
  context.templates = &templates;
  return ToolMenus::playheadAddItems(context);
}

void EditToolStripModel::run(const StripCommand& command) {
  using namespace StripCommands;
  // The branch is picked at compile time from the command's type. A new command type without a
  // branch would still compile and do nothing, so add one here along with the type.
  std::visit(
      [this](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ApplyOps>) {
          // An empty list is dropped, so the host is not handed an action that changes nothing.
          if (!c.ops.empty()) host_.apply(c.ops, c.actionName);
        } else if constexpr (std::is_same_v<C, RunTool>) {
          runTool(c.name, c.arguments);
        } else if constexpr (std::is_same_v<C, WholeVideoLayout>) {
          // A menu's command can arrive after the project has changed, so the document is tested
          // again at this point.
          if (host_.document()) host_.chooseLayout(c.layout);
        } else if constexpr (std::is_same_v<C, WholeVideoDesign>) {
          if (host_.document()) host_.chooseDesign(c.design);
        } else if constexpr (std::is_same_v<C, ChangeAspect>) {
          host_.changeAspect(c.aspect);
        } else if constexpr (std::is_same_v<C, SetScreenFit>) {
          if (host_.document()) host_.setScreenFit(c.fit);
        } else if constexpr (std::is_same_v<C, AddZooms>) {
          if (c.fromClicks)
            host_.autoZoomFromClicks();
          else
            host_.addZoomAtPlayhead();
        } else if constexpr (std::is_same_v<C, SplitHere>) {
          host_.splitAtPlayhead();
        } else if constexpr (std::is_same_v<C, OpenMediaGallery>) {
          host_.openMediaGallery();
        }
      },
      command);
}

void EditToolStripModel::togglePlayback() { host_.togglePlayback(); }

void EditToolStripModel::split() { host_.splitAtPlayhead(); }

// The operations are worked out from the selection and playhead at the time of the click. An empty
// list ends here.
void EditToolStripModel::applyTransition(std::optional<Transition::Kind> kind) {
  const auto ops = transitionOps(host_.document(), host_.selectedSegment(), host_.currentTimeMs(), kind);
  if (ops.empty()) return;
  host_.apply(ops, QStringLiteral("Transition"));
}

// Takes neither selection nor playhead, since it concerns the whole document, and reaches the host
// in one apply() call.
void EditToolStripModel::applyTransitionToAll(Transition::Kind kind) {
  const auto ops = transitionToAllOps(host_.document(), kind);
  if (ops.empty()) return;
  host_.apply(ops, QStringLiteral("Transitions"));
}

// Sends the wanted state, on or off, and not a request to flip it; the rule reads it from the
// document.
void EditToolStripModel::toggleCaptions() { runTool("set_captions", Json{{"on", captionsWanted(host_.document())}}); }

void EditToolStripModel::deleteTarget() {
  const auto ops = deleteOps(host_.document(), host_.selectedSegment(), host_.currentTimeMs());
  if (ops.empty()) return;
  // The operations were computed from the selection, so it is cleared only afterwards. If nothing
  // was deleted, the early return leaves the selection alone.
  host_.apply(ops, QStringLiteral("Delete"));
  host_.setSelectedSegment(std::nullopt);
}

// The template is placed at the playhead: output_ms is the current time when it is chosen.
void EditToolStripModel::addTemplate(const CompositionTemplate& chosen) {
  runTool("add_composition", Json{{"template", chosen.id}, {"output_ms", host_.currentTimeMs()}});
}

void EditToolStripModel::runTool(const std::string& name, Json arguments) {
  // Setting a key on a JSON array, string or number would throw, so anything but an object is
  // replaced by an empty one.
  if (!arguments.is_object()) arguments = Json::object();
  // Written last, so the host's own project path replaces any "project" value already in the
  // arguments.
  arguments["project"] = host_.project().string();
  host_.runTool(name, arguments);
}

}  // namespace brevanto
