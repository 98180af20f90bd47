// The Flows window's Voiceover page on the desktop session, as a new person uses it
// with no keys: a script typed, Ctrl+Return speaking it with this computer's voice,
// "Make a film" making a tall film titled by its first line in the Movies folder's
// Brevanto directory, and the film opening in the editor with its captions on
// (ffprobe on its narration). Clicks and keys go through the X server (xdotool);
// screenshots go to <build>/screenshots.
#include <QPlainTextEdit>
#include <QPushButton>

#include "DesktopProgram.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/GenerateSheet.h"
#include "editor/VoiceoverParts.h"
#include "editor/VoiceoverView.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VoiceoverFilmOnDesktop : public DesktopProgramFixture {};

void shoot(QWidget& window, const std::string& name) {
  QApplication::processEvents();
  QTest::qWait(300);  // the window manager's frame
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
                          name);
}

void clickOn(QWidget* widget) {
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  testing::hands::click(p.x(), p.y());
}

TEST_F(VoiceoverFilmOnDesktop, AVoiceoverBecomesATallFilmThatOpensWithCaptionsOn) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  start();
  QWidget* flows = program->windows().open(SceneID::flows);
  ASSERT_TRUE(flows);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(flows, 10000));
  auto* sheet = flows->findChild<GenerateSheet*>();
  if (!sheet) sheet = qobject_cast<GenerateSheet*>(flows);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->voiceoverButton()) << "the Flows window offers the Voiceover page";
  testing::bringToFront(*flows);
  shoot(*flows, "desktop-voiceover-film-0-home");
  clickOn(sheet->voiceoverButton());
  VoiceoverView* page = nullptr;
  ASSERT_TRUE(waitFor([&] { return (page = sheet->voiceoverView()) && page->isVisible(); }, 10s));
  VoiceoverModel& model = *sheet->voiceoverModel();
  EXPECT_EQ(model.engine(), VoiceoverEngine::mac) << "with no keys, this computer's voice";

  // The script typed into its field.
  clickOn(page->scriptField());
  ASSERT_TRUE(waitFor([&] { return page->scriptField()->hasFocus(); }, 5s));
  const std::string first = "Welcome to the harbour, where the morning boats come in early.";
  testing::hands::type(first, 5ms);
  testing::hands::key(std::vector<std::string>{"Return", "Return"});
  testing::hands::type("The fish market opens at six.", 5ms);
  ASSERT_TRUE(waitFor([&] { return model.script().find("six.") != std::string::npos; }, 10s)) << model.script();
  ASSERT_FALSE(model.blocker()) << *model.blocker();
  shoot(*flows, "desktop-voiceover-film-1-script");

  // Ctrl+Return speaks it.
  testing::hands::key("ctrl+Return");
  ASSERT_TRUE(waitFor([&] { return model.result().has_value() || model.error().has_value(); }, 60s));
  ASSERT_FALSE(model.error()) << *model.error();
  ASSERT_TRUE(fs::is_regular_file(model.result()->audio));
  ASSERT_EQ(model.result()->timing.lines.size(), 2u) << "two lines, a pause between";
  VoiceoverResultPanel* result = nullptr;
  ASSERT_TRUE(
      waitFor([&] { return (result = page->resultPanel()) && result->isVisible() && result->filmButton(); }, 10s));
  shoot(*flows, "desktop-voiceover-film-2-spoken");

  // "Make a film".
  clickOn(result->filmButton());
  ASSERT_TRUE(waitFor([&] { return model.note().has_value(); }, 60s));
  EXPECT_EQ(*model.note(), VoiceoverView::kFilmMade);
  shoot(*flows, "desktop-voiceover-film-3-made");

  // One new project in the Movies folder's Brevanto directory: tall, titled by the
  // first line's first 40 characters, its words from the spoken lines, captions on.
  const fs::path folder = ProjectBundle::defaultFolder(dir / "Videos");
  std::vector<fs::path> films;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".brevn") films.push_back(entry.path());
  ASSERT_EQ(films.size(), 1u);
  const fs::path film = films.front();
  const Manifest manifest = Manifest::load(film);
  EXPECT_EQ(manifest.screenSize, (Manifest::Size{1080, 1920}));
  const std::string title = first.substr(0, 40);
  EXPECT_EQ(film.stem().string(), title);
  const auto transcript = Transcript::load(film);
  ASSERT_TRUE(transcript);
  ASSERT_FALSE(transcript->words.empty());
  EXPECT_EQ(transcript->words.front().text, "Welcome");
  EXPECT_EQ(transcript->source, ProjectBundle::Track::microphone);
  ASSERT_TRUE(waitFor([&] { return EditDocument::decode(readFile(film / "edit.json")).captions.has_value(); }, 20s))
      << "captions switched on";
  const Json probe = testing::ffprobe(film / "mic.mov", {"-show_format", "-show_streams"});
  ASSERT_FALSE(probe["streams"].empty());
  EXPECT_EQ(probe["streams"][0]["codec_type"], "audio");
  EXPECT_GT(std::stod(probe["format"]["duration"].get<std::string>()), 2.0) << "the spoken script";

  // Opened, the film shows its captions.
  program->windows().open(SceneID::editor, film);
  QWidget* editor = nullptr;
  ASSERT_TRUE(waitFor([&] { return (editor = program->windows().window(SceneID::editor, film)) != nullptr; }, 30s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, 10000));
  auto* view = editor->findChild<EditorView*>();
  if (!view) view = qobject_cast<EditorView*>(editor);
  ASSERT_TRUE(view);
  ASSERT_TRUE(waitFor([&] { return view->model().document().has_value(); }, 30s));
  EXPECT_TRUE(view->model().document()->captions.has_value()) << "it opens with captions on";
  testing::bringToFront(*editor);
  QTest::qWait(1500);
  shoot(*editor, "desktop-voiceover-film-4-opened");
}

}  // namespace
}  // namespace brevanto
