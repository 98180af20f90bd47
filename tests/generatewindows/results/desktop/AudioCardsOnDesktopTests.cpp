// Two audio result cards with the real player on a desktop session: the first card's
// tone is heard on the session's null sink (recorded by parec and measured), the
// second card's start pauses it, its short file's end is noticed, and a click on the
// first card's waveform seeks it to the middle; with a screenshot.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include "generatewindows/results/AudioResultView.h"
#include "generatewindows/results/WaveformView.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

bool waitFor(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

double rms(const QByteArray& heard) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(heard.constData());
  const std::size_t count = std::size_t(heard.size()) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / double(count)) : 0;
}

TEST(AudioCardsOnDesktop, OneCardIsHeardAtATimeSeeksAndNoticesTheEnd) {
  qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  static int argc = 1;
  static char name[] = "test_generatewindows_results_desktop";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  testing::ScratchFolder dir;
  const auto song = testing::makeTone(dir / "song.wav", 6, 44100, 2);
  const auto blip = testing::makeTone(dir / "blip.wav", 1, 44100, 1);

  QWidget window;
  window.setWindowTitle("Audio results");
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(20, 20, 20, 20);
  auto* first = new AudioResultView(song);
  auto* second = new AudioResultView(blip);
  column->addWidget(first);
  column->addWidget(second);
  window.resize(560, 180);
  window.show();
  testing::shownAtRest(window);
  ASSERT_TRUE(waitFor([&] { return !first->waveform()->peaks().empty(); }, 10000)) << "the waveform is read";

  QProcess listening;
  listening.start("parec", {"--device=null.monitor", "--latency-msec=50", "--format=s16le", "--rate=16000",
                            "--channels=1", "--raw"});
  ASSERT_TRUE(listening.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return listening.bytesAvailable() > 0; }, 10000)) << "parec heard nothing at all";
  listening.readAllStandardOutput();  // the silence before

  testing::clickHandled(*first->playButton());
  ASSERT_TRUE(first->playing());
  ASSERT_TRUE(waitFor([&] { return first->player() && first->player()->currentSeconds() > 1.5; }, 10000))
      << "the song plays on";
  EXPECT_TRUE(first->redrawing());
  const QByteArray heard = listening.readAllStandardOutput();
  EXPECT_GT(heard.size(), 16000) << "half a second listened to at least";
  EXPECT_GT(rms(heard), 1000) << "the tone is heard on the null sink";
  testing::saveScreenshot(window, "desktop-audio-cards-playing");

  testing::clickHandled(*second->playButton());
  EXPECT_TRUE(second->playing());
  EXPECT_FALSE(first->playing()) << "the second card's start pauses the first";
  EXPECT_FALSE(first->player()->isPlaying());
  EXPECT_EQ(first->playButton()->accessibleName(), "Play");
  ASSERT_TRUE(waitFor([&] { return !second->playing(); }, 6000)) << "the end of the short file is noticed";
  EXPECT_FALSE(second->redrawing());

  // Nothing plays now: once what the sound server still held has drained (half a
  // second), the sink gives silence.
  const double pausedAt = first->player()->currentSeconds();
  listening.readAllStandardOutput();
  waitFor([&] { return listening.bytesAvailable() >= 16000; }, 5000);
  listening.read(16000);
  waitFor([&] { return listening.bytesAvailable() >= 16000; }, 5000);
  EXPECT_LT(rms(listening.read(16000)), 50) << "a paused card is silent";
  EXPECT_NEAR(first->player()->currentSeconds(), pausedAt, 0.05);

  // A click in the middle of the first card's waveform seeks there without playing.
  WaveformView* wave = first->waveform();
  testing::clickHandled(*wave, QPoint(wave->width() / 2, wave->height() / 2));
  ASSERT_TRUE(waitFor([&] { return std::abs(first->player()->currentSeconds() - 3) < 0.2; }, 5000))
      << first->player()->currentSeconds();
  EXPECT_FALSE(first->playing());
  EXPECT_NEAR(first->progress(), 0.5, 0.04);
  testing::shownAtRest(window);
  testing::saveScreenshot(window, "desktop-audio-cards-sought");
  listening.terminate();
  listening.waitForFinished(10000);
}

}  // namespace
}  // namespace brevanto
