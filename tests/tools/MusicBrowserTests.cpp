// The music browser against a stand-in lumasto library, adding through the real
// registry's add_music into an open editor, and the edit-session tools with the
// handler the session card calls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ToolsFixture.h"
#include "editor/inspector/LibraryBrowser.h"
#include "support/VoiceStandIn.h"
#include "tools/SessionTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

// Records what would be played instead of making sound. A preview never ends by itself here: on
// stays true until pause is called, while played keeps the whole history in order.
struct FakePlayer : PreviewPlayer {
  void play(const QUrl& url) override {
    played.push_back(url.toString().toStdString());
    on = true;
  }
  void pause() override { on = false; }
  bool playing() const override { return on; }
  std::vector<std::string> played;
  bool on = false;
};

// Builds the body of a search answer with ids t0, t1 and so on. Each track carries six moods, more
// than a row shows, so the shortening of the tags line can be checked. A count of 0 gives an empty
// items array.
std::string trackList(const std::string& base, int count) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i)
    items.push_back({{"id", "t" + std::to_string(i)},
                     {"url", base + "/files/t" + std::to_string(i) + ".mp3"},
                     {"title", "Track " + std::to_string(i)},
                     {"artist", "Ola"},
                     {"moods", {"calm", "dreamy", "warm", "soft", "slow", "late"}},
                     {"durationMs", 75000 + i},
                     {"attribution", "Track by Ola (CC BY 4.0)"}});
  return Json{{"items", items}}.dump();
}

class MusicBrowser : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    standInHere = std::make_unique<VoiceStandIn>();  // once the application is there
    base = standIn().elevenLabsURL();
    // Cuts the last four characters, so the server's URL must end in a path of exactly that
    // length. The search address and the file addresses in trackList are both built on what
    // remains.
    base.resize(base.size() - 4);  // "http://127.0.0.1:PORT"
    list = trackList(base, 3);
    // The handler reads list when a request arrives, not now, so a test changes the next answer
    // simply by assigning list.
    standIn().answer("v1/music", [this](const VoiceRequest&) { return VoiceAnswer{200, "application/json", list}; });
    // The tone is made once and captured by value, because the handler runs long after this local
    // is gone.
    const std::string tone = VoiceStandIn::toneMp3(2000);
    standIn().answer(".mp3", [tone](const VoiceRequest&) { return VoiceAnswer{200, "audio/mpeg", tone}; });
  }
  // Used both by the sheet for searching and by the registry for adding, so both reach the same
  // server and cache folder under the test's own directory.
  LumastoLibrary::Environment library() {
    LumastoLibrary::Environment e;
    e.key = [] { return std::optional<std::string>("lib-key"); };
    e.baseURL = [this] { return base; };
    e.cacheFolder = dir / "cache";
    return e;
  }
  // The registry, with add_music fetching through the stand-in.
  ToolRegistry& tools() {
    return registryWithLibrary([this] { return library(); });
  }
  // The sheet owns the fake player; the pointer handed back through player is only a view of it
  // and must not be used once the sheet is destroyed.
  std::unique_ptr<LibraryBrowser> browser(const fs::path& project, FakePlayer*& player) {
    auto environment = LibraryBrowser::standard(&tools(), project, library());
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    environment.player = std::move(fake);
    return std::make_unique<LibraryBrowser>(std::move(environment));
  }
  // Counts from the start of the test, across all sheets, so the numbers passed to settled keep
  // rising.
  std::size_t searches() const { return standIn().requestsTo("v1/music").size(); }
  // Here asked is a running total, not a number of new searches. Both conditions are needed:
  // loading alone could be false before the request has gone out, and the count alone could be
  // reached while the answer is still on its way. Gives false on a timeout.
  bool settled(const LibraryBrowser& b, std::size_t asked) {
    return QTest::qWaitFor([&] { return searches() >= asked && !b.loading(); }, 30000);
  }

  VoiceStandIn& standIn() const { return *standInHere; }
  std::unique_ptr<VoiceStandIn> standInHere;
  std::string base;
  std::string list;
};

TEST_F(MusicBrowser, SearchesOnOpeningOnReturnAndOnEachMood) {
  FakePlayer* player = nullptr;
  const fs::path project = demo();
  auto sheet = browser(project, player);
  EXPECT_EQ(sheet->size(), QSize(560, 480));
  sheet->show();
  ASSERT_TRUE(settled(*sheet, 1));
  EXPECT_EQ(searches(), 1u) << "one search when the sheet opens";
  ASSERT_EQ(sheet->items().size(), 3u);
  EXPECT_EQ(LibraryBrowser::tagsLine(sheet->items()[0]), "calm \u00B7 dreamy \u00B7 warm \u00B7 soft");
  EXPECT_EQ(LibraryBrowser::lengthText(75000), "1:15");
  // 3725000 ms is 3725 s, that is 1 h, 2 min and 5 s; once there are hours, the minutes are padded
  // to two digits.
  EXPECT_EQ(LibraryBrowser::lengthText(3725000), "1:02:05");
  EXPECT_EQ(standIn().requestsTo("v1/music")[0].path, "/v1/music");
  testing::saveScreenshot(*sheet, "music-browser-results");

  sheet->queryField()->setText("piano");
  EXPECT_EQ(searches(), 1u) << "typing alone does not search";
  QTest::keyClick(sheet->queryField(), Qt::Key_Return);
  ASSERT_TRUE(settled(*sheet, 2));
  EXPECT_EQ(standIn().requestsTo("v1/music")[1].path, "/v1/music?q=piano");
  // Choosing a mood searches at once, without Return, and keeps the typed query. The label's
  // capital is lowered for the request.
  sheet->moodPicker()->setCurrentIndex(sheet->moodPicker()->findText("Dark"));
  ASSERT_TRUE(settled(*sheet, 3));
  EXPECT_EQ(standIn().requestsTo("v1/music")[2].path, "/v1/music?q=piano&mood=dark");
  // The first entry drops the mood parameter altogether rather than sending an empty one.
  sheet->moodPicker()->setCurrentIndex(0);  // any mood
  ASSERT_TRUE(settled(*sheet, 4));
  EXPECT_EQ(standIn().requestsTo("v1/music")[3].path, "/v1/music?q=piano");

  // A successful answer without tracks also sets the error sentence, but unlike a refusal it
  // clears the rows.
  list = R"({"items": []})";
  QTest::keyClick(sheet->queryField(), Qt::Key_Return);
  ASSERT_TRUE(settled(*sheet, 5));
  EXPECT_EQ(sheet->error(), "Nothing matches.");
  EXPECT_TRUE(sheet->items().empty());

  // Brings back two rows and clears the sentence, which gives the refusals below a list to
  // preserve and a first pass that starts without an error.
  list = trackList(base, 2);
  QTest::keyClick(sheet->queryField(), Qt::Key_Return);
  ASSERT_TRUE(settled(*sheet, 6));
  EXPECT_FALSE(sheet->error());
  // Each refusal shows its sentence over the list there was.
  for (const auto& [status, sentence] :
       std::vector<std::pair<int, std::string>>{{401, "The lumasto library answered 401: {\"error\":\"bad key\"}"},
                                                {503, "The lumasto library answered 503: {\"error\":\"bad key\"}"}}) {
    standIn().refuse("v1/music", status, R"({"error":"bad key"})");
    // Taken before the key press so that the wait covers the new request: six searches so far make
    // the first pass wait for the seventh.
    const std::size_t asked = searches() + 1;
    // False on the first pass and true on the second, where the 401 sentence is still showing, so
    // the loop covers both states of the progress bar.
    const bool shownBefore = sheet->error().has_value();
    QTest::keyClick(sheet->queryField(), Qt::Key_Return);
    // While it runs: the progress bar, unless an error shows; that has precedence.
    EXPECT_EQ(sheet->progress()->isVisibleTo(sheet.get()), !shownBefore);
    ASSERT_TRUE(settled(*sheet, asked));
    EXPECT_EQ(sheet->error(), sentence);
    EXPECT_EQ(sheet->statusLabel()->text().toStdString(), sentence);
    EXPECT_EQ(sheet->items().size(), 2u);
  }
  testing::saveScreenshot(*sheet, "music-browser-error");
}

TEST_F(MusicBrowser, PreviewsSwitchBetweenRowsAndStopWithTheSheet) {
  FakePlayer* player = nullptr;
  auto sheet = browser(demo(), player);
  sheet->show();
  ASSERT_TRUE(settled(*sheet, 1));
  sheet->playButton(0)->click();
  EXPECT_EQ(sheet->playingId(), "t0");
  EXPECT_EQ(sheet->playButton(0)->accessibleName(), "Stop");
  sheet->playButton(1)->click();
  EXPECT_EQ(sheet->playingId(), "t1");
  EXPECT_EQ(sheet->playButton(0)->accessibleName(), "Play");
  EXPECT_EQ(player->played, (std::vector<std::string>{base + "/files/t0.mp3", base + "/files/t1.mp3"}));
  testing::saveScreenshot(*sheet, "music-browser-playing");
  // A second click on the row that is playing stops it instead of starting it again, so played
  // stays at two entries.
  sheet->playButton(1)->click();
  EXPECT_FALSE(sheet->playingId());
  EXPECT_FALSE(player->on);

  // Only web addresses play.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a.mp3", "javascript:alert(1)", "not a url"}) {
    SCOPED_TRACE(url);
    // A copy, so only the address differs from a playable track and the sheet's own row stays good
    // for the click further down.
    LibraryItem odd = sheet->items()[2];
    odd.url = url;
    sheet->togglePreview(odd);
    EXPECT_FALSE(sheet->playingId());
  }
  EXPECT_EQ(player->played.size(), 2u);

  sheet->playButton(2)->click();
  ASSERT_TRUE(player->on);
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(player->on) << "Escape stops the preview";
  // From here player points to the second sheet's fake. The first sheet's search still counts,
  // hence the wait for two.
  auto again = browser(demo("Other.brevn"), player);
  again->show();
  ASSERT_TRUE(settled(*again, 2));
  again->playButton(0)->click();
  again->doneButton()->click();
  EXPECT_FALSE(player->on) << "Done stops the preview";
}

TEST_F(MusicBrowser, UseAddsTheTrackAsOneStepAndClosesTheSheet) {
  const fs::path project = demo();
  QUndoStack undo;
  // The editor has to be open on the same project before the add, so that the music arrives as a
  // step on this undo stack.
  auto editor = openedEditor(project, undo);
  FakePlayer* player = nullptr;
  auto sheet = browser(project, player);
  sheet->show();
  ASSERT_TRUE(settled(*sheet, 1));
  sheet->playButton(1)->click();
  const int before = undo.count();
  sheet->useButton(1)->click();
  // Checked before the wait below, while the add is still running; every row is locked meanwhile,
  // not just the chosen one.
  EXPECT_EQ(sheet->useButton(1)->text(), "Adding\u2026");
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(sheet->useButton(row)->isEnabled()) << row;
  EXPECT_FALSE(player->on) << "adding pauses the preview";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 20000)) << sheet->error().value_or("");
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  ASSERT_EQ(undo.count(), before + 1);
  // Steps are numbered from zero, so the old count is the index of the new step.
  EXPECT_EQ(undo.text(before), "Add Music");
  const auto music = editor->document()->musicItem();
  ASSERT_TRUE(music);
  EXPECT_EQ(music->title, "Track 1 \u00B7 Ola");
  EXPECT_EQ(music->credit, "Track by Ola (CC BY 4.0)");
  EXPECT_EQ(music->assetID, "t1");
  EXPECT_TRUE(music->file.starts_with("assets/music-t1")) << music->file;
  EXPECT_TRUE(fs::is_regular_file(project / music->file));
  EXPECT_EQ(tools().libraryCache.count("t1"), 1u);
}

TEST_F(MusicBrowser, AFailedAddShowsTheToolsSentenceAndKeepsTheSheet) {
  // Replaces the audio answer from SetUp while searches still succeed, so the failure comes from
  // fetching the track.
  standIn().refuse(".mp3", 404);
  const fs::path project = demo();
  FakePlayer* player = nullptr;
  auto sheet = browser(project, player);
  sheet->show();
  ASSERT_TRUE(settled(*sheet, 1));
  sheet->useButton(0)->click();
  // The sheet stays open on failure, so the end of the add is seen by its id being cleared, not by
  // the sheet closing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->addingId(); }, 20000));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->error(), "The lumasto library answered 404: ");
  EXPECT_TRUE(sheet->useButton(0)->isEnabled());
  EXPECT_FALSE(savedEdit(project).musicItem());
}

TEST_F(MusicBrowser, SessionsApplyAsOneStepAndAFailedSaveKeepsTheDraft) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  EXPECT_EQ(call("apply_edit_session", at).text, "No session is open on this project.");
  ASSERT_TRUE(call("begin_edit_session", Json{{"project", project.string()}, {"title", "Tighten"}}).ok);
  EXPECT_EQ(call("begin_edit_session", at).text, SessionText::alreadyOpen);
  // A session whose draft was never touched still closes.
  EXPECT_EQ(applyEditSession(host, at), "Nothing changed; session closed.");
  EXPECT_TRUE(host.editDrafts.all().empty());

  // A draft changed by one step, applied into the open editor as one undo step.
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  ASSERT_TRUE(call("begin_edit_session", Json{{"project", project.string()}, {"title", "Tighten"}}).ok);
  host.changeDraft(project.string(), [](EditSession& session) {
    session.draft.timeline.zooms.clear();
    session.draft.timeline.segments.pop_back();
    // The count in the reply comes from this list, not from the number of edits: two changes to
    // the draft and one entry here give "1 steps".
    session.steps.push_back("Cut the end");
  });
  // A copy, since the editor's document is about to change; it serves as the reference for the
  // undo and for the saved file at the end.
  const EditDocument before = *editor->document();
  EXPECT_EQ(applyEditSession(host, at), "Applied \u201CTighten\u201D (1 steps) as one undo step.");
  EXPECT_TRUE(host.editDrafts.all().empty());
  EXPECT_EQ(undo.text(undo.count() - 1), "Tighten");
  EXPECT_EQ(editor->document()->timeline.segments.size(), before.timeline.segments.size() - 1);
  undo.undo();
  EXPECT_EQ(*editor->document(), before);

  // Without an editor, a save that fails keeps the session with its draft.
  host.editors.clear();
  editor.reset();
  ASSERT_TRUE(call("begin_edit_session", at).ok);
  // No step is recorded and no title was given at the start, which is why the later reply says
  // "Agent edit" and "0 steps".
  host.changeDraft(project.string(), [](EditSession& session) { session.draft.timeline.segments.pop_back(); });
  // A folder where the edit is written: the save cannot replace it (even as root).
  fs::rename(project / "edit.json", project / "edit.json.kept");
  fs::create_directories(project / "edit.json" / "in-the-way");
  EXPECT_THROW(applyEditSession(host, at), std::exception);
  // The folder must go before the kept file can take its name back.
  fs::remove_all(project / "edit.json");
  fs::rename(project / "edit.json.kept", project / "edit.json");
  ASSERT_TRUE(host.editDrafts.contains(project.string())) << "the draft is not lost";
  // The same session is applied again without a new begin, which works only because the failed
  // save left it in place.
  EXPECT_EQ(applyEditSession(host, at), "Applied \u201CAgent edit\u201D (0 steps) as one undo step.");
  EXPECT_EQ(savedEdit(project).timeline.segments.size(), before.timeline.segments.size() - 1);
  ASSERT_TRUE(call("begin_edit_session", at).ok);
  EXPECT_EQ(call("discard_edit_session", at).text, "Discarded.");
  EXPECT_TRUE(host.editDrafts.all().empty());
}

}  // namespace
}  // namespace brevanto
