// Audio peaks and their bars, result kinds and the sound check, the picture cache and
// a video's first frame, on small files made by ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>

#include <QImage>
#include <QTest>

#include "generate/inputs/FirstFrame.h"
#include "generatewindows/results/AudioPeaks.h"
#include "generatewindows/results/ResultImageView.h"
#include "generatewindows/results/ResultKind.h"
#include "generatewindows/results/WaveformView.h"
#include "platform/audio/AudioTrackReader.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Unwraps a task's outcome. A failure is recorded with its message and the test carries on with a
// default T, so T needs a default constructor and can't itself be a string. The message after <<
// is evaluated only when the check fails, so std::get<std::string> can't throw on a success.
template <class T>
T valueOf(std::variant<T, std::string> outcome) {
  EXPECT_TRUE(std::holds_alternative<T>(outcome)) << std::get<std::string>(outcome);
  return std::holds_alternative<T>(outcome) ? std::get<T>(std::move(outcome)) : T{};
}

TEST(AudioPeaks, BinsByCase) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> samples;
    int bars;
    std::size_t count;
  };
  std::vector<std::int16_t> thousand(1000), hundred(100), exact(160);
  // The values run 0, 100 up to 600 and start over, so some bar of six holds a 600 and the scaled
  // maximum is exactly 1.
  for (std::size_t i = 0; i < thousand.size(); ++i) thousand[i] = std::int16_t(i % 7 * 100);
  for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = std::int16_t(i);
  // Negative throughout, from 0 down to -159: without taking magnitudes the loudest bar would come
  // out as 0 and the check for 1.0 would fail.
  for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = std::int16_t(-std::int16_t(i));
  for (const Case& c :
       {Case{"1000 into 160", thousand, 160, 160}, Case{"100 into 160", hundred, 160, 100},
        Case{"160 into 160", exact, 160, 160}, Case{"none", {}, 160, 0}, Case{"no bars", thousand, 0, 0}}) {
    const auto bars = AudioPeaks::bin(c.samples, c.bars);
    EXPECT_EQ(bars.size(), c.count) << c.what;
    // max_element of an empty range returns its end, which must not be dereferenced. "none" and
    // "no bars" both come here empty.
    if (!bars.empty()) {
      EXPECT_EQ(*std::max_element(bars.begin(), bars.end()), 1.0f) << c.what;
    }
  }
  // 1000 samples: bars of 6 over the first 960; the last 40 are not looked at.
  std::vector<std::int16_t> tail(1000, 10);
  // Were these 40 loud samples binned, they would set the scale and push the earlier bars down to
  // 10 / 30000.
  std::fill(tail.begin() + 960, tail.end(), 30000);
  for (const float bar : AudioPeaks::bin(tail, 160)) EXPECT_EQ(bar, 1.0f);
  // Sample 5 is the last one of bar 0. Doubling it makes 20 the loudest value, so bar 0 is 1 and
  // the bars of tens fall to 10 / 20 = 0.5. With bars of five samples it would land in bar 1
  // instead.
  tail[5] = 20;
  const auto sixes = AudioPeaks::bin(tail, 160);
  EXPECT_EQ(sixes[0], 1.0f);
  EXPECT_EQ(sixes[1], 0.5f) << "bar 0 covers samples 0 to 5";
  // The most negative sample is the loudest.
  EXPECT_EQ(AudioPeaks::bin(std::vector<std::int16_t>{-32768, 32767, 0, 16384}, 4),
            (std::vector<float>{1.0f, 32767 / 32768.0f, 0, 0.5f}));
  // Bars are divided by the loudest one, and here that is 0: dividing anyway would give NaN, which
  // equals nothing, so silence has to come back as plain zeros.
  EXPECT_EQ(AudioPeaks::bin(std::vector<std::int16_t>(500, 0), 160), std::vector<float>(160, 0)) << "silence";
  // Eight at a time gives the plain maximum.
  std::mt19937 random(7);
  // 100003 / 160 gives bars of 625 samples with 3 left over. As 625 is 78 * 8 + 1, a bar also ends
  // in a sample outside the groups of eight, so the handling of the remainder is tested too. The
  // generator's fixed seed repeats the same noise on each run.
  std::vector<std::int16_t> noise(100003);
  for (auto& s : noise) s = std::int16_t(std::uniform_int_distribution<int>(-32768, 32767)(random));
  const auto bars = AudioPeaks::bin(noise, 160);
  const std::size_t size = noise.size() / 160;
  std::vector<float> plain;
  for (std::size_t b = 0; b < 160; ++b) {
    int most = 0;
    // Widened to int before abs, because -32768 has the magnitude 32768, which an int16 can't
    // hold.
    for (std::size_t i = b * size; i < (b + 1) * size; ++i) most = std::max(most, std::abs(int(noise[i])));
    plain.push_back(float(most));
  }
  const float top = *std::max_element(plain.begin(), plain.end());
  for (float& v : plain) v /= top;
  // Exact equality of floats is sound here: whole numbers up to 32768 have exact float values, and
  // both sides divide the same two numbers.
  EXPECT_EQ(bars, plain);
}

// The bars of every decoded sample binned at once, as the reading must give them.
std::vector<float> barsOfAllSamples(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  // One channel of int16 at the rate the peaks are read at, so that these samples can be compared
  // with the ones AudioPeaks::read bins.
  reader.start(AudioFormat{AudioPeaks::kSampleRate, 1, AudioFormat::SampleType::int16, true});
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> buffer;
  std::size_t frames = 0;
  while (reader.next(buffer, frames)) {
    const std::size_t at = samples.size();
    samples.resize(at + frames);
    // A frame is one int16 here, hence two bytes. With more channels both the resize above and
    // this byte count would have to be multiplied by the channel count.
    std::memcpy(samples.data() + at, buffer.data(), frames * 2);
  }
  return AudioPeaks::bin(samples, AudioPeaks::kBars);
}

// Compares the block by block reading with one binning of the whole decoded sound. The cases
// differ in what can shift a bar's edge: compressed sound, a file at another sample rate, a file
// with fewer samples than bars, and two channels that have to become one.
TEST(AudioPeaks, ReadingInBlocksGivesTheBarsOfEverySampleByCase) {
  testing::ScratchFolder dir;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  };
  // Loudness that changes bar to bar, so a bar edge one sample off shows.
  const std::string swell = "aevalsrc=0.9*sin(2*PI*440*t)*(0.55+0.45*sin(2*PI*t*1.37))*(t/DUR):s=44100:d=DUR";
  // Fills in the length at both places where DUR stands, the rising ramp t/DUR and the source's
  // duration, so the loudness climbs over the whole file whatever its length. The loop ends
  // because the inserted digits never contain DUR.
  const auto lasting = [&swell](const char* seconds) {
    std::string out = swell;
    for (std::size_t at; (at = out.find("DUR")) != std::string::npos;) out.replace(at, 3, seconds);
    return out;
  };
  // At 8 kHz, 0.013 s is about 104 samples, fewer than the 160 bars asked for, so short.wav takes
  // the path where a sample is a bar of its own.
  for (const Case& c : {
           Case{"song.m4a", {"-f", "lavfi", "-i", lasting("37.3"), "-c:a", "aac", "-b:a", "64k"}},
           Case{"take.wav", {"-f", "lavfi", "-i", lasting("11.05"), "-ar", "22050"}},
           Case{"short.wav", {"-f", "lavfi", "-i", lasting("0.013")}},
           Case{"stereo.mp3", {"-f", "lavfi", "-i", lasting("9"), "-ac", "2", "-c:a", "libmp3lame"}},
       }) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back((dir / c.what).string());
    testing::ffmpeg(arguments);
    const std::vector<float> expected = barsOfAllSamples(dir / c.what);
    // Two empty lists would compare equal, so a file that decoded to nothing has to stop the test
    // before the comparison.
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(AudioPeaks::read(dir / c.what).peaks, expected) << c.what;
  }
}

// The most resident memory, in bytes, the process reached since resetting the mark
// (VmHWM after writing 5 to clear_refs); nothing where the system lets it not be reset.
std::optional<long> residentPeakSinceReset(bool reset) {
  // Resetting puts the mark back to what is resident now, so the value returned after a reset is
  // the baseline for a later call without one. The flush makes the write happen inside the
  // condition. Otherwise a refusal by the system would show only when the stream closes, too late
  // to be returned.
  if (reset) {
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) return std::nullopt;
  }
  std::ifstream status("/proc/self/status");
  // The line reads like "VmHWM:   12345 kB". Six characters are cut off, stol skips the blanks and
  // stops at the unit, and the kilobytes become bytes.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return std::nullopt;
}

TEST(AudioPeaks, ALongFileIsReadWithoutHoldingItsSamples) {
  testing::ScratchFolder dir;
  // 25 minutes at the reading's own rate: 24 MB of samples were it held whole.
  const auto file = dir / "long.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=1500", "-af",
                   "volume='0.3+0.2*sin(2*PI*t/61)':eval=frame", file.string()});
  // Worked out before the mark is reset, because this way of reading holds all the samples and
  // would itself count as growth.
  const std::vector<float> expected = barsOfAllSamples(file);
  const std::optional<long> before = residentPeakSinceReset(true);
  if (!before) GTEST_SKIP() << "the resident peak cannot be reset here";
  const AudioPeaks::Summary summary = AudioPeaks::read(file);
  // The second call must not reset, or the peak reached during the read would be wiped out. Its
  // result can be dereferenced because the first call has already found the line.
  const long grown = *residentPeakSinceReset(false) - *before;
  // 8 MiB is about a third of the 24 MB of samples, so holding the whole file would go over it
  // while blocks and ordinary allocations have room.
  EXPECT_LT(grown, 8l << 20) << "the peak grew by " << grown / 1024 << " KiB";
  EXPECT_EQ(summary.peaks, expected);
}

// Follows a summary through its cache: a success is kept and handed out again, a file without
// sound yields an empty optional and is not kept. The count of reads is shared by the whole
// process, so the checks compare it with an earlier value, not with a fixed number.
TEST(AudioPeaks, ASineReachesFullHeightASilentVideoHasNoneAndSummariesAreKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto sine = dir / "sine.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", sine.string()});
  const auto summary = valueOf(testing::runTask(AudioPeaks::summary(sine)));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->peaks.size(), 160u);
  EXPECT_NEAR(summary->seconds, 2, 0.01);
  // Two seconds at 8 kHz are 16000 samples, 100 to a bar. That is 5.5 periods of 440 Hz, so a
  // crest falls within each bar and none can be much lower than the loudest.
  EXPECT_GT(*std::min_element(summary->peaks.begin(), summary->peaks.end()), 0.9f) << "every bar near full height";
  const int reads = AudioPeaks::readsSoFar();
  EXPECT_EQ(valueOf(testing::runTask(AudioPeaks::summary(sine))), summary);
  EXPECT_EQ(AudioPeaks::readsSoFar(), reads) << "the second request comes from the cache";
  ASSERT_NE(AudioPeaks::cached(sine), nullptr);

  const auto silent = testing::makeSilentVideo(dir / "silent.mp4");
  // The task itself succeeds here and its value is an empty optional, so valueOf reports nothing.
  // Reading a missing file directly, as at the end of this test, throws instead.
  EXPECT_FALSE(valueOf(testing::runTask(AudioPeaks::summary(silent))));
  EXPECT_FALSE(valueOf(testing::runTask(AudioPeaks::summary(silent))));
  EXPECT_EQ(AudioPeaks::readsSoFar(), reads + 2) << "a failure is read again";
  EXPECT_EQ(AudioPeaks::cached(silent), nullptr);
  EXPECT_THROW(AudioPeaks::read(dir / "missing.wav"), std::exception);
}

TEST(AudioPeaks, AFileDeclaringDaysIsReadWithoutReservingThem) {
  testing::ScratchFolder dir;
  // One second of sound in a QuickTime file whose headers declare over 10^9 s (some
  // 68 TB of samples at 8 kHz): the reading holds blocks of what it decodes, never
  // room for what the file declares.
  const auto made = dir / "short.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-c:a", "pcm_s16le", made.string()});
  std::ifstream in(made, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Overwrites four bytes with value, highest byte first as QuickTime stores numbers. The offset
  // counts from the box's four-letter name, not from the size before it, and the first occurrence
  // of the name is taken. A missing box ends this call, not the test, with a failure recorded.
  const auto put = [&bytes](const char* box, std::size_t offset, std::uint32_t value) {
    const std::size_t at = bytes.find(box);
    ASSERT_NE(at, std::string::npos) << box;
    for (int k = 0; k < 4; ++k) bytes[at + offset + std::size_t(k)] = char(value >> (24 - 8 * k));
  };
  // In this layout the name takes bytes 0 to 3, version and flags 4 to 7, and two dates 8 to 15.
  // The time scale is then at 16 and the duration at 20, both in mvhd and in mdhd.
  put("mvhd", 20, 0xFFFFFFF0u);
  put("mdhd", 20, 0xFFFFFFF0u);
  put("mdhd", 16, 1);  // a time scale of one tick a second
  put("mvhd", 16, 1);
  // The track header has a track number and a reserved field before its duration, which moves it
  // to 24. In elst the first entry's duration follows the entry count, at 12.
  put("tkhd", 24, 0xFFFFFFF0u);
  put("elst", 12, 0xFFFFFFF0u);
  // The first entry of stts has its sample count at 12 and the ticks a sample lasts at 16. At one
  // tick a second this stretches a sample to 1000000 s.
  put("stts", 16, 1000000);
  const auto file = dir / "long.mov";
  std::ofstream(file, std::ios::binary) << bytes;
  const AudioPeaks::Summary summary = AudioPeaks::read(file);
  // Shows that the changed headers were believed. Without it the test would also pass if the
  // decoder had ignored them and reported one second.
  EXPECT_GT(summary.seconds, 1e9);
  EXPECT_FALSE(summary.peaks.empty());
  EXPECT_EQ(summary.peaks, barsOfAllSamples(file)) << "binned for the length decoded, not the one declared";
}

TEST(WaveformView, BarsAndProgressByCase) {
  const std::vector<float> peaks(160, 0.5f);
  struct Case {
    const char* what;
    double width;
    double barWidth;
    double step;
    double bar;
  };
  for (const Case& c :
       {Case{"320 wide", 320, 2, 2, 1}, Case{"40 wide", 40, 2, 0.25, 1}, Case{"800 wide, thumb", 800, 1.5, 5, 1.5}}) {
    // The step is the width shared among 160 peaks: 320 gives 2, 40 gives 0.25 and 800 gives 5.
    // The asked bar width holds where the step has room, as with 1.5 in 5. In the two narrower
    // cases the asked 2 comes down to 1, even where bars then overlap.
    const auto bars = WaveformView::bars(peaks, 0, c.barWidth, QSizeF(c.width, 40));
    ASSERT_EQ(bars.size(), 160u);
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), c.bar) << c.what;
    EXPECT_DOUBLE_EQ(bars[1].rect.left() - bars[0].rect.left(), c.step) << c.what;
    // The bar is centred in its step. At 40 wide this is (0.25 - 1) / 2 = -0.375, so the first bar
    // starts slightly left of the view.
    EXPECT_DOUBLE_EQ(bars[0].rect.left(), (c.step - c.bar) / 2) << c.what;
    // A peak of 0.5 takes half of the 40 px height and is centred, leaving 10 px above and below.
    EXPECT_DOUBLE_EQ(bars[0].rect.height(), 20) << c.what;
    EXPECT_DOUBLE_EQ(bars[0].rect.top(), 10) << c.what;
  }
  // A bar counts as played by its middle, (i + 0.5) / 160. Bar 80's is at 0.503125, past the half,
  // so bars 0 to 79 are played, 80 in all.
  const auto half = WaveformView::bars(peaks, 0.5, 2, QSizeF(320, 40));
  EXPECT_TRUE(half[79].played) << "bar 79's middle is at 0.496875";
  EXPECT_FALSE(half[80].played);
  EXPECT_EQ(std::count_if(half.begin(), half.end(), [](const auto& b) { return b.played; }), 80);
  const auto quiet = WaveformView::bars(std::vector<float>(10, 0), 1, 2, QSizeF(100, 40));
  EXPECT_DOUBLE_EQ(quiet[3].rect.height(), 2) << "silence is drawn 2 px high";
  EXPECT_DOUBLE_EQ(quiet[3].rect.top(), 19);
  EXPECT_TRUE(WaveformView::bars({}, 0.5, 2, QSizeF(100, 40)).empty());
  // One pixel high and centred: (40 - 1) / 2 = 19.5.
  EXPECT_EQ(WaveformView::flatLine(QSizeF(100, 40)), QRectF(0, 19.5, 100, 1));
}

TEST(ResultKind, ByFileName) {
  struct Case {
    const char* name;
    ResultKind kind;
  };
  // Upper and lower case of an extension must agree. A name with no extension or an unknown one
  // counts as video.
  for (const Case& c :
       {Case{"a.MOV", ResultKind::video}, Case{"a.mov", ResultKind::video}, Case{"a.PNG", ResultKind::image},
        Case{"a.png", ResultKind::image}, Case{"a.WAV", ResultKind::audio}, Case{"a.wav", ResultKind::audio},
        Case{"a.m4a", ResultKind::audio}, Case{"a.mp3", ResultKind::audio}, Case{"a.webp", ResultKind::image},
        Case{"a.jpeg", ResultKind::image}, Case{"a.mp4", ResultKind::video}, Case{"noextension", ResultKind::video},
        Case{"a.qqqzz", ResultKind::video}, Case{"a.bvflow", ResultKind::video}})
    EXPECT_EQ(resultKind(c.name), c.kind) << c.name;
}

TEST(ResultKind, TheSoundCheckAsksOncePerFile) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto silent = testing::makeSilentVideo(dir / "silent.mp4");
  const auto voiced = dir / "voiced.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1", "-f", "lavfi", "-i",
                   "sine=duration=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   voiced.string()});
  // Tests for "not known yet": knownOwnSound gives an optional, which is false here only while it
  // is empty.
  EXPECT_FALSE(knownOwnSound(voiced));
  EXPECT_TRUE(valueOf(testing::runTask(hasOwnSound(voiced))));
  EXPECT_FALSE(valueOf(testing::runTask(hasOwnSound(silent))));
  EXPECT_FALSE(valueOf(testing::runTask(hasOwnSound(dir / "missing.mp4")))) << "a failed check is silent";
  // Compared with false instead of using EXPECT_FALSE, which an empty optional would pass as well.
  // Only a remembered "no sound" equals false.
  EXPECT_EQ(knownOwnSound(dir / "missing.mp4"), false) << "and remembered";
  // With the file gone a new check would fail and answer false, so the true below can come only
  // from the remembered answer.
  std::filesystem::remove(voiced);
  EXPECT_TRUE(valueOf(testing::runTask(hasOwnSound(voiced)))) << "answered from the cache";
}

TEST(ResultImageView, PicturesAreScaledCachedByVersionAndDecodedOnce) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto file = dir / "wide.png";
  QImage red(1000, 500, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(file.string())));
  const QImage thumb = ResultImageView::thumbnail(file, 480);
  // The longer side is brought down to 480 and the shorter follows in proportion, 500 * 0.48 =
  // 240.
  EXPECT_EQ(thumb.size(), QSize(480, 240));
  QImage small(100, 60, QImage::Format_RGB32);
  small.fill(Qt::blue);
  ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.png").string())));
  EXPECT_EQ(ResultImageView::thumbnail(dir / "small.png", 480).size(), QSize(100, 60)) << "never enlarged";

  // The key is the path, a bar and a version of the file. The version is 0 for a file that isn't
  // there, so an existing file must have another one.
  const std::string key = ResultImageView::cacheKey(file);
  EXPECT_EQ(key.substr(0, key.find('|')), file.string());
  EXPECT_NE(key.substr(key.find('|') + 1), "0");
  EXPECT_EQ(ResultImageView::cacheKey(dir / "missing.png"), (dir / "missing.png").string() + "|0");

  ResultImageView first(file, ResultImageView::ContentMode::fit);
  // The first view decodes in the background and needs the event loop to run. The count below is
  // taken after that, so it already includes this decode.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first.shownImage().isNull(); }, 10000));
  const int decodes = ResultImageView::decodesSoFar();
  ResultImageView second(file, ResultImageView::ContentMode::fill);
  EXPECT_FALSE(second.shownImage().isNull()) << "drawn at once from the cache";
  // Gives a decode wrongly started by the second view time to be counted.
  QTest::qWait(50);
  EXPECT_EQ(ResultImageView::decodesSoFar(), decodes);

  // Rewritten in place: a new key, the new picture.
  QImage green(800, 800, QImage::Format_RGB32);
  green.fill(Qt::green);
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(3));
  ASSERT_TRUE(green.save(QString::fromStdString(file.string())));
  // Saving sets the file's time to now, which may be very close to the first save. Moving it 5 s
  // ahead makes the version differ even on a file system with coarse times.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_NE(ResultImageView::cacheKey(file), key);
  first.resize(200, 200);
  first.grab();  // drawing it notices the new version
  // The red picture may still be shown while the new one decodes, so the wait is for the colour
  // and not just for a picture.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.shownImage().pixelColor(1, 1) == QColor(Qt::green); }, 10000));
  EXPECT_EQ(first.shownImage().size(), QSize(480, 480));

  std::ofstream(dir / "broken.png") << "not a picture";
  ResultImageView broken(dir / "broken.png", ResultImageView::ContentMode::fit);
  // A failed decode leaves nothing to wait for, so the test allows a fixed time and then checks
  // that nothing has appeared.
  QTest::qWait(200);
  EXPECT_TRUE(broken.shownImage().isNull());
  EXPECT_TRUE(ResultImageView::cached(ResultImageView::cacheKey(dir / "broken.png")).isNull()) << "not cached";

  // Fit takes the smaller of the scales 200 / 100 and 200 / 50: 2 gives 200 by 100 with 50 px free
  // above and below. Fill takes the larger: 4 gives 400 by 200, which hangs over by 100 px on
  // either side.
  EXPECT_EQ(ResultImageView::placement(QSizeF(100, 50), QSizeF(200, 200), ResultImageView::ContentMode::fit),
            QRectF(0, 50, 200, 100));
  EXPECT_EQ(ResultImageView::placement(QSizeF(100, 50), QSizeF(200, 200), ResultImageView::ContentMode::fill),
            QRectF(-100, 0, 400, 200));
}

TEST(FirstFrame, AVideosFirstPictureAtMost1280) {
  testing::ScratchFolder dir;
  const auto video = dir / "big.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=1920x1080:rate=5:duration=1", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", video.string()});
  const QImage frame = grabFirstFrame(video);
  // 1920 comes down to 1280, a factor of 2/3, and 1080 with it to 720.
  EXPECT_EQ(frame.size(), QSize(1280, 720));
  const QColor middle = frame.pixelColor(640, 360);
  // Bounds instead of pure red, since the conversion to yuv420p and the lossy encoding shift the
  // colour a little.
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  const auto sine = dir / "sine.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", sine.string()});
  // A file with sound and no picture has to throw, not return an empty image.
  EXPECT_THROW(grabFirstFrame(sine), std::exception);
}

}  // namespace
}  // namespace brevanto
