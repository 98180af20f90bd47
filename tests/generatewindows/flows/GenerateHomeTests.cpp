// The flows home offscreen at its fixed size: the library's blocks and filters, cards
// hovered and locked, the tabs, the Yours tab empty and with a flow, its review with
// approvals, export as a .bvflow that reads back, and delete.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/FlowDraftEditor.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/flows/ImportReview.h"
#include "generatewindows/flows/RemixHero.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Drives the flows home and its parts through a catalogue made in memory, with a pod service that
// answers without any network. Home builds settings, secrets, pods and a GenerateCenter in a
// scratch folder, loads the catalogue into the center and only then creates the window, whose
// open, close and window requests are recorded in plain members. Tests of the Yours tab go through
// the center's importer: a flow is saved, opened as a draft, reviewed or edited, and saved or
// dropped, with the stage telling which view is due. Rebuilt views may appear a little later,
// hence the short waits before looking them up. Other tests call static helpers with tables of
// values.
class NoPodAPI : public PodAPI {
 public:
  // This has no co_return and so is not a coroutine: the exception leaves the call itself rather
  // than the returned task.
  QCoro::Task<RunPod::Pod> create(QByteArray) override { throw std::runtime_error("no"); }
  QCoro::Task<std::optional<std::string>> status(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<std::vector<RunPod::Pod>> listPods() override { co_return std::vector<RunPod::Pod>{}; }
  QCoro::Task<> deletePod(std::string) override { co_return; }
};

Json flowJson(const std::string& id, const std::string& category, const std::string& title, bool featured = false,
              const std::string& set = "plain") {
  // Json::array is spelled out for the lists because a nested brace list of name and value pairs
  // would otherwise become an object. The 150 seconds are what the card shows as "3 min", 2.5
  // minutes rounded up.
  Json f = {{"id", id},
            {"title", title},
            {"summary", "Makes " + title + " from your clip, keeping its framing and light."},
            {"category", category},
            {"symbol", "sparkles"},
            {"licence", {{"name", "Apache-2.0"}}},
            {"modelSets", Json::array({set})},
            {"output", "video"},
            {"estimatedSeconds", 150},
            {"inputs", Json::array()},
            {"graph", {{"1", {{"class_type", "SaveImage"}, {"inputs", Json::object()}}}}}};
  // The key is left out entirely for ordinary flows, so these also cover a document that does not
  // mention it.
  if (featured) f["featured"] = true;
  return f;
}

// Members are declared in the order they depend on one another. home comes last, so the window is
// destroyed before the center and the vectors its callbacks write to. Those callbacks capture
// this, which means a Home must not be moved.
struct Home {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "remix-pod.json",
                  [] { return std::optional<std::string>("#!/bin/bash\n"); },
                  {},
                  std::make_shared<NoPodAPI>(),
                  settings.get(),
                  PodManager::Secrets{},
                  PodManager::Timing{}};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  std::vector<std::string> opened;
  std::vector<std::string> windows;
  int closed = 0;
  std::unique_ptr<GenerateHome> home;

  explicit Home(int flows = 12) {
    Json list = Json::array();
    const char* categories[] = {"scenes", "effects", "look", "camera", "product", "voice"};
    // Ids and titles carry the index and the categories repeat after six, so the default of 12
    // flows puts two in each: f0 and f6 are both in scenes.
    for (int i = 0; i < flows; ++i)
      list.push_back(flowJson("f" + std::to_string(i), categories[i % 6], "Flow " + std::to_string(i)));
    // Three special flows follow the plain ones: a featured seasonal one, one whose model set has
    // a gated file and so needs a token, and one that asks for an app version far above the
    // present one.
    list.push_back(flowJson("winter", "seasonal", "Snowfall", true));
    list.push_back(flowJson("ltx", "effects", "Talking clip", false, "gated"));
    Json newer = flowJson("later", "music", "Song");
    newer["minAppVersion"] = "999.0";
    list.push_back(newer);
    const Json doc = {
        {"version", 3},
        {"modelSets",
         {{"plain", Json::array({{{"folder", "vae"}, {"url", "https://huggingface.co/v"}}})},
          {"gated", Json::array({{{"folder", "x"}, {"url", "https://huggingface.co/g"}, {"gated", true}}})}}},
        {"flows", list}};
    // The catalogue is in place before the window is made, so its first layout already has the
    // flows.
    center.catalog().setCatalogDocument(FlowCatalog::Document::fromJson(doc));
    GenerateHome::Environment e;
    e.open = [this](const std::string& id) { opened.push_back(id); };
    e.close = [this] { ++closed; };
    // The view's text is copied into a string, because a string_view does not keep its characters
    // alive after the call.
    e.openWindow = [this](std::string_view w) { windows.emplace_back(w); };
    e.settings = settings.get();
    e.secrets = &secrets;
    home = std::make_unique<GenerateHome>(center, std::move(e));
    home->show();
  }

  template <class T = QWidget>
  T* find(const QString& name) const {
    // Searches all descendants by object name and gives null when there is none. Hidden widgets
    // are found too, so an EXPECT_FALSE on the result means the block is not there at all, which
    // is more than being invisible.
    return home->findChild<T*>(name);
  }
};

TEST(GenerateHome, LibraryShowsTheBannerTokenNoteSeasonSectionsAndComing) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  EXPECT_EQ(h.home->size(), QSize(1000, 680));
  EXPECT_TRUE(h.find("remixHero"));
  EXPECT_TRUE(h.find("tokenNote"));
  ASSERT_TRUE(h.find("recipesShelf"));
  EXPECT_EQ(h.find<QLabel>("recipesNote")->text(), "Open a recording, then Recipes in the editor's toolbar");
  EXPECT_TRUE(h.home->searchField()->isVisible());
  auto* locked = h.find<FlowCard>("card-ltx");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->trailingText(), "Add token");
  // A flow that lacks only a token stays clickable, because its click leads to the place where the
  // token is entered.
  EXPECT_TRUE(locked->isEnabled());
  EXPECT_EQ(locked->toolTip(), QString::fromUtf8(GenerateHome::kLockedHelp));
  EXPECT_EQ(h.find<FlowCard>("card-f0")->trailingText(), "3 min \u00B7 ~$0.02");
  testing::saveScreenshot(*h.home, "flows-home-library");

  locked->click();
  // The click opens the settings window instead of the flow and stores the tab to show in the
  // settings. That no flow was opened is proved two lines further on, where opened holds f1 alone.
  EXPECT_EQ(h.windows, std::vector<std::string>{"settings"});
  EXPECT_EQ(h.settings->text("settingsTab", ""), "ai");
  h.find<FlowCard>("card-f1")->click();
  EXPECT_EQ(h.opened, std::vector<std::string>{"f1"});
  h.find<RemixHero>("remixHero")->click();
  // The banner opens a flow of its own, whose id is not among those in the catalogue document.
  EXPECT_EQ(h.opened.back(), "remix-wan");

  // Hovered: the border brightens.
  auto* card = h.find<FlowCard>("card-f2");
  card->setHovering(true);
  EXPECT_DOUBLE_EQ(card->borderOpacity(), 0.16);
  // The opacity has its new value as soon as hovering is set; the wait is only for the picture
  // taken next.
  QTest::qWait(200);
  testing::saveScreenshot(*card, "flows-card-hovered");
}

TEST(TokenNote, TheHeadlineCountsOneFlowInTheSingular) {
  // Both noun and verb change with the count: "1 flow makes" but "3 flows make".
  EXPECT_EQ(TokenNote::headline(1), "1 flow makes video with its own sound");
  EXPECT_EQ(TokenNote::headline(3), "3 flows make video with its own sound");
}

TEST(GenerateHome, SearchNarrowsEscapeClearsThenClosesAndNoMatchQuotesTheQuery) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  // With 12 flows the titles end at "Flow 11", so "Flow 3" matches just one card, and the banner
  // and the recipes shelf give way to the result.
  QTest::keyClicks(h.home->searchField(), "Flow 3");
  EXPECT_EQ(h.home->query(), "Flow 3");
  EXPECT_FALSE(h.find("remixHero"));
  EXPECT_FALSE(h.find("recipesShelf"));
  EXPECT_TRUE(h.find<FlowCard>("card-f3"));
  EXPECT_FALSE(h.find<FlowCard>("card-f4"));
  EXPECT_EQ(h.home->closeLabel(), "Clear the filters");
  testing::saveScreenshot(*h.home, "flows-home-search");
  h.home->setQuery("zebra");
  ASSERT_TRUE(h.find("noMatch"));
  // The no-match block offers the way back to every flow.
  auto* showAll = h.find<QPushButton>("showAllFlows");
  ASSERT_TRUE(showAll);
  EXPECT_EQ(showAll->text(), "Show all flows");
  showAll->click();
  // The block contains the button that was clicked, so it may be removed only after the click has
  // been handled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !h.find("noMatch"); }));
  EXPECT_EQ(h.home->query(), "");
  EXPECT_TRUE(h.find("remixHero"));
  // None of the catalogue's titles or summaries contains this word, yet the banner stays: it takes
  // part in the search itself, and a match there is enough to keep the no-match block away.
  h.home->setQuery("swap");
  EXPECT_TRUE(h.find("remixHero"));
  EXPECT_FALSE(h.find("noMatch"));
  // The query survives the change of tab, so the label still offers to clear it.
  h.home->setTab(FlowsTab::community);
  EXPECT_EQ(h.home->closeLabel(), "Clear the filters");
  // The same call does two things in turn: with a query set it empties the query and leaves the
  // window open, and with nothing left to clear it asks to close.
  h.home->closeOrClear();
  EXPECT_EQ(h.home->query(), "");
  EXPECT_EQ(h.closed, 0);
  h.home->closeOrClear();
  EXPECT_EQ(h.closed, 1);
  testing::saveScreenshot(*h.home, "flows-home-community");
}

TEST(GenerateHome, FewFlowsShowNoSearchNorChips) {
  testing::ensureOffscreenApplication();
  Home h(7);  // with the season and the locked flow: 9
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  // The field still exists with so few flows, so its visibility is tested rather than its
  // presence.
  EXPECT_FALSE(h.home->searchField()->isVisible());
}

// Makes an imported flow with one node pack and one model, neither of them confirmed, so that it
// cannot run before its review is finished. The id comes from the title, which means two flows
// with the same title start from the same slug.
UserFlow userFlow(const std::string& title) {
  UserFlow uf;
  uf.flow.id = UserFlow::slugID(title);
  uf.flow.title = title;
  uf.flow.summary = "Imported from the community.";
  uf.flow.category = ComfyFlow::Category::look;
  uf.flow.output = ComfyFlow::Output::image;
  uf.flow.graph = ApiGraph{};
  ComfyFlow::Input prompt;
  prompt.key = "prompt";
  prompt.label = "Prompt";
  // Nothing marks this input as advanced, but its key alone makes the review list it as "Seed
  // (advanced)".
  ComfyFlow::Input seed;
  seed.key = "seed";
  seed.label = "Seed";
  seed.kind = ComfyFlow::Kind::number;
  uf.flow.inputs = {prompt, seed};
  PackRef pack;
  pack.repo = "https://github.com/someone/nodes";
  // Longer than what the review shows, which is the first eight characters, 01234567.
  pack.commit = "0123456789abcdef0123";
  pack.classes = {"Glow"};
  uf.packs = {pack};
  ModelFile model;
  model.name = "glow.safetensors";
  model.folder = "loras";
  model.url = "https://files.example.org/glow.safetensors";
  // Shown as 1.5 GB, in units of a thousand million bytes.
  model.sizeBytes = 1'500'000'000;
  uf.models = {model};
  uf.createdAt = UserFlow::now();
  return uf;
}

TEST(GenerateHome, YoursShowsTheDropZoneAloneWhenEmptyThenReviewsApprovesExportsAndDeletes) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  h.home->setTab(FlowsTab::yours);
  // Lets the event loop run so that the tab can build its content before it is searched.
  QTest::qWait(20);
  EXPECT_TRUE(h.home->yoursTab()->findChild<QWidget*>("dropZone"));
  testing::saveScreenshot(*h.home, "flows-home-yours-empty");

  UserFlowStore& yours = h.center.catalog().yours();
  // The returned flow is the one as stored, and its id names the card below. The second argument
  // is the original workflow text, which has to come back out of the exported package further
  // down.
  const UserFlow saved = yours.save(userFlow("Glow / Night"), std::string(R"({"1": {"class_type": "Glow"}})"));
  QTest::qWait(20);
  auto* card = h.home->yoursTab()->findChild<FlowCard*>(QString::fromStdString("yours-card-" + saved.flow.id));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->trailingText(), "Review to finish");
  EXPECT_TRUE(card->isEnabled());
  testing::saveScreenshot(*h.home, "flows-home-yours");

  // A click on a flow that needs review opens its review.
  card->click();
  ImportReviewView* review = h.home->yoursTab()->review();
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->saveButton()->text(), "Save for later");
  // The rows are worked out from the draft alone, in a fixed order: inputs, node packs, models and
  // a fourth that is tested elsewhere.
  const auto rows = ImportReviewView::checklist(*h.center.importer().draft());
  EXPECT_EQ(rows[0].detail, "Prompt \u00B7 Seed (advanced)");
  EXPECT_EQ(rows[1].title, "Node packs (1)");
  EXPECT_EQ(rows[1].detail, "someone/nodes @ 01234567");
  EXPECT_EQ(rows[2].title, "Models (1, 1.5 GB)");
  // The model's host is not among the allowed ones yet, and the importer reports it by its bare
  // name.
  EXPECT_EQ(h.center.importer().problems(), std::vector<std::string>{"files.example.org"});
  QTest::qWait(20);
  testing::saveScreenshot(*h.home, "flows-home-review");

  // Both spellings end up as a single entry: surrounding spaces and tabs are removed, letters are
  // made lower case, and duplicates are dropped.
  ImportReviewView::allowHosts(*h.settings, {" Files.Example.org\t", "files.example.org"});
  EXPECT_EQ(FlowCatalogStore::yoursExtraHosts(*h.settings), std::vector<std::string>{"files.example.org"});
  // Allowing a host only changes the settings. Setting the same draft again makes the importer
  // check it against the new list, which empties the problems.
  h.center.importer().setDraft(*h.center.importer().draft());
  EXPECT_TRUE(h.center.importer().problems().empty());
  ASSERT_TRUE(review->installBox());
  review->installBox()->setChecked(true);
  // The review is fetched from the tab again after the first tick, since a change to the draft may
  // replace the view and leave the earlier pointer dangling.
  ASSERT_TRUE(h.home->yoursTab()->review()->downloadBox());
  h.home->yoursTab()->review()->downloadBox()->setChecked(true);
  // The button promises a finished flow only after both approvals; until then it read "Save for
  // later".
  EXPECT_EQ(h.home->yoursTab()->review()->saveButton()->text(), "Save to Yours");
  QTest::qWait(20);
  testing::saveScreenshot(*h.home, "flows-home-review-approved");
  h.home->yoursTab()->review()->saveButton()->click();
  EXPECT_EQ(h.center.importer().stage().kind, FlowImportModel::Stage::Kind::idle);
  ASSERT_TRUE(yours.flow(saved.flow.id));
  EXPECT_TRUE(yours.flow(saved.flow.id)->isRunnable());

  // Export: the proposed name has no "/", the package reads back; a failed write
  // leaves the earlier file whole.
  EXPECT_EQ(YoursTab::exportName("Glow / Night"), "Glow - Night.bvflow");
  const auto target = h.dir / "Glow - Night.bvflow";
  // No value means success; a failed export returns a message instead.
  EXPECT_EQ(h.home->yoursTab()->exportFlow(saved.flow.id, target), std::nullopt);
  std::ifstream in(target);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto package = UserFlowStore::readPackage(bytes);
  EXPECT_EQ(package.flow.flow.id, saved.flow.id);
  ASSERT_TRUE(package.original);
  EXPECT_NE(package.original->find("Glow"), std::string::npos);
  // This id belongs to no stored flow, so the export fails although the target could be written.
  // The same target is used on purpose: the comparison below then shows that its content was not
  // touched.
  EXPECT_TRUE(h.home->yoursTab()->exportFlow("../etc", target).has_value());
  EXPECT_TRUE(h.home->yoursTab()->exportFlow(saved.flow.id, h.dir / "missing" / "x.bvflow").has_value());
  // A new stream is needed, as the first one has been read to its end.
  std::ifstream again(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bytes);

  h.home->yoursTab()->deleteFlow(saved.flow.id);
  EXPECT_FALSE(yours.flow(saved.flow.id));
  QTest::qWait(20);
  EXPECT_FALSE(h.home->yoursTab()->findChild<FlowCard*>(QString::fromStdString("yours-card-" + saved.flow.id)));
}

TEST(FlowCard, LockedCardsAreDisabledAndHalfSeenAndPreviewsNeedHttps) {
  testing::ensureOffscreenApplication();
  ComfyFlow f;
  f.id = "later";
  f.title = "Song";
  f.summary = "Writes a song.";
  f.output = ComfyFlow::Output::audio;
  f.badge = "";
  // The second value makes the licence an opt-in one. Without a note, the help text is built from
  // the licence name.
  f.licence = {"Model licence", true, std::nullopt};
  FlowCard locked(f, std::nullopt, std::string("Needs a newer Brevanto"), false, {});
  EXPECT_TRUE(locked.locked());
  EXPECT_FALSE(locked.isEnabled());
  EXPECT_EQ(locked.trailingText(), "Needs a newer Brevanto");
  // The parts are joined with a full stop and a space, whatever they contain. The summary's own
  // full stop gives the double one, and the empty badge leaves ". ." between "Audio" and the
  // licence.
  EXPECT_EQ(locked.spokenLabel(), "Song. Writes a song.. Audio. . Opt-in licence. Needs a newer Brevanto");
  locked.setHovering(true);
  // Hovering does not brighten a locked card: it keeps 0.06, where an open card goes to 0.16.
  EXPECT_DOUBLE_EQ(locked.borderOpacity(), 0.06);
  locked.resize(240, FlowCard::kHeight);
  testing::saveScreenshot(locked, "flows-card-locked");
  EXPECT_EQ(FlowCard::optInHelp(f.licence), "Model licence: its licence has conditions you accept first.");
  locked.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&locked));
  // repaint() draws at once, so the card has been painted at its present size before it is asked
  // what lies at a point.
  locked.repaint();
  // The opt-in pill sits at the top right, inside the padding.
  EXPECT_EQ(locked.helpAt({240 - 16 - 10, 16 + 10}),
            std::optional<std::string>("Model licence: its licence has conditions you accept first."));
  EXPECT_EQ(locked.helpAt({30, 100}), std::nullopt);
  // A note, when there is one, replaces the sentence built from the name.
  f.licence.note = "Not for commercial use.";
  EXPECT_EQ(FlowCard::optInHelp(f.licence), "Not for commercial use.");
  f.licence.note.reset();

  // Only a link that parses and uses https gives a preview; plain http, local files and loose text
  // give none.
  for (const auto& [preview, ok] : std::vector<std::pair<std::string, bool>>{{"https://clips.example.org/a.mp4", true},
                                                                             {"http://clips.example.org/a.mp4", false},
                                                                             {"file:///etc/passwd", false},
                                                                             {"not a url", false}}) {
    f.preview = preview;
    EXPECT_EQ(FlowCard::previewURL(f).has_value(), ok) << preview;
  }
  f.preview = "https://clips.example.org/a.mp4";
  // The last argument decides which hosts may be fetched from. The link is a proper https one, but
  // its host is refused, so the card has no preview address and hovering creates no preview.
  FlowCard mine(f, std::nullopt, std::nullopt, false, {}, [](const QUrl& u) { return u.host() == "allowed.org"; });
  EXPECT_FALSE(mine.previewURL().has_value());
  mine.setHovering(true);
  EXPECT_EQ(mine.preview(), nullptr);  // nothing fetched from a host not allowed

  EXPECT_EQ(OutputHint::of(f).title, "Audio");
  f.output = ComfyFlow::Output::video;
  EXPECT_EQ(OutputHint::of(f).title, "Video");
  // Sound alters the title of a video only here; the audio output above was named without it.
  f.sound = true;
  EXPECT_EQ(OutputHint::of(f).title, "Video + sound");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(FlowDraftEditor, DefaultTextsAndWhatTypedDefaultsStore) {
  using K = ComfyFlow::Kind;
  // Whole numbers lose their decimal point, so 1.0 reads "1", while 1e16 is written with an
  // exponent. A missing value, null and an array leave the field empty.
  const struct {
    std::optional<Json> value;
    std::string text;
  } shown[] = {{std::nullopt, ""},    {Json(1.0), "1"},   {Json(20), "20"},     {Json(2.5), "2.5"},
               {Json(1e16), "1e+16"}, {Json("hi"), "hi"}, {Json(true), "true"}, {Json::array(), ""},
               {Json(nullptr), ""},   {Json(-3.0), "-3"}};
  for (const auto& c : shown) EXPECT_EQ(FlowDraftEditor::defaultText(c.value), c.text) << c.text;

  // A number field stores a number only when the whole text is a finite one. Text with a leading
  // space, "nan", "inf" and "1e999", which is too large for a double, stay strings as typed. A
  // toggle is true for exactly "true", so "True" gives false, and a text field keeps "42" as a
  // string. An empty number field stores no default.
  const struct {
    K kind;
    std::string typed;
    std::optional<Json> stored;
  } typed[] = {
      {K::number, "", std::nullopt},   {K::number, "1e3", Json(1000.0)},    {K::number, "2.5", Json(2.5)},
      {K::number, "abc", Json("abc")}, {K::number, " 4", Json(" 4")},       {K::number, "nan", Json("nan")},
      {K::number, "inf", Json("inf")}, {K::number, "1e999", Json("1e999")}, {K::number, "-inf", Json("-inf")},
      {K::toggle, "true", Json(true)}, {K::toggle, "True", Json(false)},    {K::text, "42", Json("42")},
  };
  for (const auto& c : typed) EXPECT_EQ(FlowDraftEditor::parseDefault(c.kind, c.typed), c.stored) << c.typed;

  ComfyFlow::Input seed;
  seed.key = "seed";
  // With advanced unset the key decides, and "seed" counts as advanced. An explicit false
  // overrides that.
  EXPECT_TRUE(FlowDraftEditor::isAdvanced(seed));
  seed.advanced = false;
  EXPECT_FALSE(FlowDraftEditor::isAdvanced(seed));
}

TEST(FlowDraftEditor, EditsGoIntoTheDraftAndBackToReviewKeepsThem) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  h.home->setTab(FlowsTab::yours);
  const UserFlow saved = h.center.catalog().yours().save(userFlow("Soft light"));
  // Loads the stored flow as the importer's draft and shows its review, from which the editor is
  // opened.
  h.center.importer().edit(saved.flow.id);
  h.home->yoursTab()->review()->findChild<BVButton*>("editDetails")->click();
  EXPECT_EQ(h.center.importer().stage().kind, FlowImportModel::Stage::Kind::editing);
  QTest::qWait(20);
  auto* editor = h.home->yoursTab()->findChild<FlowDraftEditor*>();
  ASSERT_NE(editor, nullptr);
  auto* title = editor->findChild<QLineEdit*>("title");
  // Typing replaces a selection, so the old title need not be deleted first.
  title->selectAll();
  QTest::keyClicks(title, "Night glow");
  auto* seedRow = editor->findChild<QWidget*>("input-seed");
  ASSERT_NE(seedRow, nullptr);
  auto* seedDefault = seedRow->findChild<QLineEdit*>("default");
  // Too large for a double, so the draft keeps it as text instead of turning it into infinity.
  QTest::keyClicks(seedDefault, "1e999");
  // The draft already has the new title here, although nothing has been confirmed: each edit goes
  // straight into it.
  EXPECT_EQ(h.center.importer().draft()->flow.title, "Night glow");
  EXPECT_EQ(h.center.importer().draft()->flow.inputs[1].defaultValue, Json("1e999"));
  testing::saveScreenshot(*h.home, "flows-home-editor");
  QTest::keyClick(title, Qt::Key_Escape);
  EXPECT_EQ(h.center.importer().stage().kind, FlowImportModel::Stage::Kind::review);
  EXPECT_EQ(h.center.importer().draft()->flow.title, "Night glow");
  QTest::qWait(20);
  // Escape goes back one level at a time, from editor to review and from review to idle. It must
  // not travel on to the window, which would count a close.
  QTest::keyClick(h.home->yoursTab()->review(), Qt::Key_Escape);
  EXPECT_EQ(h.center.importer().stage().kind, FlowImportModel::Stage::Kind::idle);
  EXPECT_EQ(h.closed, 0);
}

// A hidden input's row stays in the editor, drawn faint, and comes back in full when shown.
TEST(FlowDraftEditor, AHiddenInputsRowIsDrawnFaint) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  h.home->setTab(FlowsTab::yours);
  UserFlow flow = userFlow("Soft light");
  flow.flow.inputs[1].defaultValue = Json(7);
  const UserFlow saved = h.center.catalog().yours().save(flow);
  h.center.importer().edit(saved.flow.id);
  h.home->yoursTab()->review()->findChild<BVButton*>("editDetails")->click();
  // Gives -1 while the row has not been built, so that callers can wait for it, and 1 when the row
  // has no effect or a disabled one, since it is then drawn in full.
  const auto opacityOfSeed = [&h]() -> double {
    auto* editor = h.home->yoursTab()->findChild<FlowDraftEditor*>();
    auto* row = editor != nullptr ? editor->findChild<QWidget*>("input-seed") : nullptr;
    if (row == nullptr) return -1;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    return effect != nullptr && effect->isEnabled() ? effect->opacity() : 1.0;
  };
  // Looks the row up anew on each call rather than keeping a pointer that a rebuilt editor would
  // leave dangling. The box is told from others in the row by its text.
  const auto hiddenBox = [&h]() -> QCheckBox* {
    auto* row = h.home->yoursTab()->findChild<FlowDraftEditor*>()->findChild<QWidget*>("input-seed");
    for (auto* box : row->findChildren<QCheckBox*>())
      if (box->text() == QStringLiteral("Hidden")) return box;
    return nullptr;
  };
  // The editor may appear after the click that opens it; any value from 0 up means the row is
  // there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opacityOfSeed() >= 0; }));
  EXPECT_DOUBLE_EQ(opacityOfSeed(), 1.0);
  ASSERT_NE(hiddenBox(), nullptr);
  hiddenBox()->click();
  EXPECT_EQ(h.center.importer().hidden().count("seed"), 1u);
  // Both the importer's set and the drawing follow within the click, so no wait is needed. A
  // second click restores full opacity.
  EXPECT_DOUBLE_EQ(opacityOfSeed(), 0.55);
  hiddenBox()->click();
  EXPECT_DOUBLE_EQ(opacityOfSeed(), 1.0);
}

// The Inputs row of the review has its own "Edit…", which opens the draft editor as
// "Edit details…" does.
TEST(ImportReviewView, TheInputsRowOffersEditWhichOpensTheDraftEditor) {
  testing::ensureOffscreenApplication();
  Home h;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.home.get()));
  h.home->setTab(FlowsTab::yours);
  const UserFlow saved = h.center.catalog().yours().save(userFlow("Soft light"));
  h.center.importer().edit(saved.flow.id);
  auto* edit = h.home->yoursTab()->review()->findChild<QPushButton*>("editInputs");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("Edit\u2026"));
  edit->click();
  // Only the stage is checked, not the editor itself, as the view may be built after the click
  // returns.
  EXPECT_EQ(h.center.importer().stage().kind, FlowImportModel::Stage::Kind::editing);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Hands the data straight to the tab, with no drag events, and takes it by reference so that it
// can live on the test's stack.
bool drop(YoursTab& target, QMimeData& data) { return target.takeDrop(data); }

TEST(YoursTab, DropsTakeRegularFilesAndTextButNotFoldersNamedLikeWorkflows) {
  testing::ensureOffscreenApplication();
  Home h;
  h.home->setTab(FlowsTab::yours);
  FlowImportModel& importer = h.center.importer();
  // A folder whose name ends like a workflow file: the ending alone must not get it accepted, and
  // a refused drop leaves the importer idle with no draft.
  std::filesystem::create_directories(h.dir / "trap.json");
  QMimeData folder;
  folder.setUrls({QUrl::fromLocalFile(QString::fromStdString((h.dir / "trap.json").string()))});
  EXPECT_FALSE(drop(*h.home->yoursTab(), folder));
  EXPECT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::idle);
  EXPECT_FALSE(importer.draft());

  const auto file = h.dir / "portrait.json";
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // file is dropped.
  std::ofstream(file) << R"({"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
    "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})";
  QMimeData workflow;
  workflow.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  EXPECT_TRUE(drop(*h.home->yoursTab(), workflow));
  // Taking the drop only starts the import; the draft comes later. If it does not come, the
  // message shows the importer's error and stage.
  ASSERT_TRUE(QTest::qWaitFor([&] { return importer.draft().has_value(); }, 10000))
      << importer.error().value_or("") << " stage " << int(importer.stage().kind) << " " << importer.stage().message;
  EXPECT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::review);
  // Removes the first draft, because the wait after the next drop would otherwise be satisfied by
  // it at once.
  importer.reset();

  QMimeData text;
  text.setText(R"({"1": {"class_type": "SaveImage", "inputs": {}}})");
  // The return value is not looked at; the draft that appears is the proof that plain text was
  // accepted.
  drop(*h.home->yoursTab(), text);
  ASSERT_TRUE(QTest::qWaitFor([&] { return importer.draft().has_value(); }, 10000)) << importer.error().value_or("");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(HoverPreview, NoPlayerForAPointerThatOnlyCrossesTheCard) {
  testing::ensureOffscreenApplication();
  ComfyFlow f;
  f.id = "clip";
  f.title = "Clip";
  // A closed port on this computer: the player's attempt goes nowhere else.
  f.preview = "https://127.0.0.1:9/a.mp4";
  FlowCard card(f, std::string("1 min"), std::nullopt, false, {});
  card.resize(240, FlowCard::kHeight);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  card.setHovering(true);
  // The preview object comes with the hover, but its player only after a delay that is longer than
  // the 100 ms waited here. Leaving before then removes the preview without a player ever being
  // made.
  ASSERT_NE(card.preview(), nullptr);
  QTest::qWait(100);
  EXPECT_FALSE(card.preview()->hasPlayer());
  card.setHovering(false);
  EXPECT_EQ(card.preview(), nullptr);
  EXPECT_FALSE(card.previewShown());

  card.setHovering(true);
  // A QPointer turns null when its object is deleted, so the waits below can ask about a preview
  // that may go away at any moment.
  QPointer<HoverPreview> preview = card.preview();
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview && preview->hasPlayer(); }, 2000));
  EXPECT_FALSE(preview->ready());  // nothing answers at that address
  card.setHovering(false);
  // A preview with a player may be deleted some time after the pointer leaves, so this waits for
  // the deletion itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isNull(); }, 2000));

  // A clip fetched whole first: none had (too large, say) means no player at all.
  int asked = 0;
  // Counts its calls and yields no clip. The lambda captures by reference and its captures live in
  // the lambda object, not in the coroutine, so the card has to keep it for as long as a fetch
  // runs.
  card.setClipFetch([&asked](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
    ++asked;
    co_return std::nullopt;
  });
  card.setHovering(true);
  preview = card.preview();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 2000));
  // Leaves time after the answer in which a player would have shown up, since checking at once
  // could pass too early.
  QTest::qWait(50);
  EXPECT_FALSE(preview->hasPlayer());
  card.setHovering(false);
}

TEST(ImportReviewView, PackLinesModelTitlesAndAllowedHosts) {
  // The line is made of owner and name from the link, the first eight characters of the commit or
  // "no commit", and the licence if one is known.
  EXPECT_EQ(ImportReviewView::packLine("https://github.com/owner/pack", std::nullopt, std::nullopt),
            "owner/pack @ no commit");
  EXPECT_EQ(ImportReviewView::packLine("https://github.com/owner/pack", "abcdef0123456789", "MIT"),
            "owner/pack @ abcdef01 \u00B7 MIT");
  UserFlow d;
  ModelFile a, b;
  a.name = "a";
  a.url = "https://huggingface.co/a";
  b.name = "b";
  d.models = {a, b};
  // With both approvals given, the problem in the models row can come only from the models
  // themselves.
  d.packsConfirmed = d.modelsConfirmed = true;
  const auto rows = ImportReviewView::checklist(d);
  EXPECT_EQ(rows[0].detail, "None found: it runs as saved.");
  EXPECT_EQ(rows[0].state, ChecklistEntry::State::warning);
  // No file has a size here, so the title gives just the count, unlike "Models (1, 1.5 GB)".
  EXPECT_EQ(rows[2].title, "Models (2)");
  EXPECT_EQ(rows[2].state, ChecklistEntry::State::problem);  // b has no link nor folder
  EXPECT_EQ(rows[3].detail, "Not stated.");
  // An unresolved node type and a pack without a commit turn the packs row into a problem even
  // though packsConfirmed is set.
  d.unresolved = {"MysteryNode"};
  PackRef p;
  p.repo = "https://github.com/o/p";
  d.packs = {p};
  EXPECT_EQ(ImportReviewView::checklist(d)[1].state, ChecklistEntry::State::problem);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(ModelLine, CaptionsForStoredLinksAndWhichTypedLinksMayBeUsed) {
  // Sets just what the caption is made from; the parameters are optional so that a row of the
  // table can leave a part out.
  const auto file = [](std::optional<std::string> url, std::optional<std::string> source,
                       std::optional<std::string> licence) {
    ModelFile m;
    m.name = "model.safetensors";
    m.url = std::move(url);
    m.source = std::move(source);
    m.licence = std::move(licence);
    return m;
  };
  // A caption joins the host, the source and the licence, skipping what is missing. "manager" and
  // "workflow" have wordings of their own, and another source such as "person" is shown as it
  // stands. Without a link that has a host there is no caption at all.
  const struct {
    ModelFile file;
    std::optional<std::string> caption;
  } cases[] = {
      {file("https://huggingface.co/a/b", "manager", "MIT"),
       "huggingface.co \u00B7 from ComfyUI-Manager's list \u00B7 MIT"},
      {file("https://huggingface.co/a/b", std::nullopt, std::nullopt), "huggingface.co"},
      {file("http://files.example.org/m", "workflow", std::nullopt), "files.example.org \u00B7 from the workflow"},
      {file("https://civitai.com/x", "person", std::nullopt), "civitai.com \u00B7 from person"},
      {file("not a link", std::nullopt, std::nullopt), std::nullopt},
      {file(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelLine::captionText(c.file), c.caption) << c.file.url.value_or("-");
  // Only the exact start of the text is tested: the bare scheme passes, while capitals or a
  // leading space do not.
  EXPECT_TRUE(ModelLine::mayUse("https://"));
  EXPECT_FALSE(ModelLine::mayUse("HTTPS://huggingface.co/x"));
  EXPECT_FALSE(ModelLine::mayUse(" https://huggingface.co/x"));

  testing::ensureOffscreenApplication();
  // The outer optional tells whether the callback ran, the inner one whether a folder was given.
  std::optional<std::pair<std::string, std::optional<std::string>>> given;
  ModelLine line(file(std::nullopt, std::nullopt, std::nullopt),
                 [&](std::string url, std::optional<std::string> folder) { given.emplace(url, folder); });
  auto* link = line.findChild<QLineEdit*>("link");
  ASSERT_TRUE(link);
  ASSERT_TRUE(line.findChild<QLineEdit*>("folder"));
  auto* use = line.findChild<QPushButton*>("use");
  // The button is off while the link field is empty and follows the text as it is set.
  EXPECT_FALSE(use->isEnabled());
  link->setText("https://huggingface.co/m ");
  EXPECT_TRUE(use->isEnabled());
  use->click();
  ASSERT_TRUE(given);
  EXPECT_EQ(given->first, "https://huggingface.co/m ");  // as typed
  EXPECT_EQ(given->second, std::nullopt);                // an empty folder is none
}

TEST(ImportReviewView, PackSummaryTable) {
  UserFlow d;
  PackRef a, b;
  a.repo = "https://github.com/o/a";
  a.commit = "1234567890";
  b.repo = "https://github.com/o/b";
  // Packs come first, one to a line, then the unresolved node types together on one line. The
  // lookup message appears only while resolving is on, node types are open and no pack has been
  // found: with one pack found and X still open, the pack and "Needs a node pack: X" are shown
  // instead. With neither packs nor open types the text is "Core nodes only.", resolving or not.
  const struct {
    std::vector<PackRef> packs;
    std::vector<std::string> unresolved;
    bool resolving;
    std::string summary;
  } cases[] = {
      {{}, {}, true, "Core nodes only."},
      {{}, {}, false, "Core nodes only."},
      {{}, {"X", "Y", "Z"}, true, "Looking up 3 node types in the Comfy Registry\u2026"},
      {{a}, {"X"}, true, "o/a @ 12345678\nNeeds a node pack: X"},
      {{}, {"X"}, false, "Needs a node pack: X"},
      {{a, b}, {"X", "Y"}, false, "o/a @ 12345678\no/b @ no commit\nNeeds a node pack: X, Y"},
  };
  for (const auto& c : cases) {
    d.packs = c.packs;
    d.unresolved = c.unresolved;
    // The pack count is passed separately from the draft; here the two agree.
    EXPECT_EQ(ImportReviewView::packSummary(d.packs.size(), d, c.resolving), c.summary);
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(ImportReviewView, TheCivitaiKeyIsAskedForCivitaisOwnHostAndStoredTrimmedWithoutControlCharacters) {
  UserFlow d;
  ModelFile m;
  m.name = "m";
  m.url = "https://civitai.com/api/download/models/1";
  d.models = {m};
  // A missing key and an empty one both lead to the question, and a stored one ends it.
  EXPECT_TRUE(ImportReviewView::asksForCivitaiKey(d, std::nullopt));
  EXPECT_TRUE(ImportReviewView::asksForCivitaiKey(d, std::string()));
  EXPECT_FALSE(ImportReviewView::asksForCivitaiKey(d, std::string("k")));
  // The host has to match exactly: a subdomain of the same site does not ask for the key.
  d.models[0].url = "https://cdn.civitai.com/x";
  EXPECT_FALSE(ImportReviewView::asksForCivitaiKey(d, std::nullopt));

  // Trimming comes first, so the line break at the end of " key-1 \n" does no harm and "key-1" is
  // kept. A control character that remains inside refuses the whole text instead of being cut out,
  // as "a\tb" shows, and blank text stores nothing.
  const struct {
    std::string typed;
    std::optional<std::string> stored;
  } cases[] = {{" key-1 \n", "key-1"},
               {"key\r\nX-Other: 1", std::nullopt},
               {"  ", std::nullopt},
               {"a\tb", std::nullopt},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(ImportReviewView::civitaiKeyToStore(c.typed), c.stored) << c.typed;
}

}  // namespace
}  // namespace brevanto
