/*
 * Drives a ScriptMenuModel over a real PrompterModel and ScriptLibrary in a scratch folder, and
 * checks what each menu action leaves behind. The model reaches the outside through hooks, which
 * the fixture answers from its own fields or records into them. A test sets those fields, acts on
 * the model, then reads the files, the prompter's current script, the opened editors and the
 * window count. State lives in the prompter and the library, so several models made in one test
 * continue from each other.
 */
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PillView.h"
#include "recorderbar/RecorderMenus.h"
#include "scripts/ScriptLibrary.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class ScriptMenu : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    prompter.openWindow = [this] { ++windowsOpened; };
  }
  // The hooks capture the fixture and read its fields when called, so a test may change clipboard,
  // chosen or fullScreen after the model is made.
  ScriptMenuModel model() {
    ScriptMenuModel::Hooks hooks;
    hooks.clipboardText = [this] { return clipboard; };
    hooks.chooseScript = [this] { return chosen; };
    hooks.openEditor = [this](const fs::path& file) { edited.push_back(file); };
    hooks.mainWindowFullScreen = [this] { return fullScreen; };
    return ScriptMenuModel(prompter, library, hooks);
  }
  // A folder not yet created counts as empty. Directory order is unspecified, so the names are
  // sorted before they are compared.
  Strings files() const {
    Strings out;
    if (fs::exists(library.folder()))
      for (const auto& e : fs::directory_iterator(library.folder())) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }

  PrompterModel prompter;
  PillController pill{prompter};
  ScriptLibrary library{dir / "Videos" / "Brevanto" / "Scripts"};
  std::optional<std::string> clipboard;
  std::optional<fs::path> chosen;
  bool fullScreen = false;
  std::vector<fs::path> edited;
  int windowsOpened = 0;
};

TEST_F(ScriptMenu, NewScriptWritesTheTemplateUnderAFreeName) {
  auto m = model();
  EXPECT_EQ(m.face().tooltip, "Prompter: read a script while you record");
  EXPECT_EQ(m.menu().titles(), (Strings{"New Script", "Open Script\u2026", "Paste Script"}));

  m.newScript();
  m.newScript();
  // A space sorts before a full stop, so the second file comes first here.
  EXPECT_EQ(files(), (Strings{"Untitled video 2.md", "Untitled video.md"}));
  const auto text = readFile(library.folder() / "Untitled video.md");
  // The size is in bytes: the clapper emoji in the template counts as four.
  EXPECT_EQ(text.size(), 241u);
  EXPECT_EQ(text, readFile(library.folder() / "Untitled video 2.md"));
  EXPECT_TRUE(text.starts_with("# Untitled video\n\n## \U0001F3AC Hook\n"));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(edited,
            (std::vector<fs::path>{library.folder() / "Untitled video.md", library.folder() / "Untitled video 2.md"}));
  EXPECT_EQ(windowsOpened, 2);
  EXPECT_EQ(prompter.script(), library.folder() / "Untitled video 2.md");
  // The title comes from the script's heading, which both files share, while the Recent list below
  // tells them apart by file name.
  EXPECT_EQ(m.face().tooltip, "Prompter: Untitled video");

  const auto menu = m.menu();
  EXPECT_EQ(menu.titles(),
            (Strings{"Untitled video", "---", "New Script", "Open Script\u2026", "Paste Script", "Recent"}));
  EXPECT_EQ(menu.find("Untitled video")->titles(),
            (Strings{"Show Prompter", "Show as Pill", "Edit Script", "Close Script"}));
  EXPECT_EQ(menu.find("Recent")->titles(), (Strings{"Untitled video 2", "Untitled video"}));
}

TEST_F(ScriptMenu, InPillModeANewScriptOpensNoWindow) {
  // Pill mode is set before the action: the script still loads and the editor still opens, but the
  // prompter window stays closed.
  prompter.setPill(true);
  auto m = model();
  m.newScript();
  EXPECT_EQ(windowsOpened, 0);
  EXPECT_EQ(edited.size(), 1u);
  EXPECT_TRUE(prompter.isPill());
  EXPECT_TRUE(prompter.script());
}

TEST_F(ScriptMenu, InFullScreenShowPrompterShowsThePill) {
  fullScreen = true;
  auto m = model();
  m.showPrompter();
  ASSERT_TRUE(pill.panel());
  EXPECT_TRUE(pill.panel()->isVisible()) << "the pill's panel shows";
  EXPECT_EQ(windowsOpened, 0);
  EXPECT_TRUE(prompter.isPill());
}

TEST_F(ScriptMenu, AnEmptyClipboardGivesTheAlertAndWritesNothing) {
  // No text, empty text and text of blanks alone must end in the same alert.
  for (const auto& text :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("  \n\t\n ")}) {
    SCOPED_TRACE(text.value_or("(none)"));
    clipboard = text;
    auto m = model();
    int alerts = 0;
    m.onError = [&] { ++alerts; };
    m.pasteScript();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(m.error(), "The clipboard doesn't have any text. Copy a script first.");
    m.dismissError();
    EXPECT_FALSE(m.error());
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(ScriptMenu, PastedTextIsKeptUnchangedAndNamedByItsHeading) {
  // The heading need not be on the first line, and its slash becomes a hyphen because a file name
  // can't hold one. Text without a heading gets a fixed name.
  const struct {
    const char* text;
    const char* file;
  } cases[] = {{"\n  intro\n# Launch / day\nbody\n  ", "Launch - day.md"}, {"  just words  ", "Pasted script.md"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    clipboard = c.text;
    model().pasteScript();
    EXPECT_EQ(readFile(library.folder() / c.file), c.text);
    EXPECT_EQ(prompter.script(), library.folder() / c.file);
  }
  EXPECT_TRUE(edited.empty());
}

TEST_F(ScriptMenu, AGoneRecentFileGivesTheAlertAndStaysListed) {
  auto m = model();
  m.newScript();
  const auto file = *prompter.script();
  m.menu().find("Close Script")->act(false);
  EXPECT_FALSE(prompter.script());
  EXPECT_EQ(m.menu().titles().front(), "New Script");
  fs::remove(file);
  // Opening fails because the file was removed just before, yet its entry must survive the
  // failure.
  m.openRecent(file);
  ASSERT_TRUE(m.error());
  EXPECT_FALSE(m.error()->empty());
  EXPECT_EQ(prompter.recentScripts(), std::vector<fs::path>{file});
  EXPECT_FALSE(prompter.script());
}

TEST_F(ScriptMenu, CancellingTheOpenPanelDoesNothing) {
  auto m = model();
  // chosen is still empty here, which is how the hook reports a cancelled panel.
  m.openScript();
  EXPECT_FALSE(m.error());
  EXPECT_FALSE(prompter.script());
  const auto file = dir / "talk.md";
  writeFileAtomically(file, "## Beat\nHello");
  chosen = file;
  m.openScript();
  EXPECT_EQ(prompter.script(), file);
  // The file has a second-level heading but no first-level one, so the title falls back to the
  // file name without its extension.
  EXPECT_EQ(m.face().tooltip, "Prompter: talk");
  EXPECT_TRUE(edited.empty());
}

}  // namespace
}  // namespace brevanto
