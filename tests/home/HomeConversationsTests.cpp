/*
 * Checks the store that keeps each conversation as a JSON file in a folder, together with the
 * conversation and item types it writes. The tests use a real scratch folder: files get there by
 * hand or through the store, and the summaries, a loaded conversation or the raw text are then
 * compared. A second store over the same folder stands for a fresh start. Failures are forced
 * through the file system or with numbers JSON has no form for. The log handler and the file size
 * limit used for this apply to the whole process, so destructors put the earlier ones back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <QtGlobal>

#include "foundation/Files.h"
#include "home/HomeConversations.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Date = HomeConversation::Date;
using Item = ChatModel::Item;
using Saved = HomeConversation::SavedItem;

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// The creation time is fixed while the update time is the caller's, so `updated` may well lie
// before it, as with 100; the tests of the list's order rely on the update time alone.
HomeConversation conversation(std::string title, std::int64_t updated, std::optional<Uuid> id = std::nullopt) {
  HomeConversation c;
  c.id = id.value_or(Uuid::random());
  c.title = std::move(title);
  c.createdAt = at(1'797'000'000);
  c.updatedAt = at(updated);
  c.items = {Saved{"user", "A launch video", {}, {}, {}}};
  return c;
}

// Keeps the store's own order, so a comparison with this checks the sorting as well as the
// content.
std::vector<std::string> titles(const HomeConversations& store) {
  std::vector<std::string> out;
  for (const auto& s : store.summaries()) out.push_back(s.title);
  return out;
}

// The log lines of the "app" category while the object lives.
class AppLog {
 public:
  // Starts from an empty list, because the lines are shared by all objects of this class and would
  // otherwise still hold those of an earlier test.
  AppLog() {
    lines().clear();
    // A Qt message handler is a plain function pointer, so the lambda can't capture the object;
    // that is why the lines are static.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      // Only critical messages are kept. The rest are dropped and not passed to the previous
      // handler, so they don't show up while the object lives.
      if (QString(context.category).endsWith(".app") && type == QtCriticalMsg) lines().push_back(text.toStdString());
    });
  }
  ~AppLog() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
  }

 private:
  QtMessageHandler previous_;
};

// Writes larger than a few bytes fail (EFBIG) while the object lives, also for root.
class SmallFiles {
 public:
  // Ignoring SIGXFSZ comes before the limit, since by default that signal ends the process; once
  // it is ignored, the write returns an error instead.
  SmallFiles() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    // Only the soft limit goes down. The hard limit stays as it was, so the destructor may raise
    // the soft one again without special rights.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undone in reverse: the limit is lifted while the signal is still ignored, so no write can meet
  // the small limit with the old handler in place.
  ~SmallFiles() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

class Conversations : public testing::ScratchTest {
 protected:
  // Only a path. The folder isn't created here, so a test can start with it missing or put
  // something else in its place.
  fs::path folder = dir / "Brevanto" / "Conversations";

  // The file of a conversation, written as the store writes it, then changed.
  fs::path write(const HomeConversation& c, const std::function<void(Json&)>& change = {}, std::string name = {}) {
    fs::create_directories(folder);
    Json j = c.toJson();
    if (change) change(j);
    const fs::path file = folder / (name.empty() ? c.id.text() + ".json" : name);
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before a store reads it.
    std::ofstream(file) << dumpPretty(j);
    return file;
  }
};

TEST_F(Conversations, OnlyReadableFilesNamedAfterTheirIdAreListed) {
  EXPECT_TRUE(HomeConversations(folder).summaries().empty()) << "a missing folder lists nothing";

  const auto kept = conversation("Kept", 1'797'000'100);
  write(kept);
  const auto bare = conversation("Without the optional keys", 1'797'000'050);
  write(bare);  // no titleIsCustom, draft, directionID, formatID, archive, composerText

  // `change` edits the JSON before it is written. `name` is a marker that the loop below turns
  // into a file name, because the id is random and not known in this table.
  struct Case {
    std::string what;
    std::function<void(Json&)> change;
    std::string name;  // empty: the id's own file name
  };
  const std::vector<Case> skipped{
      {"items missing", [](Json& j) { j.erase("items"); }, ""},
      {"a fraction of a second", [](Json& j) { j["updatedAt"] = "2026-12-16T06:12:53.250Z"; }, ""},
      {"a date in another form", [](Json& j) { j["createdAt"] = "16 Dec 2026"; }, ""},
      {"a title of the wrong type", [](Json& j) { j["title"] = 7; }, ""},
      {"no length", [](Json& j) { j.erase("lengthSeconds"); }, ""},
      {"a zero length", [](Json& j) { j["lengthSeconds"] = 0; }, ""},
      {"a length of ages", [](Json& j) { j["lengthSeconds"] = 1e300; }, ""},
      {"an item of the wrong shape", [](Json& j) { j["items"][0].erase("kind"); }, ""},
      {"not JSON", [](Json& j) { j = "{ broken"; }, ""},
      {"capital extension", {}, "UPPER"},
      {"another extension", {}, "BAK"},
      {"a lower-case name", {}, "lower"},
      {"another conversation's name", {}, "OTHER"},
  };
  for (const auto& c : skipped) {
    // Newer than both good conversations, so one listed by mistake would come first in the titles.
    auto odd = conversation(c.what, 1'797'000'200);
    std::string name;
    if (c.name == "UPPER") name = odd.id.text() + ".JSON";
    if (c.name == "BAK") name = odd.id.text() + ".json.bak";
    // Changes the name only if the id's text has capital letters; the test counts on the store
    // comparing the name with the id by exact case.
    if (c.name == "lower") {
      name = odd.id.text() + ".json";
      // The cast to unsigned char is needed because std::tolower is undefined for negative values
      // other than EOF.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (c.name == "OTHER") name = Uuid::random().text() + ".json";
    const fs::path file = write(odd, c.change, name);
    // The change above only made the JSON value a string, which is written in quotes and is valid
    // JSON. The file is overwritten with the bare text to make it truly unparsable.
    if (c.what == "not JSON") std::ofstream(file) << "{ broken";
  }
  // Not regular files: a folder, a FIFO and a link that leads out of the folder.
  fs::create_directories(folder / (Uuid::random().text() + ".json"));
  // Opening a FIFO for reading waits for a writer, so a store that opened the file before looking
  // at its type would hang here.
  ASSERT_EQ(mkfifo((folder / (Uuid::random().text() + ".json")).c_str(), 0600), 0);
  // Well formed and linked under its proper name, so the link is the only reason left to skip it.
  const auto outside = conversation("Outside", 1'797'000'300);
  std::ofstream(dir / "outside.json") << outside.encoded();
  fs::create_symlink(dir / "outside.json", folder / (outside.id.text() + ".json"));

  HomeConversations store(folder);
  EXPECT_EQ(titles(store), (std::vector<std::string>{"Kept", "Without the optional keys"}));
  const auto read = store.load(bare.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bare);
  EXPECT_FALSE(read->titleIsCustom || read->draft || read->directionID || read->formatID || read->archive ||
               read->composerText);
  EXPECT_FALSE(store.load(outside.id)) << "a link out of the folder is not followed";
  // Two listed files, the thirteen rows of the table, and the folder, the FIFO and the link make
  // 18 entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2 + 13 + 3)
      << "unreadable files stay where they are";
}

TEST_F(Conversations, TheFileIsSortedPrettyJsonWithWholeSecondDatesAndNoEmptyOptionals) {
  HomeConversation c = conversation("Launch", 1'797'000'000);
  c.createdAt = at(1'797'000'000) + std::chrono::milliseconds(400);  // written without the fraction
  c.items = {Saved{"tool", "Made a film", std::string("3 beats"), true, {}},
             Saved{"choices", "Which length?", {}, {}, std::vector<std::string>{"30 s", "1 min"}}};
  LLMMessage message;
  message.content = "hello";
  c.history = {message};
  c.draft = Json{{"title", "Launch"}, {"markdown", "## Hook"}};
  c.directionID = "product-launch";
  c.lengthSeconds = 45;
  // Only blanks, yet the optional is set, so the key must be written; an optional counts as empty
  // when it has no value, not when its text is blank.
  c.composerText = "  ";
  HomeConversations store(folder);
  ASSERT_EQ(store.save(c), std::nullopt);

  const std::string text = readFile(store.fileOf(c.id));
  const Json j = parseJson(text);
  // Parsing the text and printing it again must give the same bytes, which pins both the
  // indentation and the order of the keys.
  EXPECT_EQ(text, dumpPretty(j));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // cameraOn and aspect are there although the test never set them, while titleIsCustom, formatID
  // and archive, which have no value, leave no key.
  EXPECT_EQ(keys, (std::vector<std::string>{"aspect", "cameraOn", "composerText", "createdAt", "directionID", "draft",
                                            "history", "id", "items", "lengthSeconds", "title", "updatedAt"}));
  EXPECT_EQ(j["createdAt"], "2026-12-11T14:40:00Z");
  EXPECT_EQ(j["id"], c.id.text());
  EXPECT_EQ(j["items"][1], (Json{{"kind", "choices"}, {"text", "Which length?"}, {"options", {"30 s", "1 min"}}}));
  // The saved file lost the 400 milliseconds, so the expected value must lose them as well before
  // the two are compared.
  c.createdAt = at(1'797'000'000);
  EXPECT_EQ(store.load(c.id), c);
  EXPECT_EQ(HomeConversations(folder).summaries(), store.summaries()) << "a fresh store reads what was saved";
}

TEST_F(Conversations, SavesKeepTheListNewestFirst) {
  HomeConversations store(folder);
  int changes = 0;
  QObject::connect(&store, &HomeConversations::summariesChanged, [&] { ++changes; });
  // B and C share a time to show what a tie does: after A and B the list is B, A, and C goes
  // behind B but ahead of the older A.
  const auto a = conversation("A", 100), b = conversation("B", 200), c = conversation("C", 200);
  for (const auto& each : {a, b, c}) ASSERT_EQ(store.save(each), std::nullopt);
  EXPECT_EQ(titles(store), (std::vector<std::string>{"B", "C", "A"})) << "among equal times the newest save comes last";

  auto a2 = a;
  a2.title = "A again";
  a2.updatedAt = at(300);
  ASSERT_EQ(store.save(a2), std::nullopt);
  EXPECT_EQ(titles(store), (std::vector<std::string>{"A again", "B", "C"})) << "replaced and moved to the top";
  // Three first saves and one replacement, each of which changed the list.
  EXPECT_EQ(changes, 4);

  ASSERT_EQ(store.save(a2), std::nullopt);
  EXPECT_EQ(changes, 4) << "an equal list tells nobody";
  HomeConversations fresh(folder);
  int freshChanges = 0;
  QObject::connect(&fresh, &HomeConversations::summariesChanged, [&] { ++freshChanges; });
  // The signal depends on a comparison with the list read at construction, so B and C, which have
  // equal times, must come out in the same order on both reads.
  fresh.reload();
  EXPECT_EQ(freshChanges, 0);
}

TEST_F(Conversations, AFailedSaveIsReportedAndLoggedAndStillListed) {
  fs::create_directories(folder.parent_path());
  // A regular file in the folder's place makes the save fail for root too, which taking away
  // permissions would not.
  std::ofstream(folder) << "a file where the folder should be";
  HomeConversations store(folder);
  AppLog log;
  const auto c = conversation("Unsaved", 100);
  const auto failure = store.save(c);
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->empty());
  ASSERT_EQ(AppLog::lines().size(), 1u);
  EXPECT_EQ(AppLog::lines()[0], std::string(HomeConversations::kCouldNotSave) + *failure);
  EXPECT_EQ(titles(store), (std::vector<std::string>{"Unsaved"}));

  HomeConversation broken = conversation("Not a number", 100);
  broken.lengthSeconds = std::nan("");
  // The blocking file goes away first, so that the number is the only thing left that can make the
  // next save fail.
  fs::remove(folder);
  EXPECT_TRUE(HomeConversations(folder).save(broken)) << "a value that can't be encoded is a failure too";
  EXPECT_FALSE(fs::exists(folder / (broken.id.text() + ".json")));
}

TEST_F(Conversations, RenameStoresTheTrimmedTitleAsTheirOwn) {
  HomeConversations store(folder);
  const auto a = conversation("A", 100), b = conversation("B", 200);
  ASSERT_EQ(store.save(a), std::nullopt);
  ASSERT_EQ(store.save(b), std::nullopt);

  struct Case {
    std::string what;
    Uuid id;
    std::string title;
    bool renamed;
    std::vector<std::string> list;
  };
  // The rows run in order on one store, so each list includes what the rows before it did:
  // "Launch" from the second row is still there in the third.
  const std::vector<Case> cases{
      {"only spaces", a.id, " \t\n ", false, {"B", "A"}},
      {"a padded word", a.id, "  Launch \n", true, {"B", "Launch"}},
      {"an unknown id", Uuid::random(), "Other", false, {"B", "Launch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store.rename(c.id, c.title), c.renamed);
    EXPECT_EQ(titles(store), c.list) << "the position is kept";
  }
  const auto renamed = store.load(a.id);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->title, "Launch");
  EXPECT_EQ(renamed->titleIsCustom, true);
  // A rename doesn't touch the update time, which is why the conversation keeps its position in
  // the list.
  EXPECT_EQ(renamed->updatedAt, a.updatedAt);
  EXPECT_EQ(renamed->items, a.items);

  // The file is removed behind the store's back, so the summary still lists B while a rename has
  // nothing to load.
  fs::remove(store.fileOf(b.id));
  EXPECT_FALSE(store.rename(b.id, "Gone"));
  EXPECT_EQ(titles(store), (std::vector<std::string>{"B", "Launch"})) << "a removed file changes nothing";
}

TEST_F(Conversations, ARenameThatCannotBeWrittenKeepsTheOldTitle) {
  HomeConversations store(folder);
  const auto a = conversation("Old title", 100);
  ASSERT_EQ(store.save(a), std::nullopt);
  AppLog log;
  {
    // The block ends the limit before the checks. The first save had to come earlier, as its file
    // is larger than 16 bytes.
    SmallFiles full;
    EXPECT_FALSE(store.rename(a.id, "New title"));
  }
  EXPECT_EQ(titles(store), (std::vector<std::string>{"Old title"}));
  // The old file must still be whole, so the failed write can't have been made over it.
  EXPECT_EQ(store.load(a.id)->title, "Old title");
  ASSERT_EQ(AppLog::lines().size(), 1u);
  // rfind from position 0 matches only at the start. The rest of the line is the reason, which
  // this test leaves open.
  EXPECT_EQ(AppLog::lines()[0].rfind(HomeConversations::kCouldNotRename, 0), 0u);
}

TEST_F(Conversations, RemoveTakesTheFileAndTheSummary) {
  HomeConversations store(folder);
  const auto a = conversation("A", 100), b = conversation("B", 200);
  ASSERT_EQ(store.save(a), std::nullopt);
  ASSERT_EQ(store.save(b), std::nullopt);
  store.remove(a.id);
  EXPECT_FALSE(fs::exists(store.fileOf(a.id)));
  fs::remove(store.fileOf(b.id));
  store.remove(b.id);
  EXPECT_TRUE(store.summaries().empty()) << "a file already gone still leaves the list";
}

TEST(HomeConversation, SameContentIgnoresOnlyTheTimeOfTheSave) {
  const auto base = conversation("Launch", 100);
  auto later = base;
  later.updatedAt = at(900);
  // Differs from base in both time and text, so ignoring the time must not hide the other
  // difference.
  auto otherText = later;
  otherText.items[0].text = "A launch video!";
  auto unencodable = base;
  // JSON has no infinity, so encoding fails; the next checks pin what a comparison does when one
  // side or both have no encoded form.
  unencodable.lengthSeconds = std::numeric_limits<double>::infinity();
  auto unencodableLater = unencodable;
  unencodableLater.updatedAt = at(900);

  EXPECT_TRUE(later.sameContent(base));
  EXPECT_FALSE(otherText.sameContent(base));
  auto created = later;
  created.createdAt = at(5);
  EXPECT_FALSE(created.sameContent(base));
  EXPECT_TRUE(unencodableLater.sameContent(unencodable)) << "both fail to encode";
  EXPECT_FALSE(unencodable.sameContent(base)) << "only one fails";
  EXPECT_FALSE(base.sameContent(unencodable));
}

TEST(HomeConversation, ChatItemsAndTheirSavedForms) {
  // An empty `saved` means that the item belongs to the screen only and leaves nothing in the
  // file.
  struct Case {
    std::string what;
    Item::Kind item;
    std::optional<Saved> saved;
  };
  const std::vector<Case> cases{
      {"user", Item::User{"Hi"}, Saved{"user", "Hi", {}, {}, {}}},
      {"assistant", Item::Assistant{"Hello"}, Saved{"assistant", "Hello", {}, {}, {}}},
      {"tool done", Item::Tool{"Made it", std::string("3 beats"), true}, Saved{"tool", "Made it", "3 beats", true, {}}},
      {"tool running", Item::Tool{"Making", {}, {}}, Saved{"tool", "Making", {}, false, {}}},
      {"choices", Item::Choices{"Length?", {"30 s"}},
       Saved{"choices", "Length?", {}, {}, std::vector<std::string>{"30 s"}}},
      {"error", Item::Error{"No model"}, Saved{"error", "No model", {}, {}, {}}},
      {"confirm", Item::Confirm{"Delete?", "1 clip"}, std::nullopt},
      {"next steps", Item::NextSteps{{"Add captions"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Item item;
    item.kind = c.item;
    const auto saved = Saved::of(item);
    EXPECT_EQ(saved, c.saved);
    if (!saved) continue;
    EXPECT_EQ(Saved::fromJson(saved->toJson()), *saved);
    const auto back = saved->chatItem();
    ASSERT_TRUE(back);
    EXPECT_NE(back->id, item.id) << "a new id";
    // A running tool has no result yet and is saved with ok false, so after a restart it shows as
    // failed and not as still running.
    if (c.what == "tool running")
      EXPECT_EQ(back->kind, Item::Kind(Item::Tool{"Making", {}, false}));
    else
      EXPECT_EQ(back->kind, c.item);
  }
  EXPECT_EQ(Saved({"tool", "Old", {}, {}, {}}).chatItem()->kind, Item::Kind(Item::Tool{"Old", {}, false}))
      << "a tool saved without ok restores as failed";
  // Missing options become an empty list, so the item still comes back.
  EXPECT_EQ(Saved({"choices", "Q", {}, {}, {}}).chatItem()->kind, Item::Kind(Item::Choices{"Q", {}}));
  EXPECT_FALSE(Saved({"poem", "Roses", {}, {}, {}}).chatItem()) << "an unknown kind is dropped";
}

}  // namespace
}  // namespace brevanto
