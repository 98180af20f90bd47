// The colour side of drone footage: model keys, the flat-look test, the remembered
// answers, the store of look-up tables and the approximate D-Log M conversion.
#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>

#include "config/Settings.h"
#include "director/DroneColor.h"
#include "foundation/Files.h"
#include "model/looks/CubeLUT.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using DroneColor::FrameStats;
using DroneColor::LUTStore;

// An identity table of size 2, with `comment` in its first line so that tables differ.
std::string table(const std::string& comment) {
  // The comment changes the bytes but not the colours, so comparing file contents shows which
  // table was stored.
  return "# " + comment + "\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::path(testing::TempDir()) / ("drone-color-" + name);
  // Leftovers of an earlier run are removed first, because the tests check that folders and stored
  // tables do not exist yet.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read straight away. Binary mode keeps the line ends as written.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string read(const fs::path& file) { return readFile(file); }

TEST(DroneColor, ModelKeysAndDownloadPages) {
  struct Case {
    std::optional<std::string> model;
    std::string key;
  };
  // The key becomes a file name in the store. Letters are lower-cased, including those outside
  // ASCII, and each run of other characters becomes one hyphen, with none at the ends. A path such
  // as "../../etc/passwd" thus loses its dots and slashes. A blank name counts as no model.
  for (const Case& c : std::vector<Case>{{"DJI Mini 5 Pro", "dji-mini-5-pro"},
                                         {"Air 3S (FPV)", "air-3s-fpv"},
                                         {"   ", "any-drone"},
                                         {"", "any-drone"},
                                         {std::nullopt, "any-drone"},
                                         {"Ünïcode Drône", "ünïcode-drône"},
                                         {"../../etc/passwd", "etc-passwd"}})
    EXPECT_EQ(LUTStore::modelKey(c.model), c.key) << c.model.value_or("(none)");
  // Only the name that starts with the maker leads to a page of its own here; "Mini 4 Pro" alone
  // gets the general page.
  EXPECT_EQ(LUTStore::downloadPage("DJI Mini 5 Pro"), "https://www.dji.com/mini-5-pro/downloads");
  EXPECT_EQ(LUTStore::downloadPage("Mini 4 Pro"), "https://www.dji.com/downloads");
  EXPECT_EQ(LUTStore::downloadPage(std::nullopt), "https://www.dji.com/downloads");
}

TEST(DroneColor, FlatTest) {
  const FrameStats flat{0.06, 0.6, 0.2};  // the bounds are inclusive
  const FrameStats normal{0.01, 0.95, 0.35};
  // Three flat frames of five are enough and two are not, so a few ordinary frames do not hide a
  // flat clip. Without frames the answer is no.
  EXPECT_TRUE(DroneColor::looksFlat({flat, flat, flat, normal, normal}));
  EXPECT_FALSE(DroneColor::looksFlat({flat, flat, normal, normal, normal}));
  EXPECT_FALSE(DroneColor::looksFlat({}));
  EXPECT_FALSE(DroneColor::looksFlat({{0.05, 0.6, 0.1}})) << "blacks not lifted";

  // Grey 128 everywhere, and one pixel pair of pure red and black.
  std::vector<std::uint8_t> grey(100 * 4, 128);
  const FrameStats g = FrameStats::measure(grey);
  EXPECT_DOUBLE_EQ(g.low, 128.0 / 255);
  EXPECT_DOUBLE_EQ(g.high, 128.0 / 255);
  EXPECT_EQ(g.saturation, 0);
  // Two RGBA pixels, red and black. Red has saturation 1 and black 0, so the mean is 0.5; black
  // sets the low end and red's luma of 54 the high end.
  const std::vector<std::uint8_t> two{255, 0, 0, 255, 0, 0, 0, 255};
  const FrameStats r = FrameStats::measure(two);
  EXPECT_EQ(r.low, 0);
  EXPECT_DOUBLE_EQ(r.high, 54.0 / 255) << "0.2126 × 255 rounded";
  EXPECT_DOUBLE_EQ(r.saturation, 0.5);
  EXPECT_EQ(FrameStats::measure(std::vector<std::uint8_t>{1, 2, 3}), (FrameStats{0, 1, 0})) << "no whole pixel";
}

TEST(DroneColor, ApproximateRec709) {
  // The curve reaches black at 0.09, and anything darker is held at zero instead of going
  // negative.
  EXPECT_EQ(DroneColor::approximateRec709(0.09, 0.09, 0.09), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(DroneColor::approximateRec709(0, 0.05, 0.01), (std::array<double, 3>{0, 0, 0}));
  const auto white = DroneColor::approximateRec709(0.9, 0.9, 0.9);
  // 8 in linear light: 1 − e^−9.6, encoded.
  EXPECT_NEAR(white[0], 1.055 * std::pow(1 - std::exp(-9.6), 1 / 2.4) - 0.055, 1e-12);
  // Equal channels going in must come out equal, so greys pick up no tint.
  EXPECT_EQ(white[0], white[2]);
}

TEST(DroneColor, RememberedAnswers) {
  const fs::path folder = freshFolder("answers");
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((folder / "s.ini").string()), QSettings::IniFormat));
  DroneColor::FlatAnswers answers(settings);
  EXPECT_EQ(answers.flatIsLog("Mavic 3"), std::nullopt) << "not yet asked";
  answers.set("Mavic 3", true);
  EXPECT_EQ(answers.flatIsLog("Mavic 3"), true);
  // The stored name ends in the model key, so different spellings of a model share one answer; the
  // check with "MAVIC 3" below relies on this.
  EXPECT_EQ(settings.value("drone.flatIsLog.mavic-3").toBool(), true);
  answers.set(std::nullopt, false);
  EXPECT_EQ(answers.flatIsLog(""), false) << "no model is any drone";
  // A stored value that is neither yes nor no is treated as not yet asked, so it is not silently
  // read as false.
  settings.set("drone.flatIsLog.air-3", QString("maybe"));
  EXPECT_EQ(answers.flatIsLog("Air 3"), std::nullopt) << "not a yes or no";
  // After a restart the file holds text.
  Settings again(
      std::make_unique<QSettings>(QString::fromStdString((folder / "s.ini").string()), QSettings::IniFormat));
  EXPECT_EQ(DroneColor::FlatAnswers(again).flatIsLog("MAVIC 3"), true);
}

TEST(DroneColor, TheStoreOfTables) {
  const fs::path folder = freshFolder("store");
  // The store is given a folder that does not exist yet; looking things up must work without it,
  // and only a successful add creates it.
  const LUTStore store(folder / "DroneLUTs");
  EXPECT_TRUE(store.storedModels().empty()) << "no folder yet";
  EXPECT_FALSE(store.luts("Mini 4 Pro"));
  write(folder / "bad.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  EXPECT_THROW(store.add(folder / "bad.cube", "Mini 4 Pro"), CubeLUT::ParseError);
  EXPECT_FALSE(fs::exists(store.folder())) << "a table that does not read makes no folder";

  write(folder / "any.cube", table("any"));
  write(folder / "mini.cube", table("mini"));
  // Without a model the table is stored under the any-drone key and serves as the fallback for
  // models that have none of their own.
  EXPECT_EQ(store.add(folder / "any.cube", std::nullopt), folder / "DroneLUTs" / "any-drone.cube");
  EXPECT_EQ(store.luts("Mini 4 Pro"), folder / "DroneLUTs" / "any-drone.cube") << "for every model";
  const fs::path mini = store.add(folder / "mini.cube", "Mini 4 Pro");
  EXPECT_EQ(store.luts("Mini 4 Pro"), mini) << "the model's own wins";
  EXPECT_EQ(store.luts("Air 3"), folder / "DroneLUTs" / "any-drone.cube");

  // A second table for the model replaces the first.
  write(folder / "newer.cube", table("newer"));
  // The path depends only on the model, so `mini` still names the stored file after the
  // replacement.
  store.add(folder / "newer.cube", "Mini 4 Pro");
  EXPECT_EQ(read(mini), table("newer"));
  // The stored file itself, or a link to it, copies nothing and keeps it.
  EXPECT_EQ(store.add(mini, "Mini 4 Pro"), mini);
  // The link has another path but leads to the stored file itself, so copying it over its own
  // target could destroy the table.
  fs::create_symlink(mini, folder / "link.cube");
  EXPECT_EQ(store.add(folder / "link.cube", "Mini 4 Pro"), mini);
  EXPECT_EQ(read(mini), table("newer"));
  // A file that is no table stores nothing and keeps the old one.
  EXPECT_THROW(store.add(folder / "bad.cube", "Mini 4 Pro"), CubeLUT::ParseError);
  // The error type tells the two failures apart: a file that cannot be read gives FileError, one
  // that reads but holds no usable table gives ParseError.
  EXPECT_THROW(store.add(folder / "missing.cube", "Mini 4 Pro"), FileError);
  EXPECT_EQ(read(mini), table("newer"));

  write(folder / "DroneLUTs" / "notes.txt", "x");
  write(folder / "DroneLUTs" / "b.CUBE", table("b"));
  // Files count by the exact extension .cube, so neither the text file nor b.CUBE is listed.
  EXPECT_EQ(store.storedModels(), (std::vector<std::string>{"any-drone", "mini-4-pro"}));
  store.remove("Mini 4 Pro");
  EXPECT_EQ(store.luts("Mini 4 Pro"), folder / "DroneLUTs" / "any-drone.cube");
  // Removal does not use the fallback: once the model's own table is gone, a second call throws
  // although any-drone still answers lookups for it.
  EXPECT_THROW(store.remove("Mini 4 Pro"), FileError);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brevanto
