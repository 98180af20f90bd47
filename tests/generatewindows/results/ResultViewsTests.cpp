// The audio card with a fake player (one card plays at a time, seeking, the end),
// the result panel's actions, saving a copy soundly, thumbnails and input previews,
// offscreen, with screenshots of each kind of result.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "generatewindows/results/AudioResultView.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "generatewindows/results/ResultImageView.h"
#include "generatewindows/results/ResultPreviews.h"
#include "generatewindows/results/WaveformView.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The viewers read their pictures and sounds on the global pool; a read still going
// when the process ends would run on in unloaded plug-ins, so every read is waited for.
class PoolDrained : public ::testing::Environment {
 public:
  void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};
// Registered while statics are initialised, so before the tests run. GoogleTest owns the object
// from here and deletes it. The variable exists only to make the call happen.
const auto* const kPoolDrained = ::testing::AddGlobalTestEnvironment(new PoolDrained);

// A player that plays nothing: it keeps its state and counts what it was told.
struct FakePlayer : AudioFilePlayer {
  fs::path path;
  // With a length of 10 the expected positions are easy to follow: the middle of the waveform is 5
  // s. Nothing moves the position on by itself, so it changes only when someone sets it.
  double length = 10;
  double at = 0;
  // Tests also clear this directly to act out a file that reached its end, which the card has to
  // find out by asking isPlaying.
  bool playingNow = false;
  int stops = 0;
  explicit FakePlayer(fs::path p) : path(std::move(p)) {}
  const fs::path& file() const override { return path; }
  void play() override { playingNow = true; }
  void pause() override { playingNow = false; }
  void stop() override {
    playingNow = false;
    ++stops;
  }
  bool isPlaying() const override { return playingNow; }
  double currentSeconds() const override { return at; }
  void setCurrentSeconds(double s) override { at = s; }
  double durationSeconds() const override { return length; }
};

// Installs the factory that cards get their players from and keeps a pointer to each fake in order
// of creation, so made[0] belongs to the first card that needed one. Declare it before the
// widgets: they are then destroyed first, while the factory is still in place.
struct Players {
  std::vector<FakePlayer*> made;  // owned by the cards
  Players() {
    AudioResultView::setPlayerFactory([this](const fs::path& f) -> std::unique_ptr<AudioFilePlayer> {
      // Stands for a file that can't be opened. It isn't added to made, so the indices of the
      // others stay as they are.
      if (f.filename() == "unplayable.wav") return nullptr;
      auto p = std::make_unique<FakePlayer>(f);
      made.push_back(p.get());
      return p;
    });
  }
  // The factory is shared by all cards and holds a pointer to this object, so it must not outlive
  // it.
  ~Players() { AudioResultView::setPlayerFactory({}); }
};

// sendEvent delivers at once, so what the press did can be checked on the next line, without
// running the event loop. A position outside the widget is passed on as it is, which lets a test
// press beyond the edges.
void press(WaveformView* wave, double x, Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, 5), wave->mapToGlobal(QPointF(x, 5)), Qt::LeftButton, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(wave, &event);
}
void drag(WaveformView* wave, double x) {
  // For a move Qt reports no button as the cause and the held ones separately. Without LeftButton
  // among the held ones this would be a hover, not a drag.
  QMouseEvent event(QEvent::MouseMove, QPointF(x, 5), wave->mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(wave, &event);
}
void release(WaveformView* wave, double x) {
  // The mirror image of a press: the left button is the cause and is no longer among those held.
  QMouseEvent event(QEvent::MouseButtonRelease, QPointF(x, 5), wave->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(wave, &event);
}

TEST(AudioResultView, OneCardPlaysAtATimeSeeksByTheWaveformAndNoticesTheEnd) {
  testing::ensureOffscreenApplication();
  Players players;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  // Created without a parent. addWidget hands the card to the window, which deletes it at the end.
  auto* first = new AudioResultView("/nowhere/one.wav");
  auto* second = new AudioResultView("/nowhere/two.wav");
  column->addWidget(first);
  column->addWidget(second);
  window.resize(520, 160);
  window.show();
  EXPECT_EQ(first->timeText(), "0:00 / 0:00") << "no player and no known length";
  EXPECT_EQ(first->accessibleName(), "Audio result, 0:00");
  EXPECT_FALSE(first->redrawing());

  first->playButton()->click();
  // The player is made at the first click and not with the card, so the second card has none yet.
  ASSERT_EQ(players.made.size(), 1u);
  EXPECT_TRUE(first->playing());
  EXPECT_TRUE(first->redrawing()) << "every frame while playing";
  EXPECT_EQ(first->playButton()->accessibleName(), "Pause");
  // The card that plays registers its token with the shared focus. Another card taking the focus
  // is what pauses this one below.
  EXPECT_EQ(AudioFocus::shared().current(), first->token());

  second->playButton()->click();
  EXPECT_TRUE(second->playing());
  EXPECT_FALSE(first->playing()) << "starting the second pauses the first at once";
  EXPECT_FALSE(players.made[0]->playingNow);
  EXPECT_EQ(first->playButton()->accessibleName(), "Play");
  EXPECT_FALSE(first->redrawing());

  // Pauses and plays the same card again. It already holds the focus, so taking it again must not
  // pause the card itself.
  second->playButton()->click();
  EXPECT_FALSE(second->playing());
  second->playButton()->click();
  EXPECT_TRUE(second->playing());
  EXPECT_EQ(AudioFocus::shared().current(), second->token()) << "playing again keeps the focus";
  EXPECT_FALSE(first->playing());

  // The end of the file: noticed within 0.2 s, and the redrawing stops.
  players.made[1]->playingNow = false;
  // No signal tells the card of the end, so the event loop has to run until the card looks again.
  // The 2 s limit is generous for slow machines.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second->playing(); }, 2000));
  EXPECT_EQ(second->playButton()->accessibleName(), "Play");
  EXPECT_FALSE(second->redrawing());

  // A click on the middle of a stopped card: 50 % while held, the player made at
  // the middle without playing, then the player's own position.
  auto* fresh = new AudioResultView("/nowhere/three.wav");
  column->addWidget(fresh);
  // The layout sizes the new card when events are handled. Before that the waveform has no useful
  // width and the positions below would mean nothing.
  QTest::qWait(10);
  WaveformView* wave = fresh->waveform();
  ASSERT_GT(wave->width(), 10);
  press(wave, wave->width() / 2.0);
  EXPECT_DOUBLE_EQ(*fresh->scrub(), 0.5);
  EXPECT_DOUBLE_EQ(fresh->progress(), 0.5);
  // Pressing is enough to make a player, since a position has to be stored somewhere, but it must
  // not start the sound.
  ASSERT_EQ(players.made.size(), 3u);
  EXPECT_FALSE(players.made[2]->playingNow);
  // Half of the fake's 10 s.
  EXPECT_DOUBLE_EQ(players.made[2]->at, 5);
  release(wave, wave->width() / 2.0);
  // While the button is held the progress comes from the scrub value. After the release it comes
  // from the player, 5 / 10, so the two must agree or the bar would jump.
  EXPECT_FALSE(fresh->scrub());
  EXPECT_DOUBLE_EQ(fresh->progress(), 0.5) << "the player is at the middle";
  EXPECT_EQ(fresh->timeText(), "0:05 / 0:10");
  // Left of the waveform counts as its start. The drag that follows goes past the right edge and
  // counts as the end, so the player is set to 10 s and not beyond.
  press(wave, -40);
  EXPECT_DOUBLE_EQ(*fresh->scrub(), 0);
  drag(wave, wave->width() + 60);
  EXPECT_DOUBLE_EQ(*fresh->scrub(), 1);
  EXPECT_DOUBLE_EQ(players.made[2]->at, 10);
  release(wave, wave->width() + 60);
  EXPECT_EQ(players.made.size(), 3u) << "seeking reuses the card's player";

  // A new file while playing stops the old one.
  fresh->playButton()->click();
  ASSERT_TRUE(fresh->playing());
  fresh->setFile("/nowhere/four.wav");
  EXPECT_FALSE(fresh->playing());
  EXPECT_GE(players.made[2]->stops, 1);
  // The new file gets a player of its own when it is next needed. Keeping the old one would play
  // the earlier file under the new name.
  EXPECT_EQ(fresh->player(), nullptr);

  // Hidden (scrolled away or closed): playback stops.
  first->playButton()->click();
  ASSERT_TRUE(first->playing());
  // A card that is out of sight can't be paused by hand, so hiding it must silence it.
  first->hide();
  EXPECT_FALSE(first->playing());
  EXPECT_FALSE(players.made[0]->playingNow);

  // A file that can't be played: nothing happens.
  auto* broken = new AudioResultView("/nowhere/unplayable.wav");
  column->addWidget(broken);
  // The factory returns null here, and the card has to stay stopped with its times at zero.
  broken->playButton()->click();
  EXPECT_FALSE(broken->playing());
  EXPECT_EQ(broken->timeText(), "0:00 / 0:00");
}

TEST(AudioResultView, ASummarisedFileDrawsAtOnce) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto tone = testing::makeTone(dir / "song.wav", 3, 8000, 1);
  // Fills the cache before the card exists. The check shows only that the task didn't fail. The
  // optional inside could still be empty, which the 160 peaks below rule out.
  ASSERT_TRUE(std::holds_alternative<std::optional<AudioPeaks::Summary>>(testing::runTask(AudioPeaks::summary(tone))));
  const int reads = AudioPeaks::readsSoFar();
  AudioResultView card(tone);
  card.resize(420, AudioResultView::kHeight);
  card.show();
  EXPECT_EQ(card.waveform()->peaks().size(), 160u) << "from the cache, at once";
  EXPECT_EQ(card.timeText(), "0:00 / 0:03");
  EXPECT_EQ(card.accessibleName(), "Audio result, 0:03");
  // The count was taken after the summary was made, so any read by the card itself would show
  // here.
  EXPECT_EQ(AudioPeaks::readsSoFar(), reads);
  testing::saveScreenshot(card, "audio-result-card");
}

// The titles in the order the panel lists its actions, so comparing them checks the order as well.
std::vector<QString> titles(const FlowResultPanel& panel) {
  std::vector<QString> out;
  for (const BVButton* b : panel.actions()) out.push_back(b->text());
  return out;
}

TEST(FlowResultPanel, ActionsByKindAndTheSoundLine) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  QImage picture(640, 360, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  const auto png = dir / "result.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
  const auto song = testing::makeTone(dir / "song.wav", 2, 8000, 1);
  const auto silent = testing::makeSilentVideo(dir / "silent.mp4");
  const auto voiced = dir / "voiced.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=1", "-f", "lavfi", "-i",
                   "sine=duration=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   voiced.string()});
  int added = 0;
  FlowResultPanel::Environment withAdd;
  withAdd.addToTimeline = [&added] { ++added; };
  withAdd.note = "Made on the pod in 12 s.";

  struct Case {
    fs::path file;
    bool add;
    std::vector<QString> buttons;
    bool sound;
  };
  // The first button depends on the kind and is there only when the environment can add to the
  // timeline. The silent video gets an environment without that and so starts with saving.
  for (const Case& c : {Case{png, true, {"Add as a picture", "Save\u2026", "Show in File Manager"}, false},
                        Case{song, true, {"Add to timeline", "Save\u2026", "Show in File Manager"}, false},
                        Case{voiced, true, {"Add to timeline", "Save\u2026", "Show in File Manager"}, true},
                        Case{silent, false, {"Save\u2026", "Show in File Manager"}, false}}) {
    FlowResultPanel panel(c.file, c.add ? withAdd : FlowResultPanel::Environment{});
    EXPECT_EQ(titles(panel), c.buttons) << c.file;
    // Only a video has to be opened to learn whether it has sound, and that happens in the
    // background. The other kinds must have their answer as soon as the panel is built.
    if (resultKind(c.file) == ResultKind::video) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel.checkedSound().has_value(); }, 10000));
    }
    // An empty optional doesn't equal false, so this also checks that an answer has been reached.
    EXPECT_EQ(panel.checkedSound(), c.sound) << c.file;
    EXPECT_EQ(panel.showsOwnSound(), c.sound) << c.file;
  }
  // No waiting on purpose: the loop above has already had this file checked, so the line must be
  // there right after construction.
  FlowResultPanel again(voiced, {});
  EXPECT_TRUE(again.showsOwnSound()) << "a file seen before is answered by the cache at once";

  FlowResultPanel panel(png, withAdd);
  panel.actions()[0]->click();
  EXPECT_EQ(added, 1);
  fs::path revealed;
  FlowResultPanel::Environment reveal;
  reveal.reveal = [&revealed](const fs::path& f) { revealed = f; };
  FlowResultPanel shown(song, reveal);
  // This environment can't add to the timeline, so saving is action 0 and showing the file is
  // action 1.
  shown.actions()[1]->click();
  EXPECT_EQ(revealed, song);

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(20);
  column->addWidget(new FlowResultPanel(png, withAdd));
  column->addWidget(new FlowResultPanel(song, withAdd));
  column->addWidget(new FlowResultPanel(voiced, withAdd));
  window.resize(720, 720);
  window.show();
  // Pictures, peaks and the sound check arrive through the event loop. Without the pause the
  // screenshot could show the panels before they are filled.
  QTest::qWait(300);
  testing::saveScreenshot(window, "flow-result-panels");
}

// Reads byte for byte. A file that can't be opened gives an empty string, so a lost file fails the
// comparisons with "RESULT" and "OLD".
std::string contents(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// saveCopy returns something that tests true when the copy failed and false when it worked, so
// EXPECT_FALSE below means success. The cases are those where clearing the destination before the
// copy is complete would destroy something.
TEST(FlowResultPanel, SavingACopyNeverLosesAFile) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto result = dir / "result.png";
  std::ofstream(result) << "RESULT";
  const auto other = dir / "elsewhere" / "old.png";
  fs::create_directories(other.parent_path());
  std::ofstream(other) << "OLD";

  EXPECT_FALSE(FlowResultPanel::saveCopy(result, other));
  EXPECT_EQ(contents(other), "RESULT") << "an existing file is replaced by the copy";
  EXPECT_FALSE(FlowResultPanel::saveCopy(result, result));
  EXPECT_EQ(contents(result), "RESULT") << "saving onto itself keeps the result";
  // The same file spelt differently: comparing the two paths as text would miss it, and replacing
  // the destination would then hit the source.
  EXPECT_FALSE(FlowResultPanel::saveCopy(result, dir / "." / "result.png"));
  EXPECT_EQ(contents(result), "RESULT");
  const auto folder = dir / "folder.png";
  // The folder carries a name like a picture's and has content, so a replacement that removes
  // whatever is at the destination would be noticed.
  fs::create_directories(folder / "inside");
  EXPECT_TRUE(FlowResultPanel::saveCopy(result, folder));
  EXPECT_TRUE(fs::is_directory(folder / "inside")) << "a folder is never removed";
  std::ofstream(other) << "OLD";
  // The source is missing, so the failure must come before the old file is touched.
  EXPECT_TRUE(FlowResultPanel::saveCopy(dir / "gone.png", other));
  EXPECT_EQ(contents(other), "OLD") << "a failed copy keeps the old file";
  for (const auto& entry : fs::directory_iterator(other.parent_path()))
    EXPECT_EQ(entry.path().filename(), "old.png") << "no partial file is left";

  // Through the panel: the dialog's answer is used and a failure is told.
  FlowResultPanel::Environment environment;
  fs::path asked;
  QString filter;
  // Captured by reference, so changing it later steers the next save: first the folder, which
  // fails, then a free name, which works.
  fs::path answer = folder;
  environment.chooseDestination = [&](QWidget*, const fs::path& proposed, const QString& f) -> std::optional<fs::path> {
    asked = proposed;
    filter = f;
    return answer;
  };
  FlowResultPanel panel(result, environment);
  panel.save();
  // The dialog is offered the bare file name, not the path the result lies at.
  EXPECT_EQ(asked, "result.png");
  EXPECT_TRUE(filter.contains("*.png")) << filter.toStdString();
  // isHidden and not isVisible: the panel is never shown here, so isVisible would be false
  // whatever the label was set to.
  EXPECT_FALSE(panel.statusLine()->isHidden());
  EXPECT_TRUE(panel.statusLine()->text().startsWith("The copy wasn't saved: "));
  answer = dir / "saved.png";
  panel.save();
  EXPECT_EQ(contents(dir / "saved.png"), "RESULT");
  // A save that works has to take away the message of the one that failed before it.
  EXPECT_TRUE(panel.statusLine()->isHidden());
  EXPECT_EQ(FlowResultPanel::saveFilter("x.qqqzz"), "All files (*)");
}

TEST(ResultThumb, BarsBordersAndKinds) {
  testing::ensureOffscreenApplication();
  struct Case {
    std::size_t peaks;
    std::size_t bars;
  };
  // The counts fit groups of n / 24 peaks, at least one, with the rest dropped: 160 / 24 = 6 and
  // 160 / 6 = 26 bars, 47 / 24 = 1 keeps 47, and 48 / 24 = 2 gives 24. Around 24 and 48 an error
  // of one would show.
  for (const Case& c : {Case{160, 26}, Case{30, 30}, Case{24, 24}, Case{10, 10}, Case{25, 25}, Case{47, 47},
                        Case{48, 24}, Case{0, 0}}) {
    std::vector<float> peaks(c.peaks);
    // The peaks rise steadily, so the largest of a group is its last. Bar 0 covers 0 to 5, and bar
    // 25 covers 150 to 155, leaving 156 to 159 out.
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = float(i) / float(std::max<std::size_t>(c.peaks, 1));
    const auto bars = ResultThumb::reducedBars(peaks);
    EXPECT_EQ(bars.size(), c.bars) << c.peaks;
    if (c.peaks == 160) {
      EXPECT_FLOAT_EQ(bars[0], peaks[5]) << "each bar is the largest of its six";
      EXPECT_FLOAT_EQ(bars[25], peaks[155]) << "the last four peaks are not used";
    }
  }
  testing::ScratchFolder dir;
  const auto song = testing::makeTone(dir / "song.wav", 2, 8000, 1);
  QImage picture(300, 100, QImage::Format_RGB32);
  picture.fill(QColor(220, 80, 40));
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "pic.jpg").string())));
  const auto video = dir / "clip.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", video.string()});
  QWidget strip;
  auto* row = new QHBoxLayout(&strip);
  auto* audio = new ResultThumb(song, true);
  auto* image = new ResultThumb(dir / "pic.jpg", false);
  auto* clip = new ResultThumb(video, false);
  auto* broken = new ResultThumb(dir / "missing.mov", false);
  for (ResultThumb* t : {audio, image, clip, broken}) row->addWidget(t);
  // The border is 2 px for the selected tile and 1 px for the others.
  EXPECT_EQ(audio->borderWidth(), 2);
  EXPECT_EQ(image->borderWidth(), 1);
  strip.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return audio->bars().size() == 26u && !clip->frame().isNull(); }, 10000));
  // The picture's arrival is seen through the shared cache, under the same key the tile uses, not
  // by asking the tile.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !ResultImageView::cached(ResultImageView::cacheKey(dir / "pic.jpg")).isNull(); }, 10000));
  QTest::qWait(100);
  // Checked after the other tiles have loaded, so the missing file has had its time too.
  EXPECT_TRUE(broken->frame().isNull());
  EXPECT_LE(clip->frame().width(), 1280);
  const QImage drawn = testing::render(strip);
  // Row 1 lies inside the 2 px border and would already be past a border of 1 px. The point is
  // mapped because the picture drawn is of the whole strip.
  const QPoint corner = audio->mapTo(&strip, QPoint(36, 1));
  EXPECT_TRUE(testing::near(drawn.pixelColor(corner), strip.palette().color(QPalette::Highlight), 40))
      << testing::describe(drawn.pixelColor(corner)) << ": the selected tile's accent border";
  testing::saveScreenshot(strip, "result-thumbs");
}

TEST(FileInputPreview, KindsNamesAndLengths) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // 65 s passes the minute, so the seconds must be padded: "1:05" and not "1:5". The long name
  // makes sure it has to be shortened at the width below.
  const auto song = testing::makeTone(dir / "a-very-long-name-for-a-recorded-voice-take-number-seven.wav", 65, 8000, 1);
  // Puts the summary in the cache, so the preview has its length and peaks without waiting for
  // events.
  ASSERT_TRUE(std::holds_alternative<std::optional<AudioPeaks::Summary>>(testing::runTask(AudioPeaks::summary(song))));
  const int reads = AudioPeaks::readsSoFar();
  FileInputPreview audio(song);
  audio.resize(260, 90);
  audio.show();
  EXPECT_EQ(audio.lengthText(), "1:05") << "known at once";
  EXPECT_EQ(audio.peaks().size(), 160u);
  EXPECT_EQ(AudioPeaks::readsSoFar(), reads) << "without reading the file";
  const QString name = audio.nameText();
  EXPECT_TRUE(name.startsWith("a-very")) << name.toStdString();
  // The cut has to be in the middle: the beginning tells files apart and the ending shows their
  // type, with an ellipsis between them.
  EXPECT_TRUE(name.endsWith(".wav")) << name.toStdString();
  EXPECT_TRUE(name.contains(QChar(0x2026))) << name.toStdString();

  std::ofstream(dir / "odd.qqqzz") << "what";
  FileInputPreview odd(dir / "odd.qqqzz");
  odd.resize(200, 120);
  EXPECT_EQ(odd.kind(), ResultKind::video);
  bool done = false;
  // Connected after construction, so the signal has to come later from the event loop. It must
  // also come when loading fails, as with this file, or the wait would run out.
  QObject::connect(&odd, &FileInputPreview::loaded, [&done] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  EXPECT_TRUE(odd.frame().isNull()) << "black with its name";
  EXPECT_EQ(odd.nameText(), "odd.qqqzz");
  const QImage drawn = testing::render(odd);
  // Taken near the top of the 120 px height, where the background should show.
  EXPECT_EQ(drawn.pixelColor(100, 20), QColor(Qt::black));

  const auto video = dir / "clip.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", video.string()});
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* clip = new FileInputPreview(video);
  clip->setFixedSize(220, 124);
  auto* voice = new FileInputPreview(song);
  voice->setFixedSize(260, 90);
  row->addWidget(clip);
  row->addWidget(voice);
  window.show();
  // An offscreen window still loads its previews in the background. The voice preview is filled
  // from the cache, so only the clip has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !clip->frame().isNull(); }, 10000));
  testing::saveScreenshot(window, "file-input-previews");
}

}  // namespace
}  // namespace brevanto
