/*
 * Gives the assistant its view of the next take: a pre-record check as JSON, and a tool that
 * changes the privacy settings. A call to the tool resolves the named apps against the running
 * ones, writes the switches and the app choice, syncs, and reads the settings back for its answer.
 * The answer therefore also shows the settings the call left alone.
 */
#include "app/RecordingTools.h"

#include <algorithm>
#include <set>

#include "capture/session/RecordingPrivacy.h"
#include "config/Settings.h"
#include "foundation/EnumTable.h"
#include "foundation/Text.h"

namespace brevanto {

Json preRecordCheckAnswer(const PreRecordCheck& check) {
  Json issues = Json::array();
  for (const auto issue : check.issues)
    issues.push_back({{"issue", std::string(toText(issue))}, {"advice", std::string(PreRecordCheck::message(issue))}});
  return {{"ok", check.issues.empty()}, {"issues", std::move(issues)}};
}

// Two passes, so an exact identifier beats a name even when the name is listed earlier: for
// "code", an app named "Code" with id "x" loses to a later one whose id is "code". Among apps that
// share a name the first wins. An empty `running` list ends in the throw.
std::string runningAppID(const std::string& requested, const std::vector<PrivacyMenuItems::OfferedApp>& running) {
  for (const auto& app : running)
    if (app.bundleID == requested) return app.bundleID;
  for (const auto& app : running)
    if (sameIgnoringCase(app.name, requested)) return app.bundleID;
  std::string names;
  for (const auto& app : running) names += (names.empty() ? "" : ", ") + app.name;
  throw ToolError("No running app called " + printable(requested) + ". Running: " + printable(names) + ".");
}

namespace {

Json privacyAnswer(const Settings& settings) {
  const RecordingPrivacy::Settings now = PrivacyMenuItems::recordingSettings(settings);
  // Going through a std::set, the identifiers come out sorted and once each, whatever order the
  // request had.
  const std::set<std::string> apps = RecordingPrivacy::bundleIDs(now.spotlightApp);
  return {{"desktopIcons", now.hideDesktopIcons},
          {"notifications", now.hideNotifications},
          {"onScreen", now.hideOnScreen},
          {"onlyApps", std::vector<std::string>(apps.begin(), apps.end())}};
}

}  // namespace

AgentTool recordingPrivacyTool(Settings& settings, std::function<std::vector<PrivacyMenuItems::OfferedApp>()> running) {
  AgentTool tool;
  tool.name = "recording_privacy";
  tool.title = "Hide things from recordings";
  tool.description =
      "Keep `desktop_icons` and/or `notifications` (banners) out of recordings (they're left out of the capture; your "
      "screen is unchanged), and optionally `on_screen` (also cover the desktop icons on the screen while recording). "
      "`only_apps` is Spotlight: record only those apps' windows (names or window classes of running apps; empty "
      "list for every app). Applies to recordings started after this. Returns the settings.";
  tool.declare({param::boolean("desktop_icons", "Hide desktop icons"),
                param::boolean("notifications", "Hide notification banners"),
                param::boolean("on_screen", "Also hide the icons on screen while recording"),
                param::strings("only_apps", "Record only these apps; [] for every app")});
  tool.remote = true;
  // The tool keeps this pointer, so the settings must outlive it.
  Settings* s = &settings;
  tool.run = [s, running = std::move(running)](Json arguments) -> QCoro::Task<ToolValue> {
    // Every app is resolved before anything is written: a call that fails changes
    // nothing.
    std::optional<std::set<std::string>> spotlight;
    // A missing list, or one holding anything but strings, leaves the stored choice as it is.
    // all_of is true for an empty array, so [] gets in and yields an empty set, which stands for
    // every app.
    if (const auto apps = arguments.find("only_apps");
        apps != arguments.end() && apps->is_array() &&
        std::ranges::all_of(*apps, [](const Json& a) { return a.is_string(); })) {
      spotlight.emplace();
      if (!apps->empty()) {
        // Listed once for the whole call, and only when there is a name to resolve. Without a
        // `running` function the list is empty and the first name throws.
        const auto now = running ? running() : std::vector<PrivacyMenuItems::OfferedApp>{};
        for (const auto& app : *apps) spotlight->insert(runningAppID(app.get<std::string>(), now));
      }
    }
    const std::pair<const char*, std::string_view> switches[] = {{"desktop_icons", PrivacyMenuItems::kIconsKey},
                                                                 {"notifications", PrivacyMenuItems::kNotificationsKey},
                                                                 {"on_screen", PrivacyMenuItems::kOnScreenKey}};
    // An argument that is absent or not a boolean leaves its switch unchanged.
    for (const auto& [argument, key] : switches)
      if (const auto v = arguments.find(argument); v != arguments.end() && v->is_boolean()) s->set(key, v->get<bool>());
    // Tests whether a list was given, not whether it holds names: an empty set has to be written
    // too, to lift an earlier choice.
    if (spotlight) PrivacyMenuItems::setPicked(*s, *spotlight);
    // On disk at once: the take may be started by the program in another process.
    s->sync();
    co_return privacyAnswer(*s);
  };
  return tool;
}

}  // namespace brevanto
