// The prompter's settings: their defaults on a first launch, stored values of the
// wrong kind or not finite read as missing, every assignment written again, the
// recent scripts kept newest first without the gone ones, and stored sizes far
// outside the controls' bounds clamped where they are used.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A call to open() stands for a launch: a new Settings over the same file in the scratch
// directory, given to a fresh model.
class PrompterSettings : public testing::ScratchTest {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  // Tests open a second one while the first is alive. QSettings objects on the same file within
  // one process see each other's changes, so no sync is needed in between.
  std::unique_ptr<Settings> open() {
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
  }
};

// The other tests lean on these values: 70 and 46 are what bad speeds and text sizes fall back to,
// and 620 is the width in the pill's sizes.
TEST_F(PrompterSettings, AFirstLaunchGivesTheDefaults) {
  auto settings = open();
  PrompterModel model;
  model.useSettings(*settings);
  EXPECT_EQ(model.mode(), PrompterModel::Mode::voice);
  EXPECT_EQ(model.speed(), 70);
  EXPECT_EQ(model.fontSize(), 46);
  EXPECT_EQ(model.textWidth(), 900);
  EXPECT_EQ(model.readingLine(), 0.32);
  EXPECT_FALSE(model.mirrored());
  EXPECT_TRUE(model.showTimer());
  EXPECT_TRUE(model.floatOnTop());
  EXPECT_EQ(model.pillFontSize(), 28);
  EXPECT_EQ(model.pillLines(), 1);
  EXPECT_EQ(model.pillWidth(), 620);
  EXPECT_FALSE(model.pillSizedByUser());
  EXPECT_TRUE(model.recentScripts().empty());
  EXPECT_EQ(model.wordsPerMinute(), 150);
}

// A row stores one raw value, lets a new model read it and compares a single number. Text is
// matched exactly ("AUTO" is not "auto"), a numeric string is accepted, and 1e308 * 10 overflows
// to infinity, so it tests a stored infinity beside the word "inf".
TEST_F(PrompterSettings, StoredValuesReadBackAndBadOnesReadAsMissing) {
  struct Case {
    std::string_view key;
    QVariant stored;
    std::function<double(const PrompterModel&)> read;
    double expected;
  };
  // The mode and the mirroring become 1 or 0 to fit the table's number; 0 is the default of both,
  // so a bad value has to give 0.
  const auto mode = [](const PrompterModel& m) { return m.mode() == PrompterModel::Mode::automatic ? 1.0 : 0.0; };
  const auto speed = [](const PrompterModel& m) { return m.speed(); };
  const auto font = [](const PrompterModel& m) { return m.fontSize(); };
  const auto mirrored = [](const PrompterModel& m) { return m.mirrored() ? 1.0 : 0.0; };
  const Case cases[] = {
      {PrompterModel::kModeKey, QStringLiteral("auto"), mode, 1},
      {PrompterModel::kModeKey, QStringLiteral("AUTO"), mode, 0},
      {PrompterModel::kModeKey, QStringLiteral("scroll"), mode, 0},
      {PrompterModel::kSpeedKey, QStringLiteral("fast"), speed, 70},
      {PrompterModel::kSpeedKey, 0, speed, 0},                        // stored as it is: the model clamps nothing
      {PrompterModel::kSpeedKey, QStringLiteral("120"), speed, 120},  // as an INI file hands it back
      {PrompterModel::kFontSizeKey, QStringLiteral("nan"), font, 46},
      {PrompterModel::kFontSizeKey, QStringLiteral("inf"), font, 46},
      {PrompterModel::kFontSizeKey, 1e308 * 10, font, 46},
      {PrompterModel::kMirroredKey, QStringLiteral("true"), mirrored, 1},
      {PrompterModel::kMirroredKey, QStringLiteral("maybe"), mirrored, 0},
  };
  for (const Case& c : cases) {
    // A row starts without the file, so that a value stored under another key by an earlier row
    // cannot linger.
    fs::remove(dir / "settings.conf");
    auto settings = open();
    // Stored before useSettings(), which is where the model takes its values over.
    settings->set(c.key, c.stored);
    PrompterModel model;
    model.useSettings(*settings);
    EXPECT_EQ(c.read(model), c.expected) << c.key << " = " << c.stored.toString().toStdString();
  }
}

TEST_F(PrompterSettings, EveryAssignmentIsWrittenAndOnlyChangesAreAnnounced) {
  auto settings = open();
  PrompterModel model;
  model.useSettings(*settings);
  int announced = 0;
  QObject::connect(&model, &PrompterModel::changed, [&] { ++announced; });
  // Changed behind the model's back: the model still holds 46, so assigning 46 is no change to it.
  // The store must nevertheless go from 99 back to 46, without a changed signal.
  settings->set(PrompterModel::kFontSizeKey, 99);
  model.setFontSize(46);  // the value it has
  EXPECT_EQ(settings->real(PrompterModel::kFontSizeKey, 0), 46) << "written again";
  EXPECT_EQ(announced, 0);
  model.setFontSize(50);
  EXPECT_EQ(announced, 1);
  model.setPillWidth(1e9);
  model.setMode(PrompterModel::Mode::automatic);
  model.setFloatOnTop(false);

  // The second model sees what the first one wrote, as after a restart, though the first is still
  // there.
  auto reopened = open();
  PrompterModel later;
  later.useSettings(*reopened);
  EXPECT_EQ(later.fontSize(), 50);
  EXPECT_EQ(later.mode(), PrompterModel::Mode::automatic);
  EXPECT_FALSE(later.floatOnTop());
  EXPECT_EQ(later.pillWidth(), 1e9) << "kept as given";
  EXPECT_EQ(later.usablePillWidth(), 1400) << "and clamped where it is used";
}

// The stored values go in unchanged and the usable ones are cut to their ranges: 0 becomes 16, -7
// lines become 1, 1e12 becomes 240 and a reading line of 5 becomes 1. pillSize() works from the
// cut values, hence 620 by 48 as for 16 points and one line.
TEST_F(PrompterSettings, StoredSizesFarOutsideTheBoundsAreClampedWhereUsed) {
  auto settings = open();
  settings->set(PrompterModel::kPillFontSizeKey, 0);
  settings->set(PrompterModel::kPillLinesKey, -7);
  settings->set(PrompterModel::kFontSizeKey, 1e12);
  settings->set(PrompterModel::kReadingLineKey, 5);
  PrompterModel model;
  model.useSettings(*settings);
  EXPECT_EQ(model.usablePillFontSize(), 16);
  EXPECT_EQ(model.usablePillLines(), 1);
  EXPECT_EQ(model.usableFontSize(), 240);
  EXPECT_EQ(model.usableReadingLine(), 1);
  EXPECT_EQ(model.pillSize(), QSizeF(620, 48));
  // The text-size steps pull a stored value into 20 ... 120.
  model.stepFontSize(-1);
  // Stepping has a narrower range than display: the size shown may reach 240, but a step down from
  // 1e12 lands on 120 and a step up from 10 lands on 20.
  EXPECT_EQ(model.fontSize(), 120);
  model.setFontSize(10);
  model.stepFontSize(+1);
  EXPECT_EQ(model.fontSize(), 20);
}

TEST_F(PrompterSettings, RecentScriptsAreNewestFirstWithoutDuplicatesOrGoneFiles) {
  auto settings = open();
  PrompterModel model;
  model.useSettings(*settings);
  std::vector<fs::path> files;
  // Nine loads into a list of eight: s8 ends up in front, s0 drops out and s1 is last.
  for (int i = 0; i < 9; ++i) {
    files.push_back(dir / ("s" + std::to_string(i) + ".md"));
    writeFileAtomically(files.back(), "## Beat\n\nWords " + std::to_string(i) + ".\n");
    model.load(files.back());
  }
  ASSERT_EQ(model.recentScripts().size(), 8u) << "the ninth drops the oldest";
  EXPECT_EQ(model.recentScripts().front(), files[8]);
  EXPECT_EQ(model.recentScripts().back(), files[1]);
  model.load(files[4]);
  EXPECT_EQ(model.recentScripts().size(), 8u);
  EXPECT_EQ(model.recentScripts().front(), files[4]) << "moved to the front, not doubled";
  EXPECT_EQ(std::count(model.recentScripts().begin(), model.recentScripts().end(), files[4]), 1);

  // A copy, in the order s4, s8, s7, s6, s5, s3, s2, s1. Removing kept[1] therefore deletes s8,
  // and a new model reading the list leaves it out and keeps the order of the rest.
  const auto kept = model.recentScripts();
  fs::remove(kept[1]);
  PrompterModel later;
  auto reopened = open();
  later.useSettings(*reopened);
  std::vector<fs::path> expected = kept;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(later.recentScripts(), expected);
}

}  // namespace
}  // namespace brevanto
