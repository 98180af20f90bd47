// The settings follow what another program writes to their file: the changed keys
// are announced, unchanged ones are not, and the program's own writes stay.
#include <gtest/gtest.h>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "support/EventWait.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(SettingsFollow, AnotherProgramsWriteIsReadAndAnnounced) {
  testing::ensureCoreApplication();
  testing::ScratchFolder scratch;
  const auto file = scratch / "Brevanto" / "Brevanto.conf";
  Settings settings(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
  settings.set("companionEnabled", false);
  settings.set("zoom", 0.5);
  settings.set("gone", QString("soon"));
  settings.sync();
  settings.followOutsideWrites();
  settings.followOutsideWrites();  // once is enough

  std::vector<QString> heard;
  QObject::connect(&settings, &Settings::changed, [&](const QString& key) { heard.push_back(key); });
  // What brevanto companion on leaves behind: the file saved anew in one step.
  writeFileAtomically(file, "[General]\ncompanionEnabled=true\nzoom=0.5\nadded=1\n");
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return heard.size() >= 3; }, std::chrono::seconds(5)));
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<QString>{"added", "companionEnabled", "gone"}));
  EXPECT_TRUE(settings.boolean("companionEnabled", false));
  EXPECT_FALSE(settings.contains("gone"));

  // A second save is followed too (the watch outlives the file it replaced), and
  // this program's own write afterwards is kept in the file.
  heard.clear();
  writeFileAtomically(file, "[General]\ncompanionEnabled=false\nzoom=0.5\nadded=1\n");
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return !heard.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(heard, std::vector<QString>{"companionEnabled"});
  settings.set("zoom", 2.0);
  settings.sync();
  const std::string text = readFile(file);
  EXPECT_NE(text.find("zoom=2"), std::string::npos) << text;
  EXPECT_NE(text.find("companionEnabled=false"), std::string::npos) << text;
}

}  // namespace
}  // namespace brevanto
