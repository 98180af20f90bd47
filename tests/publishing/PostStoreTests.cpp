/*
 * Drives PostStore against a real posts.json in a scratch folder, then checks the pure routing and
 * digest functions of RelayScheduler. Store tests mostly follow one path: put bytes or posts in
 * place, open a store with a clock the test controls, change something, and compare the list in
 * memory with the file read back independently. Opening is itself a step under test, since it may
 * rewrite interrupted uploads or move an unreadable file aside. Closing and reopening a store
 * stands in for a restart of the program. Tables of named cases cover load errors, failures, relay
 * records and routes, with SCOPED_TRACE naming the case that broke.
 */
#include <fstream>

#include <QSignalSpy>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/PostStore.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialRequest.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Status = SocialPost::Status;
using Time = std::chrono::system_clock::time_point;

// Both times are whole seconds, which lets them survive the file's date format unchanged. The
// number also shows up in the expected name of a file set aside, and three hours later is the
// 11:00:00Z expected on disk.
const Time kNow = std::chrono::system_clock::from_time_t(1'767'254'400);  // 2026-01-01 08:00 UTC
const Time kLater = kNow + std::chrono::hours(3);

// Builds a post that differs from its siblings only in id, status and account. Drafts alone are
// unapproved, but they get kLater as their time like the rest, so a test that wants an untimed
// post must reset scheduledAt itself.
SocialPost post(std::string id, Status status = Status::scheduled, std::string account = "A") {
  SocialPost p = SocialPost::make(std::move(account), SocialPlatform::bluesky, "/videos/take.mp4", "", "Hello", kNow);
  p.id = std::move(id);
  p.status = status;
  p.approved = status != Status::draft;
  p.scheduledAt = kLater;
  return p;
}

// One stored post as another run of the program would have written it.
Json storedPost(std::string_view status) {
  // Carries a progress value and a key the store doesn't know, so tests can see what loading
  // clears or drops. It has no scheduledAt. The status is spliced in as raw text, so it must need
  // no JSON escaping.
  return Json::parse(R"({"id": "P1", "accountID": "A", "platform": "youtube", "mediaPath": "/v.mp4",
    "captions": {"en": "/v.srt"}, "title": "T", "text": "Body", "hashtags": ["a"], "status": ")" +
                     std::string(status) +
                     R"(", "approved": true, "createdAt": "2025-03-14T09:30:00Z", "createdBy": "you",
    "progress": 0.4, "futureKey": 3})");
}

// GoogleTest builds a new fixture for each test, so the clock starts at kNow every time. Several
// stores may be open on the folder at once, because open() hands each caller its own.
class PostStoreTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so folder() can already use scratch.
  PostStoreTest() { fs::create_directories(folder()); }
  fs::path folder() const { return scratch / "Brevanto"; }
  fs::path file() const { return folder() / "posts.json"; }
  std::unique_ptr<PostStore> open() {
    // The clock reads the fixture's member at each call instead of copying it, so setting now
    // moves the time for stores already open. Stores must therefore not outlive the fixture; they
    // are locals of the test bodies.
    return std::make_unique<PostStore>(folder(), [this] { return now; });
  }
  void write(const std::string& bytes) const { writeFileAtomically(file(), bytes); }
  // Parses the file afresh on each call, so it shows what was really saved, not what some store
  // holds in memory.
  Json onDisk() const { return parseJson(readFile(file())); }
  std::vector<fs::path> setAside() const {
    std::vector<fs::path> found;
    // Directory order is unspecified, so callers check that there is exactly one match before
    // using its name. The folder must exist, or the iterator throws.
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().filename().string().starts_with("posts-unreadable-")) found.push_back(entry.path());
    return found;
  }

  testing::ScratchFolder scratch;
  Time now = kNow;
};

// A post still marked as posting when the file is loaded was cut off midway, and nobody knows if
// it went out. It becomes unconfirmed with an explanation and loses its progress, and this is
// saved on open, without waiting for a later change.
TEST_F(PostStoreTest, AnInterruptedUploadLoadsUnconfirmedAndIsWrittenSoRightAway) {
  Json list = Json::array({storedPost("posting"), storedPost("failed")});
  list[1]["id"] = "P2";
  write(dumpPretty(list));
  const auto store = open();
  // A fatal check, because the lines below index the list and would read past its end if a post
  // were missing.
  ASSERT_EQ(store->posts().size(), 2u);
  const SocialPost& recovered = store->posts()[0];
  EXPECT_EQ(recovered.status, Status::unconfirmed);
  EXPECT_EQ(recovered.error, std::string(PostStore::kRecoveredError));
  EXPECT_EQ(recovered.progress, std::nullopt);
  EXPECT_EQ(store->posts()[1].status, Status::failed);
  EXPECT_EQ(store->posts()[1].progress, 0.4);  // only the interrupted one is touched
  const Json disk = onDisk();
  EXPECT_EQ(disk[0]["status"], "unconfirmed");
  EXPECT_EQ(disk[0]["error"], std::string(PostStore::kRecoveredError));
  EXPECT_FALSE(disk[0].contains("progress"));
  EXPECT_FALSE(disk[0].contains("futureKey"));  // unknown keys are read past, not kept
}

// The same stored status as in the recovery test, but with false as the third argument. The post
// then stays as posting and the file keeps its bytes, so a second reader can't mark an upload
// unconfirmed while another store is still running it.
TEST_F(PostStoreTest, AStoreThatOnlyBorrowsTheFileLeavesUploadsAsTheyAre) {
  write(Json::array({storedPost("posting")}).dump());
  const std::string bytes = readFile(file());
  PostStore borrowed(folder(), {}, false);
  EXPECT_EQ(borrowed.posts()[0].status, Status::posting);
  EXPECT_EQ(readFile(file()), bytes);
}

TEST_F(PostStoreTest, AFileWithNothingInterruptedIsNotRewritten) {
  // A rewrite would show up twice over: the store saves indented text, and it drops the unknown
  // futureKey that storedPost includes.
  const std::string bytes = "[" + storedPost("live").dump() + "]";  // compact, as no save of ours writes it
  write(bytes);
  const auto store = open();
  ASSERT_EQ(store->posts().size(), 1u);
  EXPECT_EQ(readFile(file()), bytes);
}

TEST_F(PostStoreTest, AnUnreadableFileStartsEmptyAndIsKeptAsideAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // False where comparing contents makes no sense: a folder has no bytes to read, and the
    // oversized file would mean loading more than 64 MB just for the check.
    bool keepsBytes;
  };
  auto withPost = [](std::function<void(Json&)> edit) {
    // Captures edit by value because the returned function is stored in the table and runs after
    // withPost has returned.
    return [edit](const fs::path& f) {
      Json p = storedPost("scheduled");
      edit(p);
      writeFileAtomically(f, Json::array({p}).dump());
    };
  };
  const Case cases[] = {
      {"an unknown status", withPost([](Json& p) { p["status"] = "Scheduled"; }), true},
      {"an unknown platform", withPost([](Json& p) { p["platform"] = "myspace"; }), true},
      {"no createdBy", withPost([](Json& p) { p.erase("createdBy"); }), true},
      {"no approved", withPost([](Json& p) { p.erase("approved"); }), true},
      {"a date with a fraction", withPost([](Json& p) { p["createdAt"] = "2025-03-14T09:30:00.5Z"; }), true},
      {"not JSON", [](const fs::path& f) { writeFileAtomically(f, "[{\"id\":"); }, true},
      {"an object", [](const fs::path& f) { writeFileAtomically(f, "{}"); }, true},
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }, false},
      {"over 64 MB",
       [](const fs::path& f) {
         std::ofstream(f) << "[";
         // Grows the file to one byte over the limit without writing the content out. The
         // temporary stream above is closed at the end of its statement, so the resize works on a
         // finished file.
         fs::resize_file(f, PostStore::kLargestFile + 1);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock stands still, so every case produces the same set-aside name. Without a fresh
    // folder the previous case's file would still be there and the count of one would fail.
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.make(file());
    const std::string before = c.keepsBytes ? readFile(file()) : "";
    {
      // The inner scope destroys this store before the reopening below, so the new post can only
      // come back from the file.
      const auto store = open();
      EXPECT_TRUE(store->posts().empty());
      ASSERT_EQ(setAside().size(), 1u) << "kept aside at once, so no save can go over it";
      EXPECT_EQ(store->takeSetAsideNote(), "The unreadable posts.json was kept as posts-unreadable-1767254400.json.");
      store->add(post("NEW"));
      EXPECT_EQ(store->saveProblem(), std::nullopt);
    }
    const auto kept = setAside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), "posts-unreadable-1767254400.json");
    if (c.keepsBytes) {
      EXPECT_EQ(readFile(kept[0]), before);
    }
    const auto reopened = open();
    ASSERT_EQ(reopened->posts().size(), 1u);
    EXPECT_EQ(reopened->posts()[0].id, "NEW");
  }
}

// The program and a command of `brevanto` each hold a store of one posts.json: a
// change by either keeps the other's posts and changes, and each lists the other's.
TEST_F(PostStoreTest, TwoStoresOfOneFileKeepEachOthersPosts) {
  // Both stores open before either adds anything, so each starts from an empty list. If a save
  // wrote just the store's own list, adding B would erase A; the change has to be combined with
  // what the file holds by then.
  const auto program = open();
  const auto command = open();
  program->add(post("A"));
  command->add(post("B"));
  program->update("A", [](SocialPost& p) { p.title = "Mine"; });
  command->update("B", [](SocialPost& p) { p.title = "Theirs"; });
  ASSERT_EQ(onDisk().size(), 2u);
  EXPECT_EQ(onDisk()[0]["title"], "Mine");
  EXPECT_EQ(onDisk()[1]["title"], "Theirs");
  // The program store made no call after the command's last update, yet must list that change when
  // asked.
  ASSERT_EQ(program->posts().size(), 2u);
  EXPECT_EQ(program->post("B")->title, "Theirs");

  // A post this store added whose save failed stays beside the file's when it is read again.
  program->setPosts({*program->post("A"), *program->post("B"), post("LOCAL")});
  command->update("A", [](SocialPost& p) { p.text = "Edited there"; });
  EXPECT_EQ(program->post("A")->text, "Edited there");
  EXPECT_NE(program->post("LOCAL"), nullptr);
}

// Covers both ends: a post with its optional fields filled and a draft with none. Equality of
// whole posts catches a field that is written but not read back, or the other way round.
TEST_F(PostStoreTest, PostsRoundTripWithOnlyTheirPresentKeys) {
  SocialPost full = post("FULL");
  full.thumbnailPath = "/t.png";
  full.captions = {{"en", "/v.en.srt"}};
  full.hashtags = {"one", "two"};
  full.privacy = "unlisted";
  full.remoteID = "r1";
  full.url = "https://bsky.app/p/1";
  full.goesLiveAt = kLater;
  full.error = "A note.";
  full.progress = 0.5;
  full.postedAt = kNow;
  full.createdBy = "Assistant";
  full.projectPath = "/p/Take.brevn";
  full.cloud = CloudInfo{"media-1", "/videos/take.mp4", "abc", kNow, "scheduled", "start", 2, kLater};
  SocialPost bare = post("BARE", Status::draft);
  bare.scheduledAt.reset();
  {
    const auto store = open();
    store->add(full);
    store->add(bare);
  }
  const auto store = open();
  ASSERT_EQ(store->posts().size(), 2u);
  EXPECT_EQ(store->posts()[0], full);
  EXPECT_EQ(store->posts()[1], bare);
  const Json disk = onDisk();
  EXPECT_EQ(disk[0]["scheduledAt"], "2026-01-01T11:00:00Z");
  EXPECT_EQ(disk[0]["cloud"]["handedOffAt"], "2026-01-01T08:00:00Z");
  std::vector<std::string> keys;
  for (const auto& [key, value] : disk[1].items()) keys.push_back(key);
  // Absent optional values leave no key at all, whereas captions and hashtags are written even
  // when empty. These twelve keys are the ones a minimal post always has.
  EXPECT_EQ(keys, (std::vector<std::string>{"accountID", "approved", "captions", "createdAt", "createdBy", "hashtags",
                                            "id", "mediaPath", "platform", "status", "text", "title"}));
  // Key order and indentation are checked on the raw text, since parsed values no longer show how
  // the file was laid out.
  const std::string text = readFile(file());
  EXPECT_LT(text.find("\"accountID\""), text.find("\"approved\""));  // sorted, pretty
  EXPECT_NE(text.find("\n  {\n"), std::string::npos);
}

// A missing key and an explicit null mean the same for optional fields: url and cloud are null
// here, while progress and scheduledAt are absent. Required keys get no such leniency, as the
// unreadable cases show.
TEST_F(PostStoreTest, AbsentOrNullOptionalKeysLoadAsNone) {
  Json p = storedPost("scheduled");
  p.erase("progress");
  p["cloud"] = nullptr;
  p["url"] = nullptr;
  write(Json::array({p}).dump());
  const auto store = open();
  ASSERT_EQ(store->posts().size(), 1u);
  const SocialPost& loaded = store->posts()[0];
  EXPECT_EQ(loaded.thumbnailPath, std::nullopt);
  EXPECT_EQ(loaded.scheduledAt, std::nullopt);
  EXPECT_EQ(loaded.cloud, std::nullopt);
  EXPECT_EQ(loaded.url, std::nullopt);
  EXPECT_EQ(loaded.progress, std::nullopt);
  EXPECT_EQ(loaded.createdAt, std::chrono::system_clock::from_time_t(1'741'944'600));
}

TEST_F(PostStoreTest, ChangesActOnTheFirstPostWithTheIdAndSave) {
  const auto store = open();
  store->setPosts({post("SAME"), post("SAME"), post("OTHER")});
  // Attached after setPosts so that the setup isn't counted. No event loop runs here, so the
  // signal must be emitted before update() returns for the count to hold.
  QSignalSpy changed(store.get(), &PostStore::postsChanged);
  EXPECT_TRUE(store->update("SAME", [](SocialPost& p) { p.title = "First"; }));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(store->post("SAME")->title, "First");
  EXPECT_EQ(store->posts()[1].title, "");
  EXPECT_EQ(onDisk()[0]["title"], "First");

  // With the file gone, any save would bring it back, which makes an unwanted write visible. The
  // list in memory outlasts the removal, and OTHER is still found further down.
  fs::remove(file());
  EXPECT_FALSE(store->update("NONE", [](SocialPost& p) { p.title = "x"; }));
  EXPECT_EQ(store->post("NONE"), nullptr);
  EXPECT_FALSE(fs::exists(file()));  // nothing saved for an id nobody has
  EXPECT_EQ(changed.count(), 1);

  store->setPosts(store->posts());  // the same list again tells nobody
  EXPECT_EQ(changed.count(), 1);

  SocialPost replaced = post("OTHER", Status::draft);
  replaced.text = "Replaced";
  EXPECT_TRUE(store->replace(replaced));
  EXPECT_EQ(*store->post("OTHER"), replaced);
}

// Uploads report progress often, so setProgress changes memory without saving. The file keeps the
// 0 that markPosting wrote while the store shows 0.7.
TEST_F(PostStoreTest, ProgressIsShownButOnlyTheLastSavingChangeReachesTheFile) {
  {
    const auto store = open();
    store->add(post("P"));
    store->markPosting("P");
    store->setProgress("P", 0.7);
    EXPECT_EQ(store->post("P")->progress, 0.7);
    EXPECT_EQ(onDisk()[0]["progress"], 0);
    store->setProgress("P", 3.0);  // a fraction stays a fraction
    EXPECT_EQ(store->post("P")->progress, 1.0);
    // Not-a-number compares false with everything and can slip through a plain range clamp, so it
    // needs its own outcome, which is 0.
    store->setProgress("P", std::nan(""));
    EXPECT_EQ(store->post("P")->progress, 0.0);
  }
  const auto reopened = open();
  EXPECT_EQ(reopened->post("P")->status, Status::unconfirmed);
  EXPECT_EQ(reopened->post("P")->progress, std::nullopt);
}

// Counts posts that are scheduled, posting, unconfirmed or live, for one account. An unconfirmed
// post counts because it may have gone out. The draft, failed and canceled posts have a scheduled
// time too, so it is their status that leaves them out.
TEST_F(PostStoreTest, PostTimesCountWhatWillOrDidGoOut) {
  const auto store = open();
  SocialPost live = post("LIVE", Status::live);
  live.postedAt = kNow - std::chrono::hours(1);  // also scheduled: the posted time counts
  SocialPost going = post("GOING", Status::scheduled);
  going.goesLiveAt = kLater + std::chrono::hours(1);
  store->setPosts({live, going, post("DRAFT", Status::draft), post("FAILED", Status::failed),
                   post("CANCELED", Status::canceled), post("POSTING", Status::posting),
                   post("UNSURE", Status::unconfirmed), post("ELSEWHERE", Status::scheduled, "B"),
                   post("SELF", Status::scheduled)});
  // Times come in list order, not sorted: LIVE by its posted time, GOING by goesLiveAt, then
  // POSTING and UNSURE at 11:00. The second argument leaves out SELF; without it that post makes
  // the fifth time.
  EXPECT_EQ(store->postTimes("A", "SELF"),
            (std::vector<Time>{kNow - std::chrono::hours(1), kLater + std::chrono::hours(1), kLater, kLater}));
  EXPECT_EQ(store->postTimes("A").size(), 5u);
}

TEST_F(PostStoreTest, FailuresSaySentencesAndChooseTheirState) {
  struct Case {
    const char* name;
    std::function<void(PostStore&)> fail;
    Status status;
    std::string error;
  };
  // Several problems are joined with a space into one text. An unconfirmed PublishError must keep
  // its state even when passed as a plain std::exception, so the choice can't rest on the overload
  // alone; otherwise a post that may be live would be marked failed.
  const Case cases[] = {
      {"two problems",
       [](PostStore& s) {
         s.fail("P", std::vector<std::string>{"Too long.", "No title."});
       },
       Status::failed, "Too long. No title."},
      {"a refusal", [](PostStore& s) { s.fail("P", PublishError::rejected("Refused.")); }, Status::failed, "Refused."},
      {"maybe posted", [](PostStore& s) { s.fail("P", PublishError::unconfirmed("Unsure.")); }, Status::unconfirmed,
       "Unsure."},
      {"a publish error passed as any error",
       [](PostStore& s) { s.fail("P", static_cast<const std::exception&>(PublishError::unconfirmed("Unsure."))); },
       Status::unconfirmed, "Unsure."},
      {"any other error", [](PostStore& s) { s.fail("P", std::runtime_error("Disk full.")); }, Status::failed,
       "Disk full."},
      {"no sign-in", [](PostStore& s) { s.failSignInMissing("P"); }, Status::failed,
       "Connect this account again (its sign-in is missing)."},
      {"disconnected", [](PostStore& s) { s.cancelDisconnected("P"); }, Status::canceled,
       "The account was disconnected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens the file the previous one saved, so setPosts replaces that leftover post
    // before the failure is applied.
    const auto store = open();
    store->setPosts({post("P", Status::posting)});
    store->setProgress("P", 0.3);
    c.fail(*store);
    EXPECT_EQ(store->post("P")->status, c.status);
    EXPECT_EQ(store->post("P")->error, c.error);
    EXPECT_EQ(onDisk()[0]["status"], std::string(rawValue(c.status)));
  }
}

TEST_F(PostStoreTest, AFailedSaveIsToldUntilASaveSucceeds) {
  fs::remove_all(folder());
  // Puts a plain file at the folder's path, so posts.json can't be created beneath it and saving
  // fails.
  writeFileAtomically(folder(), "a file where the folder should be");
  const auto store = open();
  QSignalSpy told(store.get(), &PostStore::saveProblemChanged);
  store->add(post("P"));
  ASSERT_TRUE(store->saveProblem());
  EXPECT_TRUE(store->saveProblem()->starts_with("Brevanto couldn't save your posts"));
  EXPECT_EQ(store->posts().size(), 1u);  // the list in memory stays
  // Removes the obstacle without making the folder again, so the next save has to create it.
  fs::remove(folder());
  EXPECT_TRUE(store->update("P", [](SocialPost& p) { p.text = "Again"; }));
  EXPECT_EQ(store->saveProblem(), std::nullopt);
  // One signal when the problem appears and one when it clears.
  EXPECT_EQ(told.count(), 2);
  EXPECT_EQ(onDisk()[0]["text"], "Again");
}

// The post's own status moves only when the relay reports an outcome; while the relay waits or is
// posting, the post stays scheduled and just its cloud record follows. The first Applied flag is
// true for an outcome, the second when the account must be connected again.
TEST_F(PostStoreTest, RelayRecordsMergeIntoThePost) {
  using RelayScheduler::Applied;
  using RelayScheduler::Record;
  struct Case {
    const char* name;
    Json record;
    Applied applied;
    Status status;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"still waiting",
       {{"status", "scheduled"}, {"error", "Retrying soon."}, {"stage", "upload"}, {"attempts", 2}},
       {false, false},
       Status::scheduled,
       "Retrying soon."},
      {"posting, no error", {{"status", "posting"}}, {false, false}, Status::scheduled, std::nullopt},
      {"live",
       {{"status", "live"}, {"remoteID", "at://1"}, {"url", "https://bsky.app/1"}},
       {true, false},
       Status::live,
       std::nullopt},
      {"unsure",
       {{"status", "unconfirmed"}},
       {true, false},
       Status::unconfirmed,
       "Your relay isn't sure this posted. Check the account."},
      {"canceled", {{"status", "canceled"}}, {true, false}, Status::canceled, "Earlier."},
      {"failed", {{"status", "failed"}}, {true, false}, Status::failed, "Your relay couldn't post this."},
      {"failed, sign in again",
       {{"status", "expired"}, {"reconnect", true}, {"error", "Sign in."}},
       {true, true},
       Status::failed,
       "Sign in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = {{"id", "P"}, {"platform", "bluesky"}, {"accountID", "A"}, {"at", 1.7e12}};
    // Lays the case's keys over the common ones, so each case lists just what matters to it.
    j.update(c.record);
    const Record record = Record::fromJson(j);
    const auto store = open();
    SocialPost p = post("P");
    // An earlier error shows how each case treats it: waiting without an error and live clear it,
    // failed and unconfirmed replace it, and canceled without a message keeps it.
    p.error = "Earlier.";
    p.progress = 0.2;
    p.cloud = CloudInfo{std::nullopt, p.mediaPath, "d", kNow, "scheduled", "start", std::nullopt, std::nullopt};
    store->setPosts({p});
    // Moves the clock after the post is stored, so a time of kLater in the result can only come
    // from the merge.
    now = kLater;
    EXPECT_EQ(store->applyRelayStatus("P", record), c.applied);
    const SocialPost& merged = *store->post("P");
    EXPECT_EQ(merged.status, c.status);
    EXPECT_EQ(merged.error, c.error);
    EXPECT_EQ(merged.cloud->status, record.status);
    EXPECT_EQ(merged.cloud->stage, record.stage);
    EXPECT_EQ(merged.cloud->attempts, record.attempts);
    EXPECT_EQ(merged.cloud->syncedAt, kLater);
    if (c.status == Status::live) {
      EXPECT_EQ(merged.postedAt, kLater);  // no posted time from the relay: now
      EXPECT_EQ(merged.url, "https://bsky.app/1");
      EXPECT_EQ(merged.progress, std::nullopt);
    }
    EXPECT_EQ(store->applyRelayStatus("NONE", record), (Applied{false, false}));
    now = kNow;
  }
}

TEST_F(PostStoreTest, RelayCopiesAreDroppedWithOrWithoutANote) {
  const auto store = open();
  SocialPost p = post("P");
  p.cloud = CloudInfo{"m", p.mediaPath, "d", kNow, "scheduled", "start", 0, kNow};
  store->setPosts({p, post("Q")});
  // Gives Q the same relay record as P, so the two calls below start alike and differ only in the
  // note they leave.
  store->update("Q", [&](SocialPost& q) { q.cloud = p.cloud; });
  store->dropRelayCopy("P");
  store->clearRelayInfo("Q");
  EXPECT_EQ(store->post("P")->cloud, std::nullopt);
  EXPECT_EQ(store->post("P")->error, "Your relay no longer has this post; Brevanto will send it from this computer.");
  EXPECT_EQ(store->post("Q")->cloud, std::nullopt);
  EXPECT_EQ(store->post("Q")->error, std::nullopt);
}

// The cloud route needs the relay on and a time strictly more than two minutes away: 120 seconds
// stays on mac, 121 goes to cloud. YouTube, Mastodon and Facebook hold scheduled posts themselves,
// whether the relay is on or off.
TEST(RelayRouteTest, PostsGoWhereTheirPlatformAndTimeSay) {
  using RelayScheduler::Route;
  struct Case {
    const char* name;
    SocialPlatform platform;
    std::optional<std::chrono::seconds> dueIn;
    bool relayOn;
    bool handedOff;
    Route route;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {"bluesky in exactly two minutes", SocialPlatform::bluesky, seconds(120), true, false, Route::mac},
      {"bluesky a second later", SocialPlatform::bluesky, seconds(121), true, false, Route::cloud},
      {"x with the relay off", SocialPlatform::x, seconds(3600), false, false, Route::mac},
      {"instagram with no time", SocialPlatform::instagram, std::nullopt, true, false, Route::mac},
      {"youtube holds its own upload", SocialPlatform::youtube, seconds(3600), true, false, Route::native},
      {"mastodon", SocialPlatform::mastodon, seconds(3600), false, false, Route::native},
      {"facebook", SocialPlatform::facebook, seconds(3600), true, false, Route::native},
      {"tiktok", SocialPlatform::tiktok, seconds(3600), true, false, Route::mac},
      {"already handed off", SocialPlatform::youtube, seconds(10), false, true, Route::cloud},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocialPost p = post("P");
    p.platform = c.platform;
    p.scheduledAt.reset();
    if (c.dueIn) p.scheduledAt = kNow + *c.dueIn;
    // An empty record is enough, since its mere presence marks a post as handed off. That outranks
    // everything else: YouTube due in 10 seconds with the relay off still routes to cloud.
    if (c.handedOff) p.cloud = CloudInfo{};
    EXPECT_EQ(RelayScheduler::route(p, c.relayOn, kNow), c.route);
  }
}

// The digest must be repeatable for unchanged content, yet change with an edit or a new time.
// Fractions of a second are ignored, so kNow and kNow plus 400 ms give the same digest, while
// having no time differs from having one.
TEST(RelayRouteTest, TheDigestFollowsTheContentAndTime) {
  SocialPost p = post("P");
  p.scheduledAt.reset();
  const std::string untimed = RelayScheduler::digest(p);
  EXPECT_EQ(untimed.size(), 24u);
  EXPECT_EQ(untimed.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(RelayScheduler::digest(p), untimed);
  SocialPost edited = p;
  edited.hashtags = {"new"};
  EXPECT_NE(RelayScheduler::digest(edited), untimed);
  SocialPost timed = p;
  timed.scheduledAt = kNow;
  SocialPost withinTheSecond = p;
  withinTheSecond.scheduledAt = kNow + std::chrono::milliseconds(400);
  EXPECT_NE(RelayScheduler::digest(timed), untimed);
  EXPECT_EQ(RelayScheduler::digest(withinTheSecond), RelayScheduler::digest(timed));
}

}  // namespace
}  // namespace brevanto
