/*
 * Checks the one-time copy of settings from an old sandbox container's file into the current ones.
 * The fixture keeps the old file, the user settings and the system-wide settings under one scratch
 * folder. Tests prepare the old file, open the current settings, run the import, then look at the
 * keys, the stored flag and the captured log. The log lives in a variable shared by all tests, so
 * it has to be cleared before a run whose messages are checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include "config/SandboxSettingsImport.h"
#include "foundation/Files.h"
#include "log/Log.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Kept outside the fixture because a Qt message handler is a plain function pointer and can't
// carry any state of its own.
std::vector<std::string> appLog;
// Keeps messages of the app category only. The category is compared as text after a null check,
// and messages of other categories are dropped while this handler is installed.
void keepAppLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (context.category && std::string(context.category) == Log::app().categoryName())
    appLog.push_back(message.toStdString());
}

class SandboxImport : public ::testing::Test {
 protected:
  SandboxImport() { appLog.clear(); }

  // The person's settings, with system-wide files behind them, all under the scratch folder.
  std::unique_ptr<Settings> currentSettings() {
    // setPath affects only QSettings objects created afterwards, so both paths are set before the
    // object below is made. Otherwise a test would use the real settings of whoever runs it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString((scratch / "user").string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QString::fromStdString((scratch / "system").string()));
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Brevanto", "Brevanto"));
  }

  // Takes the path from sandboxSettingsFile(), so the tests don't repeat the folder layout, and
  // creates the parent folders before writing.
  void writeOldSettings(std::string_view text) {
    const fs::path file = sandboxSettingsFile(home(), id);
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }

  // The capturing handler is installed only around the import, and the previous one is put back
  // afterwards.
  void runImport(Settings& settings, const std::optional<std::string>& appId) {
    const auto previous = qInstallMessageHandler(keepAppLog);
    importSandboxSettings(settings, appId, home());
    qInstallMessageHandler(previous);
  }

  fs::path home() const { return scratch / "home"; }

  testing::ScratchFolder scratch;
  const std::string id = "com.morvalen.Brevanto";
};

TEST_F(SandboxImport, CopiesOnlyAbsentKeysOnce) {
  EXPECT_EQ(sandboxSettingsFile("/home/ann", id),
            "/home/ann/.var/app/com.morvalen.Brevanto/config/Brevanto/Brevanto.conf");
  writeOldSettings(
      "[General]\n"
      "canvasStyle=studio\n"
      "hidesWindowWhileRecording=false\n"
      "recording.cameraFiles=smallest\n");
  auto settings = currentSettings();
  // Set before the import, so one of the three old keys is already held and the expected count is
  // 2.
  settings->set("canvasStyle", QString("plain"));

  runImport(*settings, id);
  EXPECT_EQ(settings->text("canvasStyle", ""), "plain") << "a key already held keeps its value";
  // The fallback is the opposite of the old value, so this passes only if false was really stored.
  EXPECT_FALSE(settings->boolean("hidesWindowWhileRecording", true));
  EXPECT_EQ(settings->text("recording.cameraFiles", ""), "smallest");
  EXPECT_TRUE(settings->boolean("migratedFromSandboxContainer", false));
  EXPECT_EQ(appLog, std::vector<std::string>{"Imported 2 settings from the old sandbox container"});

  // The next launch reads nothing, even from a changed file.
  writeOldSettings("[General]\nbubbleLook=round\n");
  appLog.clear();
  runImport(*settings, id);
  EXPECT_FALSE(settings->contains("bubbleLook"));
  EXPECT_TRUE(appLog.empty());
}

TEST_F(SandboxImport, KeysHeldSystemWideOrAsDefaultsCountAsPresent) {
  // The system file is written before currentSettings() opens the settings that fall back to it.
  // Of the three old keys, settingsTab is held there and postsMode by a default, which leaves
  // helpTopic as the one import.
  fs::create_directories(scratch / "system/Brevanto");
  writeFileAtomically(scratch / "system/Brevanto/Brevanto.ini", "[General]\nsettingsTab=help\n");
  writeOldSettings("[General]\nsettingsTab=recording\npostsMode=list\nhelpTopic=start\n");
  auto settings = currentSettings();
  settings->registerDefault("postsMode", QString("calendar"));

  runImport(*settings, id);
  EXPECT_EQ(settings->text("settingsTab", ""), "help");
  EXPECT_EQ(settings->text("postsMode", ""), "calendar");
  EXPECT_EQ(settings->text("helpTopic", ""), "start");
  EXPECT_EQ(appLog, std::vector<std::string>{"Imported 1 settings from the old sandbox container"});
}

// Qt decodes @Variant and @DateTime values with its binary stream, which trusts
// the lengths inside: a font whose name claims 2 GB characters made it ask for
// 43 GB. A file holding such a value, however spelt, is not imported at all;
// plain values that merely look alike still are.
TEST_F(SandboxImport, FilesWithStreamedValuesAreNotImported) {
  const fs::path finding = fs::path(BV_SOURCE_DIR) / "fuzz/corpus/settings_import/streamed-font.conf";
  struct Case {
    const char* name;
    std::string text;
    bool imported;
  };
  // The doubled backslashes put INI escapes, not raw bytes, into the file: \x40 there is read as
  // @. A doubled @ is how Qt writes a text that starts with one.
  const Case cases[] = {
      {"the fuzzer's font", readFile(finding), false},
      {"a variant", "[General]\nk=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\tQFont)\n", false},
      {"a date", "[General]\nk=@DateTime(\\0\\0\\0\\x10\\0)\n", false},
      {"a variant as a list element", "[General]\nk=a, \"@Variant(\\0)\"\n", false},
      {"an escape that spells the @", "[General]\nk=\\x40Variant(\\0)\n", false},
      {"a variant on a continued line", "[General]\nk=\\\n@Variant(\\0)\n", false},
      {"an address", "[General]\nk=ann@example.org\n", true},
      {"a text starting with @", "[General]\nk=@@home\n", true},
      {"bytes", "[General]\nk=@ByteArray(abc)\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the flag stored by the previous case, which would otherwise make this import do
    // nothing.
    fs::remove_all(scratch / "user");
    writeOldSettings(c.text);
    auto settings = currentSettings();
    appLog.clear();
    runImport(*settings, id);
    // The flag is set for a refused file too, so it isn't read again at the next launch.
    EXPECT_TRUE(settings->boolean("migratedFromSandboxContainer", false));
    EXPECT_EQ(settings->contains("k"), c.imported);
    EXPECT_EQ(appLog.empty(), !c.imported);
  }
}

TEST_F(SandboxImport, NothingToReadStillSetsTheFlagSilently) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // The last file is 13 bytes over the limit: the value alone fills it, and the section line, the
  // key and the line ends come on top.
  const Case cases[] = {
      {"no old installation", [] {}},
      {"a folder in place of the file", [&] { fs::create_directories(sandboxSettingsFile(home(), id)); }},
      {"a file too large to be settings",
       [&] { writeOldSettings("[General]\nk=" + std::string(kSandboxSettingsSizeLimit, 'x') + "\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case prepared. A folder left at the file's path would stop the
    // next case from writing its file there.
    fs::remove_all(home());
    fs::remove_all(scratch / "user");
    c.prepare();
    auto settings = currentSettings();
    appLog.clear();
    runImport(*settings, id);
    EXPECT_TRUE(settings->boolean("migratedFromSandboxContainer", false));
    EXPECT_FALSE(settings->contains("k"));
    EXPECT_TRUE(appLog.empty());
  }
}

TEST_F(SandboxImport, WithoutAnIdNothingHappensAndItIsTriedAgain) {
  writeOldSettings("[General]\ncanvasStyle=studio\n");
  auto settings = currentSettings();
  // No id, an empty one, and two that would lead out of the folder for apps when joined to a path.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(".."),
        std::optional<std::string>("../com.morvalen.Brevanto")}) {
    runImport(*settings, bad);
    // The flag must be absent, not merely false. The same settings object serves every round, so a
    // flag left by a bad id would block the valid import at the end.
    EXPECT_FALSE(settings->contains("migratedFromSandboxContainer"));
    EXPECT_FALSE(settings->contains("canvasStyle"));
  }
  runImport(*settings, id);
  EXPECT_EQ(settings->text("canvasStyle", ""), "studio");
}

}  // namespace
}  // namespace brevanto
