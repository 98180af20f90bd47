#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <QImage>

#include "capture/QtTestSupport.h"
#include "capture/tracks/EventLog.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using K = CaptureEvent::Kind;

CaptureEvent marker(double t, std::string note) {
  CaptureEvent e;
  e.t = t, e.kind = K::marker, e.note = std::move(note);
  return e;
}

CaptureEvent cursorLine(double t, const std::string& id) {
  CaptureEvent e;
  e.t = t, e.kind = K::cursor, e.cursor = id, e.hotX = 1, e.hotY = 2, e.width = 3, e.height = 4;
  return e;
}

CursorImage arrow(std::uint32_t colour) {
  CursorImage image{3, 4, std::vector<std::uint32_t>(12, colour)};
  image.pixels[0] = 0;  // one transparent corner
  return image;
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(file, ignored);
  return ignored ? 0 : size;
}

// Cursor pictures are written as PNG through Qt's image writers, which the program
// only ever uses with its application made; without one, their plug-in loader is
// torn down at exit beside what the log's thread left and the heap breaks.
class EventLogTest : public testing::ScratchTest {
 protected:
  static void SetUpTestSuite() { testing::ensureQtApplication(); }
};

TEST_F(EventLogTest, ATakeWithoutPointerActivityHoldsOnlyItsGeometryLine) {
  // Whatever an earlier attempt left under the name is replaced, not appended to.
  writeFileAtomically(dir / "events.jsonl", "{\"kind\":\"move\",\"t\":9}\n");
  EventLog log(dir);
  log.open();
  CaptureEvent geometry;
  geometry.kind = K::geometry, geometry.x = 0, geometry.y = 0, geometry.width = 1920, geometry.height = 1080;
  log.append(geometry);
  log.close().waitForFinished();
  EXPECT_EQ(readFile(dir / "events.jsonl"), R"({"height":1080,"kind":"geometry","t":0,"width":1920,"x":0,"y":0})"
                                            "\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "cursors"));
}

TEST_F(EventLogTest, LinesAreWrittenOnceMoreThan32767BytesWait) {
  EventLog log(dir);
  log.open();
  // Lines of exactly 32 767 bytes in all, line feeds included.
  std::string expected;
  for (int i = 0; expected.size() < EventLog::kFlushThreshold; ++i) {
    const std::size_t room = EventLog::kFlushThreshold - expected.size();
    CaptureEvent e = marker(i, std::string(std::min<std::size_t>(room, 1000), 'n'));
    const std::size_t length = e.line().size() + 1;
    if (length > room) e.note->resize(e.note->size() - (length - room));
    log.append(e);
    expected += e.line() + "\n";
  }
  ASSERT_EQ(expected.size(), EventLog::kFlushThreshold);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sizeOf(log.url()), 0u) << "32 767 bytes still wait";

  const CaptureEvent last = marker(99, "over");
  log.append(last);
  expected += last.line() + "\n";
  // A write of this size lands a page at a time, so a reader can see part of it first.
  EXPECT_TRUE(testing::waitUntil([&] { return sizeOf(log.url()) >= expected.size(); }));
  EXPECT_EQ(readFile(log.url()), expected) << "one more line writes everything";
  log.close().waitForFinished();
  EXPECT_EQ(readFile(log.url()), expected);
}

TEST_F(EventLogTest, EachCursorPictureIsSavedOnceUnderItsId) {
  EventLog log(dir);
  log.open();
  const CursorImage white = arrow(0xffffffff), black = arrow(0xff000000);
  const std::string whiteID = *cursorID(white), blackID = *cursorID(black);
  ASSERT_EQ(whiteID.size(), 12u);
  ASSERT_NE(whiteID, blackID);
  for (int i = 0; i < 10; ++i) log.append(cursorLine(i, i % 2 ? blackID : whiteID), i % 2 ? black : white);
  log.close().waitForFinished();

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "cursors"))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected{whiteID + ".png", blackID + ".png"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  const QImage png(QString::fromStdString((dir / "cursors" / (blackID + ".png")).string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(3, 4));
  EXPECT_EQ(png.pixel(1, 1), 0xff000000u);
  EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);

  std::ifstream lines(log.url());
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 10);
  EXPECT_FALSE(cursorID(CursorImage{}));
}

// The disk refuses more (a full disk) in the middle of a batch: the file keeps
// whole lines only, and the lines that could not be written are written once
// there is room again, in order.
TEST_F(EventLogTest, AFailedWriteLosesNoLineAndTearsNone) {
  testing::LogCapture capture("com.morvalen.Brevanto.capture");
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);

  EventLog log(dir);
  log.open();
  rlimit small = before;
  small.rlim_cur = 40'000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::vector<CaptureEvent> events;
  for (int i = 0; i < 1400; ++i) {
    CaptureEvent e;
    e.t = i / 60.0, e.kind = K::move, e.x = i, e.y = 2 * i;
    events.push_back(e);
    log.append(e);
  }
  const bool failed = testing::waitUntil([&] { return capture.count("Writing events failed: File too large") > 0; });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(failed);
  // Only whole lines in the file while the disk is full.
  const std::string meanwhile = readFile(log.url());
  ASSERT_FALSE(meanwhile.empty());
  EXPECT_EQ(meanwhile.back(), '\n');

  log.close().waitForFinished();
  std::ifstream lines(log.url());
  std::vector<CaptureEvent> read;
  for (std::string line; std::getline(lines, line);) read.push_back(CaptureEvent::fromJson(Json::parse(line)));
  EXPECT_EQ(read, events);
  EXPECT_EQ(capture.count("Writing events failed: File too large"), 1);
}

}  // namespace
}  // namespace brevanto
