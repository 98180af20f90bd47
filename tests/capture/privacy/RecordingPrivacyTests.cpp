/*
 * Checks how a list of windows and a set of privacy settings become the applications, processes,
 * windows and window types that a recording leaves out. Most tests run one made-up desktop of
 * seven windows through RecordingPrivacy and compare the lists element by element, so order counts
 * as much as content. RecordingPrivacy keeps its settings source, own bundle ID and private window
 * list in static state, so a test installs its settings with use() before it asks for a result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "capture/privacy/ListedWindows.h"
#include "capture/session/RecordingPrivacy.h"

namespace brevanto {
namespace {

using Type = ShareableContent::WindowType;
using Settings = RecordingPrivacy::Settings;

using testing::listed;

// Windows listed with this process ID count as our own whatever their class says, which is why the
// real ID of the test process is needed here and not a made-up number.
const auto self = static_cast<std::int32_t>(::getpid());

// Front to back: our heads-up display, a notification, the editor and a helper of
// its process, the file manager's window and its desktop, a window that says nothing.
ShareableContent desktop() {
  ShareableContent c;
  // Processes 700 and 600 own two windows apiece on purpose: they show whether a process can be
  // left out whole or must be split up by window or type.
  c.windows = {listed(1, self, "brevanto", Type::dock),
               listed(2, 500, "Xmessage", Type::notification),
               listed(3, 700, "Gedit"),
               listed(4, 700, "Helper"),
               listed(5, 600, "Pcmanfm"),
               listed(6, 600, "Pcmanfm", Type::desktop),
               listed(7, 0, "")};
  return c;
}

class RecordingPrivacyTest : public ::testing::Test {
 protected:
  // A fixed ID lets the expected lists name the program itself.
  void SetUp() override { RecordingPrivacy::setOwnBundleID("com.example.self"); }
  // The source is static and would otherwise answer for the next test too. The private window list
  // is not cleared here, so a test that sets it must empty it again.
  void TearDown() override { RecordingPrivacy::setSettingsSource(nullptr); }
  void use(Settings s) {
    // The lambda holds its own copy, so callers may pass a temporary.
    RecordingPrivacy::setSettingsSource([s] { return s; });
  }
  static std::vector<std::string> ids(const std::vector<RecordingPrivacy::Application>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.bundleID);
    return out;
  }
};

TEST_F(RecordingPrivacyTest, TheSpotlightListIsSplitAtCommasOnly) {
  using Set = std::set<std::string>;
  // Empty pieces are dropped but spaces are kept: "Gedit,,Firefox" gives two names, while "Gedit,
  // Firefox" gives "Gedit" and " Firefox".
  const struct {
    const char* text;
    Set ids;
  } cases[] = {{"", {}},
               {"Gedit,,Firefox", {"Gedit", "Firefox"}},
               {",Gedit,", {"Gedit"}},
               {"Gedit, Firefox", {"Gedit", " Firefox"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RecordingPrivacy::bundleIDs(c.text), c.ids);
  }
  // A piece with a leading space names no application.
  use({.spotlightApp = " Gedit"});
  EXPECT_EQ(ids(RecordingPrivacy::excludedApplications(desktop())), std::vector<std::string>{"com.example.self"});
}

TEST_F(RecordingPrivacyTest, WindowsGroupIntoApplicationsByClassTypeAndOurOwnProcess) {
  // Applications come in the order of their frontmost window. Type goes before class, so window 2
  // becomes "notifications" rather than "Xmessage" and window 6 parts from window 5 as "desktop".
  // Class goes before process, so Helper stands apart from Gedit although both run in 700.
  EXPECT_EQ(
      ids(RecordingPrivacy::applications(desktop())),
      (std::vector<std::string>{"com.example.self", "notifications", "Gedit", "Helper", "Pcmanfm", "desktop", ""}));
}

TEST_F(RecordingPrivacyTest, TheSettingsDecideWhatIsLeftOut) {
  // A process is listed when all its windows go, a single window when its process also shows
  // something kept or is unknown. With Gedit in the spotlight, 600 goes whole, but 700 stays for
  // the editor and its helper goes as window 4. Window 7 has process 0 and can go by its number
  // alone. Notifications and the desktop are covered by type, so 500 appears in no list.
  const struct {
    const char* name;
    Settings settings;
    std::vector<std::string> apps;
    std::vector<std::int32_t> processes;
    std::vector<std::uint32_t> windows;
    std::vector<Type> types;
  } cases[] = {
      {"nothing chosen: the program itself", {}, {"com.example.self"}, {self}, {}, {}},
      {"notifications",
       {.hideNotifications = true},
       {"com.example.self", "notifications"},
       {self},
       {},
       {Type::notification}},
      {"desktop icons: the file manager's window stays",
       {.hideDesktopIcons = true},
       {"com.example.self", "desktop"},
       {self},
       {},
       {Type::desktop}},
      {"the on-screen cover alone changes nothing", {.hideOnScreen = true}, {"com.example.self"}, {self}, {}, {}},
      {"spotlight on an app that isn't running: the usual rules",
       {.hideNotifications = true, .spotlightApp = "Firefox"},
       {"com.example.self", "notifications"},
       {self},
       {},
       {Type::notification}},
      {"spotlight: everything else, notifications too",
       {.spotlightApp = "Gedit,Firefox"},
       {"com.example.self", "notifications", "Helper", "Pcmanfm", "desktop", ""},
       {self, 600},
       {4, 7},  // the helper shares the editor's process; the last names none
       {Type::notification, Type::desktop}},
      {"spotlight on the program itself",
       {.spotlightApp = "com.example.self"},
       {"notifications", "Gedit", "Helper", "Pcmanfm", "desktop", ""},
       {700, 600},
       {7},
       {Type::notification, Type::desktop}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.settings);
    EXPECT_EQ(ids(RecordingPrivacy::excludedApplications(desktop())), c.apps);
    const auto e = RecordingPrivacy::exclusions(desktop());
    EXPECT_EQ(e.excludedProcesses, c.processes);
    EXPECT_EQ(e.excludedWindows, c.windows);
    EXPECT_EQ(e.excludedTypes, c.types);
    EXPECT_TRUE(e.keptWindows.empty());
  }
}

// The program's windows shown by another of its processes (the application while
// `brevanto record` runs beside it) are its own as much as this process's are.
TEST_F(RecordingPrivacyTest, TheProgramsWindowsInAnotherOfItsProcessesAreItsOwn) {
  use({});
  ShareableContent c;
  // Window 1 is ours by its class, in another letter case and process, and window 3 by its
  // process, despite its class. Both fall into one application, so both process IDs are expected.
  c.windows = {listed(1, 900, "Brevanto"), listed(2, 700, "Gedit"), listed(3, self, "Capture-tests")};
  EXPECT_EQ(ids(RecordingPrivacy::applications(c)), (std::vector<std::string>{"com.example.self", "Gedit"}));
  const auto e = RecordingPrivacy::exclusions(c);
  EXPECT_EQ(e.excludedProcesses, (std::vector<std::int32_t>{900, self}));
  EXPECT_TRUE(e.excludedWindows.empty());
  EXPECT_TRUE(e.ownWindows);
}

TEST_F(RecordingPrivacyTest, OurOwnWindowsAreLeftOutWheneverTheProgramIsNotInTheSpotlight) {
  // The flag drops only when the spotlight finds the program among the listed windows. With no
  // windows at all the spotlight matches nothing, the usual rules apply, and our own windows stay
  // out.
  const struct {
    const char* name;
    Settings settings;
    ShareableContent content;
    bool ownWindows;
  } cases[] = {
      {"nothing chosen", {}, desktop(), true},
      {"another program in the spotlight", {.spotlightApp = "Gedit"}, desktop(), true},
      {"the program in the spotlight", {.spotlightApp = "com.example.self"}, desktop(), false},
      {"the program in the spotlight, none of its windows up yet", {.spotlightApp = "com.example.self"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.settings);
    EXPECT_EQ(RecordingPrivacy::exclusions(c.content).ownWindows, c.ownWindows);
  }
}

TEST_F(RecordingPrivacyTest, PrivateWindowsAreLeftOutEvenWithTheProgramInTheSpotlight) {
  // Window 1 is on the desktop and belongs to us; 42 is not in the list at all. Both must come out
  // exactly once, even where the whole process is already excluded.
  RecordingPrivacy::setPrivateWindows({1, 42});
  for (const Settings& s : {Settings{}, Settings{.spotlightApp = "com.example.self"}}) {
    use(s);
    const auto excluded = RecordingPrivacy::exclusions(desktop()).excludedWindows;
    EXPECT_EQ(std::count(excluded.begin(), excluded.end(), 1u), 1) << s.spotlightApp;
    EXPECT_EQ(std::count(excluded.begin(), excluded.end(), 42u), 1) << s.spotlightApp;
  }
  // Empties the static list for the tests that follow, and shows that 42 came from it alone.
  RecordingPrivacy::setPrivateWindows({});
  use({.spotlightApp = "com.example.self"});
  const auto excluded = RecordingPrivacy::exclusions(desktop()).excludedWindows;
  EXPECT_EQ(std::count(excluded.begin(), excluded.end(), 42u), 0);
}

TEST_F(RecordingPrivacyTest, OurOwnWindowsAreLeftOutBeforeTheFirstOfThemShows) {
  use({});
  ShareableContent empty;
  // Our process is excluded without a window to derive it from, so a window that opens later is
  // covered as well.
  EXPECT_EQ(RecordingPrivacy::exclusions(empty).excludedProcesses, std::vector<std::int32_t>{self});
}

}  // namespace
}  // namespace brevanto
