// Sources read into a project (a text file, a PDF, a post on X and a page) are what the
// timeline check holds a graphic's numbers against.
#include <fstream>

#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include "foundation/Json.h"
#include "platform/web/PageReading.h"
#include "support/Timelines.h"
#include "support/TlsStandIn.h"
#include "tools/ToolsFixture.h"
#include "tools/sources/SourceReader.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Reads four kinds of source into one demo project, saves an edit whose graphic repeats their
// numbers, and expects timeline_check to flag the single number whose text no source holds. The
// readings go straight through SourceReader::readAndKeep while the check goes through the tool
// registry, so the two meet in the project's sources.json. The sources have to be kept before the
// check runs, and the edit has to be saved, because the tool is handed just the project's path.
class ReadSourceTimelineTest : public ToolsTest {};

TEST_F(ReadSourceTimelineTest, ANumberNoReadSourceStatesIsFlagged) {
  const fs::path project = demo();
  std::ofstream(dir / "bakery.md") << "# The bakery\n\nIt opened in 2019 and bakes 1,200 loaves a day.\n";
  {
    // The inner scope ends the painter and then the writer, so the PDF is complete on disk before
    // it is read below.
    QPdfWriter writer(QString::fromStdString((dir / "report.pdf").string()));
    writer.setTitle("Annual report");
    QPainter painter(&writer);
    painter.drawText(QRect(0, 0, 8000, 2000), Qt::TextWordWrap, "Revenue grew 12 percent in 2023.");
  }
  // Gives the same oEmbed reply to whatever is asked. The environment below points oembedURL here
  // and adds this server's certificate authority, so the post is read without reaching X.
  TlsStandIn x([](const TlsRequest&) {
    const Json answer = {{"author_name", "Ana Lima"},
                         {"html", "<blockquote><p>Queues grew 40% in 2024.</p>&mdash; Ana Lima</blockquote>"},
                         {"type", "rich"},
                         {"version", "1.0"}};
    return TlsAnswer::json(answer.dump());
  });
  // A page of the shop's own, read by the page program as the command reads it.
  std::ofstream(dir / "shops.html") << "<html><head><title>Our shops</title></head><body><main><p>We run 75 shops "
                                       "across Portugal and Spain.</p></main></body></html>";
  SourceReader::Environment environment;
  environment.readPage = [](const std::string& location, bool isFile) {
    web::PageReaderOptions options;
    options.program = BV_BINARY_DIR "/apps/brevanto/brevanto-web";
    return web::readPageOffscreen(location, isFile, options);
  };
  environment.oembedURL = x.address("");
  environment.extraCertificates = QSslCertificate::fromData(QByteArray::fromStdString(x.caCertificatePem()));

  const auto keep = [&](std::optional<std::string> url, std::optional<fs::path> file) {
    return awaitTask(SourceReader::readAndKeep(std::move(url), std::move(file), project, environment, dir / "cache"));
  };
  EXPECT_EQ(keep(std::nullopt, dir / "bakery.md").savedIn, project / "sources.json");
  keep(std::nullopt, dir / "report.pdf");
  EXPECT_EQ(keep("https://x.com/ana/status/7", std::nullopt).read.title, "Post by Ana Lima");
  const SourceRead page = keep(std::nullopt, dir / "shops.html").read;
  EXPECT_EQ(page.title, "Our shops");
  ASSERT_EQ(page.frames.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(project / page.frames[0])) << page.frames[0];
  const Json sources = Json::parse(std::ifstream(project / "sources.json"));
  ASSERT_EQ(sources.size(), 4u);
  // Entries stand in reading order, so index 2 is the post. Its fact is the quoted sentence
  // without the markup or the author's signature.
  EXPECT_EQ(sources[2].at("facts"), Json::array({"Queues grew 40% in 2024."}));
  // Readings kept with a project leave nothing in the cache folder, though one was passed.
  EXPECT_FALSE(fs::exists(dir / "cache"));

  EditDocument edit = savedEdit(project);
  TrackItem stat;
  stat.id = "stat";
  stat.title = "Growth";
  stat.kind = TrackItem::Kind::composition;
  stat.anchor = Anchor::output(500);
  stat.durationMs = 3000;
  // Four claims in one headline: 1,200 is in the text file, 40% in the post and 75 on the page,
  // while the PDF has 12 followed by a word instead of the sign.
  stat.variables =
      std::map<std::string, StoredJson>{{"headline", Json("1,200 loaves, 12% more, 40% longer queues, 75 shops")}};
  edit.timeline.tracks.push_back(track("graphics", Track::Kind::overlay, {stat}));
  edit.save(project);

  const ToolResult result = call("timeline_check", {{"project", project.string()}}, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  std::vector<std::string> unsourced;
  for (const auto& f : result.structured->at("findings"))
    if (f.at("code") == "unsourced_claim") unsourced.push_back(f.at("message").get<std::string>());
  // 12 percent is stated, 12% is not: a source's words cover only the same text.
  EXPECT_EQ(unsourced, std::vector<std::string>{"Growth shows 12%, which no source states. Check it or take it out."});
}

}  // namespace
}  // namespace brevanto::testing
