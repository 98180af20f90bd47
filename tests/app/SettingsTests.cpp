/*
 * Exercises reading and writing settings through QSettings INI files in a scratch folder, away
 * from the person's own configuration. The tests put a Settings over a file, store values and read
 * them back through the typed readers, which take the default to return. The static converters are
 * checked apart from that, on bare QVariants with no file. The last test works on the path before
 * a QSettings opens it, then runs the real start-up in a child process with its own configuration
 * folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <limits>

#include <QSettings>
#include <QStringList>

#include "app/RecordingSettings.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Each call opens a new Settings that owns its own QSettings. The INI format is named so that the
// given path is used and the content is text.
std::unique_ptr<Settings> settingsIn(const std::filesystem::path& file) {
  return std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
}

TEST(Settings, TypedValuesReadBackAsTheirTypeAfterARestart) {
  testing::ScratchFolder scratch;
  const auto file = scratch / "settings.conf";
  {
    auto settings = settingsIn(file);
    settings->set("hidesWindowWhileRecording", false);
    settings->set("zoom", 0.5);
    settings->set("count", qint64(7));
    settings->set("canvasStyle", QString("studio"));
    // Forces the values to disk, and the end of the scope closes this Settings before the file is
    // read as text.
    settings->sync();
  }
  // What a later process reads is text: QSettings keeps typed values for the file
  // in memory within this process, so the reads are checked on the text too.
  const std::string text = readFile(file);
  EXPECT_NE(text.find("hidesWindowWhileRecording=false"), std::string::npos) << text;
  // QSettings has not opened this second path before, so its values come from parsing the text and
  // not from what is held in memory for the first file.
  writeFileAtomically(scratch / "restarted.conf", text);
  for (const auto& name : {"settings.conf", "restarted.conf"}) {
    SCOPED_TRACE(name);
    auto settings = settingsIn(scratch / name);
    // The default is the opposite of what was stored, so text that failed to parse would show up
    // as true.
    EXPECT_FALSE(settings->boolean("hidesWindowWhileRecording", true));
    EXPECT_EQ(settings->real("zoom", 1), 0.5);
    EXPECT_EQ(settings->integer("count", 0), 7);
    EXPECT_EQ(settings->text("canvasStyle", "plain"), "studio");
    EXPECT_EQ(settings->text("missing", "plain"), "plain");
    EXPECT_TRUE(settings->boolean("missing", true));
  }
  // Proves that the copy was parsed: zoom comes back as a string, where a value held in memory
  // would still be a double.
  EXPECT_EQ(settingsIn(scratch / "restarted.conf")->value("zoom").typeId(), QMetaType::QString);
}

TEST(Settings, ValuesThatDoNotParseGiveTheDefault) {
  // An empty optional means that the converter must refuse the value.
  struct Case {
    QVariant value;
    std::optional<bool> boolean;
    std::optional<double> real;
    std::optional<std::int64_t> integer;
    std::optional<std::string> text;
  };
  // Infinity is tried as a number and as the text "inf", and neither counts as a real.
  const double inf = std::numeric_limits<double>::infinity();
  // Each row holds one value and what the four converters make of it, since a value can suit one
  // and not another. The text "0" is false, 0.0, 0 and itself, while the number 2 is a real and an
  // integer but neither a boolean nor text. A fraction such as 3.5 is refused as an integer and
  // not cut to 3, and 1 shifted by 63 is one more than the largest int64.
  const Case cases[] = {
      {QVariant(true), true, {}, {}, {}},
      {QVariant("TRUE"), true, {}, {}, "TRUE"},
      {QVariant("0"), false, 0, 0, "0"},
      {QVariant(2), {}, 2, 2, {}},
      {QVariant(" 0.25 "), {}, 0.25, {}, " 0.25 "},
      {QVariant("0,5"), {}, {}, {}, "0,5"},  // a comma is no decimal point here
      {QVariant("inf"), {}, {}, {}, "inf"},
      {QVariant(inf), {}, {}, {}, {}},
      {QVariant(3.0), {}, 3, 3, {}},
      {QVariant(3.5), {}, 3.5, {}, {}},
      {QVariant(1e19), {}, 1e19, {}, {}},  // beyond int64
      {QVariant(qulonglong(1) << 63), {}, 0x1p63, {}, {}},
      {QVariant("-12"), {}, -12, -12, "-12"},
      {QVariant("yes please"), {}, {}, {}, "yes please"},
      {QVariant(QStringList{"true"}), {}, {}, {}, {}},  // a list is not its first item
      {QVariant(), {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // The type id tells apart rows that print alike, such as the boolean true and the list whose
    // only item is "true".
    SCOPED_TRACE(c.value.toString().toStdString() + " (" + std::to_string(c.value.typeId()) + ")");
    EXPECT_EQ(Settings::toBoolean(c.value), c.boolean);
    EXPECT_EQ(Settings::toReal(c.value), c.real);
    EXPECT_EQ(Settings::toInteger(c.value), c.integer);
    EXPECT_EQ(Settings::toText(c.value), c.text);
  }
}

TEST(Settings, RegisteredDefaultsHoldUntilAValueIsStored) {
  testing::ScratchFolder scratch;
  auto settings = settingsIn(scratch / "settings.conf");
  EXPECT_FALSE(settings->contains("settingsTab"));
  // A registered default makes contains true though nothing is stored, and it wins over the
  // default passed to the reader.
  settings->registerDefault("settingsTab", QString("recording"));
  EXPECT_TRUE(settings->contains("settingsTab"));
  EXPECT_EQ(settings->text("settingsTab", ""), "recording");
  settings->set("settingsTab", QString("help"));
  EXPECT_EQ(settings->text("settingsTab", ""), "help");
  // Removing drops only the stored value, so the registered default shows through again.
  settings->remove("settingsTab");
  EXPECT_EQ(settings->text("settingsTab", ""), "recording");
}

TEST(Settings, CameraFilesChoiceFallsBackToBestQuality) {
  testing::ScratchFolder scratch;
  auto settings = settingsIn(scratch / "settings.conf");
  EXPECT_EQ(currentCameraFiles(*settings), CameraFiles::bestQuality);  // unset
  struct Case {
    QVariant stored;
    CameraFiles expected;
  };
  // Only the exact spelling of a known name counts: "Smallest" with a capital, the number 2 and a
  // list holding "smallest" all end at best quality.
  for (const auto& c : {Case{"balanced", CameraFiles::balanced}, Case{"smallest", CameraFiles::smallest},
                        Case{"bestQuality", CameraFiles::bestQuality}, Case{"tiny", CameraFiles::bestQuality},
                        Case{"Smallest", CameraFiles::bestQuality}, Case{2, CameraFiles::bestQuality},
                        Case{QStringList{"smallest"}, CameraFiles::bestQuality}}) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    settings->set(kCameraFilesSettingKey, c.stored);
    EXPECT_EQ(currentCameraFiles(*settings), c.expected);
  }
}

// A FIFO as the settings file made the start wait for ever inside QSettings, which
// reads the file whole: what every reader refuses is set aside first.
TEST(Settings, AFileThatCannotBeReadIsSetAsideBeforeItIsRead) {
  testing::ScratchFolder scratch;
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool setAside;
  };
  // The device behind the link never comes to an end, so reading it whole would not finish. An
  // ordinary file and an empty place must be left as they are.
  const std::vector<Case> cases{
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true},
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, true},
      {"a folder", [](const fs::path& f) { fs::create_directories(f); }, true},
      {"a settings file", [](const fs::path& f) { writeFileAtomically(f, "[General]\nzoom=0.5\n"); }, false},
      {"nothing", [](const fs::path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch / c.name;
    fs::create_directories(folder);
    const fs::path file = folder / "Brevanto.conf";
    c.make(file);
    // Gives the new path if something was moved, and nothing if the file could stay or was not
    // there.
    const auto kept = Settings::setAsideUnreadable(file);
    EXPECT_EQ(kept.has_value(), c.setAside);
    if (kept) {
      // Asks about the name itself without following a link, so a link left in place would count
      // as still there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      EXPECT_EQ(kept->parent_path(), folder);
      EXPECT_TRUE(kept->filename().string().starts_with("Brevanto-unreadable-")) << *kept;
    }
  }

  // The person's settings at start-up, with a FIFO where the file goes.
  const fs::path config = scratch / "config";
  fs::create_directories(config / Settings::relativeFile().parent_path());
  ASSERT_EQ(::mkfifo((config / Settings::relativeFile()).c_str(), 0600), 0);
  // Start-up runs in a child so that a read blocked on the FIFO shows as a timeout and does not
  // hang the tests, and so that the changed variable stays out of this process.
  const auto run = testing::runInChild([&] {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const auto settings = Settings::standard();
    // Status 0 means that the start got past the FIFO and the unset key gave its default.
    return settings->boolean("anything", true) ? 0 : 1;
  });
  EXPECT_FALSE(run.timedOut) << "the start waited on the FIFO";
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace brevanto
