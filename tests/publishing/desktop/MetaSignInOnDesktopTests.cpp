// `brevanto accounts connect meta` on a desktop session of its own, with a keyring of
// its own and Meta's Graph API, dialog and upload endpoint on the scripted stand-in:
// the person keeps their Meta app's id and secret, connects, sees Meta's dialog in the
// sign-in window, goes on there with the pointer, finds the Page and its Instagram
// account listed, and publishes a reel to the Page. Screenshots go to
// <build>/screenshots.
#include <cstdlib>
#include <fstream>
#include <thread>

#include "foundation/Files.h"
#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::waitFor;

class MetaSignInOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("BV_DESKTOP_SESSION"))
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    fs::create_directories(work / "stand-in");
    standIn.pid = testing::startCommand({"python3", BV_WALK_DIR "/social-stand-in.py", (work / "stand-in").string()},
                                        work / "stand-in.out", work / "stand-in.err");
    ASSERT_TRUE(waitFor([&] { return fs::exists(work / "stand-in" / "port"); }, 10s));
  }
  // The person's own steps in a terminal on the session's screen, with a keyring of
  // their own: the Meta app's secret on standard input, the connect, the list.
  std::string base() const { return "http://127.0.0.1:" + readFile(work / "stand-in" / "port"); }
  int startPerson() {
    // Shown on the session's screen, as from a terminal there (the tests run
    // offscreen, and the keyring's runner leaves the display out).
    const auto kept = [](const char* name) {
      const char* value = std::getenv(name);
      return value ? "export " + std::string(name) + "='" + value + "'\n" : std::string();
    };
    const std::string program = BV_PROGRAM;
    const std::string received = (work / "stand-in" / "facebook.bin").string();
    testing::writeShellScript(work / "person.sh", "set -eu\nexport QT_QPA_PLATFORM=xcb\n" + kept("DISPLAY") +
                                                      kept("XAUTHORITY") + "brevanto='" + program + "'\nbase='" +
                                                      base() + "'\nreceived='" + received + "'\n" + R"sh(
mkdir -p "$XDG_CONFIG_HOME/Brevanto"
{
  echo "[General]"
  for name in meta.graph meta.web meta.upload; do echo "publishing.endpoint.$name=$base"; done
} >"$XDG_CONFIG_HOME/Brevanto/Brevanto.conf"
printf 'walk-meta-secret\n' | "$brevanto" accounts meta-app 1234567890
"$brevanto" accounts connect meta
"$brevanto" accounts list
video="$TMPDIR/reel.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=720x1280:rate=30:duration=4 -f lavfi -i sine=duration=4 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$video"
page="$(jq -r '.[] | select(.platform == "facebook") | .id' "$XDG_DATA_HOME/Brevanto/accounts.json")"
"$brevanto" publish "$video" --account "$page" --title "Walk reel" --text "From the walk" --tag walk
[ "$(sha256sum <"$video")" = "$(sha256sum <"$received")" ]
echo "The Page got the file's bytes."
)sh");
    return testing::startCommand({BV_KEYRING_RUNNER, "present", "sh", (work / "person.sh").string()}, work / "out.txt",
                                 work / "err.txt");
  }
  std::string said() const { return readFile(work / "out.txt") + readFile(work / "err.txt"); }

  testing::ScratchFolder scratch;
  const fs::path work = scratch.path();
  testing::StopsAtEnd standIn{-1};
};

TEST_F(MetaSignInOnDesktop, ConnectMetaOpensTheSignInWindowListsThePageAndItsInstagramAccountAndAReelReachesThePage) {
  const int person = startPerson();
  testing::StopsAtEnd stopPerson{person};

  const auto window = testing::waitForWindow("Connect Facebook and Instagram", 60s);
  ASSERT_TRUE(window) << "no sign-in window\n" << said();
  const auto at = testing::windowGeometry(*window);
  EXPECT_EQ(at.width, 520);
  EXPECT_EQ(at.height, 680);
  // Meta's dialog drawn in it: its blue band across the top.
  const auto painted = [&] {
    const auto pixels = testing::grabPixels({at.x, at.y, at.width, 40});
    std::size_t blue = 0;
    for (const std::uint32_t p : pixels.pixels)
      if (((p >> 16) & 0xff) < 60 && (p & 0xff) > 200) ++blue;
    return blue > pixels.pixels.size() / 2;
  };
  ASSERT_TRUE(waitFor(painted, 30s)) << "the dialog never drew\n" << said();
  const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / "desktop-meta-sign-in-window.png";
  fs::create_directories(png.parent_path());
  ASSERT_TRUE(testing::grabScreenAtRest(at, png, *window));

  testing::hands::click(at.x + at.width / 2, at.y + 300);
  ASSERT_TRUE(waitFor([&] { return said().find("Connected Instagram") != std::string::npos; }, 30s)) << said();
  EXPECT_EQ(testing::waitForCommand(person), 0) << said();
  stopPerson.pid = -1;
  const std::string out = said();
  EXPECT_NE(out.find("Connected Facebook: Walk Kitchen (Walk Kitchen)"), std::string::npos) << out;
  EXPECT_NE(out.find("Connected Instagram: walkkitchen (@walkkitchen)"), std::string::npos) << out;
  EXPECT_NE(out.find("Facebook  Walk Kitchen (Walk Kitchen)  active"), std::string::npos) << out;
  EXPECT_NE(out.find("Instagram  walkkitchen (@walkkitchen)  active"), std::string::npos) << out;
  EXPECT_NE(out.find(base() + "/reel/VIDWALK\n"), std::string::npos) << "the reel's address: " << out;
  EXPECT_NE(out.find("The Page got the file's bytes."), std::string::npos) << out;
  EXPECT_TRUE(testing::hands::findWindows({.name = "^Connect Facebook and Instagram$"}).empty()) << "the window closed";
}

}  // namespace
}  // namespace brevanto
