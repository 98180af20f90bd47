/*
 * Checks the logging categories and the table of key combinations. The log test puts its own Qt
 * message handler in place and compares what arrives with the expected category, text and type.
 * The key map tests look bindings up by action name and turn combinations into portable text for
 * comparison. Conflict rules are tried on small tables made in the tests, while the program's real
 * table is checked for having no conflict at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <QKeySequence>

#include "app/KeyMap.h"
#include "editor/EditorWindowLogic.h"
#include "editor/UndoKeys.h"
#include "log/ApplicationId.h"
#include "log/Log.h"

namespace brevanto {
namespace {

// Holds copies of the text, because the strings a message context points to belong to the caller.
struct Captured {
  std::string category;
  std::string message;
  QtMsgType type{};
};
// Qt takes a plain function pointer as message handler, which cannot carry state, so the last
// message is passed through this variable.
Captured lastMessage;

// The category pointer may be null, and building a std::string from null is undefined, hence the
// empty string in its place.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  lastMessage = {context.category ? context.category : "", message.toStdString(), type};
}

// The array has to list the functions in the order of Log::kCategories, because the two are
// matched by index. The size check comes before the loop so that no index runs past the end.
TEST(Log, EachAreaLogsUnderTheProgramsIdAndItsCategory) {
  const std::array categories{&Log::app,    &Log::permissions, &Log::capture, &Log::storage,
                              &Log::editor, &Log::ai,          &Log::mcp};
  ASSERT_EQ(categories.size(), Log::kCategories.size());
  // The loop uses EXPECT and not ASSERT: a failed ASSERT would leave the test before the previous
  // handler is put back, and later tests would log into this one.
  const auto previous = qInstallMessageHandler(capture);
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const std::string expected = std::string(kApplicationId) + "." + std::string(Log::kCategories[i]);
    SCOPED_TRACE(expected);
    // Compares addresses, so both calls must return the same category object and not merely equal
    // ones.
    EXPECT_EQ(&categories[i](), &categories[i]()) << "made once";
    qCInfo(categories[i], "camera %d stalled", static_cast<int>(i));
    EXPECT_EQ(lastMessage.category, expected);
    EXPECT_EQ(lastMessage.message, "camera " + std::to_string(i) + " stalled");
    EXPECT_EQ(lastMessage.type, QtInfoMsg);
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(std::string(Log::capture().categoryName()), "com.morvalen.Brevanto.capture");
}

// Each default is checked twice: its combination as text, and its entry in the key map, which must
// have the global scope. A new shortcut name makes the size check below fail until a row is added
// here.
TEST(KeyMap, GlobalShortcutsDefaultToCtrlAltAndTheirLetter) {
  const std::array<std::pair<ShortcutName, const char*>, 4> cases{{
      {ShortcutName::toggleRecording, "Ctrl+Alt+R"},
      {ShortcutName::togglePause, "Ctrl+Alt+P"},
      {ShortcutName::addMarker, "Ctrl+Alt+M"},
      {ShortcutName::selectArea, "Ctrl+Alt+A"},
  }};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(std::string(name.name));
    EXPECT_EQ(QKeySequence(defaultKeys(name)).toString(QKeySequence::PortableText).toStdString(), text);
    const auto binding = std::ranges::find(keyMap(), name.name, &KeyBinding::action);
    // Stops the test before an end iterator would be dereferenced.
    ASSERT_NE(binding, keyMap().end());
    EXPECT_EQ(binding->scope, ShortcutScope::global);
  }
  EXPECT_EQ(ShortcutName::all.size(), 4u);
  EXPECT_EQ(ShortcutName::toggleRecording.name, "toggleRecording");
  EXPECT_EQ(ShortcutName::selectArea.name, "selectArea");
}

TEST(KeyMap, NoTwoShortcutsShareACombination) {
  // Adds a failure for each conflict instead of stopping, so one run names all clashing pairs.
  for (const auto& c : keyConflicts(keyMap()))
    ADD_FAILURE() << c.first->action << " and " << c.second->action << " both use "
                  << QKeySequence(c.first->keys).toString().toStdString();
  // Action names must be unique, since a lookup by name that stops at the first match would hide a
  // second binding. insert() tells false for a name already in the set.
  std::set<std::string_view> actions;
  for (const auto& binding : keyMap()) EXPECT_TRUE(actions.insert(binding.action).second) << binding.action;
  EXPECT_EQ(QKeySequence(*keysFor("quit")).toString(QKeySequence::PortableText).toStdString(), "Ctrl+Q");
  // An action without a binding gives an empty optional, so a result must be tested before it is
  // dereferenced.
  EXPECT_FALSE(keysFor("startNow"));
}

TEST(KeyMap, TheEditorsUndoAndRedoAreWindowKeysAndRedoAlsoAnswersCtrlY) {
  // Keeps the order of allKeysFor, because the first combination is the one keysFor returns:
  // Ctrl+Shift+Z for redo, with Ctrl+Y after it. Portable text keeps the comparison independent of
  // the platform's own key names.
  const auto text = [](std::string_view action) {
    std::vector<std::string> out;
    for (const auto& keys : allKeysFor(action))
      out.push_back(QKeySequence(keys).toString(QKeySequence::PortableText).toStdString());
    return out;
  };
  EXPECT_EQ(text("editor.undo"), (std::vector<std::string>{"Ctrl+Z"}));
  EXPECT_EQ(text("editor.redo"), (std::vector<std::string>{"Ctrl+Shift+Z", "Ctrl+Y"}));
  EXPECT_EQ(QKeySequence(*keysFor("editor.redo")).toString(QKeySequence::PortableText), "Ctrl+Shift+Z")
      << "the combination the tooltips name";
  EXPECT_TRUE(allKeysFor("startNow").empty());
  for (const char* action : {"editor.undo", "editor.redo"}) {
    const auto binding = std::ranges::find(keyMap(), std::string_view(action), &KeyBinding::action);
    ASSERT_NE(binding, keyMap().end());
    EXPECT_EQ(binding->scope, ShortcutScope::window);
    EXPECT_EQ(binding->window, "editor");
  }
}

// The editor's single keys are window keys of the editor; the chat's and the
// transcript's keys act inside their panels first and so do not clash with them.
TEST(KeyMap, TheEditorsSingleKeysAreItsWindowsAndPanelKeysComeFirst) {
  // The order of the keys in a row counts, the main combination first. remove and cutWords both
  // list Del and Backspace for the editor window, and this pair must not be reported as a
  // conflict.
  const struct {
    std::string_view command;
    std::vector<std::string> keys;
  } cases[] = {
      {EditorCommand::togglePlayback, {"Space"}},
      {EditorCommand::stepBack, {"Left"}},
      {EditorCommand::stepForward, {"Right"}},
      {EditorCommand::remove, {"Del", "Backspace"}},
      {EditorCommand::deselect, {"Esc"}},
      {EditorCommand::angle1, {"1"}},
      {EditorCommand::angle4, {"4"}},
      {EditorCommand::comment, {"C"}},
      {EditorCommand::addMarker, {"M"}},
      {EditorCommand::zoomIn, {"+", "="}},
      {EditorCommand::zoomOut, {"-"}},
      {EditorCommand::zoomReset, {"0"}},
      {EditorCommand::split, {"S"}},
      {EditorCommand::addZoom, {"Z"}},
      {EditorCommand::exportVideo, {"Ctrl+E"}},
      {EditorCommand::cutWords, {"Del", "Backspace"}},
      {EditorCommand::correctWords, {"Return"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    std::vector<std::string> keys;
    for (const auto& combination : allKeysFor(c.command))
      keys.push_back(QKeySequence(combination).toString(QKeySequence::PortableText).toStdString());
    EXPECT_EQ(keys, c.keys);
    const auto binding = std::ranges::find(keyMap(), c.command, &KeyBinding::action);
    ASSERT_NE(binding, keyMap().end());
    EXPECT_EQ(binding->scope, ShortcutScope::window);
    EXPECT_EQ(binding->window, "editor");
  }
  using enum ShortcutScope;
  const QKeyCombination escape(Qt::Key_Escape);
  // All three use Escape in one window. Of the three possible pairs, the two with deselect join a
  // key of the window with one of a panel and are allowed; only stop and close share the assistant
  // panel.
  const KeyBinding bindings[] = {
      KeyBinding{"deselect", window, "editor", escape},
      KeyBinding{"stop", window, "editor", escape, {}, "assistant"},
      KeyBinding{"close", window, "editor", escape, {}, "assistant"},
  };
  const auto conflicts = keyConflicts(bindings);
  ASSERT_EQ(conflicts.size(), 1u) << "only the two keys of one panel clash";
  EXPECT_EQ(conflicts[0].first->action, "stop");
}

TEST(KeyMap, AnAlternateCombinationClashesLikeTheFirst) {
  using enum ShortcutScope;
  const QKeyCombination ctrlY(Qt::ControlModifier, Qt::Key_Y);
  // The fifth field of redo is its alternate, Ctrl+Y, which equals yank's main combination.
  // yankAll has the same letter but also Alt, so it matches neither, and one conflict is left.
  const std::array bindings{
      KeyBinding{"redo", window, "editor", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z), ctrlY},
      KeyBinding{"yank", window, "editor", ctrlY},
      KeyBinding{"yankAll", application, {}, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Y)},
  };
  const auto conflicts = keyConflicts(bindings);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].first->action, "redo");
  EXPECT_EQ(conflicts[0].second->action, "yank");
}

TEST(KeyMap, ConflictsFollowScopes) {
  using enum ShortcutScope;
  const QKeyCombination ctrlAltP(Qt::ControlModifier | Qt::AltModifier, Qt::Key_P);
  const QKeyCombination ctrlE(Qt::ControlModifier, Qt::Key_E);
  // A global combination clashes with an application one, while window bindings clash only within
  // the same window. Of the three Ctrl+E entries just export and exportAgain pair up, which makes
  // two conflicts in all, reported in the order of the table.
  const std::array bindings{
      KeyBinding{"togglePause", global, {}, ctrlAltP},
      KeyBinding{"openWindow.posts", application, {}, ctrlAltP},  // clashes with the global one
      KeyBinding{"export", window, "editor", ctrlE},
      KeyBinding{"exportPrompt", window, "prompter", ctrlE},  // another window: no clash
      KeyBinding{"exportAgain", window, "editor", ctrlE},     // same window: clash
  };
  const auto conflicts = keyConflicts(bindings);
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].second->action, "openWindow.posts");
  EXPECT_EQ(conflicts[1].first->action, "export");
  EXPECT_EQ(conflicts[1].second->action, "exportAgain");
}

}  // namespace
}  // namespace brevanto
