/*
 * Builds the menu bar's label and entries from the recorder's phase and the settings, and carries
 * out the entry a person picks. Nothing is cached: entries() makes the whole tree anew, and
 * trigger() calls it again to check an id against the present state before acting. The changed
 * signal tells the view to read both again; it follows the recorder's phase and stats and each
 * accepted trigger.
 */
#include "app/MenuBarModel.h"

#include "app/AppModel.h"
#include "app/GlobalShortcuts.h"
#include "app/KeyMap.h"
#include "app/OpenWindow.h"
#include "app/PrivacyMenuItems.h"
#include "config/Settings.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

using Kind = RecorderModel::Phase::Kind;
using Entry = MenuBarModel::Entry;

// The title doubles as the id, and trigger() compares ids with the same constants. Two actions
// with one title could not be told apart.
Entry action(std::string_view title, std::optional<QKeyCombination> keys = std::nullopt, bool enabled = true) {
  return Entry{Entry::Kind::action, std::string(title), std::string(title), enabled, false, keys, {}};
}

Entry divider() { return Entry{Entry::Kind::divider, {}, {}, true, false, std::nullopt, {}}; }

// Words that can't be picked: the entry has no id and is disabled.
Entry text(std::string_view words) {
  return Entry{Entry::Kind::text, {}, std::string(words), false, false, std::nullopt, {}};
}

// The ids of the spotlight's toggles: this prefix and the app's identifier.
constexpr std::string_view kSpotlightPrefix = "spotlight:";

// "Only Show These Apps": the apps running now, each a toggle of the spotlight.
Entry spotlightMenu(const Settings& settings) {
  // Whether no app is picked decides both the line at the top and whether the way back to showing
  // every app is offered.
  const bool empty = RecordingPrivacy::bundleIDs(settings.text(PrivacyMenuItems::kSpotlightKey, {})).empty();
  Entry menu{Entry::Kind::submenu,
             std::string(PrivacyMenuItems::kOnlyShowTitle),
             std::string(PrivacyMenuItems::kOnlyShowTitle),
             true,
             false,
             std::nullopt,
             {}};
  menu.children.push_back(text(empty ? PrivacyMenuItems::kNonePickedText : PrivacyMenuItems::kOnlyTheseText));
  menu.children.push_back(divider());
  // Only running apps are listed. A picked app that has quit has no toggle here, but it still
  // counts as picked, so the entry that shows every app stays available.
  for (const auto& app : PrivacyMenuItems::runningApps())
    menu.children.push_back(Entry{Entry::Kind::toggle,
                                  std::string(kSpotlightPrefix) + app.bundleID,
                                  app.name,
                                  true,
                                  PrivacyMenuItems::isPicked(settings, app.bundleID),
                                  std::nullopt,
                                  {}});
  if (!empty) {
    menu.children.push_back(divider());
    menu.children.push_back(action(PrivacyMenuItems::kShowEveryAppTitle));
  }
  return menu;
}

}  // namespace

MenuBarModel::MenuBarModel(AppModel& app, Actions actions, QObject* parent)
    : QObject(parent), app_(app), actions_(std::move(actions)) {
  // Comes first, so the defaults are registered before entries() reads the toggles.
  PrivacyMenuItems::registerDefaults(app_.settings());
  connect(&app_.recorder(), &RecorderModel::phaseChanged, this, &MenuBarModel::changed);
  // The label shows the elapsed time, so new stats have to refresh it even while the phase stays
  // the same.
  connect(&app_.recorder(), &RecorderModel::statsChanged, this, &MenuBarModel::changed);
}

MenuBarModel::Label MenuBarModel::label() const {
  const auto& recorder = app_.recorder();
  const auto kind = recorder.phase().kind;
  // Countdown and saving look like idle: the idle symbol and no time.
  if (kind != Kind::recording && kind != Kind::paused) return {kIdleSymbol, std::nullopt};
  return {kind == Kind::recording ? kRecordingSymbol : kPausedSymbol, formatElapsed(recorder.stats().elapsed.count())};
}

std::vector<MenuBarModel::Entry> MenuBarModel::entries() const {
  // The combination the registrar holds for a global shortcut now, if any.
  const auto global = [this](ShortcutName name) -> std::optional<QKeyCombination> {
    // Asked of the registrar, not of the settings: a combination another program holds is not
    // assigned, and the menu must not show it. Without a registrar the entries simply show no
    // keys.
    if (GlobalShortcuts* shortcuts = app_.shortcuts()) return shortcuts->shortcut(name);
    return std::nullopt;
  };
  const auto kind = app_.recorder().phase().kind;
  std::vector<Entry> out;
  switch (kind) {
    case Kind::idle:
      out.push_back(action(kStartRecording, global(ShortcutName::toggleRecording)));
      out.push_back(action(kSelectArea, global(ShortcutName::selectArea)));
      break;
    case Kind::countdown:
      out.push_back(action(kStartNow));
      // Cancel shows the same combination as Stop Recording below, and trigger() sends both to the
      // recorder's stop().
      out.push_back(action(kCancel, global(ShortcutName::toggleRecording)));
      break;
    case Kind::recording:
    case Kind::paused:
      out.push_back(action(kStopRecording, global(ShortcutName::toggleRecording)));
      out.push_back(action(kind == Kind::paused ? kResume : kPause, global(ShortcutName::togglePause)));
      // The marker entry stays visible during a pause but is disabled, so the menu keeps its
      // shape.
      out.push_back(action(kAddMarker, global(ShortcutName::addMarker), kind != Kind::paused));
      break;
    case Kind::saving:
      // Unlike text(), this line has an id, but it is disabled, so trigger() turns it down.
      out.push_back(Entry{Entry::Kind::text, std::string(kSaving), std::string(kSaving), false, false, {}, {}});
      break;
  }
  out.push_back(divider());
  // The submenu is enabled only when idle. Its toggles keep their own enabled state, and trigger()
  // checks the parents too, so none of them can be flipped during a take.
  Entry privacy{Entry::Kind::submenu,
                std::string(kHideFromRecording),
                std::string(kHideFromRecording),
                kind == Kind::idle,
                false,
                std::nullopt,
                {}};
  privacy.children.push_back(text(PrivacyMenuItems::kSectionTitle));
  for (const auto& toggle : PrivacyMenuItems::toggles(app_.settings()))
    privacy.children.push_back(Entry{Entry::Kind::toggle,
                                     std::string(toggle.key),
                                     std::string(toggle.title),
                                     toggle.enabled,
                                     toggle.on,
                                     std::nullopt,
                                     {}});
  privacy.children.push_back(text(PrivacyMenuItems::kSpotlightTitle));
  privacy.children.push_back(spotlightMenu(app_.settings()));
  out.push_back(std::move(privacy));
  out.push_back(divider());
  out.push_back(action(kOpenLibrary));
  out.push_back(action(kShowBrevanto));
  // The program's own commands take their keys from the constant key map, while the global ones
  // above come from the registrar.
  out.push_back(action(kSettings, keysFor("openSettings")));
  out.push_back(divider());
  // Quit is offered only when idle, so the menu can't end the program during a countdown, a take
  // or its saving.
  out.push_back(action(kQuit, keysFor("quit"), kind == Kind::idle));
  return out;
}

void MenuBarModel::trigger(std::string_view id) {
  // Only what the menu offers now, and only when it is enabled.
  const auto find = [id](const std::vector<Entry>& list, const auto& self) -> const Entry* {
    // Searches depth first. The lambda gets itself as an argument because it can't name itself.
    for (const auto& e : list) {
      if (e.id == id && e.kind != Entry::Kind::submenu) return &e;
      // A disabled parent hides what was found inside it. While recording, an app's toggle is
      // found in the enabled inner submenu, but the disabled privacy submenu around it turns the
      // result into null.
      if (const Entry* inner = self(e.children, self)) return e.enabled ? inner : nullptr;
    }
    return nullptr;
  };
  // Built afresh because the menu on screen may be out of date: a Pause picked just after the take
  // ended is no longer found and does nothing. The list must outlive entry, which points into it.
  const auto list = entries();
  const Entry* entry = find(list, find);
  if (entry == nullptr || !entry->enabled) return;
  auto& recorder = app_.recorder();
  // Tested before the general toggle branch, which would hand the prefixed id to flip() as a
  // settings key. Without its prefix, "spotlight:abc" gives the identifier "abc".
  if (entry->kind == Entry::Kind::toggle && id.substr(0, kSpotlightPrefix.size()) == kSpotlightPrefix) {
    PrivacyMenuItems::togglePicked(app_.settings(), id.substr(kSpotlightPrefix.size()));
  } else if (entry->kind == Entry::Kind::toggle) {
    PrivacyMenuItems::flip(app_.settings(), id);
  } else if (id == PrivacyMenuItems::kShowEveryAppTitle) {
    PrivacyMenuItems::showEveryApp(app_.settings());
  } else if (id == kStartRecording) {
    app_.toggleRecording();
  } else if (id == kSelectArea) {
    app_.selectArea();
  } else if (id == kStartNow) {
    // Start Now ends only the countdown task, whereas Cancel goes through stop().
    recorder.cancelCountdownTask();
  } else if (id == kCancel || id == kStopRecording) {
    recorder.stop();
  } else if (id == kPause || id == kResume) {
    app_.togglePause();
  } else if (id == kAddMarker) {
    recorder.addMarker(std::nullopt);
  } else if (id == kOpenLibrary) {
    // The callbacks may be unset, and calling an empty std::function throws.
    if (actions_.openWindow) actions_.openWindow(SceneID::library);
  } else if (id == kShowBrevanto) {
    if (actions_.openWindow) actions_.openWindow(SceneID::main);
  } else if (id == kSettings) {
    if (actions_.openWindow) actions_.openWindow(SceneID::settings);
  } else if (id == kQuit) {
    if (actions_.quit) actions_.quit();
  }
  // Needed for the toggles above all: they change settings, and the constructor connects only to
  // the recorder.
  emit changed();
}

}  // namespace brevanto
