// The start screen's model over a whole application model in a scratch folder:
// the chat coming back after a restart, saves on leaving and quitting, imported
// videos and their failures, and text files as scripts or notes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include "app/Dictation.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "home/HomeModel.h"
#include "home/PickedMovie.h"
#include "library/LibraryModel.h"
#include "memory/CreatorBrain.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptDrafts.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Item = ChatModel::Item;

// Holds what has to outlive a HomeModel: the application model, the settings and the job board. A
// test can therefore destroy one model and launch another over the same state, while the recorded
// imports and opened projects stay readable here.
class Home : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = makeModel();
  }
  void TearDown() override {
    // The hook goes first, so nothing that runs while the application model is taken down can
    // still call it.
    app->saveBeforeQuit = nullptr;
    app.reset();
  }

  // A model as a fresh launch makes it, over the same settings and folders.
  std::unique_ptr<HomeModel> launch() {
    HomeModel::Environment e;
    // Reads the fixture's clock at each call, so a test moves the model's time by changing
    // `clock`, even after the launch.
    e.now = [this] { return HomeConversation::Date(std::chrono::seconds(clock)); };
    e.importsFolder = dir / "imports";
    e.board = &board;
    // Reads nothing through its captures once it waited: the model, and with it this
    // function, may be gone by then.
    e.importVideo = [this](fs::path video) -> QCoro::Task<fs::path> {
      // Recorded before the wait, so the size of `imported` counts the imports that have started,
      // not those that have ended.
      imported.push_back(video);
      // Worked out before the wait and kept in the coroutine's frame, as `dir` can't be relied on
      // afterwards. Nothing is created at this path.
      const fs::path project = dir / "Videos" / (video.stem().string() + ".brevn");
      // objectNameChanged is sent only when the name really changes, so each release needs a name
      // the gate hasn't had yet.
      if (gate) co_await qCoro(gate.get(), &QObject::objectNameChanged);
      // A stem that starts with "bad" is the tests' way to ask for a failure; the sentence thrown
      // here is the one expected in the job's `failure`.
      if (video.stem().string().starts_with("bad")) throw Error(video.filename().string() + " isn't there.");
      co_return project;
    };
    auto model = std::make_unique<HomeModel>(*app, nullptr, e);
    // Notes the project instead of opening it, so tests can check which ones were opened and in
    // what order.
    app->openProject = [this](const fs::path& project) { openedProjects.push_back(project); };
    return model;
  }
  // Lets the import waiting as the `count`th call go on.
  void letImportRun(std::size_t count) {
    // `count` goes over all imports since the test began, including those that ran without a gate.
    // The call is recorded and starts to wait in one go, so once the size matches, the import is
    // already listening for the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.size() == count; }, 5000));
    gate->setObjectName(QString::number(count));
  }
  // Has to name the folder the model really uses, or the check that an empty chat writes no file
  // would prove nothing.
  fs::path conversationsFolder() const { return dir / "support" / "Conversations"; }
  // The marker tells a key that is missing from one that holds an empty text.
  std::string setting(std::string_view key) const { return settings->text(key, "<absent>"); }
  // Takes only what the person and the assistant said; cards, tools and errors are left out, so
  // tests on the words don't depend on them.
  static std::vector<std::string> texts(const ChatModel& chat) {
    std::vector<std::string> out;
    for (const auto& item : chat.items())
      if (const auto* user = std::get_if<Item::User>(&item.kind))
        out.push_back(user->text);
      else if (const auto* assistant = std::get_if<Item::Assistant>(&item.kind))
        out.push_back(assistant->text);
    return out;
  }
  // The content matters only for text files. The import used in these tests never reads the video,
  // so "x" will do for one.
  fs::path file(const std::string& name, const std::string& text = "x") {
    std::ofstream(dir / name) << text;
    return dir / name;
  }

  // Declared before `app` and so destroyed after it, which keeps the board valid for as long as
  // the application model exists.
  JobBoard board;
  std::unique_ptr<AppModel> app;
  // Seconds since 1970. Time stands still unless a test adds to it.
  std::int64_t clock = 1'797'000'000;
  std::vector<fs::path> imported;
  std::vector<fs::path> openedProjects;
  std::unique_ptr<QObject> gate;  // while set, imports wait until its name changes
};

// Everything is set to something other than what a new chat would show, so each value found after
// the second launch must have come from the saved file or the settings.
TEST_F(Home, TheLastChatComesBackAtTheNextStart) {
  {
    auto home = launch();
    home->chat().appendItem(Item::User{"A launch video for Brevanto"});
    home->chat().appendItem(Item::Assistant{"Here is a script."});
    home->chat().appendItem(Item::Confirm{"Apply?", "1 change"});
    LLMMessage said;
    said.content = "A launch video for Brevanto";
    home->chat().history = {said};
    auto brief = home->brief();
    brief.length = HomeLength::custom(45);
    brief.aspect = "9:16";
    brief.cameraOn = true;
    brief.archive = true;
    brief.format = ScriptFormat::find("cold-open");
    home->setBrief(brief);
    home->setDraft("and keep it short");
    ScriptDraft draft;
    draft.title = "Launch";
    draft.markdown = "## Hook\nMeet Brevanto.";
    app->scriptDrafts().setCurrent(draft);
    // The chat has its own file, which also holds the composer text, so saving it must clear this
    // separate key.
    settings->set(HomeModel::kNewChatTextKey, "stale words");
    app->saveBeforeQuit();  // quitting
    ASSERT_TRUE(home->conversationID());
    EXPECT_EQ(setting(HomeModel::kLastConversationKey), home->conversationID()->text());
    EXPECT_EQ(setting(HomeModel::kNewChatTextKey), "<absent>");
  }
  // The script draft belongs to the application model, which both launches share. Without this the
  // old draft would still be there and its return would prove nothing.
  app->scriptDrafts().clear();
  // A rival for the composer text: the listed chat must win over it, and the key must be gone
  // after the launch.
  settings->set(HomeModel::kNewChatTextKey, "text of another start");

  auto home = launch();
  ASSERT_TRUE(home->conversationID());
  EXPECT_EQ(texts(home->chat()), (std::vector<std::string>{"A launch video for Brevanto", "Here is a script."}))
      << "the confirmation card is not kept";
  ASSERT_EQ(home->chat().history.size(), 1u);
  EXPECT_EQ(home->brief().length, HomeLength::custom(45));
  EXPECT_EQ(home->brief().aspect, "9:16");
  EXPECT_TRUE(home->brief().cameraOn && home->brief().archive);
  EXPECT_EQ(home->brief().format, ScriptFormat::find("cold-open"));
  EXPECT_EQ(home->draft(), "and keep it short") << "the saved composer, not the other start's text";
  ASSERT_TRUE(app->scriptDrafts().current());
  EXPECT_EQ(app->scriptDrafts().current()->markdown, "## Hook\nMeet Brevanto.");
  // The draft's title takes precedence over the first message, which would otherwise have given "A
  // launch video for Brevanto".
  EXPECT_EQ(home->conversations().summaries().front().title, "Launch") << "titled by the script draft";
  EXPECT_EQ(setting(HomeModel::kNewChatTextKey), "<absent>");
}

TEST_F(Home, WithoutAListedChatTheUnsentTextComesBack) {
  // The three ways to have no chat to return to: no key, a text that isn't an id, and a proper id
  // for which no file exists.
  for (const std::string& last : std::vector<std::string>{"<none>", "not an id", Uuid::random().text()}) {
    SCOPED_TRACE(last);
    if (last == "<none>")
      settings->remove(HomeModel::kLastConversationKey);
    else
      settings->set(HomeModel::kLastConversationKey, QString::fromStdString(last));
    settings->set(HomeModel::kNewChatTextKey, "half a thought");
    auto home = launch();
    EXPECT_FALSE(home->conversationID());
    EXPECT_TRUE(home->chat().items().empty());
    EXPECT_EQ(home->draft(), "half a thought");
  }
}

TEST_F(Home, SavingAChatWithoutItemsKeepsOnlyTheComposer) {
  auto home = launch();
  home->setDraft("a word");
  // True although no file is written: with no items, storing the composer text is the whole save.
  EXPECT_TRUE(home->saveConversation());
  EXPECT_EQ(setting(HomeModel::kNewChatTextKey), "a word");
  // An empty composer removes the key rather than storing an empty text.
  home->setDraft("");
  EXPECT_TRUE(home->saveConversation());
  EXPECT_EQ(setting(HomeModel::kNewChatTextKey), "<absent>");
  EXPECT_FALSE(fs::exists(conversationsFolder())) << "no file for an empty chat";
  EXPECT_FALSE(home->conversationID());
}

TEST_F(Home, ASaveThatChangesNothingWritesNothing) {
  auto home = launch();
  // Longer than the 60 characters a title may take from the first message, so the cut can be seen
  // further down.
  home->chat().appendItem(Item::User{std::string(100, 'w')});
  home->setDraft("   ");
  ASSERT_TRUE(home->saveConversation());
  const Uuid id = *home->conversationID();
  const fs::path file = home->conversations().fileOf(id);
  const std::string first = readFile(file);

  // Moves the time so that a needless write would show up as a different updatedAt in the file's
  // text.
  clock += 600;
  ASSERT_TRUE(home->saveConversation());
  EXPECT_EQ(readFile(file), first) << "only the time would have changed";

  home->chat().appendItem(Item::Assistant{"Sure."});
  ASSERT_TRUE(home->saveConversation());
  const auto saved = home->conversations().load(id);
  ASSERT_TRUE(saved);
  // The creation time is that of the first save, while updatedAt follows the clock and is now 600
  // seconds later.
  EXPECT_EQ(saved->createdAt, HomeConversation::Date(std::chrono::seconds(1'797'000'000)));
  EXPECT_EQ(saved->updatedAt, HomeConversation::Date(std::chrono::seconds(clock)));
  EXPECT_EQ(saved->title, std::string(60, 'w')) << "the first message's first 60 characters";
  EXPECT_EQ(saved->composerText, "   ") << "not trimmed";

  // The rename goes straight to the store while the chat is open. The next save must take over
  // that title and not write back the one the model had made.
  ASSERT_TRUE(home->conversations().rename(id, "My launch"));
  home->chat().appendItem(Item::User{"Shorter"});
  ASSERT_TRUE(home->saveConversation());
  EXPECT_EQ(home->conversations().load(id)->title, "My launch") << "the person's title stays";
}

TEST_F(Home, AFailedSaveLeavesTheKeysAloneAndKeepsTheChatOnScreen) {
  auto home = launch();
  home->chat().appendItem(Item::User{"First"});
  ASSERT_TRUE(home->saveConversation());
  const std::string last = setting(HomeModel::kLastConversationKey);
  // A successful save would remove this text, so finding it again shows that the failure stopped
  // the save before the settings were touched.
  settings->set(HomeModel::kNewChatTextKey, "kept");

  // The folder turns into something that can't be written to.
  fs::remove_all(conversationsFolder());
  // A file where the folder was makes every write below it fail, whoever runs the test.
  std::ofstream(conversationsFolder()) << "in the way";
  home->chat().appendItem(Item::User{"Second"});
  EXPECT_FALSE(home->saveConversation());
  ASSERT_TRUE(home->problem());
  EXPECT_EQ(home->problem()->rfind(HomeModel::kCouldNotSave, 0), 0u) << *home->problem();
  EXPECT_EQ(setting(HomeModel::kLastConversationKey), last);
  EXPECT_EQ(setting(HomeModel::kNewChatTextKey), "kept");

  // Compares the address of the chat, since a new chat filled with the same messages would not be
  // the same as leaving this one alone.
  ChatModel* shown = &home->chat();
  home->newConversation();
  EXPECT_EQ(&home->chat(), shown) << "the chat that could not be saved is not thrown away";
  EXPECT_EQ(texts(home->chat()).size(), 2u);

  // A chat never saved before fails the same way.
  auto fresh = launch();
  fresh->chat().appendItem(Item::User{"Unsaved"});
  EXPECT_FALSE(fresh->saveConversation());
  EXPECT_FALSE(fresh->conversationID());
  // Still the first chat's id: a chat that never reached the disk must not become the one to
  // reopen.
  EXPECT_EQ(setting(HomeModel::kLastConversationKey), last);
}

TEST_F(Home, SwitchingSavesTheChatBeingLeftAndDeletingTheOpenOneBeginsAnew) {
  auto home = launch();
  home->chat().appendItem(Item::User{"First chat"});
  // Saves the chat being left and then forgets it as the last one, so the next start would begin
  // empty.
  home->newConversation();
  EXPECT_EQ(setting(HomeModel::kLastConversationKey), "<absent>");
  ASSERT_EQ(home->conversations().summaries().size(), 1u);
  const Uuid first = home->conversations().summaries().front().id;

  // Created after the first switch, so the counts below cover only the calls to openConversation.
  QSignalSpy replaced(home.get(), &HomeModel::chatChanged);
  home->chat().appendItem(Item::User{"Second chat"});
  // Gives the second chat a later time than the first, which is why front() further down is the
  // second one.
  clock += 10;
  home->openConversation(first);
  EXPECT_EQ(replaced.count(), 1);
  EXPECT_EQ(home->conversationID(), first);
  EXPECT_EQ(texts(home->chat()), (std::vector<std::string>{"First chat"}));
  ASSERT_EQ(home->conversations().summaries().size(), 2u) << "the second chat was saved on leaving";
  const Uuid second = home->conversations().summaries().front().id;
  EXPECT_NE(second, first);

  home->openConversation(first);
  EXPECT_EQ(replaced.count(), 1) << "opening the open chat changes nothing";
  home->openConversation(Uuid::random());
  EXPECT_EQ(home->conversationID(), first) << "an unknown chat changes nothing";

  // Deletes the chat that isn't open first, to show that only deleting the open one resets the
  // screen.
  home->deleteConversation(second);
  EXPECT_EQ(home->conversationID(), first) << "deleting another chat leaves the open one";
  home->deleteConversation(first);
  EXPECT_FALSE(home->conversationID());
  EXPECT_TRUE(home->chat().items().empty());
  EXPECT_TRUE(home->conversations().summaries().empty());
  EXPECT_FALSE(fs::exists(home->conversations().fileOf(first)));
  EXPECT_EQ(setting(HomeModel::kLastConversationKey), "<absent>");
}

TEST_F(Home, TheQuitHookSavesOnlyWhileTheModelLives) {
  auto home = launch();
  home->chat().appendItem(Item::User{"Before quitting"});
  ASSERT_TRUE(app->saveBeforeQuit);
  app->saveBeforeQuit();
  EXPECT_EQ(home->conversations().summaries().size(), 1u);
  // The hook stays set on the application model after this, so it has to notice by itself that its
  // home model is gone.
  home.reset();
  app->saveBeforeQuit();  // must not reach the model that is gone
}

// Follows several batches through one model. Failed imports stay in the list until they are
// dismissed and successful ones leave it, so the positions used below depend on all the steps
// before them.
TEST_F(Home, VideosAreImportedOneAfterAnotherAndFailuresStay) {
  auto home = launch();
  QSignalSpy refreshes(&app->library(), &LibraryModel::refreshed);
  gate = std::make_unique<QObject>();
  // One extension is in capitals, which must still count as a video.
  const auto good = file("good take.mov"), bad = file("bad take.MP4"), later = file("later.mkv");
  // Checks the size before the index because the list gets shorter as imports end or are
  // dismissed.
  const auto failed = [&](std::size_t i) {
    return home->importing().size() > i && home->importing()[i].state == Job::State::failed;
  };
  home->open({bad, file("notes.md", "## Hook"), good});
  ASSERT_EQ(home->importing().size(), 2u) << "the Markdown file beside videos is ignored";
  EXPECT_EQ(home->importing()[0].title, "bad take");
  EXPECT_EQ(home->importing()[1].title, "good take");
  EXPECT_FALSE(app->scriptDrafts().current());
  // Each import is a job on the board, keyed by its file, the second waiting for the first.
  ASSERT_EQ(board.jobs(HomeModel::kImportKind).size(), 2u);
  EXPECT_EQ(board.jobs(HomeModel::kImportKind), home->importing()) << "the board's own records";
  ASSERT_TRUE(board.latest(HomeModel::kImportKind, bad.string()));
  EXPECT_EQ(board.latest(HomeModel::kImportKind, bad.string())->phase, HomeModel::kImportingPhase);
  EXPECT_EQ(board.latest(HomeModel::kImportKind, good.string())->phase, HomeModel::kWaitingPhase);
  letImportRun(1);  // the second waits for the first to end
  // The gate opens for one import at a time, so the state between the first failure and the second
  // import can be checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed(0); }, 5000));
  EXPECT_EQ(board.latest(HomeModel::kImportKind, good.string())->phase, HomeModel::kImportingPhase);
  letImportRun(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return openedProjects.size() == 1; }, 5000));
  EXPECT_EQ(imported, (std::vector<fs::path>{bad, good}));
  ASSERT_EQ(home->importing().size(), 1u);
  EXPECT_EQ(home->importing()[0].state, Job::State::failed);
  // The job carries the thrown error's text unchanged.
  EXPECT_EQ(home->importing()[0].failure, "bad take.MP4 isn't there.");
  EXPECT_EQ(openedProjects, (std::vector<fs::path>{dir / "Videos" / "good take.brevn"}));
  const auto made = board.latest(HomeModel::kImportKind, good.string());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->state, Job::State::succeeded);
  // The board keeps the result for others to read, even though the successful import has already
  // left the start screen.
  EXPECT_EQ(made->result, (Json{{"project", (dir / "Videos" / "good take.brevn").string()}}));
  EXPECT_EQ(refreshes.count(), 1) << "refreshed after the success only";
  // Imported from outside the imports folder, so these files are not copies the program may clean
  // up.
  EXPECT_TRUE(fs::exists(good) && fs::exists(bad)) << "the person's own files stay";

  home->dismissImport(home->importing()[0].id);
  EXPECT_TRUE(home->importing().empty());

  // Without a gate the imports no longer wait. The paths need not exist either, since the import
  // here doesn't read them.
  gate.reset();
  home->importVideos({dir / "bad one.mov", dir / "bad two.mov"});
  // The imports run in order, so once the second has failed the first has ended too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed(1); }, 5000));
  EXPECT_EQ(home->importing().size(), 2u);
  EXPECT_EQ(openedProjects.size(), 1u) << "nothing opens when every import fails";
  EXPECT_EQ(refreshes.count(), 1);

  // A job dismissed while it runs is not brought back by its failure, and ends on the
  // board with its own sentence.
  gate = std::make_unique<QObject>();
  home->importVideos({dir / "bad three.mov", later});
  ASSERT_EQ(home->importing().size(), 4u);
  // Positions 0 and 1 are the two failures of the last batch. Position 2 is the import now
  // running, and "later" moves into its place when it goes.
  home->dismissImport(home->importing()[2].id);
  ASSERT_EQ(home->importing().size(), 3u);
  EXPECT_EQ(home->importing()[2].title, "later");
  // Two imports in the first batch and two in the second came before, so this batch has the fifth
  // and sixth calls.
  letImportRun(5);
  letImportRun(6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return openedProjects.size() == 2; }, 5000));
  // Only the two older failures remain: "bad three" was dismissed and "later" succeeded.
  EXPECT_EQ(home->importing().size(), 2u);
  const auto dismissed = board.latest(HomeModel::kImportKind, (dir / "bad three.mov").string());
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->state, Job::State::failed);
  EXPECT_EQ(dismissed->failure, "bad three.mov isn't there.");
}

TEST_F(Home, ImportsLeftRunningWhenTheModelGoesEndOnTheBoard) {
  auto home = launch();
  gate = std::make_unique<QObject>();
  home->importVideos({dir / "first.mov", dir / "second.mov"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return imported.size() == 1; }, 5000));
  // The first import is suspended at the gate here and the second hasn't begun, so both cases are
  // covered: a job that must end without its model, and one that must never start.
  home.reset();
  gate->setObjectName("go");
  // Waits for the board and not for the model, which can no longer report anything.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::ranges::none_of(board.jobs(HomeModel::kImportKind), &Job::running); }, 5000))
      << "none is left running for ever";
  EXPECT_EQ(imported.size(), 1u) << "the second never starts";
  EXPECT_TRUE(openedProjects.empty());
}

// A cancel on the board reaches an import that waits its turn: it is never made and
// leaves the start screen; the one importing goes on to its project.
TEST_F(Home, AnImportCancelledWhileItWaitsIsNeverMade) {
  auto home = launch();
  gate = std::make_unique<QObject>();
  const auto first = file("first.mov"), second = file("second.mov");
  home->importVideos({first, second});
  ASSERT_TRUE(QTest::qWaitFor([&] { return imported.size() == 1; }, 5000));
  const auto waiting = board.latest(HomeModel::kImportKind, second.string());
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->phase, HomeModel::kWaitingPhase);
  // Cancelled while the first import is still held at the gate, so the second can't have started
  // by itself.
  EXPECT_TRUE(board.cancel(waiting->id));
  gate->setObjectName("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return openedProjects.size() == 1; }, 5000));
  EXPECT_EQ(imported, std::vector<fs::path>{first}) << "the cancelled one is never imported";
  // Looked up by the job's id, so this is the very job that was cancelled and not a later one for
  // the same file.
  const auto ended = board.job(waiting->id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, Job::State::cancelled);
  EXPECT_EQ(ended->failure, HomeModel::kImportCancelled);
  // A cancelled import leaves the list at once, unlike a failed one, which stays until it is
  // dismissed.
  EXPECT_TRUE(home->importing().empty());
  EXPECT_EQ(board.latest(HomeModel::kImportKind, first.string())->state, Job::State::succeeded);
}

TEST_F(Home, OnlyTheCopiesTheProgramMadeAreDeletedAfterTheirImport) {
  auto home = launch();
  const fs::path imports = dir / "imports";
  const auto madeGood = PickedMovie::copyIn(file("clip.mov"), imports).url;
  const auto madeBad = PickedMovie::copyIn(file("bad clip.mov"), imports).url;
  // Compares lengths only, as the eight characters in front aren't pinned: eight, a dash and
  // "clip.mov" make 17.
  EXPECT_EQ(madeGood.filename().string().size(), std::string("12345678-clip.mov").size());
  // Lies in the imports folder but has no such prefix, so the place alone must not be enough to
  // get a file deleted.
  const fs::path placed = imports / "placed by hand.mov";
  std::ofstream(placed) << "the person's own";
  home->importVideos({madeGood, madeBad, placed});
  ASSERT_TRUE(QTest::qWaitFor([&] { return openedProjects.size() == 1; }, 5000));
  EXPECT_FALSE(fs::exists(madeGood));
  EXPECT_FALSE(fs::exists(madeBad)) << "a copy goes after a failed import too";
  EXPECT_TRUE(fs::exists(placed)) << "a file the program did not make stays, even in its folder";
  // The original the copy was made from; only the copy may go.
  EXPECT_TRUE(fs::exists(dir / "clip.mov"));
}

TEST(PickedMovieFolder, TheImportsFolderIsPrivateOrRefused) {
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "run" / "Brevanto-imports";
  // The parent "run" doesn't exist yet either, so the call must create the whole path.
  PickedMovie::prepareFolder(folder);
  struct stat st {};
  // lstat looks at the entry itself, so a link in the folder's place would not pass for the folder
  // it points to.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // The mask covers the setuid, setgid and sticky bits as well as the permissions, so none of
  // those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::chmod(folder.c_str(), 0777);
  PickedMovie::prepareFolder(folder);
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "narrowed";

  // The link leads to a real folder, so a check that follows links would find nothing odd about
  // it.
  const fs::path planted = scratch.path() / "planted";
  fs::create_directories(scratch.path() / "elsewhere");
  fs::create_directory_symlink(scratch.path() / "elsewhere", planted);
  EXPECT_THROW(PickedMovie::prepareFolder(planted), Error) << "a link is refused";
  EXPECT_THROW(PickedMovie::copyIn(folder / "x", planted), Error);
  // Only root can give a folder to another user, so for everyone else this part of the test is
  // left out.
  if (::geteuid() == 0) {
    const fs::path foreign = scratch.path() / "foreign";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    EXPECT_THROW(PickedMovie::prepareFolder(foreign), Error) << "another user's folder is refused";
  }
}

TEST_F(Home, TextFilesBecomeTheScriptDraftOrNotesForTheAssistant) {
  auto home = launch();
  auto brief = home->brief();
  // Values other than the defaults, so that finding 120 and "1:1" in the draft shows they came
  // from the brief.
  brief.length = HomeLength::ofSeconds(120);
  brief.aspect = "1:1";
  home->setBrief(brief);

  home->open({});
  EXPECT_FALSE(app->scriptDrafts().current());

  // Of several Markdown files the first becomes the draft. Its title is the text of the "# "
  // heading, not the file's name.
  home->open({file("Launch plan.md", "# Launch day\n\n  ## Hook\nMeet it.\n"), file("second.md", "## Other")});
  ASSERT_TRUE(app->scriptDrafts().current());
  const ScriptDraft draft = *app->scriptDrafts().current();
  EXPECT_EQ(draft.title, "Launch day");
  EXPECT_EQ(draft.markdown, "# Launch day\n\n  ## Hook\nMeet it.\n");
  // The words are the person's own, so the draft is marked as text to keep, and its blank lines
  // and indentation are unchanged.
  EXPECT_TRUE(draft.verbatim);
  EXPECT_EQ(draft.brief, "");
  EXPECT_EQ(draft.targetSeconds, 120);
  EXPECT_EQ(draft.aspect, "1:1");
  EXPECT_TRUE(home->chat().items().empty()) << "a script sends nothing";

  // A .txt file goes the other way: it becomes a message to the assistant that names the file
  // without its extension.
  home->open({file("ideas.txt", "A tour of the editor\nthen the export")});
  ASSERT_FALSE(home->chat().items().empty());
  EXPECT_EQ(texts(home->chat()).front(),
            "Turn my notes from \"ideas\" into a script. If they're already the words I'll read, keep them "
            "verbatim.\n\nA tour of the editor\nthen the export");
  EXPECT_EQ(app->scriptDrafts().current(), draft) << "notes leave the draft alone";

  struct Case {
    std::string name, text, problem;
  };
  // Each row fails a different check. \xE9 begins a UTF-8 sequence that never continues, white
  // space alone counts as empty, and sizes are in thousands of bytes, so 250'000 is told as 250
  // KB.
  const std::vector<Case> refused{
      {"slides.pdf", "%PDF", "Only .md and .txt files can be a script (this is .pdf)."},
      {"blank.md", " \n\t\n", "The file is empty."},
      {"latin.txt", "caf\xE9", "The file isn't UTF-8 text."},
      {"long.md", std::string(250'000, 'a'), "The file is 250 KB; scripts can be up to 200 KB."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    home->open({file(c.name, c.text)});
    EXPECT_EQ(home->problem(), c.problem);
  }
  // None of the refused files may have replaced the draft made from the first one.
  EXPECT_EQ(app->scriptDrafts().current(), draft);
}

TEST_F(Home, ADraftProjectIsMadeFromTheScriptDraftThroughNewFilm) {
  auto home = launch();
  std::vector<Json> calls;
  std::vector<std::string> callers;
  Json answer = {{"project", (dir / "Videos" / "Launch.brevn").string()}};
  bool refuse = false;
  ASSERT_TRUE(app->tools().replaceRun("new_film", [&](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    calls.push_back(arguments);
    callers.push_back(call.caller);
    if (gate) co_await qCoro(gate.get(), &QObject::objectNameChanged);
    // Thrown after the wait, like a tool that fails halfway; its text is expected word for word as
    // the problem.
    if (refuse) throw ToolError("The script has no spoken lines.");
    Json out = answer;
    co_return out;
  }));

  home->makeDraft();
  EXPECT_TRUE(calls.empty()) << "nothing without a script draft";

  struct Case {
    std::optional<std::string> aspect;
    std::string shape;
  };
  // Only 16:9 and 1:1 have a shape of their own; the other rows, including one without an aspect,
  // come out as vertical.
  for (const auto& c : std::vector<Case>{{"16:9", "wide"},
                                         {"1:1", "square"},
                                         {"9:16", "vertical"},
                                         {"4:5", "vertical"},
                                         {std::nullopt, "vertical"}}) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(HomeModel::draftShape(c.aspect), c.shape);
  }

  ScriptDraft draft;
  draft.title = "Launch";
  draft.markdown = "## Hook\nMeet Brevanto.";
  draft.aspect = "1:1";
  app->scriptDrafts().setCurrent(draft);
  // Changes the draft after it was set, so the script passed to the tool below shows whether the
  // current text is used.
  home->setDraftMarkdown("## Hook\nMeet Brevanto today.");
  EXPECT_EQ(app->scriptDrafts().current()->markdown, "## Hook\nMeet Brevanto today.");
  // An old problem must be gone as soon as a new attempt begins, which is checked while the tool
  // is still held at the gate.
  home->setProblem("old");
  gate = std::make_unique<QObject>();
  home->makeDraft();
  EXPECT_FALSE(home->problem());
  EXPECT_TRUE(home->isMakingDraft());
  // This second call must be ignored; the single entry in `calls` below proves it.
  home->makeDraft();  // while one is being made
  gate->setObjectName("answer");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->isMakingDraft(); }, 5000));
  // Later calls then run without waiting for a name.
  gate.reset();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Json{{"title", "Launch"},
                            {"script", "## Hook\nMeet Brevanto today."},
                            {"shape", "square"},
                            {"placeholder", true}}));
  EXPECT_EQ(callers[0], "you");
  EXPECT_EQ(openedProjects, (std::vector<fs::path>{dir / "Videos" / "Launch.brevn"}));
  ASSERT_FALSE(texts(home->chat()).empty());
  EXPECT_EQ(
      texts(home->chat())
          .front()
          .rfind("Build the draft at " + (dir / "Videos" / "Launch.brevn").string() + " into a finished-looking video",
                 0),
      0u);
  EXPECT_TRUE(app->prompter().script()) << "the script waits on the prompter";
  EXPECT_TRUE(app->recorderStaged());

  // Counted before the refusal, since the successful draft has already sent its message to the
  // chat.
  const auto sent = home->chat().items().size();
  refuse = true;
  home->makeDraft();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->isMakingDraft(); }, 5000));
  EXPECT_EQ(home->problem(), "The script has no spoken lines.");
  EXPECT_EQ(openedProjects.size(), 1u);
  EXPECT_EQ(home->chat().items().size(), sent) << "no message after a refusal";

  refuse = false;
  // The tool succeeds here but gives no "project", so there is nothing to open and the attempt
  // must end as a problem.
  answer = {{"message", "made"}};
  home->makeDraft();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->isMakingDraft(); }, 5000));
  ASSERT_TRUE(home->problem()) << "an answer without a project path is a failure";
  EXPECT_NE(home->problem()->find("made"), std::string::npos) << "the tool's own text";
  EXPECT_EQ(openedProjects.size(), 1u);
}

TEST_F(Home, DictationIntoTheComposerTellsItsRefusalsInProblem) {
  auto home = launch();
  EXPECT_EQ(home->dictation().name(), "Home");
  home->startDictation();
  ASSERT_TRUE(home->problem());
  // Which of the two appears depends on the machine the test runs on, so both are accepted.
  EXPECT_TRUE(*home->problem() == Dictation::kNoPermission || *home->problem() == Dictation::kNoRecogniser)
      << *home->problem();
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The brief goes with every request of the home chat; the script card's actions
// reach the draft, the prompter and the problem line; a new draft saves the chat.
TEST_F(Home, TheBriefRidesWithTheChatAndTheCardsActionsReachTheDraft) {
  auto home = launch();
  ASSERT_TRUE(home->chat().homeContext);
  // The context is made anew at each call, so it follows the brief without the chat being told of
  // a change.
  EXPECT_TRUE(home->chat().homeContext().starts_with("Target length: 60 s (≈ 150 spoken words). Shape: 16:9."));
  home->pickDirection(*Direction::find("hype-teaser"));
  // The direction sets the length, the shape and the pace: at the 150 words per 60 s above, 30 s
  // would give 75 words and not 83.
  EXPECT_TRUE(home->chat().homeContext().starts_with("Target length: 30 s (≈ 83 spoken words). Shape: 9:16."));
  EXPECT_NE(home->chat().homeContext().find("Direction: Hype teaser (hype-teaser)"), std::string::npos);

  home->useScript();
  EXPECT_EQ(home->problem(), "No script draft yet. Write one with propose_script.");
  EXPECT_TRUE(home->showsWelcome());

  // A chat without items isn't written to a file, so the save below needs this message first.
  home->chat().appendItem(Item::User{"A teaser"});
  ScriptDraft draft;
  draft.title = "Teaser";
  draft.markdown = "## Hook\nSoon.\n";
  // Nothing here calls saveConversation; setting the draft must trigger the save by itself.
  app->scriptDrafts().setCurrent(draft);
  ASSERT_TRUE(home->conversationID()) << "a new draft saves the chat";
  EXPECT_EQ(home->conversations().load(*home->conversationID())->title, "Teaser");
  home->useScript();
  EXPECT_FALSE(home->problem());
  // The script is written to a file named after the draft's title, and the prompter gets that
  // file's path.
  EXPECT_EQ(app->prompter().script(), dir / "Videos" / "Brevanto" / "Scripts" / "Teaser.md");
  EXPECT_TRUE(app->recorderStaged());
  home->discardScript();
  EXPECT_FALSE(app->scriptDrafts().current());
  // Loaded from the file and not read from the model, so the discard must have been saved without
  // a further call.
  EXPECT_FALSE(home->conversations().load(*home->conversationID())->draft) << "the discard is saved too";
}

TEST_F(Home, TheChatsInstructionsTellWhatTheBrainKnows) {
  CreatorBrain::Take take;
  take.id = (dir / "Videos" / "Launch.brevn").string();
  take.name = "Launch";
  take.recordedAt = "2026-12-01T09:00:00Z";
  take.seconds = 125;
  take.summary = "The app's launch, for its first users.";
  take.topics = {"launch"};
  take.indexedAt = "2026-12-01T10:00:00Z";
  // With two uploads the median is told as 100, the lower of 100 and 500, and not as their mean of
  // 300.
  const Json uploads = Json::parse(R"([{"id": "a1", "title": "Launch day", "seconds": 125, "views": 500},
                                        {"id": "b2", "title": "A tip", "seconds": 40, "views": 100}])");
  // Written through the brain's own file in the support folder, so the prompt has to read it from
  // there; the test never hands the brain to the model.
  ASSERT_TRUE(CreatorBrain::update(CreatorBrain::fileURL(app->supportFolder()), [&](CreatorBrain& brain) {
    brain.storeTake(take);
    brain.youtube = StoredJson(uploads);
  }));
  auto home = launch();
  const std::string prompt = home->chat().systemPrompt();
  // The take's 125 seconds are told as 2 minutes, and the best upload is the one with the most
  // views.
  EXPECT_NE(prompt.find("Library: 1 takes indexed; frequent topics: launch.\n"
                        "- Launch (2 min): The app's launch, for its first users.\n"
                        "YouTube: 2 recent uploads, median 100 views; best: \"Launch day\" (500)."),
            std::string::npos)
      << prompt;
}

}  // namespace
}  // namespace brevanto
