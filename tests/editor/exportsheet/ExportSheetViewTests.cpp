// The export sheet as a person sees it: its options, running, result and failure
// states (screenshots into the build folder), its keys, and the editor window
// opening it on a small project and exporting a file that plays.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "compositor/Compositor.h"
#include "config/SecretStore.h"
#include "design/SegmentedControl.h"
#include "dubbing/DubScript.h"
#include "editor/exportsheet/EditorExportTesting.h"
#include "editor/exportsheet/ExportSheet.h"
#include "editor/exportsheet/PresetRow.h"
#include "export/ExportError.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchTest.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using K = ExportPreset::Kind;
using T = ProjectBundle::Track;
using Model = ExportSheetModel;
using testing::clickCentre;
using testing::labelText;
using testing::seg;
using testing::waitUntil;

// The texts of every label under a widget, in order, no-break spaces as spaces.
QStringList texts(QWidget* root) {
  // The search goes through all descendants, and labels that are hidden or empty are left out.
  // Visibility is judged relative to the root, so a label counts even when the root itself is not
  // on screen. With no-break spaces replaced, tests can write their expected sentences with
  // ordinary spaces.
  QStringList out;
  for (auto* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root) && !l->text().isEmpty())
      out << QString(l->text()).replace(QChar(0x00A0), QLatin1Char(' '));
  return out;
}

// A screenshot once the sheet's transitions have ended.
void screenshot(QWidget& sheet, const std::string& name) {
  testing::spin(std::chrono::milliseconds(400));
  testing::saveScreenshot(sheet, name);
}

// Builds a sheet on a made-up project and replaces its renderer, key store, save panel and reveal
// actions with fakes. Most fakes capture the fixture and read its members when they are called, so
// a test can change project, keys, failure or destination while the sheet is open. The tools
// pointer is the exception: it is copied when the sheet is made.
class ExportSheetViewTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    project.bundle = ProjectBundle{dir / "Product Tour.brevn"};
    // The manifest's 95 seconds, the single segment ending at 95000 milliseconds and the 95-second
    // clip the fake renderer writes describe the same length. Change them together, or the
    // finished file no longer fits the project it is said to come from.
    project.manifest = testing::takeManifest(3840, 2160, {T::screen, T::microphone}, 95);
    // Sixty frames a second here, the blurred bubble background and the one-word transcript below
    // go with the halfFrameRate, finestCutout and subtitles boxes that the first test expects to
    // find visible.
    project.manifest->framesPerSecond = 60;
    project.document = testing::plainEdit(*project.manifest, {seg("s1", 0, 95000)});
    project.document->bubble =
        BubbleLook::forgiving(Json{{"shape", "circle"}, {"background", {{"blur", Json::object()}}}});
    project.transcript = Transcript{};
    project.transcript->words = {testing::word("Welcome", 0, 500)};
    project.canvas = ExportSize{3840, 2160};
  }
  // Makes and shows a sheet wired to the fixture's fakes. The callbacks hold a pointer to the
  // fixture, so the sheet must not outlive it; tests keep the sheet in a local variable, which is
  // gone before the fixture is.
  std::unique_ptr<ExportSheet> sheet() {
    Model::Environment e;
    // Each call returns a fresh copy of the member as it stands, which is how the timeline test
    // can take the document away from a sheet that is already open.
    e.project = [this] { return project; };
    // Stands in for the renderer and blocks until released or stopped, so it has to run on another
    // thread than the test, whose event loop must stay free to update the sheet. The figures it
    // reports, 0.1 and 0.42, are the ones the tests wait for as 10% and 42%.
    e.render = [this](const Model::Request& r, const std::function<void(double)>& progress, std::stop_token stop) {
      progress(0.1);
      // Holds the export at 10% long enough for a test to see that state before 42% replaces it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      progress(0.42);
      while (!release.load() && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // A stop is looked at before a failure and before any file is written. A cancelled export
      // therefore counts as cancelled even when a failure is set, and leaves nothing at the
      // destination, which two tests check.
      if (stop.stop_requested()) throw ExportError::cancelled();
      // The failure text is a plain member shared between threads, so a test must set it before it
      // sets release or starts the export. This line reads it only after the loop has seen release
      // or a stop.
      if (failure) throw ExportError::cannotWrite(*failure);
      progress(1.0);
      // A real, playable file is written because the sheet checks the result and shows its size
      // once the render returns. The 64x36 picture keeps the encoding of 95 seconds short.
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=30:d=95", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:d=95", "-c:v", "mpeg4", "-c:a", "aac",
                       r.destination.string()});
      return ExportedProject{r.destination, {}};
    };
    // The pointer is taken once, here, so a test that needs tools must set the member before
    // calling sheet().
    e.tools = tools;
    // The set is consulted on every question, so emptying it later changes what an open sheet is
    // told the next time it asks.
    e.hasKey = [this](std::string_view key) { return keys.count(std::string(key)) > 0; };
    e.revealFiles = [this](const std::vector<fs::path>& files) { revealedTogether.push_back(files); };
    // The hooks are filled by position, so their order matters: revealing the file, asking for a
    // destination, one left empty, and publishing.
    auto s = std::make_unique<ExportSheet>(
        std::move(e), ExportSheet::Hooks{[this](const fs::path& f) { revealed.push_back(f); },
                                         [this](const QString& name, bool quickTime) -> std::optional<fs::path> {
                                           // Joins the suggested name and the container asked for
                                           // into one string. "Product Tour.mp4" with quickTime
                                           // false becomes "Product Tour.mp4 mp4", so one
                                           // comparison covers both arguments.
                                           suggested.push_back(name.toStdString() + (quickTime ? " mov" : " mp4"));
                                           // An empty optional plays the part of a cancelled save
                                           // panel.
                                           return destination;
                                         },
                                         {},
                                         [this](QWidget*, const fs::path& f) { published.push_back(f); }});
    s->show();
    return s;
  }

  Model::Project project;
  std::vector<fs::path> published;
  // Set by the test and polled by the renderer on its own thread, hence atomic. Once true it stays
  // true, so later exports in the same test run through without a halt at 42%.
  std::atomic<bool> release{false};
  std::optional<std::string> failure;
  // The initialiser uses dir from the base class, which is constructed before this member.
  std::optional<fs::path> destination = dir / "Product Tour.mp4";
  std::vector<fs::path> revealed;
  std::vector<std::string> suggested;
  // Not owned. The registry belongs to the test that sets this and must live longer than the
  // sheet.
  ToolRegistry* tools = nullptr;
  std::set<std::string> keys;
  std::vector<std::vector<fs::path>> revealedTogether;
};

// The dubbing and subtitle tools as the done view meets them: each notes what it
// was sent and answers once released (export_dub with three files, the subtitles
// with a refusal).
struct FakeExtraTools {
  // Calls are kept in the order they arrive, each as the tool's name and the arguments it
  // received, so a test can check both what ran and exactly what was sent.
  std::vector<std::pair<std::string, Json>> calls;
  bool released = false;
  std::vector<std::string> files;

  // Returns a factory that the registry calls to obtain its tools. Factory and tools capture this
  // object by pointer, so it must be declared before the registry and destroyed after it.
  ToolRegistry::Families families() {
    return {{"metadataTools", [this](ToolRegistry&) {
               std::vector<AgentTool> made;
               for (const char* name : {"export_dub", "translate_subtitles"}) {
                 AgentTool tool;
                 tool.name = name;
                 tool.title = name;
                 tool.description = name;
                 tool.properties = {{"project", {{"type", "string"}}},
                                    {"language", {{"type", "string"}}},
                                    {"service", {{"type", "string"}}}};
                 // Only the project is required. The subtitle call also sends a language and a
                 // service, while the dub call sends the project alone, and both must fit the same
                 // declared properties.
                 tool.required = {"project"};
                 // Which tool this is gets settled as a bool when the tool is made; the name is
                 // wrapped in std::string because comparing two char pointers would compare
                 // addresses. The lambda is a coroutine that reads its captures after being
                 // suspended, so the closure has to stay alive until the call has ended.
                 tool.run = [this, dub = std::string(name) == "export_dub"](Json arguments) -> QCoro::Task<ToolValue> {
                   // Noted before the wait, so a test can look at the request while the tool is
                   // still running. The wait itself gives control back to the event loop every 5
                   // milliseconds, which lets the sheet draw its working state meanwhile.
                   calls.emplace_back(dub ? "export_dub" : "translate_subtitles", arguments);
                   while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                   if (!dub) throw ToolError("Sarvam refused the key: check it in Settings.");
                   Json value = {{"files", files}};
                   co_return value;
                 };
                 made.push_back(tool);
               }
               return made;
             }}};
  }
};

// One sheet is taken through choosing, exporting and done in that order. Release stays false until
// the running state has been examined, so the export stands still at 42% for as long as those
// checks take.
TEST_F(ExportSheetViewTest, OptionsRunningAndResultAsAPersonSeesThem) {
  auto s = sheet();
  QWidget* options = s->findChild<QWidget*>(QStringLiteral("options"));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(s->width(), ExportSheet::kWidth);
  for (const char* name : {"finestCutout", "halfFrameRate", "subtitles"}) {
    SCOPED_TRACE(name);
    auto* box = s->findChild<QCheckBox*>(QString::fromUtf8(name));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisibleTo(s.get()));
  }
  auto* loudness = s->findChild<QComboBox*>(QStringLiteral("loudness"));
  ASSERT_NE(loudness, nullptr);
  // The figure carries a true minus sign, U+2212, not a hyphen; a label typed with a hyphen would
  // not match.
  EXPECT_EQ(loudness->currentText(), QStringLiteral("YouTube (\u221214 LUFS)"));
  auto* first = s->findChild<PresetRow*>(QStringLiteral("preset.universal1080"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title(), QString::fromStdString(ExportPreset(K::universal1080).title()));
  // The 3840x2160 canvas comes down to 1920x1080 for this preset. The size is taken from the
  // model's own plan, so the test checks that row and plan agree without fixing a number of bytes.
  EXPECT_EQ(first->detail(),
            QString::fromUtf8("H.264 \u00B7 1920\u00D71080 \u00B7 \u2248 ") +
                QString::fromStdString(formatByteCount(s->model().plan(K::universal1080)->estimatedBytes)));

  // 50 MB in the size picker chooses the fit-under row too.
  auto* sizes = s->findChild<SegmentedControl*>(QStringLiteral("sizeLimit"));
  ASSERT_NE(sizes, nullptr);
  // Segments count from zero, so index 2 is the third one, the 50 MB that the next line expects.
  QTest::mouseClick(sizes, Qt::LeftButton, {}, sizes->segmentRect(2).center());
  EXPECT_EQ(s->model().preset(), ExportPreset::fitUnder(50));
  // Back to the first preset by a click on its row.
  clickCentre(s->findChild<QWidget*>(QStringLiteral("preset.universal1080")));
  EXPECT_EQ(s->model().preset(), ExportPreset(K::universal1080));
  screenshot(*s, "export-sheet-options");

  // Return is Export…: the save panel is asked with the suggested name.
  QTest::keyClick(s.get(), Qt::Key_Return);
  // Exactly one entry is expected: choosing presets and sizes before this must not have opened the
  // save panel.
  EXPECT_EQ(suggested, std::vector<std::string>{"Product Tour.mp4 mp4"});
  // Until there is an estimate the line ends in the percentage alone; then it reads
  // "0:01 left · 42%", the separator between the two and nowhere else.
  auto* separator = s->findChild<QLabel*>(QStringLiteral("timeLeftSeparator"));
  ASSERT_NE(separator, nullptr);
  ASSERT_TRUE(waitUntil([&] { return labelText(*s, "percent") == QStringLiteral("10%"); }));
  EXPECT_FALSE(separator->isVisible());
  EXPECT_FALSE(s->findChild<QLabel*>(QStringLiteral("timeLeft"))->isVisible());
  ASSERT_TRUE(waitUntil([&] { return labelText(*s, "percent") == QStringLiteral("42%"); }));
  EXPECT_EQ(labelText(*s, "exportingTitle"), QStringLiteral("Exporting 1080p, plays everywhere\u2026"));
  EXPECT_TRUE(labelText(*s, "timeLeft").endsWith(QStringLiteral(" left"))) << labelText(*s, "timeLeft").toStdString();
  EXPECT_TRUE(separator->isVisible());
  EXPECT_EQ(separator->text(), QStringLiteral("\u00B7"));
  auto* percent = s->findChild<QLabel*>(QStringLiteral("percent"));
  // Assumes both labels share a parent, since geometry is measured in the parent. QRect's right
  // edge is the last pixel inside, so a separator at x 100 and 4 wide ends at 103, and the
  // percentage may begin at 111 at the latest.
  EXPECT_LE(percent->geometry().left() - separator->geometry().right(), 8) << "the percentage follows the separator";
  auto* bar = s->findChild<QProgressBar*>(QStringLiteral("progress"));
  ASSERT_NE(bar, nullptr);
  // The bar counts in thousandths, so 0.42 is 420. It is polled because it may get there later
  // than the percentage text does.
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 420; }));
  screenshot(*s, "export-sheet-running");

  release = true;
  // No value means the check of the finished file is still going on; an empty list means it found
  // nothing. The long limit covers both writing the 95-second clip and checking it.
  ASSERT_TRUE(waitUntil([&] { return s->model().checkProblems().has_value(); }, std::chrono::seconds(90)));
  QWidget* done = s->findChild<QWidget*>(QStringLiteral("done"));
  ASSERT_NE(done, nullptr);
  const QStringList shown = texts(done);
  EXPECT_TRUE(shown.contains(QStringLiteral("Exported \u00B7 ") +
                             QString::fromStdString(formatByteCount(std::int64_t(fs::file_size(*destination))))))
      << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Product Tour.mp4")));
  const auto& problems = *s->model().checkProblems();
  // The small generated clip is not what the preset planned, so the check may or may not object.
  // Either answer passes as long as the view shows it: the clean sentence for an empty list,
  // otherwise each problem in its own words.
  if (problems.empty()) {
    EXPECT_TRUE(shown.contains(QStringLiteral("Checked: it plays through, with clean sound.")));
  }
  for (const auto& problem : problems) {
    EXPECT_TRUE(shown.contains(QString::fromStdString(problem))) << problem << " | " << shown.join(" | ").toStdString();
  }
  clickCentre(s->findChild<QWidget*>(QStringLiteral("showFile")));
  EXPECT_EQ(revealed, std::vector<fs::path>{*destination});
  clickCentre(s->findChild<QWidget*>(QStringLiteral("copy")));
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  // Copy puts the file itself on the clipboard as a URL, so it can be pasted as a file, and not
  // merely its path as text.
  ASSERT_EQ(copied->urls().size(), 1);
  EXPECT_EQ(copied->urls()[0].toLocalFile().toStdString(), destination->string());
  clickCentre(s->findChild<QWidget*>(QStringLiteral("publish")));
  EXPECT_EQ(published, std::vector<fs::path>{*destination});
  screenshot(*s, "export-sheet-done");
}

TEST_F(ExportSheetViewTest, EscapeCancelsTheExportAndAFailureGoesBack) {
  auto s = sheet();
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  // By now the fake renderer has reported its second figure and goes on to wait for release, so
  // Escape arrives in the middle of a running export.
  ASSERT_TRUE(waitUntil([&] { return labelText(*s, "percent") == QStringLiteral("42%"); }));
  QTest::keyClick(s.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return s->findChild<QWidget*>(QStringLiteral("options")) != nullptr; }));
  EXPECT_TRUE(s->isVisible()) << "Escape cancels the export, not the sheet";
  EXPECT_FALSE(fs::exists(*destination));

  // Failure is set before release because the renderer reads it as soon as it sees release. The
  // next export then passes the waiting loop at once and throws.
  failure = "there is no room left on the disk";
  release = true;
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(waitUntil([&] { return s->findChild<QWidget*>(QStringLiteral("failed")) != nullptr; }));
  EXPECT_TRUE(texts(s->findChild<QWidget*>(QStringLiteral("failed")))
                  .contains(QStringLiteral("Couldn't write the video: there is no room left on the disk")));
  screenshot(*s, "export-sheet-failed");
  clickCentre(s->findChild<QWidget*>(QStringLiteral("back")));
  ASSERT_TRUE(waitUntil([&] { return s->findChild<QWidget*>(QStringLiteral("options")) != nullptr; }));

  // A save panel cancelled starts nothing.
  destination.reset();
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  // With no destination the model must stay in its choosing phase, although release is already
  // true and a started export would run straight on.
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase()));
}

// The Timeline… menu: each entry suggests the title with its colons made full stops,
// writes its file and says so beside the menu; a failed write keeps what was there
// and says why; a cancelled panel keeps the earlier line.
TEST_F(ExportSheetViewTest, TheTimelineMenuSavesEachFormatAndSaysHowItWent) {
  project.bundle = ProjectBundle{dir / "Take at 11:54.brevn"};
  // The camera track and the captions are there to be left out: the line expected after the EDL is
  // saved names both of them.
  project.manifest->tracks = {T::screen, T::camera, T::microphone};
  project.document->captions = CaptionStyle{};
  auto s = sheet();
  std::vector<std::pair<std::string, bool>> asked;
  std::optional<fs::path> chosen;
  // Replaces the hook on a sheet that is already open. The answer comes from chosen at the moment
  // of asking, so each step below sets it first and then triggers a menu entry.
  s->hooks().chooseTimelineFile = [&](const QString& name, bool xmlOnly) -> std::optional<fs::path> {
    asked.emplace_back(name.toStdString(), xmlOnly);
    return chosen;
  };
  auto* button = s->findChild<QAbstractButton*>(QStringLiteral("timelineMenu"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Timeline\u2026"));
  auto* menu = button->findChild<QMenu*>(QStringLiteral("timelineFormats"));
  ASSERT_NE(menu, nullptr);
  clickCentre(button);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  testing::saveScreenshot(*menu, "export-sheet-timeline-menu");
  // The menu was opened only to be photographed. The entries are triggered through their actions
  // from here on, which works with the menu closed.
  menu->hide();
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Final Cut Pro / Resolve (FCPXML)\u2026"),
                                  QStringLiteral("Premiere Pro (XML)\u2026"), QStringLiteral("EDL (CMX 3600)\u2026")}));
  // Returns a marker when the label is missing or hidden, so that no line at all can be told from
  // a line with empty text.
  const auto status = [&] {
    auto* l = s->findChild<QLabel*>(QStringLiteral("extraStatus"));
    return l && l->isVisibleTo(s.get()) ? l->text().toStdString() : std::string("(none)");
  };
  EXPECT_EQ(status(), "(none)");

  const char* names[] = {"Take at 11.54.fcpxml", "Take at 11.54 (Premiere).xml", "Take at 11.54.edl"};
  const char* roots[] = {"<fcpxml", "<xmeml", "FCM: NON-DROP FRAME"};
  // The index ties together the menu entry, the suggested name and a text that the written format
  // must contain. Only entry 1, Premiere, asks for an XML file, hence the comparison with i == 1.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    chosen = dir / names[i];
    menu->actions()[i]->trigger();
    ASSERT_EQ(asked.size(), std::size_t(i + 1));
    EXPECT_EQ(asked.back(), (std::pair<std::string, bool>{names[i], i == 1}));
    EXPECT_NE(readFile(*chosen).find(roots[i]), std::string::npos);
  }
  EXPECT_EQ(status(), "Saved Take at 11.54.edl. Not included: camera picture-in-picture, captions.");

  // A folder in the way: the write fails and says so; the folder stays as it was.
  chosen = dir / "in the way.edl";
  // A directory bears the chosen name, so no file can take its place. The folder inside shows
  // afterwards that the failed attempt cleared nothing away.
  fs::create_directories(*chosen / "inside");
  menu->actions()[2]->trigger();
  EXPECT_TRUE(status().starts_with("Couldn't save the timeline: ")) << status();
  EXPECT_TRUE(fs::is_directory(*chosen / "inside"));
  screenshot(*s, "export-sheet-timeline-failed");

  // Saved again over its own file: replaced, the line the latest outcome.
  chosen = dir / names[2];
  // Known contents are put there first; finding anything else afterwards proves that the file was
  // replaced and not left alone.
  writeFileAtomically(*chosen, "old");
  menu->actions()[2]->trigger();
  EXPECT_NE(readFile(*chosen), "old");
  EXPECT_TRUE(status().starts_with("Saved Take at 11.54.edl.")) << status();
  screenshot(*s, "export-sheet-timeline-saved");
  // Cancelled: nothing written, the line kept.
  chosen.reset();
  menu->actions()[0]->trigger();
  EXPECT_TRUE(status().starts_with("Saved Take at 11.54.edl.")) << status();

  // Still loading: nothing is asked.
  project.document.reset();
  menu->actions()[0]->trigger();
  // Six questions in all: three in the loop, one for the folder in the way, one for saving again
  // and one for the cancelled panel. The try without a document adds none.
  EXPECT_EQ(asked.size(), 6u);
}

// After an export: the dubs made into versions and the Indian subtitles, offered by
// the voice keys held, run through the tools with the status line meanwhile, then
// the first saved file named and all of them shown together; a refusal's sentence
// shows and the controls come back.
TEST_F(ExportSheetViewTest, TheDoneViewOffersDubsAndIndianSubtitlesByTheKeysHeld) {
  // The order of these declarations matters: the registry uses the fake and the sheet uses the
  // registry, and locals are destroyed in reverse. The tools member must also be set before
  // sheet() copies it.
  FakeExtraTools fake;
  ToolRegistry::Environment te;
  te.families = fake.families();
  ToolRegistry registry(std::move(te));
  tools = &registry;
  const fs::path dubs = project.bundle.url / "dub";
  int made = 0;
  const auto script = [&](const char* folder, const char* language, std::optional<std::string> version) {
    DubScript dub;
    dub.sourceLanguage = "en-US";
    dub.targetLanguage = language;
    dub.versionID = std::move(version);
    // Each script is dated one hour after the one before, starting at 10:30 for Hindi, 11:30 for
    // Tamil and so on. This gives the dubs a definite order, the one in which the button lists
    // them.
    dub.createdAt = *decodeInternetDate("2026-03-01T09:30:00Z") + std::chrono::hours(++made);  // oldest first
    fs::create_directories(dubs / folder);
    writeFileAtomically(dubs / folder / "dub.json", dumpPretty(dub.toJson()));
  };
  script("hi", "hi-IN", "v1");
  script("ta", "ta", "v2");
  script("fr", "fr", std::nullopt);  // translated, never made
  script("xq", "xq-ZZ", "v3");       // not in the table
  // A complete script with a version, in a folder called cache. German is missing from the button
  // text below, so the folder's name alone keeps it out.
  script("cache", "de", "v4");
  fs::create_directories(dubs / "broken");
  // A script that cannot be parsed must be passed over without losing the readable ones beside it.
  writeFileAtomically(dubs / "broken" / "dub.json", "{not json");
  fake.files = {(dir / "Tour (Hindi).mp4").string(), (dir / "Tour (Tamil).mp4").string(),
                (dir / "Tour (all languages).mp4").string()};
  keys = {std::string(secret_keys::elevenLabsApiKey), std::string(secret_keys::sarvamApiKey)};

  release = true;
  auto s = sheet();
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(waitUntil([&] { return s->model().checkProblems().has_value(); }, std::chrono::seconds(90)));
  auto* dubButton = s->findChild<QAbstractButton*>(QStringLiteral("exportDubs"));
  ASSERT_NE(dubButton, nullptr);
  // Three of the six folders remain: French has no version, cache is skipped and broken cannot be
  // read. A language without a known name is shown by its code, as xq-ZZ is.
  EXPECT_EQ(dubButton->text(), QStringLiteral("Export Dubs (Hindi, Tamil, xq-ZZ)"));
  auto* subtitles = s->findChild<QAbstractButton*>(QStringLiteral("indianSubtitles"));
  ASSERT_NE(subtitles, nullptr);
  auto* languages = subtitles->findChild<QMenu*>(QStringLiteral("indianLanguages"));
  ASSERT_NE(languages, nullptr);
  ASSERT_EQ(languages->actions().size(), 23);
  EXPECT_EQ(languages->actions()[15]->text(), QStringLiteral("Konkani"));

  // Konkani sends its base code; the status says what runs until the tool answers.
  languages->actions()[15]->trigger();
  // Also ends when the work stops without a call, so a refusal before the tool is reached fails at
  // once on the next line, with the status text as the reason, instead of running into the time
  // limit.
  ASSERT_TRUE(waitUntil([&] { return !fake.calls.empty() || !s->model().extraWorking(); }));
  ASSERT_FALSE(fake.calls.empty()) << s->model().extraStatus().value_or("");
  EXPECT_EQ(fake.calls[0].second,
            (Json{{"project", project.bundle.url.string()}, {"language", "kok"}, {"service", "sarvam"}}));
  EXPECT_EQ(labelText(*s, "extrasStatus"), QStringLiteral("Writing Konkani subtitles\u2026"));
  ASSERT_NE(s->findChild<QWidget*>(QStringLiteral("extrasSpinner")), nullptr);
  EXPECT_FALSE(s->findChild<QAbstractButton*>(QStringLiteral("exportDubs"))->isEnabled());
  screenshot(*s, "export-sheet-done-extras-working");
  fake.released = true;
  ASSERT_TRUE(waitUntil([&] { return !s->model().extraWorking(); }));
  EXPECT_EQ(labelText(*s, "extrasStatus"), QStringLiteral("Sarvam refused the key: check it in Settings."));
  EXPECT_TRUE(s->findChild<QAbstractButton*>(QStringLiteral("exportDubs"))->isEnabled());
  // The subtitle tool refused, so there are no saved files and nothing may be revealed.
  EXPECT_TRUE(revealedTogether.empty());

  // Export Dubs: the project alone; three files named, the first in the line, all shown.
  clickCentre(s->findChild<QWidget*>(QStringLiteral("exportDubs")));
  // An idle model alone would not do, as it is also idle before the click takes effect. The second
  // recorded call proves that the dub tool really ran.
  ASSERT_TRUE(waitUntil([&] { return !s->model().extraWorking() && fake.calls.size() == 2; }));
  EXPECT_EQ(fake.calls[1], (std::pair<std::string, Json>{"export_dub", {{"project", project.bundle.url.string()}}}));
  EXPECT_EQ(labelText(*s, "extrasStatus"), QStringLiteral("Saved Tour (Hindi).mp4"));
  ASSERT_EQ(revealedTogether.size(), 1u);
  // One reveal with all three files is expected, not three reveals, although the status line names
  // only the first.
  EXPECT_EQ(revealedTogether[0], (std::vector<fs::path>(fake.files.begin(), fake.files.end())));
  screenshot(*s, "export-sheet-done-extras");

  // The keys are read each time: ElevenLabs alone has no Indian subtitles; no key, no section.
  keys = {std::string(secret_keys::elevenLabsApiKey)};
  // Changing the set notifies nobody, so the signal is sent by hand to make the view ask about the
  // keys again.
  emit s->model().extrasChanged();
  EXPECT_NE(s->findChild<QAbstractButton*>(QStringLiteral("exportDubs")), nullptr);
  EXPECT_TRUE(waitUntil([&] {
    auto* b = s->findChild<QAbstractButton*>(QStringLiteral("indianSubtitles"));
    return b == nullptr || !b->isVisibleTo(s.get());
  }));
  keys.clear();
  emit s->model().extrasChanged();
  // The section is expected to stay in the widget tree and only be hidden; the lookup result is
  // used without a null check.
  EXPECT_FALSE(s->findChild<QWidget*>(QStringLiteral("extras"))->isVisibleTo(s.get()));
}

// A "files" list wins over a single "file". One entry that is not a string voids the whole list,
// so "/a" beside 3 gives nothing and not just "/a". An answer that is not an object, or no answer,
// gives an empty list too.
TEST(ExportSheetExtras, TheFilesAToolAnswerNames) {
  EXPECT_EQ(Model::savedFiles(Json{{"files", {"/a", "/b"}}, {"file", "/c"}}), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(Model::savedFiles(Json{{"file", "/c"}}), std::vector<std::string>{"/c"});
  EXPECT_EQ(Model::savedFiles(Json{{"files", {"/a", 3}}}), std::vector<std::string>{});
  EXPECT_EQ(Model::savedFiles(Json::array({"/a"})), std::vector<std::string>{});
  EXPECT_EQ(Model::savedFiles(std::nullopt), std::vector<std::string>{});
}

TEST_F(ExportSheetViewTest, ClosingTheSheetWhileExportingCancels) {
  auto s = sheet();
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(waitUntil([&] { return labelText(*s, "percent") == QStringLiteral("42%"); }));
  s->close();
  // Release is never set in this test, so only the stop request can end the fake renderer's loop.
  // Checking for the file after the sheet is destroyed means no late write can slip past.
  s.reset();  // waits for the renderer, which was told to stop
  EXPECT_FALSE(fs::exists(*destination));
}

// ---- from the editor window ---------------------------------------------------------

TEST_F(ExportSheetViewTest, TheEditorOpensTheSheetAndExportsAFileThatPlays) {
  // The fixture's sheet() and its fake renderer are not used here; the window makes its own sheet
  // for a project written to disk.
  const ProjectBundle bundle = testing::writeQuartersProject(dir);
  testing::EditorSurroundings surroundings(dir);
  auto window = surroundings.open(bundle);
  window->resize(1180, 760);
  window->show();
  // The project has to be loaded and its plan made before the export action is triggered.
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }, std::chrono::seconds(30)));

  window->action(QStringLiteral("export"))->trigger();
  auto* s = window->findChild<ExportSheet*>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->windowModality(), Qt::WindowModal);
  window->action(QStringLiteral("export"))->trigger();
  EXPECT_EQ(window->findChildren<ExportSheet*>().size(), 1) << "one sheet at a time";

  const fs::path out = dir / "Quarters.mp4";
  s->hooks().chooseFile = [&](const QString& name, bool) -> std::optional<fs::path> {
    EXPECT_EQ(name, QStringLiteral("Quarters.mp4"));
    return out;
  };
  QStringList percents;
  // Direct slots run in the order they were connected, so any the sheet connected while being
  // built have already updated the label when this one reads it. Having the sheet as context ends
  // the connection when the sheet goes.
  QObject::connect(&s->model(), &Model::phaseChanged, s, [&] {
    if (std::holds_alternative<Model::Exporting>(s->model().phase())) percents << labelText(*s, "percent");
  });
  clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(waitUntil([&] { return s->model().checkProblems().has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(percents.last(), QStringLiteral("100%")) << percents.join(QStringLiteral(" ")).toStdString();
  QWidget* done = s->findChild<QWidget*>(QStringLiteral("done"));
  ASSERT_NE(done, nullptr);
  EXPECT_NE(s->findChild<QWidget*>(QStringLiteral("showFile")), nullptr);
  // Stricter than the test with the generated clip: a real export of this project must pass the
  // check without a single problem.
  EXPECT_EQ(*s->model().checkProblems(), std::vector<std::string>{});
  // The sentence follows the check's answer by a turn of the loop.
  EXPECT_TRUE(waitUntil([&] {
    // Looked up again on each try, so the test does not hold on to a view that may have been
    // rebuilt in between.
    QWidget* shown = s->findChild<QWidget*>(QStringLiteral("done"));
    return shown && texts(shown).contains(QStringLiteral("Checked: it plays through, with clean sound."));
  }));
  // Exporting also stores the preset used, by name, among the preferences.
  EXPECT_EQ(surroundings.memory.memory().preferences.exportPreset, "universal1080");
  screenshot(*s, "export-sheet-editor-done");

  testing::expectQuartersExportPlays(out);

  clickCentre(s->findChild<QWidget*>(QStringLiteral("finish")));
  // Waits for the sheet to be destroyed, not merely hidden, because the window is searched for the
  // object itself.
  ASSERT_TRUE(waitUntil([&] { return window->findChild<ExportSheet*>() == nullptr; }));
}

}  // namespace
}  // namespace brevanto
