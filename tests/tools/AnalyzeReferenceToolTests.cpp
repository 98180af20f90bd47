// analyze_reference on small videos made with ffmpeg, through a local file and an
// https stand-in trusted through its own authority: what it measures and saves,
// which links and files it refuses, and that a download never outlives the call.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include "ToolsFixture.h"
#include "model/directions/CustomDirections.h"
#include "support/MediaFiles.h"
#include "support/TlsStandIn.h"
#include "tools/AnalyzeReferenceTool.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::TlsAnswer;
using testing::TlsRequest;
using testing::TlsStandIn;

TEST(ReferenceLinks, RefusedHostsAndKeptExtensions) {
  // A refused site covers its subdomains and the form with a trailing dot, but only at a label
  // boundary: m.youtube.com is refused, while notyoutube.com and x.company merely share letters
  // with a refused name.
  struct Host {
    const char* host;
    bool refused;
  } hosts[] = {{"youtube.com", true},        {"m.youtube.com", true}, {"youtu.be", true},
               {"www.tiktok.com", true},     {"instagram.com", true}, {"x.com", true},
               {"mobile.twitter.com", true}, {"youtube.com.", true},  {"dropbox.com", false},
               {"notyoutube.com", false},    {"example.com", false},  {"x.company", false}};
  for (const auto& h : hosts) EXPECT_EQ(refusedVideoHost(h.host), h.refused) << h.host;

  // A short extension of plain letters and digits is kept, its case included; the other rows fall
  // back to mp4. Only the last part of the path counts: the dot in /a.b/clip belongs to a folder,
  // and /clip.mp4/ ends in an empty part.
  struct Extension {
    const char* path;
    const char* kept;
  } extensions[] = {{"/a/clip.mov", "mov"}, {"/clip.MP4", "MP4"},     {"/a/clip", "mp4"}, {"/a.b/clip", "mp4"},
                    {"/clip.webm", "webm"}, {"/clip.toolong", "mp4"}, {"/clip.", "mp4"},  {"/clip.m v", "mp4"},
                    {"/clip.mp4/", "mp4"},  {"/clip.h264", "h264"},   {"/clip.é", "mp4"}, {"", "mp4"}};
  for (const auto& e : extensions) EXPECT_EQ(referenceExtension(e.path), e.kept) << e.path;
}

// Gives each test a generated video, an empty download folder and, once serve is called, an https
// server that hands out the same video. run calls the tool with these and turns what it throws
// into a failed result, so tests can check refusals by their text.
class AnalyzeReference : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
    downloads = dir / "downloads";
    fs::create_directories(downloads);
    video = dir / "Clip.mp4";
    // Two seconds of mid grey followed by two of dark grey, at 30 frames a second: 120 frames with
    // a single cut at 2 s, which the tests expect to be measured as exactly one.
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x808080:s=64x36:r=30:d=2", "-f", "lavfi", "-i",
                     "color=c=0x202020:s=64x36:r=30:d=2", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()});
    videoBytes = readFile(video);
    original = QSslConfiguration::defaultConfiguration();
  }
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(original); }

  ToolResult run(Json arguments, long long limit = 1'000'000'000) {
    ReferenceToolServices services;
    services.readers = [] { return ReferenceAnalyzer::Readers{}; };
    services.downloadFolder = [this] { return downloads; };
    services.downloadLimit = limit;
    AgentTool tool = analyzeReferenceTool(host, services);
    try {
      const ToolValue value = testing::awaitTask(tool.run(std::move(arguments)));
      ToolResult result;
      result.ok = true;
      // std::get throws if the tool answers with something other than Json, and the catch below
      // turns that into a failure as well.
      result.structured = std::get<Json>(value);
      return result;
    } catch (const std::exception& e) {
      return ToolResult::failure(e.what());
    }
  }

  // Has to be called before a test asks for server->address. The server is started first because
  // its authority's certificate is read from it, and requests made from the default configuration
  // accept it afterwards.
  void serve() {
    server = std::make_unique<TlsStandIn>([this](const TlsRequest& r) { return answer(r); });
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server->caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);
  }

  // Picks the answer by the start of the path. /page.mp4 looks like a video by its name but is
  // sent as HTML, so refusing it must come from the content type; a path with neither prefix gets
  // the real video.
  TlsAnswer answer(const TlsRequest& request) {
    TlsAnswer a;
    if (request.target.starts_with("/page")) {
      a.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      a.body = "<html></html>";
    } else if (request.target.starts_with("/endless")) {
      a.headers = {{"Content-Type", "video/mp4"}};
      // One piece of 4096 bytes is far below the test's limit of 100'000, so the piece has to be
      // sent over and over: 24 make 98'304 and the 25th passes the limit at 102'400.
      a.endless = std::string(4096, 'v');
    } else {
      a.headers = {{"Content-Type", "video/mp4"}};
      a.body = videoBytes;
    }
    return a;
  }

  bool downloadsEmpty() const { return fs::is_empty(downloads); }
  fs::path directionsFile() const { return ReferenceAnalyzer::directionsURL(host.support); }

  fs::path downloads, video;
  std::string videoBytes;
  std::unique_ptr<TlsStandIn> server;
  QSslConfiguration original;
};

TEST_F(AnalyzeReference, ALocalFileIsMeasuredAndSavedAsADirection) {
  const ToolResult r = run({{"file", video.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer.at("saved"), true);
  // Without a name argument the file's name is used, less its extension: Clip.mp4 gives the title
  // Like Clip and the id ref-clip in lower case.
  EXPECT_EQ(answer.at("direction").at("id"), "ref-clip");
  EXPECT_EQ(answer.at("direction").at("title"), "Like Clip");
  EXPECT_EQ(answer.at("measured").at("cuts").size(), 1u) << "the one change of grey";
  // Read back from disk, so the direction in the answer is held to what was really stored.
  const auto saved = ReferenceAnalyzer::customDirections(directionsFile());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].toJson(), answer.at("direction"));
  EXPECT_TRUE(fs::exists(video)) << "the person's file stays";

  // The given name replaces the file's, and the count stays at the one direction stored by the
  // first call.
  const ToolResult named = run({{"file", video.string()}, {"name", "Other"}, {"save", false}});
  ASSERT_TRUE(named.ok) << named.text;
  EXPECT_EQ(named.structured->at("saved"), false);
  EXPECT_EQ(named.structured->at("direction").at("id"), "ref-other");
  EXPECT_EQ(ReferenceAnalyzer::customDirections(directionsFile()).size(), 1u) << "not saved";
}

TEST_F(AnalyzeReference, RefusalsInTheirOrder) {
  fs::create_directories(dir / "folder.mp4");
  // The row with both a missing file and a usable link shows that the file is looked at first and
  // the link is no fallback. Messages quote the path as given, with its ~, but the host in lower
  // case.
  struct Case {
    const char* name;
    Json arguments;
    std::string message;
  } cases[] = {
      {"nothing", Json::object(), "Pass `file` or an https `url` to a video file."},
      {"http", {{"url", "http://example.com/a.mp4"}}, "Pass `file` or an https `url` to a video file."},
      {"no link", {{"url", "not a link at all"}}, "Pass `file` or an https `url` to a video file."},
      {"a video site",
       {{"url", "https://m.YouTube.com/watch?v=1"}},
       "Brevanto can't download from m.youtube.com pages. Save the video to this computer and pass `file`."},
      {"a missing file, even with a link",
       {{"file", "~/nope.mp4"}, {"url", "https://example.com/a.mp4"}},
       "No file at ~/nope.mp4."},
      {"a folder", {{"file", (dir / "folder.mp4").string()}}, (dir / "folder.mp4").string() + " isn't a regular file."},
  };
  for (const auto& c : cases) {
    const ToolResult r = run(c.arguments);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.text, c.message) << c.name;
  }
  // A refused call must not leave even an empty directions file behind.
  EXPECT_FALSE(fs::exists(directionsFile()));
}

TEST_F(AnalyzeReference, ALinkIsDownloadedMeasuredAndRemoved) {
  serve();
  // The path has no extension and an escaped space: the video is still accepted, and the title
  // shows %20 decoded.
  const ToolResult r = run({{"url", server->address("/media/Launch%20clip")}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("direction").at("title"), "Like Launch clip") << "named after the link's file";
  EXPECT_TRUE(downloadsEmpty()) << "the download is gone after the call";

  const ToolResult page = run({{"url", server->address("/page.mp4")}});
  EXPECT_EQ(page.text, "That link isn't a video file (text/html).");
  EXPECT_TRUE(downloadsEmpty());

  // Stopped at the limit as the bytes arrive, whatever the server says of its size.
  const ToolResult endless = run({{"url", server->address("/endless.mp4")}}, 100'000);
  EXPECT_FALSE(endless.ok);
  // Looks only for the limit's leading digits, so the wording and unit of the message stay free.
  EXPECT_NE(endless.text.find("100"), std::string::npos) << endless.text;
  EXPECT_TRUE(downloadsEmpty());
  // The one direction comes from the first call; the refused page and the stopped download added
  // none.
  EXPECT_EQ(ReferenceAnalyzer::customDirections(directionsFile()).size(), 1u);
}

TEST_F(AnalyzeReference, AnUntrustedCertificateIsRefused) {
  serve();
  // Takes the authority out again while the server keeps running, so the refusal comes from the
  // certificate. The path would otherwise be answered with the real video.
  QSslConfiguration::setDefaultConfiguration(original);
  const ToolResult r = run({{"url", server->address("/clip.mp4")}, {"name", "Clip"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(downloadsEmpty());
}

}  // namespace
}  // namespace brevanto
