// The publishing tools through the registry's dispatch, on a post scheduler, post
// store and account store of the test's own (a fixed clock, a scripted sign-in):
// the time forms and the remote library rule, the accounts and platform rules
// answer, listing limits and clocks, next free slots and approvals while drafting,
// and the ways a post can and can't be changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <QCoreApplication>
#include <QSettings>

#include "assistant/ToolTesting.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "tools/PublishingTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Status = SocialPost::Status;
using Time = std::chrono::system_clock::time_point;
using std::chrono::hours;
using std::chrono::minutes;

// The stored posts and the scripted sign-in count from this instant, so expected times can be
// written as fixed offsets from it.
const Time kNow = std::chrono::system_clock::from_time_t(1'767'254'400);  // 2026-01-01 08:00 UTC

// Wires real account, post and scheduler objects to a scratch folder, with a keyring, clock, video
// probe, relay and sign-in that the test controls. Tests reach the tools through a registry built
// as the last step of the constructor, and reach into `accounts` and `posts` directly to seed
// state or to see what a call left behind.
class PublishingToolsTest : public ::testing::Test {
 protected:
  // Qt allows one application object per process, so an existing one is reused. QCoreApplication
  // keeps references to argc and argv for its whole life, which is why they are static, and the
  // object itself is left alive so later suites find it.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "publishing-tools-tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  // Members are built in the order they are declared, whatever this list says. `scheduler` takes
  // references to `posts` and `accounts`, and `accounts` needs `settings` and `secrets`, so moving
  // a declaration at the end of the class can hand out an object that isn't built yet. `now` and
  // `relaySetUp` are also declared ahead of the objects whose callbacks read them.
  PublishingToolsTest()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)),
        secrets(std::make_unique<testing::FakeKeyring>(keyring), settings),
        accounts(scratch / "support", settings, secrets, [this] { return now; }),
        posts(scratch / "support", [this] { return now; }),
        scheduler(posts, accounts, environment()) {
    // YouTube goes in first, and the listing test expects it as the first account. The short ids
    // double as the account ids that drafts and stored posts name.
    for (const auto& [id, platform] : std::vector<std::pair<std::string, SocialPlatform>>{
             {"YT", SocialPlatform::youtube}, {"BS", SocialPlatform::bluesky}, {"MA", SocialPlatform::mastodon}}) {
      SocialAccount a;
      a.id = id;
      a.platform = platform;
      a.handle = "@" + id;
      a.name = "Sam " + id;
      a.remoteID = id;
      a.connectedAt = kNow;
      accounts.upsert(a, SocialCredential{"token-" + id, std::nullopt, std::nullopt, {}});
    }
    // `take.mp4` exists once inside the library and twice outside it, so a refusal for a remote
    // caller comes from the place and not from the name. The files hold a single byte; the
    // scheduler's probe below answers without opening them.
    fs::create_directories(library());
    fs::create_directories(scratch / "Downloads");
    fs::create_directories(scratch / "Brevanto2");
    fs::create_directories(scratch / "Project.brevn" / "thumbs");
    for (const fs::path& file :
         {library() / "take.mp4", scratch / "Downloads" / "take.mp4", scratch / "Brevanto2" / "take.mp4",
          library() / "cover.png", library() / "en.srt", library() / "clip.avi", library() / "clip.MP4"})
      std::ofstream(file) << "x";

    // The callbacks read the fixture when a tool runs, not when the registry is built. That is why
    // a test can set `project` halfway through and have the next call see it.
    PublishingTools services;
    services.scheduler = [this] { return &scheduler; };
    services.settings = &settings;
    services.secrets = &secrets;
    services.libraryRoots = [this] { return std::vector<fs::path>{library()}; };
    services.project = [this](const Json&, const ToolCallContext&) { return project; };
    // Stands in for the platform's sign-in. The values are recorded before the password check, so
    // a rejected attempt counts in `connected` too. The id changes with each recorded attempt
    // while `remoteID` follows the handle: signing in twice with one handle brings two ids but the
    // same remote account.
    services.connect = [this](SocialPlatform platform,
                              std::map<std::string, std::string> values) -> QCoro::Task<ConnectResult> {
      connected.emplace_back(platform, values);
      if (values["app_password"] == "wrong") throw ToolError("Bluesky didn't accept that app password.");
      SocialAccount a;
      a.id = "NEW-" + std::to_string(connected.size());
      a.platform = platform;
      a.handle = values["handle"];
      a.name = "Sam";
      a.remoteID = "did:plc:" + values["handle"];
      a.connectedAt = now;
      co_return ConnectResult{a, SocialCredential{"token", std::nullopt, std::nullopt, {}}};
    };
    // A Meta sign-in that succeeds and finds no accounts, which is different from one that is
    // refused.
    services.connectMeta = []() -> QCoro::Task<std::vector<SocialAccount>> { co_return {}; };
    ToolRegistry::Environment e;
    // The builder holds its own copy of `services`, so the local variable may go out of scope
    // before the registry uses it.
    e.families["publishingTools"] = [services](ToolRegistry&) { return publishingTools(services); };
    tools = std::make_unique<ToolRegistry>(std::move(e));
  }
  fs::path library() const { return scratch / "Movies" / "Brevanto"; }
  // Called while the constructor is still initialising `scheduler`, so it must do no more than
  // store callbacks over `this`. The probe gives the same figures for any path, and `relay` and
  // `relayOn` both follow `relaySetUp`, so one flag turns the whole relay on or off between two
  // calls.
  PostScheduler::Environment environment() {
    PostScheduler::Environment env;
    env.now = [this] { return now; };
    env.probe = [](const fs::path&) { return VideoProbe{30, 1080, 1920, 5'000'000}; };
    env.relay = [this]() -> std::optional<RelayScheduler::Endpoint> {
      if (!relaySetUp) return std::nullopt;
      return RelayScheduler::Endpoint{QUrl("https://relay.example"), "key"};
    };
    env.relayOn = [this] { return relaySetUp; };
    env.formatDate = [](Time t) { return isoDateTime(t); };
    return env;
  }
  ToolResult call(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    return testing::callTool(*tools, name, std::move(arguments), std::move(context));
  }
  // For calls that should succeed. The check is an EXPECT, so a refused call is reported with its
  // text and the test goes on; an answer without structured data comes back as a null Json.
  Json ok(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    const ToolResult r = call(name, std::move(arguments), std::move(context));
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.structured.value_or(Json());
  }
  // For calls that should be refused; returns the refusal sentence for the caller to compare. If
  // the call went through after all, the text of the successful answer comes back instead.
  std::string failure(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    const ToolResult r = call(name, std::move(arguments), std::move(context));
    EXPECT_FALSE(r.ok) << name;
    return r.text;
  }
  // Puts a post straight into the store, past the tools and the scheduler, so it can have a state
  // or a past time that no tool call would be asked for. An account id that isn't known gets
  // platform x. Anything but a draft counts as approved. The returned post is a copy and doesn't
  // follow later updates of the store.
  SocialPost stored(std::string id, std::string account, Status status, std::optional<Time> at) {
    const auto a = accounts.account(account);
    SocialPost p = SocialPost::make(account, a ? a->platform : SocialPlatform::x, (library() / "take.mp4").string(),
                                    "A title", "Hello", kNow - hours(2));
    p.id = std::move(id);
    p.status = status;
    p.approved = status != Status::draft;
    p.scheduledAt = at;
    posts.add(p);
    return p;
  }
  // Drafts from the library's `take.mp4`. Keys in `extra` are merged last, so they sit beside
  // `file` and `posts` as settings shared by all items, and would replace either of those two if
  // they had the same name.
  Json draft(Json items, Json extra = Json::object(), ToolCallContext context = ToolCallContext::assistant()) {
    Json arguments{{"file", (library() / "take.mp4").string()}, {"posts", std::move(items)}};
    arguments.update(extra);
    return ok("draft_posts", std::move(arguments), std::move(context));
  }

  // Declaration order matters in both directions. `scratch` comes first because the paths below
  // are built from it, and `tools` comes last so that it is destroyed before the stores and the
  // scheduler its callbacks point to.
  testing::ScratchFolder scratch;
  testing::Keyring keyring;
  Settings settings;
  SecretStore secrets;
  Time now = kNow;
  bool relaySetUp = false;
  std::optional<fs::path> project;
  std::vector<std::pair<SocialPlatform, std::map<std::string, std::string>>> connected;
  AccountStore accounts;
  PostStore posts;
  PostScheduler scheduler;
  std::unique_ptr<ToolRegistry> tools;
};

// Times without an offset depend on the process's time zone, so the test pins one and puts the old
// one back at the end. The old value is copied into a string first because setenv may invalidate
// the pointer getenv returned. The checks are EXPECTs: an ASSERT that failed would return before
// the zone is restored.
TEST(PostTimes, TheFormsAreTriedInOrderAndLocalTimesReadInThisZone) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  setenv("TZ", "America/Los_Angeles", 1);
  tzset();
  struct Case {
    std::string text;
    std::optional<std::string> utc;  // none: not read
  };
  // With an offset or Z the zone plays no part: 10:00-07:00 is 17:00Z. Without one, 10:00 in Los
  // Angeles is 17:00Z in October (seven hours behind) and 18:00Z in December (eight behind).
  // February 31 and hour 25 are refused, not rolled over into the next month or day.
  const Case cases[] = {
      {"2026-10-28T10:00:00-07:00", "2026-10-28T17:00:00Z"},
      {"2026-10-28T10:00:00Z", "2026-10-28T10:00:00Z"},
      {"2026-10-28T10:00:00.250Z", "2026-10-28T10:00:00Z"},
      {"2026-10-28T10:00:00", "2026-10-28T17:00:00Z"},  // daylight saving in October
      {"2026-12-01T10:00", "2026-12-01T18:00:00Z"},     // standard time in December
      {"2026-10-28 10:00", "2026-10-28T17:00:00Z"},
      {"2026-02-31 10:00", std::nullopt},
      {"2026-10-28 25:00", std::nullopt},
      {"tomorrow", std::nullopt},
      {"now", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.utc) {
      EXPECT_EQ(isoDateTime(publishing_tools::parsePostTime(c.text)), *c.utc) << c.text;
    } else {
      try {
        publishing_tools::parsePostTime(c.text);
        ADD_FAILURE() << c.text << " was read";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.message(),
                  "Couldn't read the time " + c.text + "; use ISO 8601 like 2026-10-28T10:00:00-07:00.");
      }
    }
  }
  // The table compares whole seconds, so it can't tell whether a fraction was kept. The difference
  // of 250 ms shows that it was.
  const auto fractional = publishing_tools::parsePostTime("2026-10-28T10:00:00.250Z");
  EXPECT_EQ(fractional - *parseIsoDateTime("2026-10-28T10:00:00Z"), std::chrono::milliseconds(250));
  // The word "now" is an error to `parsePostTime`, as the table shows, but as a tool argument it
  // means no set time.
  EXPECT_EQ(publishing_tools::postTimeArgument("now"), std::nullopt);
  // A TZ that was unset must be unset again, since an empty TZ isn't the same as none. The tzset
  // call that follows makes the C library take up the change.
  if (before)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(PublishingToolsTest, FilesAreCheckedByExtensionPlaceAndRemoteLibrary) {
  struct Case {
    fs::path file;
    bool remote;
    std::string sentence;  // empty: accepted
  };
  // The extension matches in either case, as `clip.MP4` shows. The same Downloads file passes for
  // a local caller and fails for a remote one. The last path begins with the library folder but
  // climbs two levels, from Movies/Brevanto to the scratch folder, and lands in Downloads, so
  // comparing the unresolved path would let it in.
  const Case cases[] = {
      {library() / "take.mp4", false, ""},
      {library() / "clip.MP4", true, ""},
      {library() / "clip.avi", false, "clip.avi isn't a m4v, mov, mp4 file."},
      {library() / "missing.mov", false, (library() / "missing.mov").string() + " doesn't exist."},
      {scratch / "Downloads" / "take.mp4", false, ""},
      {scratch / "Downloads" / "take.mp4", true, "Remote callers can only post files from the Brevanto library."},
      {scratch / "Brevanto2" / "take.mp4", true, "Remote callers can only post files from the Brevanto library."},
      {library() / ".." / ".." / "Downloads" / "take.mp4", true,
       "Remote callers can only post files from the Brevanto library."},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      publishing_tools::checkPostFile(c.file, c.remote, publishing_tools::kVideoExtensions,
                                      {scratch / "Movies" / "Brevanto"});
    } catch (const ToolError& error) {
      got = error.message();
    }
    EXPECT_EQ(got, c.sentence) << c.file << (c.remote ? " remote" : "");
  }
  // A link inside the library to a file outside it is followed.
  fs::create_symlink(scratch / "Downloads" / "take.mp4", library() / "linked.mp4");
  // By its own path the link lies directly in the library, so it is the target in Downloads that
  // gets it refused.
  EXPECT_THROW(
      publishing_tools::checkPostFile(library() / "linked.mp4", true, publishing_tools::kVideoExtensions, {library()}),
      ToolError);
  // Through the tool: a remote agent is held to the library, the person is not.
  const Json items = Json::array({{{"account_id", "BS"}}});
  EXPECT_EQ(failure("draft_posts", {{"file", (scratch / "Downloads" / "take.mp4").string()}, {"posts", items}},
                    ToolCallContext::agent("bot", true)),
            "Remote callers can only post files from the Brevanto library.");
  // A missing file gets the tool's own sentence here, not the "doesn't exist" one that
  // `checkPostFile` gives in the table above.
  EXPECT_EQ(failure("draft_posts", {{"file", (scratch / "nothing.mp4").string()}, {"posts", items}}),
            "Pass `file`: an exported video that exists (export_project returns its path).");
}

TEST_F(PublishingToolsTest, AccountsAndPlatformRules) {
  Json answer = ok("list_social_accounts", Json::object());
  ASSERT_EQ(answer["accounts"].size(), 3u);
  // The whole object is compared, so an extra field in the answer fails the test as much as a
  // missing one.
  EXPECT_EQ(answer["accounts"][0], (Json{{"id", "YT"},
                                         {"platform", "youtube"},
                                         {"handle", "@YT"},
                                         {"name", "Sam YT"},
                                         {"health", "active"},
                                         {"needs_approval", false}}));
  ASSERT_EQ(answer["platforms"].size(), 10u);
  std::map<std::string, Json> byName;
  for (const auto& p : answer["platforms"]) byName[p["platform"].get<std::string>()] = p;
  EXPECT_EQ(answer["platforms"][0]["platform"], "youtube");
  EXPECT_EQ(answer["platforms"][9]["platform"], "vimeo");
  EXPECT_EQ(byName["tiktok"]["video_seconds"], "3–600");
  EXPECT_EQ(byName["tiktok"]["status"], "waiting for TikTok's Content Posting audit");
  EXPECT_EQ(byName["bluesky"]["status"], "ready");
  // The status depends on a setting that is still empty here. Once a client id is stored, at the
  // end of the test, the next call answers "ready" with the same registry.
  EXPECT_EQ(byName["youtube"]["status"], "needs a Google client id in Settings › Accounts");
  EXPECT_EQ(byName["youtube"]["privacy"], (Json{"public", "unlisted", "private"}));
  EXPECT_TRUE(byName["youtube"].contains("title_max"));
  // A rule that doesn't apply is left out of the answer; the key is absent, not empty or null.
  for (const char* without : {"x", "bluesky"}) EXPECT_FALSE(byName[without].contains("privacy")) << without;
  EXPECT_FALSE(byName["bluesky"].contains("title_max"));

  // The cloud setting on without a relay: not on, and the relay has no media.
  settings.set(PostScheduler::kCloudSchedulerKey, true);
  // `on` and `setting` are separate answers: the person's choice is stored as true, but with
  // `relaySetUp` false there is no relay to carry it out.
  const Json sleeping = ok("list_social_accounts", Json::object())["post_while_mac_sleeps"];
  EXPECT_EQ(sleeping["on"], false);
  EXPECT_EQ(sleeping["setting"], true);
  EXPECT_EQ(sleeping["relay_has_media"], false);
  EXPECT_EQ(sleeping["platforms"], (Json{"bluesky", "instagram", "x"}));
  settings.set(publishing_settings::googleClientID, "client");
  EXPECT_EQ(ok("list_social_accounts", Json::object())["platforms"][0]["status"], "ready");
}

TEST_F(PublishingToolsTest, ConnectingReadsEachPlatformsValues) {
  // Most of these are turned down by the tool itself over the platform or a missing value, and a
  // password of blanks counts as missing. The last sentence is the one the scripted sign-in
  // throws, which shows that its error reaches the caller word for word.
  const std::pair<Json, std::string> refused[] = {
      {{{"platform", "YouTube"}}, "That platform can't be connected yet."},
      {{{"platform", "tiktok"}}, "That platform can't be connected yet."},
      {{{"platform", "facebook"}}, "That platform can't be connected yet."},
      {{{"platform", "bluesky"}, {"handle", "sam.bsky.social"}, {"app_password", "   "}},
       "Bluesky needs `handle` and `app_password`."},
      {{{"platform", "vimeo"}}, "Vimeo needs a personal access `token`."},
      {{{"platform", "mastodon"}}, "Mastodon needs its `server`, like mastodon.social."},
      {{{"platform", "bluesky"}, {"handle", "sam.bsky.social"}, {"app_password", "wrong"}},
       "Bluesky didn't accept that app password."},
  };
  for (const auto& [arguments, sentence] : refused)
    EXPECT_EQ(failure("connect_social_account", arguments, ToolCallContext::person()), sentence) << arguments.dump();
  EXPECT_EQ(accounts.accounts().size(), 3u) << "a refused sign-in adds nothing";

  // The scripted account takes its handle from the values it is given, so the answer without the
  // outer spaces shows they were trimmed. The second sign-in brings a new id but the same remote
  // account and handle; equal ids mean the stored account was updated, not added again.
  const Json bluesky{{"platform", "bluesky"}, {"handle", " sam.bsky.social "}, {"app_password", "abcd-efgh"}};
  const Json first = ok("connect_social_account", bluesky, ToolCallContext::person());
  const Json again = ok("connect_social_account", bluesky, ToolCallContext::person());
  EXPECT_EQ(first["id"], again["id"]) << "the same account keeps its id";
  EXPECT_EQ(first["handle"], "sam.bsky.social");
  EXPECT_EQ(connected.back().second.at("app_password"), "abcd-efgh");
  EXPECT_EQ(ok("connect_social_account", {{"platform", "meta"}}, ToolCallContext::person()),
            (Json{{"accounts", Json::array()}}));
  // Only on this computer.
  EXPECT_EQ(failure("connect_social_account", bluesky, ToolCallContext::agent("bot", true)),
            "connect_social_account is only available on this computer, not through a tunnel.");
}

TEST_F(PublishingToolsTest, ListingSortsFiltersLimitsAndNamesTheClock) {
  // 210 posts are more than the largest list allowed, so the cap can be seen. They all share one
  // creation time and differ in scheduled time by a minute each, which puts P209 first.
  for (int i = 0; i < 210; ++i) stored("P" + std::to_string(i), "MA", Status::draft, kNow + minutes(i));
  // A limit outside the range is pulled to its nearest end, 0 to 1 and 1000 to 200. A limit that
  // isn't a number is treated as if it were left out and gives the default of 50.
  const std::pair<Json, std::size_t> limits[] = {
      {{{"limit", 0}}, 1}, {{{"limit", 1000}}, 200}, {{{"limit", "20"}}, 50}, {Json::object(), 50}};
  for (const auto& [arguments, count] : limits)
    EXPECT_EQ(ok("list_posts", arguments).size(), count) << arguments.dump();
  EXPECT_EQ(ok("list_posts", Json::object())[0]["id"], "P209") << "newest first";
  // All posts are drafts at this point. If the capitalised status were ignored as unknown, 50 of
  // them would come back.
  EXPECT_TRUE(ok("list_posts", {{"status", "Scheduled"}}).empty());

  posts.setPosts({});
  SocialPost longText = stored("LONG", "YT", Status::scheduled, kNow + hours(3));
  posts.update("LONG", [](SocialPost& p) { p.text = std::string(150, 'a'); });
  // The account "OLD" was never added, so this stands for a post whose account is gone. It is
  // still listed, with "removed" in place of the account.
  stored("GONE", "OLD", Status::draft, kNow + hours(2));
  stored("BSKY", "BS", Status::scheduled, kNow + hours(1));
  // Marks the post as already handed to the relay. With the relay switched off further down, the
  // list still gives its clock as "cloud": what the post carries decides, not the current setting.
  posts.update("BSKY", [](SocialPost& p) {
    p.cloud = CloudInfo{};
    p.cloud->status = "scheduled";
    p.cloud->stage = "waiting";
    p.cloud->attempts = 2;
  });
  relaySetUp = true;
  // Latest scheduled time first: LONG at three hours, GONE at two, BSKY at one, though they were
  // stored in that same order. The 150-letter text is cut to 120.
  Json list = ok("list_posts", Json::object());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["text"], std::string(120, 'a'));
  EXPECT_EQ(list[0]["clock"], "native") << "YouTube schedules on its own even with the relay on";
  EXPECT_EQ(list[0]["when"], isoDateTime(kNow + hours(3)));
  EXPECT_EQ(list[1]["account"], "removed");
  relaySetUp = false;
  list = ok("list_posts", {{"status", "scheduled"}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["clock"], "cloud") << "a post the relay holds stays there";
  EXPECT_EQ(list[1]["cloud_step"], "waiting");
  EXPECT_EQ(list[1]["cloud_retries"], 2);
}

TEST_F(PublishingToolsTest, DraftingFindsFreeSlotsAndDecidesApproval) {
  // Bluesky's day has room for one more post.
  const int perDay = PostRules(SocialPlatform::bluesky).postsPerDay;
  // The limit is read from the rules, so the test follows if it changes. With all but one of the
  // day's posts taken, the first Bluesky draft gets the last place and the second has to move on.
  for (int i = 0; i < perDay - 1; ++i) stored("B" + std::to_string(i), "BS", Status::scheduled, kNow - hours(1));
  accounts.setRequiresApproval(true, "MA");
  fs::copy_file(library() / "cover.png", scratch / "Project.brevn" / "thumbs" / "thumbnail.png");
  project = scratch / "Project.brevn";

  // The answers keep the order of the items. An unknown account yields an error in its own place
  // without stopping the others, and the `at` inside an item wins over the shared "next".
  // `approve` applies to all items, yet Mastodon stays a draft because its account asks for
  // approval and the caller is the assistant.
  const Json answer = draft(Json::array({{{"account_id", "BS"}, {"text", "One"}},
                                         {{"account_id", "BS"}, {"text", "Two"}},
                                         {{"account_id", "nobody"}},
                                         {{"account_id", "MA"}, {"text", "Three"}, {"at", "2026-01-02T10:00:00Z"}}}),
                            {{"at", "next"}, {"approve", true}});
  ASSERT_EQ(answer["posts"].size(), 4u);
  EXPECT_EQ(answer["note"], "Drafts wait for approval in Brevanto › Posts unless approved here.");
  const Json& one = answer["posts"][0];
  const Json& two = answer["posts"][1];
  EXPECT_EQ(one["when"], "as soon as approved") << "the free slot keeps no time";
  const std::string id = one["id"].get<std::string>();
  // A UUID with its dashes is 36 characters; letters in it must be upper case.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(std::ranges::none_of(id, [](unsigned char c) { return std::islower(c); })) << id;
  EXPECT_NE(two["when"], "as soon as approved") << "the second waits for the next free slot";
  const SocialPost* second = posts.post(two["id"].get<std::string>());
  ASSERT_NE(second, nullptr);
  EXPECT_GT(*second->scheduledAt, kNow);
  EXPECT_EQ(answer["posts"][2], (Json{{"error", "Unknown account_id; see list_social_accounts."}}));
  EXPECT_EQ(answer["posts"][3]["status"], "waiting for approval") << "the account asks for approval";
  const SocialPost* mastodon = posts.post(answer["posts"][3]["id"].get<std::string>());
  ASSERT_NE(mastodon, nullptr);
  EXPECT_FALSE(mastodon->approved);
  EXPECT_EQ(mastodon->status, Status::draft);
  EXPECT_EQ(mastodon->privacy, "public");
  EXPECT_EQ(mastodon->createdBy, "assistant");
  EXPECT_EQ(mastodon->thumbnailPath, (scratch / "Project.brevn" / "thumbs" / "thumbnail.png").string());
  EXPECT_EQ(mastodon->projectPath, (scratch / "Project.brevn").string());
  EXPECT_EQ(isoDateTime(*mastodon->scheduledAt), "2026-01-02T10:00:00Z");

  // The person's own call approves even where the account asks for approval.
  const Json mine = draft(Json::array({{{"account_id", "MA"}, {"at", "2026-01-03T10:00:00Z"}}}), Json::object(),
                          ToolCallContext::person());
  EXPECT_EQ(mine["posts"][0]["status"], "scheduled");

  // An approved post the scheduler finds fault with comes back as a draft.
  const Json tooLong = draft(Json::array({{{"account_id", "YT"}, {"title", std::string(150, 't')}}}),
                             {{"approve", true}, {"at", "2026-01-03T10:00:00Z"}});
  EXPECT_EQ(tooLong["posts"][0]["status"], "draft");
  EXPECT_FALSE(tooLong["posts"][0]["problems"].empty());
  EXPECT_FALSE(posts.post(tooLong["posts"][0]["id"].get<std::string>())->approved);

  // Drafting takes "next" but not "now"; `update_post` does take "now", as the last test shows.
  EXPECT_EQ(failure("draft_posts", {{"file", (library() / "take.mp4").string()},
                                    {"posts", Json::array({{{"account_id", "BS"}}})},
                                    {"at", "now"}}),
            "Couldn't read the time now; use ISO 8601 like 2026-10-28T10:00:00-07:00.");
  // A bad subtitle file in the third item ends the call; the first two stay.
  const std::size_t before = posts.posts().size();
  // Items are stored one after another, so a failure partway doesn't undo the earlier ones: two
  // posts are added and the third is not. `cover.png` exists, so it is refused for its extension.
  EXPECT_EQ(
      failure("draft_posts", {{"file", (library() / "take.mp4").string()},
                              {"posts", Json::array({{{"account_id", "MA"}},
                                                     {{"account_id", "MA"}},
                                                     {{"account_id", "MA"},
                                                      {"captions", {{"en", (library() / "cover.png").string()}}}}})}}),
      "cover.png isn't a srt, vtt file.");
  EXPECT_EQ(posts.posts().size(), before + 2);
}

TEST_F(PublishingToolsTest, ChangingCancellingAndRetrying) {
  stored("LIVE", "BS", Status::live, kNow - hours(1));
  stored("UNSURE", "BS", Status::unconfirmed, kNow - hours(1));
  stored("FAILED", "MA", Status::failed, kNow + hours(5));
  stored("SCHED", "MA", Status::scheduled, kNow + hours(5));
  posts.update("SCHED", [](SocialPost& p) { p.hashtags = {"one"}; });

  EXPECT_EQ(failure("update_post", {{"id", "nope"}}), "No post with that id.");
  // A post that went out or is going out can't be canceled, and the answer says so.
  EXPECT_EQ(failure("update_post", {{"id", "LIVE"}, {"cancel", true}, {"title", "X"}}),
            "That post is live already; canceling here doesn't take it down.");
  EXPECT_EQ(posts.post("LIVE")->status, Status::live) << "a live post stays live";
  EXPECT_EQ(posts.post("LIVE")->title, "A title");
  stored("GOING", "BS", Status::posting, kNow - hours(1));
  EXPECT_EQ(failure("update_post", {{"id", "GOING"}, {"cancel", true}}),
            "That post is being posted right now, so it can't be canceled.");
  EXPECT_EQ(posts.post("GOING")->status, Status::posting);
  // An unconfirmed post can be canceled here but not retried, since a retry could post it twice.
  stored("UNSURE2", "BS", Status::unconfirmed, kNow - hours(1));
  EXPECT_EQ(ok("update_post", {{"id", "UNSURE2"}, {"cancel", true}})["message"], "Canceled.");
  EXPECT_EQ(posts.post("UNSURE2")->status, Status::canceled);
  EXPECT_EQ(failure("update_post", {{"id", "UNSURE"}, {"retry", true}}),
            "Only failed posts can be retried here; an unconfirmed one may be live, so the person retries it in "
            "Brevanto › Posts.");
  EXPECT_EQ(failure("update_post", {{"id", "LIVE"}, {"title", "New"}}),
            "Only drafts, scheduled and failed posts can change.");
  EXPECT_EQ(ok("update_post", {{"id", "FAILED"}, {"retry", true}})["message"], "Queued again.");
  EXPECT_EQ(posts.post("FAILED")->status, Status::scheduled);

  // A copy, because the pointer from the store would show any change on both sides of the
  // comparison. The new title alone would be acceptable, but the unreadable time makes the whole
  // call fail without storing it.
  const SocialPost before = *posts.post("SCHED");
  EXPECT_EQ(failure("update_post", {{"id", "SCHED"}, {"at", "soon"}, {"title", "Changed"}}),
            "Couldn't read the time soon; use ISO 8601 like 2026-10-28T10:00:00-07:00.");
  EXPECT_EQ(*posts.post("SCHED"), before) << "a failed change changes nothing";

  // The person's change keeps the approval.
  EXPECT_EQ(ok("update_post", {{"id", "SCHED"}, {"title", "   "}, {"hashtags", Json::array()}},
               ToolCallContext::person())["message"],
            "Updated.");
  EXPECT_EQ(posts.post("SCHED")->title, "A title");
  EXPECT_TRUE(posts.post("SCHED")->hashtags.empty());
  // Switched on after the person's change: a new approval rule doesn't withdraw an approval
  // already given. The assistant's next change does.
  accounts.setRequiresApproval(true, "MA");
  EXPECT_TRUE(posts.post("SCHED")->approved);
  // The assistant's change of a post whose account asks for approval withdraws it.
  const std::string answer = ok("update_post", {{"id", "SCHED"}, {"text", "New words"}, {"at", "now"}})["message"];
  EXPECT_TRUE(answer.ends_with(" It waits for the person's approval again.")) << answer;
  EXPECT_FALSE(posts.post("SCHED")->approved);
  EXPECT_EQ(posts.post("SCHED")->status, Status::draft);
  EXPECT_EQ(posts.post("SCHED")->scheduledAt, std::nullopt);
  EXPECT_EQ(posts.post("SCHED")->text, "New words");
}

}  // namespace
}  // namespace brevanto
