// The editor in a real window on the desktop session: Ctrl+E opens the export sheet,
// Export runs to 100 % and the result row, and the file written plays through.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "app/KeyMap.h"
#include "editor/exportsheet/EditorExportTesting.h"
#include "editor/exportsheet/ExportSheet.h"
#include "platform/desktop/FileReveal.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Model = ExportSheetModel;

// The desktop's file manager interface, answering on the session's bus: it notes the
// items each ShowItems call names.
class FakeFileManager : public QDBusVirtualObject {
 public:
  // One element for each call, not for each file, so three files shown together give a size of 1.
  std::vector<QStringList> shown;
  QString introspect(const QString&) const override { return {}; }
  // Returning false tells QtDBus that the message wasn't handled here, so calls other than
  // ShowItems are not counted.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("ShowItems")) return false;
    shown.push_back(message.arguments().value(0).toStringList());
    // A method call on the bus expects an answer; without one, a caller that waits would sit there
    // until its timeout.
    connection.send(message.createReply());
    return true;
  }
};
using testing::labelText;
using testing::waitUntil;

TEST(ExportSheetOnDesktop, TheEditorOpensItWithCtrlEAndExportsAFileThatPlays) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  // QApplication keeps references to argc and argv, so they must stay valid as long as it lives;
  // static storage sees to that.
  static int argc = 1;
  static char name[] = "test_editor_exportsheet_desktop";
  static char* argv[] = {name, nullptr};
  // Has to come before the QApplication, which picks its platform plugin while it is being built.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  // Declared after the application and before the window: the window goes first at the end, then
  // the folder, then the application.
  testing::ScratchFolder folder;
  const ProjectBundle bundle = testing::writeQuartersProject(folder.path());
  testing::EditorSurroundings surroundings(folder.path());
  // Hands the window the application's own key map, so the Ctrl+E pressed below is tried against
  // the real bindings.
  surroundings.keys = [](std::string_view command) {
    QList<QKeySequence> keys;
    for (const QKeyCombination combination : allKeysFor(command)) keys.append(QKeySequence(combination));
    return keys;
  };
  auto window = surroundings.open(bundle);
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  // Shortcuts work in the active window, so being visible isn't enough for the key press that
  // follows.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }, std::chrono::seconds(30)));

  // As the desktop delivers it: to the widget with the keyboard focus.
  QWidget* focused = QApplication::focusWidget();
  // The window itself gets the key when no widget has the focus.
  QTest::keyClick(focused ? focused : window.get(), Qt::Key_E, Qt::ControlModifier);
  auto* s = window->findChild<ExportSheet*>();
  ASSERT_NE(s, nullptr) << "Ctrl+E opens the export sheet";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s));

  // The Timeline… menu opens on a click; an entry asks where, writes the list and
  // says so under the row.
  auto* timelines = s->findChild<QAbstractButton*>(QStringLiteral("timelineMenu"));
  ASSERT_NE(timelines, nullptr);
  auto* formats = timelines->findChild<QMenu*>(QStringLiteral("timelineFormats"));
  ASSERT_NE(formats, nullptr);
  testing::clickCentre(timelines);
  ASSERT_TRUE(waitUntil([&] { return formats->isVisible(); }));
  testing::spin(std::chrono::milliseconds(300));
  // Grabs the whole screen because an open menu is a window of its own and would be missing from a
  // picture of the sheet.
  testing::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                          "export-sheet-desktop-timeline-menu");
  std::vector<std::string> suggested;
  // Stands in for the file dialog, which would wait for a person. It captures locals by reference,
  // so they have to outlive its use by the sheet.
  s->hooks().chooseTimelineFile = [&](const QString& suggestion, bool) -> std::optional<fs::path> {
    suggested.push_back(suggestion.toStdString());
    return folder.path() / suggestion.toStdString();
  };
  // The third entry is the EDL one, as the suggested name shows. The hook has run by the time
  // trigger returns, so the result is checked without a wait.
  formats->actions()[2]->trigger();
  ASSERT_EQ(suggested, std::vector<std::string>{"Quarters.edl"});
  EXPECT_TRUE(fs::exists(folder.path() / "Quarters.edl"));
  EXPECT_TRUE(labelText(*s, "extraStatus").startsWith(QStringLiteral("Saved Quarters.edl.")))
      << labelText(*s, "extraStatus").toStdString();
  formats->hide();
  testing::spin(std::chrono::milliseconds(300));
  testing::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                          "export-sheet-desktop-timeline-saved");

  // Several files are shown in the file manager with one call, all selected.
  {
    FakeFileManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Fails if another program on this session's bus already holds the name.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    // The first name has a space and brackets, so the way names are written into URLs is tried
    // too.
    const std::vector<fs::path> files{folder.path() / "a (Hindi).mp4", folder.path() / "b.mp4",
                                      folder.path() / "c.srt"};
    revealInFileManager(files);
    // Taken off the bus before the first assertion that could leave the block, as the bus must not
    // keep a pointer to a manager that is gone.
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_EQ(manager.shown.size(), 1u);
    QStringList expected;
    for (const auto& f : files) expected << QUrl::fromLocalFile(QString::fromStdString(f.string())).toString();
    EXPECT_EQ(manager.shown[0], expected);
  }

  const fs::path out = folder.path() / "Quarters.mp4";
  s->hooks().chooseFile = [&](const QString&, bool) -> std::optional<fs::path> { return out; };
  QStringList percents;
  // Notes the percentage as the label shows it, not as the model holds it. With the sheet as
  // context object the connection ends when the sheet does.
  QObject::connect(&s->model(), &Model::phaseChanged, s, [&] {
    if (std::holds_alternative<Model::Exporting>(s->model().phase())) percents << labelText(*s, "percent");
  });
  testing::clickCentre(s->findChild<QWidget*>(QStringLiteral("export")));
  ASSERT_TRUE(
      waitUntil([&] { return s->findChild<QWidget*>(QStringLiteral("done")) != nullptr; }, std::chrono::seconds(60)));
  ASSERT_FALSE(percents.isEmpty());
  // The last value seen while still exporting has to be 100%, so the sheet may not jump to its
  // result from, say, 97%.
  EXPECT_EQ(percents.last(), QStringLiteral("100%")) << percents.join(QStringLiteral(" ")).toStdString();
  EXPECT_EQ(labelText(*s, "fileName"), QStringLiteral("Quarters.mp4"));
  auto* showFile = s->findChild<QWidget*>(QStringLiteral("showFile"));
  ASSERT_NE(showFile, nullptr);
  EXPECT_TRUE(showFile->isVisible());
  // The screen once the sheet has checked the file and its transitions have ended.
  ASSERT_TRUE(waitUntil([&] { return s->model().checkProblems().has_value(); }, std::chrono::seconds(60)));
  testing::spin(std::chrono::milliseconds(400));
  testing::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "export-sheet-desktop-done");

  // Comes last, once the sheet has finished its own check of the same file.
  testing::expectQuartersExportPlays(out);
}

}  // namespace
}  // namespace brevanto
