// Emoji pops and reaction stickers through the command line on a copy of the
// example project whose words call for them: the tools place the items, and
// frames drawn at the popping lanes' keys show the emoji growing in and fading out.
// The frames are kept in the build folder to be looked at.
#include <gtest/gtest.h>

#include <QImage>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

class StickersCommand : public testing::CommandTest {
 protected:
  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    testing::StartedProgram program(args, {{"HOME", dir.string()},
                                           {"XDG_CONFIG_HOME", (dir / "config").string()},
                                           {"XDG_DATA_HOME", (dir / "data").string()},
                                           {"QT_QPA_PLATFORM", "offscreen"}});
    return program.wait(std::chrono::minutes(2));
  }
};

// How red the picture is over grey: the sum of red above green.
long redness(const QImage& image) {
  long sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum += std::max(0, qRed(p) - qGreen(p) - 40);
    }
  return sum;
}

int yellowPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += qRed(p) > 200 && qGreen(p) > 140 && qBlue(p) < 90 ? 1 : 0;
    }
  return n;
}

TEST_F(StickersCommand, PopsAndStickersShowInRenderedFrames) {
  const fs::path project = copyOfDemo("Stickers.brevn");
  Json transcript = parseJson(readFile(project / "transcript.json"));
  // "Hi, this is a Oops, that was wrong! a recording by editing its money."
  for (const auto& [i, text] :
       std::map<int, std::string>{{4, "Oops,"}, {5, "that"}, {6, "was"}, {7, "wrong!"}, {13, "money."}})
    transcript["words"][static_cast<std::size_t>(i)]["text"] = text;
  writeFileAtomically(project / "transcript.json", transcript.dump());
  testing::makeMovie(project / "screen.mov", testing::solidSource("808080", 320, 200), 192);
  testing::makeMovie(project / "camera.mov", testing::solidSource("808080", 64, 48), 192);
  testing::makeSound(project / "mic.mov", 6.4);

  const std::string at = project.string();
  const auto pops = run({"tool", "add_emoji_pops", R"({"project": ")" + at + R"(", "every_seconds": 2})"});
  ASSERT_EQ(pops.status, 0) << pops.err;
  // Each pop's word and the whole seconds of the recording it is said at (4990 ms: 4 s).
  EXPECT_EQ(parseJson(pops.out), (Json{{"added", 2}, {"pops", {"wrong at 2 s", "money at 4 s"}}}));
  const auto reactions = run({"tool", "add_reactions", R"({"project": ")" + at + R"("})"});
  ASSERT_EQ(reactions.status, 0) << reactions.err;
  EXPECT_EQ(parseJson(reactions.out),
            parseJson(R"({"added": 1, "reactions": [{"confidence": 85, "line": "Hi, this is a Oops, that was wrong!",
                           "reaction": "facepalm", "sticker": "person_facepalming"}]})"));

  const Json edit = parseJson(readFile(project / "edit.json"));
  std::vector<std::pair<std::string, double>> items;
  for (const auto& track : edit.at("timeline").at("tracks"))
    for (const auto& item : track.at("items"))
      items.emplace_back(item.at("file").get<std::string>(), item.at("durationMs").get<double>());
  std::ranges::sort(items);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, double>>{{"assets/emoji-cross_mark.png", 1300},
                                                                {"assets/emoji-money_bag.png", 1300},
                                                                {"assets/reaction-person_facepalming.png", 1500}}));

  // The cross pops at 2605 ms of the edit: frames at its lanes' keys.
  std::map<int, QImage> frames;
  for (int key : {0, 90, 140, 220, 1200}) {
    const fs::path png =
        fs::path(BV_BINARY_DIR) / "tests" / "apps" / "brevanto" / ("stickers-pop-" + std::to_string(key) + ".png");
    const auto frame = runProgram({"render-frame", at, "--at", std::to_string(2605 + key), "--out", png.string(),
                                   "--size", "640x400", "--overwrite"});
    ASSERT_EQ(frame.status, 0) << frame.err;
    frames[key] = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(frames[key].isNull());
  }
  EXPECT_EQ(redness(frames[0]), 0) << "faded out at its start";
  EXPECT_GT(redness(frames[90]), 0);
  EXPECT_GT(redness(frames[140]), redness(frames[220])) << "grown past its size, then settled";
  EXPECT_LT(redness(frames[1200]), redness(frames[220])) << "fading out";
  EXPECT_GT(yellowPixels(frames[1200]), 50) << "the facepalm sticker over it from 2890 ms";
}

}  // namespace
}  // namespace brevanto
