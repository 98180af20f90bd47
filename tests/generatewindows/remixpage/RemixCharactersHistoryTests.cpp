// The characters' side-by-side picture (sizes, caps, white ground, its own file,
// removed after its swap) and the Remix history across a restart.

#include <fstream>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generatewindows/remixpage/RemixCharacters.h"
#include "generatewindows/remixpage/RemixModel.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Result = RemixHistory::Result;

// Returns the path it was given so that a call can sit inside an argument list. A failed save is
// recorded with EXPECT_TRUE, which marks the test as failed but still hands the path on.
fs::path picture(const fs::path& file, int width, int height, QColor colour = Qt::red, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()), format));
  return file;
}

TEST(RemixCharacters, SideBySideAtFullHeightWithCapsOnWhite) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // The width is the picture's width scaled to a height of 1024: 200 × 1024 / 100 = 2048. For 999
  // × 1000 the exact value is 1022.976, which pins truncation rather than rounding. With a height
  // of 0 taken as 1, the result would be 5120, so the cap of 4096 applies there as well.
  EXPECT_EQ(RemixCharacters::drawnWidth(200, 100), 2048);
  EXPECT_EQ(RemixCharacters::drawnWidth(100, 200), 512);
  EXPECT_EQ(RemixCharacters::drawnWidth(999, 1000), 1022) << "cut toward zero";
  EXPECT_EQ(RemixCharacters::drawnWidth(20000, 10), 4096) << "a panorama is capped";
  EXPECT_EQ(RemixCharacters::drawnWidth(5, 0), 4096) << "a height below 1 counts as 1";

  const fs::path wide = picture(dir / "wide.png", 200, 100, Qt::red);
  const fs::path tall = picture(dir / "tall.jpg", 100, 200, Qt::blue, "JPG");
  const fs::path clear = picture(dir / "clear.png", 100, 100, Qt::transparent);
  // A panorama with detail, so that the picture reader doesn't take it for a bomb
  // (and within its 16384 pixels a side).
  const fs::path panorama = dir / "panorama.png";
  {
    // At a height of 1024 this strip would be over 1.6 million pixels wide, so it meets the cap
    // for a single picture. Its colours stay in narrow bands (red 0, green 200 to 255, blue below
    // 40), which is what the colour limits further down rely on.
    QImage strip(16000, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16000; ++x) strip.setPixel(x, y, qRgb(0, 200 + (x * 7 + y * 13) % 56, (x * 31) % 40));
    ASSERT_TRUE(strip.save(QString::fromStdString(panorama.string()), "PNG"));
  }
  std::ofstream(dir / "broken.png") << "not a picture";

  struct Case {
    const char* name;
    std::vector<fs::path> pictures;
    int width;  // 0: no canvas
  };
  // The widths are sums of the slots: 2048 + 512 = 2560 for the first case. Four panoramas of 4096
  // fill 16384 exactly, so the fifth picture finds no room and adds nothing.
  const Case cases[] = {
      {"two in order", {wide, tall}, 2560},
      {"an unreadable one is left out", {dir / "broken.png", tall}, 512},
      {"none readable", {dir / "broken.png"}, 0},
      {"a panorama at its cap", {panorama}, 4096},
      {"four panoramas stop at the canvas's cap", {panorama, panorama, panorama, panorama, wide}, 16384},
  };
  for (const Case& c : cases) {
    const QImage canvas = RemixCharacters::composite(c.pictures);
    // A null image is the answer when nothing could be read. Its size and format mean nothing, so
    // the checks below are skipped.
    if (c.width == 0) {
      EXPECT_TRUE(canvas.isNull()) << c.name;
      continue;
    }
    EXPECT_EQ(canvas.size(), QSize(c.width, 1024)) << c.name;
    EXPECT_EQ(canvas.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
  }
  const QImage two = RemixCharacters::composite({wide, tall});
  // The first slot covers x from 0 to 2047 and the second starts at 2048, so x = 10 and x = 2300
  // land in different pictures. The blue one went through JPG, which is lossy, hence limits
  // instead of an exact colour.
  EXPECT_EQ(QColor(two.pixel(10, 500)), QColor(Qt::red));
  EXPECT_LT(qRed(two.pixel(2300, 500)), 40) << "the second picture to its right";
  EXPECT_GT(qBlue(two.pixel(2300, 500)), 200);
  const QImage see = RemixCharacters::composite({clear});
  EXPECT_EQ(QColor(see.pixel(512, 512)), QColor(Qt::white)) << "a clear picture shows the white ground";
  // Fitted into a slot of 4096 × 1024, the strip is only about 2.56 rows high (4096 × 10 / 16000)
  // and sits around y = 512. Row 10 is therefore bare ground, while row 512 must show the strip's
  // green.
  const QImage pano = RemixCharacters::composite({panorama});
  EXPECT_EQ(QColor(pano.pixel(2048, 10)), QColor(Qt::white)) << "fitted inside its slot";
  EXPECT_GT(qGreen(pano.pixel(2048, 512)), 150) << "the strip across the middle";
  EXPECT_LT(qRed(pano.pixel(2048, 512)), 60);

  // Each file is new and this user's only; a name already taken is never written over.
  const auto first = RemixCharacters::write({wide, tall}, dir.path());
  const auto second = RemixCharacters::write({wide, tall}, dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  const std::string name = first->filename().string();
  EXPECT_EQ(name.rfind("remix-characters-", 0), 0u);
  // Pins the name's shape by its length: the prefix, six characters that tell files apart, and a
  // four-character ending.
  EXPECT_EQ(name.size(), std::string("remix-characters-").size() + 6 + 4);
  struct stat info {};
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  // The mask drops the file type bits from the mode and leaves the permissions: read and write for
  // the owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(QImage(QString::fromStdString(first->string())).size(), QSize(2560, 1024));
  EXPECT_FALSE(RemixCharacters::write({dir / "broken.png"}, dir.path())) << "no canvas, no file";
  // A folder that can't be written to is an error and throws, unlike unreadable pictures, which
  // give an empty result.
  EXPECT_THROW(RemixCharacters::write({wide}, dir.path() / "missing"), Error);
}

TEST(RemixCharacters, TheFullBodyFlowGetsTheCompositeWhichGoesAfterItsSwap) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // The secret store and the center are handed these settings by reference and pointer, so the
  // settings are declared first and destroyed last.
  auto settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  fs::create_directories(dir / "scratch");
  std::ofstream(dir / "out.mp4") << "video";

  enum class End { finished, failed, cancelled };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case c : {Case{"a finished swap", End::finished}, Case{"a failed swap", End::failed},
                       Case{"a cancelled swap", End::cancelled}}) {
    // Declared before the model, because the run callback below captures them by reference and the
    // model holds that callback.
    std::vector<fs::path> images;
    std::vector<bool> existed;
    RemixModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    s.flow = [](const std::string& id) -> std::optional<ComfyFlow> {
      ComfyFlow f;
      f.id = id;
      return f;
    };
    s.firstFrame = [](fs::path) -> QCoro::Task<RemixModel::Frame> {
      RemixModel::Frame frame;
      frame.width = 1920;
      frame.height = 1080;
      co_return frame;
    };
    s.duration = [](fs::path) -> QCoro::Task<double> { co_return 3.0; };
    // Plays the center's render. Whether the picture exists is noted during the call, since by the
    // time the swap has ended the model has removed the file and the question could no longer be
    // answered.
    s.run = [&](ComfyFlow flow, RunValues, GenerateCenter::Files files, std::vector<std::string>,
                std::stop_token) -> QCoro::Task<std::vector<fs::path>> {
      EXPECT_EQ(flow.id, "remix-scail");
      images.push_back(files.at("image"));
      existed.push_back(fs::exists(files.at("image")));
      if (c.end == End::failed) throw Error("The render failed: no GPU");
      if (c.end == End::cancelled) throw RunCancelled();
      co_return std::vector<fs::path>{dir / "out.mp4"};
    };
    RemixModel model(center, std::nullopt, s);
    bool loaded = false;
    // The coroutine takes its values as parameters instead of captures: the closure is a temporary
    // that is gone after this statement, while parameters live in the coroutine's own frame across
    // a suspension.
    [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
      co_await m.setReference(v);
      d = true;
    }(model, dir / "dance.mp4", loaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
    // Two pictures switch the engine to SCAIL, the path that needs a composite. With one picture
    // the file itself would be passed to the flow.
    model.addCharacters({picture(dir / "a.png", 30, 60), picture(dir / "b.png", 60, 30)});
    ASSERT_EQ(model.engine(), RemixModel::Engine::scail);
    model.make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.working(); }, 10000)) << c.name;
    ASSERT_EQ(images.size(), 1u) << c.name;
    EXPECT_EQ(images[0].parent_path(), dir / "scratch") << c.name;
    EXPECT_TRUE(existed[0]) << c.name << ": the composite is there while the flow runs";
    EXPECT_FALSE(fs::exists(images[0])) << c.name << ": and gone after";
    // A cancelled swap must leave neither an error nor a result, so it is false in both of these
    // comparisons.
    EXPECT_EQ(model.error().has_value(), c.end == End::failed) << c.name;
    EXPECT_EQ(model.shown().has_value(), c.end == End::finished) << c.name;
  }
}

TEST(RemixHistory, KeptPerProjectAcrossARestartWithGoneFilesDropped) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path file = dir / "settings.ini";
  auto settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
  EXPECT_EQ(RemixHistory::key(std::nullopt), "remix.history.none");
  const fs::path project = dir / "My Film.brevanto";
  EXPECT_EQ(RemixHistory::key(project), "remix.history." + project.string()) << "the path as it is";

  std::vector<Result> history;
  const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  // Each output is written to disk because loading drops results whose output is gone. The
  // reference take.mp4 is never created, yet the results survive, so only the output's existence
  // counts.
  for (int i = 0; i < 13; ++i) {
    const fs::path out = dir / ("remix " + std::to_string(i) + ".mp4");
    std::ofstream(out) << "v";
    history = RemixModel::withResult(history, Result{out, dir / "take.mp4", created + std::chrono::seconds(i)});
  }
  ASSERT_EQ(history.size(), 12u) << "the thirteenth drops the oldest";
  EXPECT_EQ(history.front().output.filename(), "remix 12.mp4");
  EXPECT_EQ(history.back().output.filename(), "remix 1.mp4");
  RemixHistory::save(*settings, history, project);
  // The same settings hold a second history under the key for no project. It has a different
  // length, so mixing the two keys up would show in the sizes loaded below.
  RemixHistory::save(*settings, {history.front()}, std::nullopt);

  const Json stored = parseJson(settings->value(RemixHistory::key(project)).toByteArray().toStdString());
  ASSERT_TRUE(stored.is_array());
  EXPECT_EQ(stored[0]["output"], "file://" + (dir / "remix%2012.mp4").string()) << "an absolute file URL";
  // The stored date counts from 2001 and not from 1970: 1,800,000,012 less the 978,307,200 seconds
  // between the two gives 821,692,812.
  EXPECT_DOUBLE_EQ(stored[0]["created"].get<double>(), 1'800'000'012.0 - 978'307'200.0) << "seconds since 2001";

  // A restart: the settings read again from their file, one output deleted meanwhile.
  settings->sync();
  // The first settings object is destroyed before the second is opened, so the history has to come
  // back through the file and not from this object.
  settings.reset();
  fs::remove(dir / "remix 5.mp4");
  auto again = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
  const std::vector<Result> loaded = RemixHistory::load(*again, project);
  ASSERT_EQ(loaded.size(), 11u);
  EXPECT_EQ(loaded.front(), history.front()) << "dates survive to the microsecond";
  EXPECT_EQ(std::ranges::count_if(loaded, [](const Result& r) { return r.output.filename() == "remix 5.mp4"; }), 0);
  EXPECT_EQ(RemixHistory::load(*again, std::nullopt).size(), 1u);
  EXPECT_TRUE(RemixHistory::load(*again, dir / "Other.brevanto").empty());

  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", again.get()};
  RemixModel::Services services;
  services.settings = again.get();
  RemixModel model(center, project, services);
  EXPECT_EQ(model.history(), loaded) << "the page opens with its project's history";

  struct Bad {
    const char* name;
    std::string stored;
  };
  // In the last two cases the entry is well formed except for one field, so that field alone must
  // be enough to have it refused.
  const Bad bad[] = {
      {"not JSON", "{"},
      {"not an array", R"({"output": "file:///x"})"},
      {"a web address", R"([{"output": "https://example.com/a.mp4", "reference": "file:///r", "created": 1}])"},
      {"a date that isn't a number", R"([{"output": "file:///x", "reference": "file:///r", "created": "now"}])"}};
  for (const Bad& b : bad) {
    // Replaces the valid entry saved under this key earlier, which loaded as one result above. An
    // empty history here therefore comes from the bad value.
    again->set("remix.history.none", QByteArray::fromStdString(b.stored));
    EXPECT_TRUE(RemixHistory::load(*again, std::nullopt).empty()) << b.name;
  }
}

}  // namespace
}  // namespace brevanto
