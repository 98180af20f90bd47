// The music browser's real preview player on a desktop session of its own: a track
// served over http by a stand-in plays into the session's PulseAudio null sink,
// a second row's play button switches to its track, and Escape stops the sound.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <QTcpServer>
#include <QTcpSocket>
#include "editor/inspector/LibraryBrowser.h"

#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::VoiceStandIn;

// How many streams play into the session's sound server now.
int soundStreams() {
  const auto run = testing::runCommand({"pactl", "list", "short", "sink-inputs"});
  int lines = 0;
  for (char c : run.out) lines += c == '\n';
  return lines;
}

TEST(PreviewOnDesktop, ATrackPlaysIntoTheSoundServerSwitchesAndStops) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server in this session";
  testing::ensureOffscreenApplication();
  // Served by a program of its own: the player fetches while this thread waits.
  testing::ScratchFolder files;
  const std::string tone = VoiceStandIn::toneMp3(8000);
  for (int i = 0; i < 2; ++i) writeFileAtomically(files.path() / ("tone" + std::to_string(i) + ".mp3"), tone);
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(probe.serverPort());
  probe.close();
  testing::StartedProgram server(
      {"python3", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory", files.path().string()});
  const std::string base = "http://127.0.0.1:" + port;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(std::stoi(port)));
        return socket.waitForConnected(200);
      },
      10000));
  std::vector<LibraryItem> items(2);
  for (int i = 0; i < 2; ++i) {
    items[i].id = "t" + std::to_string(i);
    items[i].title = "Tone " + std::to_string(i);
    items[i].url = base + "/tone" + std::to_string(i) + ".mp3";
  }
  LibraryBrowser::Environment environment;
  environment.search = [items](std::string,
                               std::map<std::string, std::string>) -> QCoro::Task<std::vector<LibraryItem>> {
    co_return items;
  };
  environment.player = makeMediaPreviewPlayer();
  LibraryBrowser sheet(std::move(environment));
  sheet.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.items().size() == 2 && sheet.playButton(1); }, 10000));
  const int quiet = soundStreams();

  sheet.playButton(0)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.player()->playing() && soundStreams() > quiet; }, 15000))
      << "the first track plays into the sound server";
  sheet.playButton(1)->click();
  EXPECT_EQ(sheet.playingId(), "t1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.player()->playing(); }, 10000));

  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(sheet.player()->playing()) << "Escape stops the preview";
}

}  // namespace
}  // namespace brevanto
