#include <limits>

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "platform/wake/SystemWake.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "publishing/SocialRequest.h"
#include "support/FakeKeyring.h"
#include "support/PostsRelayStandIn.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakeKeyring;
using testing::Keyring;
using Status = SocialPost::Status;
using Time = std::chrono::system_clock::time_point;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const Time kNow = std::chrono::system_clock::from_time_t(1'767'254'400);  // 2026-01-01 08:00 UTC

// The platforms as the scheduler's tests script them: each publish waits until the
// test lets it end, then answers with the outcome scripted for its post.
struct ScriptedPlatforms {
  // Ids in the order their publishes began, which lets a test check the order as well as the
  // number.
  std::vector<std::string> started;
  // Ids that may finish. An id stays here until the test clears it, so a later publish with the
  // same id would not wait.
  std::set<std::string> released;
  // Callables rather than values, so an outcome can throw inside the publish just as a platform's
  // refusal would. A post without an entry succeeds with a made-up address.
  std::map<std::string, std::function<PublishResult()>> outcomes;
  std::optional<SocialCredential> renewed;  // handed to the scheduler before answering
};

// Keeps a reference to the fixture's script, so providers made for different posts share one
// record and the script must outlive them.
class ScriptedProvider final : public SocialProvider {
 public:
  ScriptedProvider(SocialPlatform platform, ScriptedPlatforms& script) : platform_(platform), script_(script) {}
  SocialPlatform platform() const override { return platform_; }
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential, SaveCredential save,
                                     ProgressCallback progress) override {
    // The local reference lives in the coroutine's frame, so nothing after a suspension needs the
    // provider object itself.
    ScriptedPlatforms& script = script_;
    // A QCoro task runs at once up to its first real suspension, so the id is noted before the
    // pass returns and tests can check it without waiting.
    script.started.push_back(post.id);
    co_await progress(0.5);
    while (!script.released.contains(post.id)) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Saving comes before the outcome, so a renewed sign-in is kept even when the outcome throws.
    if (script.renewed) co_await save(*script.renewed);
    if (auto found = script.outcomes.find(post.id); found != script.outcomes.end()) co_return found->second();
    co_return PublishResult{"remote-" + post.id, "https://example.com/" + post.id, std::nullopt, std::nullopt};
  }

 private:
  SocialPlatform platform_;
  ScriptedPlatforms& script_;
};

class SchedulerTest : public ::testing::Test {
 protected:
  // The publishing tasks wait on timers, which need an application.
  static void SetUpTestSuite() {
    // The relay fixture inherits this setup, and Qt allows one application object at a time, so a
    // second suite must reuse the first one's.
    if (QCoreApplication::instance() == nullptr) {
      // Qt keeps referring to argc and argv for as long as the application exists, so they can't
      // be plain locals.
      static int argc = 1;
      static char name[] = "scheduler-tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  SchedulerTest()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)),
        secrets(std::make_unique<FakeKeyring>(keyring), settings),
        accounts(folder(), settings, secrets, [this] { return now; }),
        posts(folder(), [this] { return now; }),
        scheduler(posts, accounts, environment()) {
    // Six accounts, each with its own token and with its id reused in the handle and name, so
    // messages can be predicted: account X is called "Sam X".
    for (const auto& [id, platform] :
         std::vector<std::pair<std::string, SocialPlatform>>{{"YT", SocialPlatform::youtube},
                                                             {"X", SocialPlatform::x},
                                                             {"BS", SocialPlatform::bluesky},
                                                             {"BS2", SocialPlatform::bluesky},
                                                             {"IG", SocialPlatform::instagram},
                                                             {"TT", SocialPlatform::tiktok}}) {
      SocialAccount a;
      a.id = id;
      a.platform = platform;
      a.handle = "@" + id;
      a.name = "Sam " + id;
      a.remoteID = id;
      a.connectedAt = kNow;
      accounts.upsert(a, SocialCredential{"token-" + id, std::nullopt, std::nullopt, {}});
    }
  }
  fs::path folder() const { return scratch / "Brevanto"; }
  // The callbacks capture the fixture and read its members when called, not when the environment
  // is made. Changing the clock or the video's length therefore affects a scheduler that already
  // exists.
  PostScheduler::Environment environment() {
    PostScheduler::Environment env;
    env.now = [this] { return now; };
    env.takeInProgress = [this] { return recording; };
    env.probe = [this](const fs::path& file) {
      // One file name plays the deleted video; any other path probes successfully, although no
      // file is there.
      if (file.filename() == "gone.mp4") throw std::runtime_error("No such file.");
      return VideoProbe{videoSeconds, 1080, 1920, videoBytes};
    };
    env.provider = [this](SocialPlatform platform) -> std::unique_ptr<SocialProvider> {
      if (!PostScheduler::hasProvider(platform)) return nullptr;
      return std::make_unique<ScriptedProvider>(platform, script);
    };
    // ISO dates let the tests build the expected messages with the same function.
    env.formatDate = [](Time t) { return isoDateTime(t); };
    return env;
  }
  // Builds a post that passes the checks on the fixture's defaults. Anything but a draft is
  // approved, since an unapproved post isn't run. An unknown account falls back to the X platform.
  SocialPost post(std::string id, std::string account, std::optional<Time> at, Status status = Status::scheduled) {
    const auto a = accounts.account(account);
    SocialPost p = SocialPost::make(account, a ? a->platform : SocialPlatform::x, "/videos/take.mp4", "A title",
                                    "Hello", kNow - hours(48));
    p.id = std::move(id);
    p.status = status;
    p.approved = status != Status::draft;
    p.scheduledAt = at;
    return p;
  }
  // Lets a publish finish and waits for the scheduler to drop it. The wait runs the event loop,
  // without which the publish's timer would not fire. It watches the fixture's own scheduler, so
  // tests with another one insert the id and wait for themselves.
  void release(const std::string& id) {
    script.released.insert(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scheduler.running().contains(id); }, 30000)) << id;
  }
  // The post must exist: the store answers null for an unknown id, and this dereferences it.
  const SocialPost& stored(const std::string& id) { return *posts.post(id); }
  // Runs a task to its end from a plain test function by spinning the event loop until the wrapper
  // sets the flag.
  static void runTaskOf(QCoro::Task<> task) {
    bool done = false;
    // The wrapper takes parameters instead of captures: parameters are kept in the coroutine's
    // frame, while captures would go away with the temporary lambda at its first suspension.
    [](QCoro::Task<> t, bool& finished) -> QCoro::Task<> {
      co_await std::move(t);
      finished = true;
    }(std::move(task), done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  // The order of these members matters. They are built from top to bottom, and the stores need the
  // folder, the settings and the secrets, while the scheduler needs the stores. Destruction runs
  // the other way, so the scheduler goes before what it uses.
  testing::ScratchFolder scratch;
  Keyring keyring;
  Settings settings;
  SecretStore secrets;
  Time now = kNow;
  bool recording = false;
  double videoSeconds = 30;
  std::int64_t videoBytes = 5'000'000;
  ScriptedPlatforms script;
  AccountStore accounts;
  PostStore posts;
  PostScheduler scheduler;
};

// The grace period is six hours: one second beyond it a post is marked as missed, and a minute
// short of it the post still goes out. A YouTube post is uploaded ahead of its time, because the
// platform holds it until then.
TEST_F(SchedulerTest, APassStartsWhatIsDueAndMarksWhatWasMissed) {
  struct Case {
    const char* name;
    std::string account;
    Time at;
    bool starts;
    bool missed;
  };
  const Case cases[] = {
      {"bluesky 6 h 1 s late", "BS", kNow - hours(6) - seconds(1), false, true},
      {"bluesky 5 h 59 min late", "BS", kNow - hours(5) - minutes(59), true, false},
      {"bluesky due now", "BS", kNow, true, false},
      {"x next week waits", "X", kNow + hours(24 * 7), false, false},
      {"youtube next week uploads now", "YT", kNow + hours(24 * 7), true, false},
      {"youtube 7 h late is missed", "YT", kNow - hours(7), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.started.clear();
    // The cases reuse the id P, so the store is emptied before the next one is added.
    posts.setPosts({});
    posts.add(post("P", c.account, c.at));
    scheduler.runDue();
    EXPECT_EQ(script.started.size(), c.starts ? 1u : 0u);
    if (c.missed) {
      EXPECT_EQ(stored("P").status, Status::failed);
      EXPECT_EQ(stored("P").error, "Missed: Brevanto wasn't running at " + isoDateTime(c.at) + ". Retry posts it now.");
    }
    if (c.starts) {
      EXPECT_EQ(stored("P").status, Status::posting);
      // The publish has reported its progress and now waits for its release, so the post is caught
      // halfway.
      EXPECT_EQ(stored("P").progress, 0.5);
      release("P");
      EXPECT_EQ(stored("P").status, Status::live);
      EXPECT_EQ(stored("P").url, "https://example.com/P");
      EXPECT_EQ(stored("P").postedAt, now);
    }
    // Left in place, the id would let the next case's publish run on before its posting state is
    // checked.
    script.released.clear();
  }
}

TEST_F(SchedulerTest, WakingFromSleepRunsAPassAtOnce) {
  SystemWake wake;
  wake.listen(QDBusConnection(QStringLiteral("no-such-bus")));  // the clocks, which won't jump here
  PostScheduler::Environment env = environment();
  env.onWake = [&wake](QObject* context, std::function<void()> woke) {
    QObject::connect(&wake, &SystemWake::woke, context, std::move(woke));
  };
  // This scheduler shares the posts with the fixture's one, which isn't started here, so just this
  // one can react to the wake.
  PostScheduler woken(posts, accounts, env);
  posts.add(post("P", "BS", kNow + minutes(10)));
  // Starting must not post anything yet, as P is still ten minutes ahead.
  ASSERT_TRUE(woken.start());
  EXPECT_TRUE(script.started.empty());
  now = kNow + minutes(12);  // slept through its time
  // The signal is delivered directly, so the pass has run by the time this line returns and the
  // start can be checked without a wait.
  emit wake.woke();
  EXPECT_EQ(script.started, std::vector<std::string>{"P"});
  script.released.insert("P");
  EXPECT_TRUE(QTest::qWaitFor([&] { return stored("P").status == Status::live; }, 30000));
}

// A recording holds a due post back without changing it, so the next pass after the recording
// picks it up.
TEST_F(SchedulerTest, NothingStartsWhileATakeIsRecorded) {
  posts.add(post("P", "BS", kNow - minutes(1)));
  recording = true;
  scheduler.runDue();
  EXPECT_TRUE(script.started.empty());
  EXPECT_EQ(stored("P").status, Status::scheduled);
  recording = false;
  scheduler.runDue();
  EXPECT_EQ(script.started, std::vector<std::string>{"P"});
  release("P");
}

TEST_F(SchedulerTest, TwoRunAtOnceAndOnePerAccount) {
  // Places go in list order, two at a time. A1 and B1 take them, C1 waits for a place, and A2 also
  // waits for account X.
  posts.setPosts({post("A1", "X", kNow), post("B1", "BS", kNow), post("C1", "IG", kNow), post("A2", "X", kNow)});
  scheduler.runDue();
  EXPECT_EQ(script.started, (std::vector<std::string>{"A1", "B1"}));
  scheduler.runDue();  // both places are taken
  EXPECT_EQ(script.started.size(), 2u);
  // C1 gets the free place although A2 could go too, because it comes first in the list.
  release("A1");  // its end runs a pass: the next post whose account is free
  EXPECT_EQ(script.started, (std::vector<std::string>{"A1", "B1", "C1"}));
  release("B1");
  EXPECT_EQ(script.started, (std::vector<std::string>{"A1", "B1", "C1", "A2"}));
  release("C1");
  release("A2");
  for (const auto& id : {"A1", "B1", "C1", "A2"}) EXPECT_EQ(stored(id).status, Status::live) << id;
}

// Each case ends the same YouTube post in a different way and checks what the post and its account
// keep. A publish can succeed with a warning, which is stored as the post's error while its status
// is live.
TEST_F(SchedulerTest, OutcomesOfAPublishReachThePostAndTheAccount) {
  struct Case {
    const char* name;
    std::function<PublishResult()> outcome;
    Status status;
    std::optional<std::string> error;
    bool reconnect;
  };
  const Case cases[] = {
      {"held by the platform",
       [] {
         return PublishResult{"r", "https://youtu.be/r", kNow + hours(5), "The thumbnail didn't go through."};
       },
       Status::live, "The thumbnail didn't go through.", false},
      {"refused", []() -> PublishResult { throw PublishError::rejected("Too long."); }, Status::failed, "Too long.",
       false},
      {"maybe posted", []() -> PublishResult { throw PublishError::unconfirmed("Unsure."); }, Status::unconfirmed,
       "Unsure.", false},
      {"sign in again", []() -> PublishResult { throw PublishError::reconnect("Sign in again."); }, Status::failed,
       "Sign in again.", true},
      {"anything else", []() -> PublishResult { throw std::runtime_error("Disk gone."); }, Status::failed, "Disk gone.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.setPosts({});
    // The plain token is put back first, so finding "renewed" afterwards proves that this case's
    // publish saved it.
    accounts.upsert(*accounts.account("YT"), SocialCredential{"token", std::nullopt, std::nullopt, {}});
    script.outcomes["P"] = c.outcome;
    script.renewed = SocialCredential{"renewed", std::nullopt, std::nullopt, {}};
    // Five hours ahead, yet it starts in this pass because YouTube takes uploads early.
    posts.add(post("P", "YT", kNow + hours(5)));
    scheduler.runDue();
    release("P");
    script.released.clear();
    EXPECT_EQ(stored("P").status, c.status);
    EXPECT_EQ(stored("P").error, c.error);
    EXPECT_EQ(stored("P").progress, std::nullopt);
    EXPECT_EQ(accounts.account("YT")->health == SocialAccount::Health::reconnect, c.reconnect);
    // Holds for the failing cases too, as the save happens before the outcome is thrown.
    EXPECT_EQ(accounts.credential("YT")->accessToken, "renewed");
    if (c.status == Status::live) {
      // The platform gave a time at which the video goes public, so the post records that time and
      // has no posting time yet.
      EXPECT_EQ(stored("P").goesLiveAt, kNow + hours(5));
      EXPECT_EQ(stored("P").postedAt, std::nullopt);
    }
    // The sign-in case leaves the account marked for reconnecting. The next case upserts the
    // account as it stands, so without this reset it would inherit the mark and fail its own
    // check.
    auto healthy = *accounts.account("YT");
    healthy.health = SocialAccount::Health::active;
    accounts.upsert(healthy, SocialCredential{"token", std::nullopt, std::nullopt, {}});
  }
}

TEST_F(SchedulerTest, APostWithoutASignInFailsAndAsksForTheAccount) {
  // Deletes just the secret; the account itself stays connected in the store.
  secrets.set(std::nullopt, AccountStore::credentialKey("BS"));
  posts.add(post("P", "BS", kNow));
  scheduler.runDue();
  EXPECT_TRUE(script.started.empty());
  EXPECT_EQ(stored("P").status, Status::failed);
  EXPECT_EQ(stored("P").error, "Connect this account again (its sign-in is missing).");
  EXPECT_EQ(accounts.account("BS")->health, SocialAccount::Health::reconnect);
  // The early failure must give its place back, or it would block later posts.
  EXPECT_TRUE(scheduler.running().empty());
}

// The checks run on a post that isn't stored, each edit breaking one thing. Where the account or
// the platform is unusable, that one sentence is the entire answer.
TEST_F(SchedulerTest, ChecksWordEveryProblem) {
  struct Case {
    const char* name;
    std::function<void(SocialPost&)> edit;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"fits", [](SocialPost&) {}, {}},
      {"account removed", [](SocialPost& p) { p.accountID = "NOBODY"; }, {"That account isn't connected any more."}},
      {"tiktok",
       [](SocialPost& p) {
         p.accountID = "TT";
         p.platform = SocialPlatform::tiktok;
       },
       {"TikTok posting opens after TikTok's Content Posting audit."}},
      {"video deleted",
       [](SocialPost& p) { p.mediaPath = "/videos/gone.mp4"; },
       {"The video file isn't there any more: /videos/gone.mp4"}},
      {"video length unreadable",
       [this](SocialPost&) { videoSeconds = std::numeric_limits<double>::quiet_NaN(); },
       {"X videos must be 1\u20131200 s long; this video's length couldn't be read."}},
      {"x text too long", [](SocialPost& p) { p.text = std::string(300, 'a'); },
       PostRules::problems(
           [] {
             // The expected sentence comes from the rules themselves, with the same title, text
             // and 30 s length. The case thus shows that the scheduler passes the rules' wording
             // on unchanged.
             SocialPost p;
             p.platform = SocialPlatform::x;
             p.title = "A title";
             p.text = std::string(300, 'a');
             return p;
           }(),
           30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with the unreadable length leaves NaN behind, which would add a length sentence to
    // the case after it.
    videoSeconds = 30;
    SocialPost p = post("P", "X", kNow + hours(1));
    c.edit(p);
    EXPECT_EQ(scheduler.problems(p), c.problems);
  }
}

TEST_F(SchedulerTest, TheDailyLimitNamesTheNextFreeSlot) {
  std::vector<SocialPost> earlier;
  for (int i = 0; i < 10; ++i) {  // X allows ten a day
    SocialPost p = post("E" + std::to_string(i), "X", std::nullopt, Status::live);
    // Ten live posts from 22:00 to 22:09 the evening before. The oldest stops counting a day after
    // it went out, at kNow - 10 h + 24 h, which is the kNow + 14 h in the message.
    p.postedAt = kNow - hours(10) + minutes(i);
    earlier.push_back(p);
  }
  posts.setPosts(earlier);
  const auto found = scheduler.problems(post("P", "X", kNow));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "X allows 10 posts in 24 hours per account, and Sam X has 10 then. The next free slot is " +
                          isoDateTime(kNow + hours(14)) + ".");
}

// A scheduled post with problems is turned away and not stored, whereas a draft is stored with its
// first problem as the error. Submitting the same id again replaces the stored post and clears the
// error.
TEST_F(SchedulerTest, SubmittingStoresDraftsWithTheirProblemsAndRefusesScheduledOnes) {
  SocialPost tooLong = post("P", "X", kNow + hours(1), Status::scheduled);
  tooLong.text = std::string(300, 'a');
  const auto refused = scheduler.submit(tooLong);
  EXPECT_EQ(refused.size(), 1u);
  EXPECT_EQ(posts.post("P"), nullptr);

  tooLong.status = Status::draft;
  tooLong.approved = false;
  EXPECT_EQ(scheduler.submit(tooLong), refused);
  EXPECT_EQ(stored("P").status, Status::draft);
  EXPECT_EQ(stored("P").error, refused[0]);

  SocialPost fixed = stored("P");
  fixed.text = "Short now.";
  fixed.status = Status::failed;  // anything but a draft is stored as scheduled
  EXPECT_TRUE(scheduler.submit(fixed).empty());
  EXPECT_EQ(posts.posts().size(), 1u);
  EXPECT_EQ(stored("P").status, Status::scheduled);
  EXPECT_EQ(stored("P").error, std::nullopt);
  EXPECT_FALSE(stored("P").approved);  // approval is the person's: not run until then
  // An hour past the post's time, so approval is the one thing that still holds it back.
  now = kNow + hours(2);
  scheduler.runDue();
  EXPECT_TRUE(script.started.empty());
  posts.update("P", PostScheduler::approveChange);
  scheduler.runDue();
  EXPECT_EQ(script.started, std::vector<std::string>{"P"});
  release("P");
}

TEST_F(SchedulerTest, MovesRetriesCancelsAndDisconnects) {
  SocialPost live = post("LIVE", "BS", kNow - hours(1), Status::live);
  SocialPost later = post("LATER", "X", kNow + hours(3));
  SocialPost draft = post("DRAFT", "X", kNow + hours(4), Status::draft);
  SocialPost unsure = post("UNSURE", "BS", kNow - hours(1), Status::unconfirmed);
  SocialPost failed = post("FAILED", "X", kNow + hours(5), Status::failed);
  // Stands for a copy on the relay left from the earlier attempt; the retry has to drop it.
  failed.cloud = CloudInfo{};
  posts.setPosts({live, later, draft, unsure, failed});

  scheduler.move("LIVE", kNow + hours(9));
  // Comparing the whole post shows that moving a live one changes nothing, not even its error.
  EXPECT_EQ(stored("LIVE"), live);
  scheduler.move("LATER", kNow + hours(6));
  EXPECT_EQ(stored("LATER").scheduledAt, kNow + hours(6));
  // Over the 1200 s limit of X. The old time must stay, so a refused move doesn't lose the slot.
  videoSeconds = 5000;  // too long for X: the move is refused and says why
  scheduler.move("LATER", kNow + hours(7));
  EXPECT_EQ(stored("LATER").scheduledAt, kNow + hours(6));
  EXPECT_TRUE(stored("LATER").error->starts_with("Not moved: X videos must be"));
  videoSeconds = 30;

  // Cancelling a live post has no effect, since it is already out.
  posts.update("LIVE", PostScheduler::cancelChange);
  EXPECT_EQ(stored("LIVE").status, Status::live);

  scheduler.retry("FAILED");
  EXPECT_EQ(stored("FAILED").status, Status::scheduled);
  EXPECT_EQ(stored("FAILED").scheduledAt, kNow + hours(5));  // still ahead: kept
  EXPECT_EQ(stored("FAILED").cloud, std::nullopt);
  // Its time was an hour ago, so the time is removed, and the retry itself runs the pass that
  // starts it.
  scheduler.retry("UNSURE");
  EXPECT_EQ(stored("UNSURE").scheduledAt, std::nullopt);  // passed: goes at once
  EXPECT_EQ(script.started, std::vector<std::string>{"UNSURE"});
  release("UNSURE");

  // LATER and DRAFT belong to X and are cancelled with it; LIVE belongs to another account and is
  // left alone.
  scheduler.disconnect("X");
  EXPECT_EQ(stored("LATER").status, Status::canceled);
  EXPECT_EQ(stored("DRAFT").status, Status::canceled);
  EXPECT_EQ(stored("DRAFT").error, "The account was disconnected.");
  EXPECT_EQ(stored("LIVE").status, Status::live);
  EXPECT_FALSE(accounts.account("X"));
}

TEST_F(SchedulerTest, OnlyOneProcessSchedules) {
  EXPECT_TRUE(scheduler.start());
  EXPECT_TRUE(scheduler.start());  // once only
  EXPECT_TRUE(scheduler.isStarted());
  // A second store on the same folder plays another process. Its scheduler must be refused, or
  // both would post the same entries.
  PostStore second(folder());
  PostScheduler other(second, accounts, environment());
  EXPECT_FALSE(other.start());
  EXPECT_FALSE(other.isStarted());
}

// The scheduler with the person's relay on, played by the stand-in.
class RelaySchedulerTest : public SchedulerTest {
 protected:
  RelaySchedulerTest() {
    // The fixture's scheduler was made before the relay; this one has it.
    relayed = std::make_unique<PostScheduler>(posts, accounts, withRelay(environment()));
  }
  PostScheduler::Environment withRelay(PostScheduler::Environment env) {
    env.relay = [this] {
      return std::optional(RelayScheduler::Endpoint{QUrl(QString::fromStdString(relay.address())), "relay-key"});
    };
    env.relayOn = [this] { return relayOn; };
    // Notes the file and its type and hands back a fixed key without reading anything, so the
    // video needn't exist.
    env.uploadMedia = [this](fs::path file, std::string type) -> QCoro::Task<std::string> {
      uploads.push_back(file.string() + " " + type);
      co_return "uploaded-key";
    };
    // Records the keys of media to be deleted, so a test can see that a failed hand-off cleans up
    // after itself.
    env.removeMedia = [this](std::string key) -> QCoro::Task<void> {
      removed.push_back(key);
      co_return;
    };
    env.xClientID = [] { return std::optional<std::string>("x-client"); };
    env.graphVersion = [] { return std::string("v24.0"); };
    return env;
  }
  // Waits until nothing runs and the post reads as `until` says (generously: a loaded
  // machine may take many times as long).
  void settle(const std::function<bool()>& until) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return relayed->running().empty() && until(); }, 30000));
  }
  // Walks the requests backwards to the newest hand-off. The method and exact path are compared
  // because deletions go to addresses below the same path. Gives a null value when nothing was
  // handed over.
  nlohmann::json lastPostBody() {
    const auto sent = relay.requestsTo("/posts");
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->method == "POST" && it->target == "/posts") return nlohmann::json::parse(it->body);
    return nullptr;
  }

  testing::PostsRelayStandIn relay;
  bool relayOn = true;
  std::vector<std::string> uploads, removed;
  std::unique_ptr<PostScheduler> relayed;
};

// Three posts take three routes in one pass: 90 s ahead is too soon for the relay, five minutes
// ahead is enough, and YouTube gets its upload directly.
TEST_F(RelaySchedulerTest, LaterPostsGoToTheRelayAndSoonOnesStayHere) {
  posts.setPosts({post("SOON", "BS", kNow + seconds(90)), post("LATER", "IG", kNow + minutes(5)),
                  post("YT", "YT", kNow + minutes(5))});
  // Instagram can't be handed over without its igID. The time given here is the one that must come
  // back as credentialUpdatedAt.
  accounts.saveCredential(SocialCredential{"ig-token", std::nullopt, std::nullopt, {{"igID", "17841"}}}, "IG", kNow);
  relayed->runDue();
  EXPECT_TRUE(QTest::qWaitFor([&] { return stored("LATER").cloud.has_value(); }, 30000));
  const CloudInfo& cloud = *stored("LATER").cloud;
  EXPECT_EQ(cloud.mediaKey, "uploaded-key");
  EXPECT_EQ(cloud.status, "scheduled");
  EXPECT_EQ(cloud.stage, "start");
  // The digest is taken over the post as it was sent, so a later edit can be noticed by comparing
  // it again.
  EXPECT_EQ(cloud.digest, RelayScheduler::digest(stored("LATER")));
  EXPECT_EQ(uploads, std::vector<std::string>{"/videos/take.mp4 video/mp4"});
  const auto body = lastPostBody();
  EXPECT_EQ(body["id"], "LATER");
  EXPECT_EQ(body["platform"], "instagram");
  EXPECT_EQ(body["at"], RelayScheduler::milliseconds(kNow + minutes(5)));
  EXPECT_EQ(body["media"]["key"], "uploaded-key");
  EXPECT_EQ(body["body"]["caption"], "Hello");
  EXPECT_EQ(body["credential"]["accessToken"], "ig-token");
  EXPECT_EQ(body["credentialUpdatedAt"], RelayScheduler::milliseconds(kNow));
  EXPECT_EQ(stored("SOON").cloud, std::nullopt);    // 90 s ahead: posted from here at its time
  EXPECT_EQ(stored("YT").status, Status::posting);  // the platform holds its own upload
  script.released.insert("YT");
  // Waits for the released upload to end, so no publish is still using the fixture when it is torn
  // down.
  settle([] { return true; });
}

TEST_F(RelaySchedulerTest, SyncsBringOutcomesAndRenewedSignIns) {
  posts.setPosts({post("P", "BS", kNow + minutes(10))});
  relayed->runDue();
  settle([&] { return stored("P").cloud.has_value(); });
  relay.records["P"]["status"] = "live";
  relay.records["P"]["url"] = "https://bsky.app/profile/sam/post/1";
  relay.records["P"]["remoteID"] = "at://1";
  relay.records["P"]["postedAt"] = RelayScheduler::milliseconds(kNow + minutes(10));
  relay.credentials["BS"] = {
      {"updatedAt", RelayScheduler::milliseconds(kNow + minutes(1))},
      {"credential", {{"accessToken", "renewed"}, {"extra", {{"clientID", "x"}, {"did", "d"}}}}}};
  // A sign-in for an account that doesn't exist here must not disturb the sync.
  relay.credentials["NOBODY"] = relay.credentials["BS"];
  now = kNow + minutes(11);
  runTaskOf(relayed->syncRelay());
  EXPECT_EQ(stored("P").status, Status::live);
  EXPECT_EQ(stored("P").url, "https://bsky.app/profile/sam/post/1");
  // The relay's own posting time is kept, ten minutes in, not the time of the sync a minute later.
  EXPECT_EQ(stored("P").postedAt, kNow + minutes(10));
  EXPECT_EQ(stored("P").cloud->status, "live");
  EXPECT_EQ(relayed->lastSync(), now);
  EXPECT_TRUE(relay.records.empty());  // a settled post is deleted from the relay
  const auto renewed = accounts.credential("BS");
  EXPECT_EQ(renewed->accessToken, "renewed");
  // The clientID is left out when the sign-in is saved: it travels with the credential for the
  // relay's use and isn't part of the stored one.
  EXPECT_EQ(renewed->extra, (std::map<std::string, std::string>{{"did", "d"}}));
  // Saved under the relay's time, not the time of the sync, so later comparisons of age stay
  // right.
  EXPECT_EQ(accounts.credentialSavedAt("BS"), kNow + minutes(1));
}

// Two renewals are compared. The YouTube one stays on this computer, since no post of that account
// is on the relay. The Bluesky one is sent, because LATER is still waiting there and would
// otherwise be posted with the old sign-in.
TEST_F(RelaySchedulerTest, ASignInRenewedHereGoesToTheRelayOnlyWhileItHoldsAPostOfTheAccount) {
  posts.setPosts({post("LATER", "BS", kNow + minutes(10)), post("SOON", "BS", kNow + seconds(30)),
                  post("YT", "YT", kNow + minutes(5))});
  script.renewed = SocialCredential{"renewed-here", std::string("refresh"), std::nullopt, {{"did", "d"}}};
  relayed->runDue();  // YouTube uploads at once; no post of its account is on the relay
  script.released.insert("YT");
  settle([&] { return stored("LATER").cloud.has_value() && stored("YT").status == Status::live; });
  EXPECT_EQ(accounts.credential("YT")->accessToken, "renewed-here");
  EXPECT_FALSE(relay.lastCredentialBody);
  // One second past SOON's time, while LATER remains on the relay.
  now = kNow + seconds(31);
  relayed->runDue();
  script.released.insert("SOON");
  EXPECT_TRUE(QTest::qWaitFor([&] { return relay.lastCredentialBody.has_value(); }, 30000));
  settle([&] { return stored("SOON").status == Status::live; });
  const auto body = *relay.lastCredentialBody;
  EXPECT_EQ(body["accountID"], "BS");
  EXPECT_EQ(body["credential"]["accessToken"], "renewed-here");
  EXPECT_EQ(body["credential"]["refreshToken"], "refresh");
  // Stamped with the moment of the renewal, kNow + 31 s, which tells the relay that this sign-in
  // is newer than its own.
  EXPECT_EQ(body["updatedAt"], RelayScheduler::milliseconds(kNow + seconds(31)));
  EXPECT_EQ(accounts.credential("BS")->accessToken, "renewed-here");
}

TEST_F(RelaySchedulerTest, EditsAndCancelsFollowTheRelaysCopy) {
  posts.setPosts({post("EDIT", "BS", kNow + minutes(10)), post("STOP", "X", kNow + minutes(20)),
                  post("STARTED", "IG", kNow + minutes(30))});
  accounts.saveCredential(SocialCredential{"ig", std::nullopt, std::nullopt, {{"igID", "1"}}}, "IG", kNow);
  relayed->runDue();
  settle([&] { return stored("EDIT").cloud && stored("STOP").cloud; });
  // The wait above covers the first two posts, so another pass is run before STARTED is expected
  // on the relay.
  relayed->runDue();
  settle([&] { return stored("STARTED").cloud.has_value(); });
  EXPECT_EQ(lastPostBody()["body"]["caption"], "Hello");

  posts.update("EDIT", [](SocialPost& p) { p.text = "Edited"; });
  posts.update("STOP", PostScheduler::cancelChange);
  posts.update("STARTED", PostScheduler::cancelChange);
  // Answers are used up in order, one for each deletion, so the order of the posts decides which
  // one gets the 409.
  relay.deleteStatuses = {200, 409};  // STOP goes, STARTED had begun
  relayed->runDue();
  settle([&] { return !stored("STOP").cloud; });
  // Bluesky has no title field, so the title leads the text in the new body.
  EXPECT_EQ(lastPostBody()["body"]["text"], "A title\n\nEdited");
  EXPECT_EQ(stored("EDIT").cloud->digest, RelayScheduler::digest(stored("EDIT")));
  // One upload for each of the three hand-offs; the edit sent a new body but no fourth upload.
  EXPECT_EQ(uploads.size(), 3u);  // the edited post's video stays on the relay
  EXPECT_EQ(stored("STOP").status, Status::canceled);
  // The relay had begun, so the cancellation is undone: the post is scheduled and approved again
  // and waits for the relay's outcome.
  EXPECT_EQ(stored("STARTED").status, Status::scheduled);
  EXPECT_TRUE(stored("STARTED").approved);
  EXPECT_EQ(stored("STARTED").error, "Your relay had already started posting this, so it couldn't be stopped.");
}

TEST_F(RelaySchedulerTest, ARefusedHandOffPostsFromHereAndALostCopyComesBack) {
  posts.setPosts({post("OLD", "BS", kNow + minutes(10))});
  // Just the first hand-off is refused; with the list used up, the one for LOST further down
  // succeeds.
  relay.postStatuses = {404};
  relayed->runDue();
  settle([&] { return stored("OLD").error.has_value(); });
  EXPECT_EQ(
      stored("OLD").error,
      "Couldn't hand this to your relay (Your relay is older than this Brevanto. Set it up again in Settings "
      "\u203a Agents to post while your computer sleeps.). Brevanto will post it from this computer at its time.");
  // The video was uploaded before the refusal, so it has to be removed again or it would stay on
  // the relay unused.
  EXPECT_EQ(removed, std::vector<std::string>{"uploaded-key"});
  // Remembering the id keeps later passes from handing the post over again.
  EXPECT_TRUE(relayed->cloudSkip().contains("OLD"));
  now = kNow + minutes(10);
  relayed->runDue();
  EXPECT_EQ(script.started, std::vector<std::string>{"OLD"});  // from this machine, at its time
  script.released.insert("OLD");
  settle([&] { return stored("OLD").status == Status::live; });

  posts.setPosts({post("LOST", "BS", kNow + minutes(30))});
  relayed->runDue();
  settle([&] { return stored("LOST").cloud.has_value(); });
  // Plays a relay that has lost its data. The next sync finds no record and must let go of the
  // copy, so the post goes out from here.
  relay.records.clear();
  now += seconds(61);
  runTaskOf(relayed->syncRelay());
  EXPECT_EQ(stored("LOST").cloud, std::nullopt);
  EXPECT_EQ(stored("LOST").error, "Your relay no longer has this post; Brevanto will send it from this computer.");
}

TEST_F(RelaySchedulerTest, ANewPostTheRelayAlreadyStartedIsTakenBackAndSentOnce) {
  posts.setPosts({post("P", "X", kNow + minutes(10))});
  relay.postStatuses = {409};
  relayed->runDue();
  settle([&] { return stored("P").cloud.has_value(); });
  std::vector<std::string> methods;
  for (const auto& r : relay.requestsTo("/posts")) methods.push_back(r.method + " " + r.target);
  // The 409 answers a post this computer believed to be new. The older copy is deleted and the
  // post is handed over again, leaving one copy on the relay.
  EXPECT_EQ(methods, (std::vector<std::string>{"POST /posts", "DELETE /posts/P", "POST /posts"}));
  EXPECT_EQ(lastPostBody()["credential"]["extra"]["clientID"], "x-client");
  EXPECT_EQ(accounts.credential("X")->extra.count("clientID"), 0u);  // the stored one is unchanged
}

// Each case starts from facts that suit Bluesky and changes what it is about. One refusal is given
// at a time, so the order of the checks shows in the long and large case, which names the length.
TEST(RelayPayloadTest, TheHandOffBodyRefusesWhatTheRelayCantPost) {
  using RelayScheduler::HandOffFacts;
  struct Case {
    const char* name;
    SocialPlatform platform;
    std::function<void(SocialPost&, HandOffFacts&)> edit;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"no time", SocialPlatform::bluesky, [](SocialPost& p, HandOffFacts&) { p.scheduledAt.reset(); },
       "Only posts with a time go to the relay."},
      {"instagram without its id", SocialPlatform::instagram, [](SocialPost&, HandOffFacts&) {},
       "Connect this Instagram account again."},
      {"x without a client id", SocialPlatform::x, [](SocialPost&, HandOffFacts& f) { f.xClientID.reset(); },
       "X needs your X app's client ID (Settings \u203a Accounts) so the relay can refresh the sign-in."},
      {"bluesky at exactly the limits", SocialPlatform::bluesky,
       [](SocialPost&, HandOffFacts& f) {
         // Both limits are inclusive. 104857600 is 100 * 1024 * 1024 bytes, and one byte more is
         // refused in a later case.
         f.duration = 180.0;
         f.bytes = 104857600;
       },
       std::nullopt},
      {"bluesky half a second long", SocialPlatform::bluesky, [](SocialPost&, HandOffFacts& f) { f.duration = 180.5; },
       "Bluesky videos can be 3 minutes at most; this one is 180 s."},
      {"bluesky long and large", SocialPlatform::bluesky,
       [](SocialPost&, HandOffFacts& f) {
         f.duration = 200;
         f.bytes = 200'000'000;
       },
       "Bluesky videos can be 3 minutes at most; this one is 200 s."},
      {"bluesky length unreadable", SocialPlatform::bluesky,
       [](SocialPost&, HandOffFacts& f) { f.duration = std::numeric_limits<double>::quiet_NaN(); },
       "Bluesky videos can be 3 minutes at most; this video's length couldn't be read."},
      {"bluesky large", SocialPlatform::bluesky, [](SocialPost&, HandOffFacts& f) { f.bytes = 104857601; },
       "Bluesky videos can be 100 MB at most."},
      {"youtube", SocialPlatform::youtube, [](SocialPost&, HandOffFacts&) {}, "The relay doesn't post to YouTube."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocialPost p = SocialPost::make("A", c.platform, "/v/take.mp4", "", "Hi", kNow);
    p.scheduledAt = kNow;
    HandOffFacts facts{
        SocialCredential{"t", std::nullopt, std::nullopt, {}}, std::nullopt, "key", 1, 0, 30, 10, "client", "v24.0"};
    c.edit(p, facts);
    if (c.refusal) {
      try {
        RelayScheduler::payload(p, facts);
        // Reached when nothing was thrown. This records a failure without throwing, so the loop
        // goes on with the next case.
        ADD_FAILURE() << "accepted";
      } catch (const RelayScheduler::PayloadError& e) {
        EXPECT_EQ(std::string(e.what()), *c.refusal);
      }
    } else {
      EXPECT_NO_THROW(RelayScheduler::payload(p, facts));
    }
  }
  // The extension is in capitals and must still be recognised as QuickTime.
  SocialPost mov = SocialPost::make("A", SocialPlatform::bluesky, "/v/Take.MOV", "", "Plain words", kNow);
  // Five seconds before 1970 would be a negative number of milliseconds; the body is expected to
  // hold 0 instead.
  mov.scheduledAt = std::chrono::system_clock::from_time_t(-5);
  const Json body = RelayScheduler::payload(mov, HandOffFacts{SocialCredential{"t", std::nullopt, std::nullopt, {}},
                                                              std::nullopt, "k", 1, 0, 3, 10, std::nullopt, ""});
  EXPECT_EQ(body["media"]["contentType"], "video/quicktime");
  EXPECT_EQ(body["at"], 0);
  EXPECT_EQ(body["credentialUpdatedAt"], 0);
  // A size of 1 by 0 is sent as 1 by 1, so a zero side doesn't reach the relay.
  EXPECT_EQ(body["body"]["aspectRatio"], (Json{{"width", 1}, {"height", 1}}));
  // Values that don't exist are left out of the body instead of being sent as null: the plain text
  // has nothing to mark up, and the credential has no refresh token or expiry.
  EXPECT_FALSE(body["body"].contains("facets"));
  EXPECT_FALSE(body["body"].contains("handle"));
  EXPECT_FALSE(body["credential"].contains("refreshToken"));
  EXPECT_FALSE(body["credential"].contains("expiresAt"));
}

}  // namespace
}  // namespace brevanto
