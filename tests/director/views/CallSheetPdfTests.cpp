/*
 * Checks how a call sheet becomes PDF pages at three levels: breaking blocks into pages by height
 * alone, building the blocks from a sheet, and rendering the finished document. The page-breaking
 * cases use bare blocks from sized, and ids turns the result into nested numbers that compare
 * directly. The other tests fill a CallSheet, mostly with stops from stopWith, and search the
 * rendered bytes themselves or write them to a temporary file for pdfinfo and pdftotext to read
 * back. The tests share no state, and the read-back checks are skipped when pdfinfo gives no
 * output.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "director/CallSheetPdf.h"

namespace brevanto {
namespace {

using CallSheetPdf::Block;

std::vector<Block> sized(std::vector<double> heights) {
  std::vector<Block> out;
  // The id is the block's position, taken from the size before the push, so heights {600, 98}
  // become blocks 0 and 1.
  for (const double h : heights) out.push_back({static_cast<int>(out.size()), h, {}});
  return out;
}

// Keeps the grouping by page: a page without blocks stays as an empty inner list, which is how the
// case without heights can expect {{}}.
std::vector<std::vector<int>> ids(const std::vector<std::vector<Block>>& pages) {
  std::vector<std::vector<int>> out;
  for (const auto& page : pages) {
    out.emplace_back();
    for (const auto& block : page) out.back().push_back(block.id);
  }
  return out;
}

TEST(CallSheetPdfPages, BlocksAreNeverSplit) {
  struct Case {
    std::vector<double> heights;
    std::vector<std::vector<int>> pages;
  };
  // The cases put the page limit between 698 and 699: 600 + 98 stays together, 600 + 99 breaks. A
  // block of 800, taller than a page, gets a page to itself instead of being cut, and no blocks
  // still give one empty page. In the last case 300 + 300 + 98 leaves no room even for a height of
  // 1.
  const std::vector<Case> cases{
      {{}, {{}}},
      {{600, 98}, {{0, 1}}},
      {{600, 99}, {{0}, {1}}},
      {{800, 10}, {{0}, {1}}},
      {{10, 800, 10}, {{0}, {1}, {2}}},
      {{300, 300, 98, 1}, {{0, 1, 2}, {3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(CallSheetPdf::paginate(sized(c.heights))), c.pages);
}

// Puts all the shots in one setup, so a stop made here has a single setup label however many rows
// it has.
CallSheet::Stop stopWith(int shots, std::string drone = "Drones allowed") {
  CallSheet::Stop stop;
  stop.role = "bench";
  stop.place = "Dolores Park";
  stop.kind = "Park";
  stop.coordinates = "37.7596, -122.4269";
  stop.call = "9:00 am";
  stop.wrap = "9:40 am";
  stop.best = "Best 8:00 am\u201310:00 am";
  stop.permit = "Ask the park.";
  stop.drone = std::move(drone);
  stop.chosen = true;
  CallSheet::Setup setup{"Camera A \u00B7 tripod", {}};
  for (int i = 0; i < shots; ++i)
    setup.shots.push_back({"s" + std::to_string(i), "Shot", "MCU", "Eye", "Static", "A", 4.5,
                           "We made the thing people asked for.", "9:15 am"});
  stop.setups.push_back(setup);
  return stop;
}

TEST(CallSheetPdfBlocks, OrderAndHeights) {
  CallSheet empty;
  empty.title = "Empty";
  const auto few = CallSheetPdf::blocks(empty);
  ASSERT_EQ(few.size(), 2u);  // the header and the Gear title, always
  EXPECT_GT(few[0].height, 60);
  EXPECT_EQ(CallSheetPdf::paginate(few).size(), 1u);

  CallSheet sheet;
  sheet.stops = {stopWith(3)};
  sheet.stops[0].setups.push_back({"", {}});  // no shots: no label, no block
  sheet.gear = {{"Audio", {{"Lav", true}, {"Deadcat", false}, {"Tone", false}, {"Spare", false}, {"Case", false}}}};
  const auto list = CallSheetPdf::blocks(sheet);
  // Header, stop card, label + first row, two rows, gap, Gear title, one group.
  ASSERT_EQ(list.size(), 8u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].id, static_cast<int>(i));
  EXPECT_GT(list[2].height, list[3].height) << "the first row carries its setup label";
  EXPECT_EQ(list[5].height, 14) << "an empty gap takes its fallback";
  // Equal to its own ceiling means the row's height is a whole number, rounded up rather than down
  // so that text is not clipped.
  EXPECT_EQ(list[3].height, std::ceil(list[3].height));
  // Five items in two columns: three rows, taller than a group of two items.
  CallSheet two = sheet;
  // Two items fill one row of the two columns where five need three, so block 7, the gear group,
  // must come out shorter.
  two.gear[0].items.resize(2);
  EXPECT_GT(list[7].height, CallSheetPdf::blocks(two)[7].height);

  EXPECT_EQ(CallSheetPdf::footerPageText(2, 3), "Guidance with links, not legal advice \u00B7 page 2 of 3");
}

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A program that cannot be started and one that runs past 20 seconds both end here, so callers
  // see an empty text in either case.
  if (!process.waitForFinished(20000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(CallSheetPdfRender, LetterPagesWithEveryStopAndAFooterEach) {
  CallSheet sheet;
  sheet.title = "Launch day";
  sheet.date = "2026-06-20";
  sheet.format = "Walk and talk";
  sheet.dateLine = "Saturday 20 June 2026";
  sheet.sunrise = "5:48 am";
  sheet.golden = "7:52 pm\u20138:35 pm";
  sheet.sunset = "8:35 pm";
  sheet.people = {"Ada"};
  sheet.cameras = {"This computer's camera"};
  // Six stops of eight shots each are too much for one Letter page, which the check for at least
  // two pages below relies on.
  for (int i = 0; i < 6; ++i) {
    sheet.stops.push_back(stopWith(8, i == 0 ? "No drones: the park forbids it." : "Drones allowed"));
    sheet.stops.back().place = "Stop number " + std::to_string(i + 1);
  }
  sheet.permits = {{"City Parks", "A permit for crews over five.", {"https://parks.test/a", "https://parks.test/b"}}};
  sheet.drone = CallSheet::DroneCard::commercial();
  // Longer than the two lines the airspace note may take: the rest is cut, not drawn over.
  sheet.airspace = "Class B over the city. " + std::string(60, 'x') + " " + std::string(300, 'y') + " TAILWORD";

  const QByteArray pdf = CallSheetPdf::render(sheet);
  ASSERT_TRUE(pdf.startsWith("%PDF"));
  QTemporaryDir dir;
  const QString file = dir.filePath("sheet.pdf");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(pdf);
  // Closing flushes the buffered bytes; the programs started next open the file by its path and
  // could otherwise read a truncated PDF.
  out.close();

  const QString info = run("pdfinfo", {file});
  if (info.isEmpty()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  EXPECT_TRUE(info.contains("612 x 792 pts (letter)")) << info.toStdString();
  EXPECT_TRUE(info.contains(QString::fromUtf8("Call sheet \u00B7 Launch day"))) << info.toStdString();
  EXPECT_TRUE(info.contains("Brevanto")) << info.toStdString();
  const auto pagesLine = info.split('\n').filter("Pages:");
  ASSERT_EQ(pagesLine.size(), 1);
  // The line reads like "Pages:   3"; the part after the first colon, trimmed, is the number the
  // footers are compared with.
  const int pages = pagesLine[0].section(':', 1).trimmed().toInt();
  EXPECT_GE(pages, 2);

  const QString text = run("pdftotext", {"-layout", file, "-"});
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(text.contains(QString("Stop number %1").arg(i))) << i;
  // pdftotext ends each page with a form feed, so the split gives one text per page and drops the
  // empty piece after the last.
  const QStringList pageTexts = text.split('\f', Qt::SkipEmptyParts);
  ASSERT_GE(pageTexts.size(), pages);
  for (int i = 1; i <= pages; ++i) {
    const QString& page = pageTexts[i - 1];
    EXPECT_TRUE(page.contains(QString("page %1 of %2").arg(i).arg(pages))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("Brevanto Director \u00B7 Launch day \u00B7 2026-06-20")));
  }
  EXPECT_TRUE(text.contains("CALL SHEET"));
  EXPECT_TRUE(text.contains("https://parks.test/a"));
  EXPECT_FALSE(text.contains("https://parks.test/b")) << "only a permit's first link is printed";
  EXPECT_TRUE(text.contains("4.5 s"));
  EXPECT_TRUE(text.contains("Is this commercial?"));
  EXPECT_TRUE(text.contains("Class B over the city."));
  EXPECT_FALSE(text.contains("TAILWORD")) << "a text past its line limit ends in an ellipsis";
  EXPECT_TRUE(text.contains(QString::fromUtf8("\u2026")));
}

TEST(CallSheetPdfRender, EachSymbolIsStoredOnceHoweverOftenItIsDrawn) {
  // Every stop draws the warning, permit and drone symbols; a longer sheet draws them
  // more often but holds no more pictures.
  const auto sheetOf = [](int stops) {
    CallSheet sheet;
    sheet.title = "Launch day";
    sheet.people = {"Ada"};
    sheet.cameras = {"Camera"};
    for (int i = 0; i < stops; ++i) {
      // Alternating by index means that even the two-stop sheet holds both drone texts, so the
      // longer one brings in no symbol the shorter lacks.
      sheet.stops.push_back(stopWith(3, i % 2 == 0 ? "No drones: the park forbids it." : "Drones allowed"));
      sheet.stops.back().warnings = {"Busy at weekends."};
    }
    sheet.gear = {{"Audio", {{"Lav", true}, {"Windscreen", false}}}};
    return sheet;
  };
  // Counts image objects in the raw bytes, where a picture drawn many times but stored once is
  // counted once.
  const auto pictures = [](const QByteArray& pdf) { return pdf.count("/Subtype /Image"); };
  const QByteArray two = CallSheetPdf::render(sheetOf(2)), twelve = CallSheetPdf::render(sheetOf(12));
  ASSERT_TRUE(two.startsWith("%PDF") && twelve.startsWith("%PDF"));
  // Without this, a sheet that drew no pictures at all would pass the comparison below as 0 == 0.
  EXPECT_GT(pictures(two), 0);
  EXPECT_EQ(pictures(twelve), pictures(two));
}

}  // namespace
}  // namespace brevanto
