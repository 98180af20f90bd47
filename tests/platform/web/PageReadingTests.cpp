// Web pages and HTML files read the way a person sees them: what the page itself
// answers, what it may load, how long it may take, and the page program that does
// the reading outside the editor failing in every way with one sentence.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sys/stat.h>

#include <fmt/format.h>

#include <QByteArray>
#include <QImage>
#include <QWebSocketServer>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/web/PageLoader.h"
#include "platform/web/PageReading.h"
#include "platform/web/WebTesting.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"
#include "support/TlsStandIn.h"

namespace fs = std::filesystem;

namespace brevanto::web {
namespace {

const fs::path kProgram = BV_BINARY_DIR "/apps/brevanto/brevanto-web";

// The parent folders are made first, since QImage::save does not create them. PNG keeps the fill
// colour exact, so a test can compare a pixel for equality.
void writePicture(const fs::path& file, QColor colour) {
  fs::create_directories(file.parent_path());
  QImage picture(100, 100, QImage::Format_RGB32);
  picture.fill(colour);
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
}

// Bytes that are no PNG give a null image of size 0 x 0, which fails a caller's size check.
// Converting to RGB32 makes each pixel opaque, so it compares equal to a qRgb value.
QImage pictureOf(const std::string& png) {
  return QImage::fromData(QByteArray::fromStdString(png), "PNG").convertToFormat(QImage::Format_RGB32);
}

class PageReadingHere : public testing::ScratchTest {
 protected:
  // Runs before each test, but startQt returns at once when an application exists, so the tests
  // share a single one.
  void SetUp() override { startQt(); }
  // The page script's members for an HTML file written with `html`.
  Json membersOf(const std::string& name, const std::string& html) {
    writeFileAtomically(dir / name, html);
    // The flag is true wherever a file path is passed; the calls below that pass an https address
    // give false.
    const PageReading reading = readPageHere((dir / name).string(), true, std::chrono::seconds(10));
    // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
    // by hand and an empty object returned.
    if (!reading.scriptValue) {
      ADD_FAILURE() << "no script value";
      return Json::object();
    }
    return Json::parse(*reading.scriptValue);
  }
};

// Boxes of 120 x 40 with two competing colours. The text goes into the pages as a fmt argument, so
// its braces stay single, while those in the surrounding format strings are doubled.
constexpr const char* kButtons = R"html(
  .b { display: inline-block; width: 120px; height: 40px; }
  .x { background: rgb(1, 2, 3); } .y { background: rgb(9, 8, 7); }
)html";

TEST_F(PageReadingHere, ThePageAnswersWithItsMetaTextColoursFontsAndCallsToAction) {
  // Each button tests one rule. Width 50, height 20 and top 2500 px rule a box out, as do a
  // background equal to the page's and one with zero alpha. The overlong label is no ask, yet its
  // colour still counts: with the "Start now" button and link it makes the three for rgb(1, 2, 3).
  const Json page = membersOf("page.html", fmt::format(R"html(<html><head><title>Doc title</title>
<meta property="og:title" content="OG title"><meta property="og:site_name" content="Site Name">
<meta name="author" content="Ann Author"><meta name="description" content="Plain description">
<meta property="og:description" content="OG description">
<style>
  body {{ background: rgb(250, 250, 250); color: rgb(20, 30, 40); font-family: "Body Face", serif; margin: 0; }}
  h1 {{ font-family: 'Playfair Display', Georgia, serif; }}
  a {{ color: rgb(200, 0, 0); }} p a {{ color: rgb(0, 0, 200); }}
  {}
</style></head><body>
<a href="#top">Top</a><h1>Heading</h1>
<article><p>Article words with <a href="#a">a link</a>.</p></article>
<nav>Words outside the article</nav>
<button class="b y">Later colour</button>
<button class="b x">Start now</button>
<a class="b x" href="#s">Start now</a>
<button class="b x" style="width: 50px">Too narrow</button>
<button class="b x" style="height: 20px">Too low a box</button>
<button class="b y" style="position: absolute; top: 2500px">Too far down</button>
<button class="b y" style="position: absolute; top: -100px">Above the top</button>
<button class="b" style="background: rgb(250, 250, 250)">Like the page</button>
<button class="b x">This label is far too long to be a call to action</button>
<button class="b" style="background: rgba(1, 2, 3, 0)">Clear</button>
</body></html>)html",
                                                       kButtons));
  // The og: values win over the title element and the plain description when a page has both.
  EXPECT_EQ(page["title"], "OG title");
  EXPECT_EQ(page["site"], "Site Name");
  EXPECT_EQ(page["author"], "Ann Author");
  EXPECT_EQ(page["description"], "OG description");
  // With an article present only its words are taken: the heading, the nav and the buttons around
  // it are left out.
  EXPECT_EQ(page["text"], "Article words with a link.");
  EXPECT_EQ(page["background"], "rgb(250, 250, 250)");
  EXPECT_EQ(page["color"], "rgb(20, 30, 40)");
  // rgb(9, 8, 7) is met first but counts twice (the box above the top counts), rgb(1, 2, 3) three times.
  EXPECT_EQ(page["accent"], "rgb(1, 2, 3)");
  EXPECT_EQ(page["link"], "rgb(0, 0, 200)") << "the first link in a paragraph of the article";
  // The value is the browser's computed style, so the single quotes of the style sheet come back
  // as double quotes.
  EXPECT_EQ(page["headingFont"], "\"Playfair Display\", Georgia, serif");
  EXPECT_EQ(page["bodyFont"], "\"Body Face\", serif");
  // Asks keep page order and name a repeated label once: "Start now" stands on a button and on a
  // link.
  EXPECT_EQ(page["asks"], Json({"Later colour", "Start now", "Above the top"}));
}

TEST_F(PageReadingHere, WithoutTheirFirstChoicesMembersFallBackOrStayEmpty) {
  // A transparent body takes the root's background; transparent buttons give no
  // accent and no asks; no og: values, no main element, no link, no heading.
  const Json page = membersOf("plain.html", fmt::format(R"html(<html style="background: rgb(18, 52, 86)"><head>
<title>Only the title</title><meta name="description" content="Plain description">
<style>body {{ background: rgba(0, 0, 0, 0); margin: 0; }} {}</style></head>
<body>Body words<button class="b" style="background: transparent">Go</button>
<button class="b" style="background: rgba(0, 0, 0, 0)">Read</button></body></html>)html",
                                                        kButtons));
  EXPECT_EQ(page["title"], "Only the title");
  EXPECT_EQ(page["description"], "Plain description");
  EXPECT_EQ(page["site"], "");
  EXPECT_EQ(page["author"], "");
  EXPECT_EQ(page["background"], "rgb(18, 52, 86)");
  EXPECT_EQ(page["accent"], "");
  EXPECT_EQ(page["asks"], Json::array());
  EXPECT_EQ(page["link"], "");
  EXPECT_EQ(page["headingFont"], "");
  // Searched for rather than compared whole, because the body also holds the button labels.
  EXPECT_NE(page["text"].get<std::string>().find("Body words"), std::string::npos);

  // At most six asks; the text is cut at 60000 UTF-16 units, never inside a character.
  std::string buttons;
  // Eight buttons that all qualify, two more than the limit, so the result also shows that the
  // first six are kept.
  for (int i = 1; i <= 8; ++i) buttons += fmt::format(R"html(<button class="b x">Ask {}</button>)html", i);
  // The character after the 59999 letters takes two UTF-16 units, numbers 60000 and 60001. A plain
  // cut at 60000 would keep half of it, so the whole character has to go and 59999 units remain.
  const std::string words = std::string(59999, 'a') + "\xF0\x9F\x98\x80" + std::string(5000, 'b');
  const Json limits = membersOf("limits.html", fmt::format(R"html(<html><head><style>{}</style></head>
<body><main>{}</main>{}</body></html>)html",
                                                           kButtons, words, buttons));
  EXPECT_EQ(limits["title"], "");
  EXPECT_EQ(limits["asks"], Json({"Ask 1", "Ask 2", "Ask 3", "Ask 4", "Ask 5", "Ask 6"}));
  EXPECT_EQ(limits["text"], std::string(59999, 'a'));
}

TEST_F(PageReadingHere, AFileShowsPicturesBesideItButNoneFromOutsideItsFolder) {
  writePicture(dir / "page" / "pictures" / "red.png", Qt::red);
  // This folder is a sibling of the page's own, so the page can name the picture only by climbing
  // out with "../".
  writePicture(dir / "elsewhere" / "blue.png", Qt::blue);
  writeFileAtomically(dir / "page" / "page.html", R"html(<html><body style="margin: 0; background: white">
<img src="pictures/red.png" style="position: absolute; left: 0; top: 0">
<img src="../elsewhere/blue.png" style="position: absolute; left: 200px; top: 0; width: 100px; height: 100px">
<p style="position: absolute; top: 300px">Words</p></body></html>)html");
  const PageReading reading = readPageHere((dir / "page" / "page.html").string(), true, std::chrono::seconds(10));
  const QImage picture = pictureOf(reading.snapshotPng);
  // Asserted before any pixel is read, since the positions below mean nothing in a picture of
  // another size.
  ASSERT_EQ(picture.size(), QSize(kReadWidth, kReadHeight));
  EXPECT_EQ(picture.pixel(50, 50), qRgb(255, 0, 0));
  // The point is inside the box from x = 200 to 300 where the blue picture would be drawn. Only
  // blue is ruled out; what appears in its place is left open.
  EXPECT_NE(picture.pixel(250, 50), qRgb(0, 0, 255));
}

TEST_F(PageReadingHere, NoPlainHttpRequestOrSocketOfThePageReachesAServer) {
  // Counts connections rather than requests, so zero hits means nothing even connected.
  CountingServer http;
  // A real WebSocket server reports completed handshakes. The page also aims one socket at the
  // counting server, which would notice a bare connection attempt.
  QWebSocketServer sockets("test", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(sockets.listen(QHostAddress::LocalHost));
  int socketsSeen = 0;
  QObject::connect(&sockets, &QWebSocketServer::newConnection, [&] { ++socketsSeen; });
  const std::string http1 = fmt::format("http://127.0.0.1:{}", http.port());
  // The page fills {0} with the http address, {1} with the ws address and {2} with the counting
  // server's port. Each attempt has its own try block, so one that throws doesn't keep the next
  // from being made.
  const std::string ws = fmt::format("ws://127.0.0.1:{}", sockets.serverPort());
  // Sockets also from a worker, where the page's own script does not reach.
  const std::string page = fmt::format(R"html(<html><head><script src="{0}/script.js"></script>
<link rel="stylesheet" href="{0}/style.css"></head><body>
<img src="{0}/picture.png"><iframe src="{0}/frame.html"></iframe>
<script>
  try {{ fetch('{0}/fetch').catch(() => {{}}); }} catch (e) {{}}
  try {{ new WebSocket('{1}/page'); }} catch (e) {{}}
  try {{ new WebSocket('ws://127.0.0.1:{2}/counted'); }} catch (e) {{}}
  try {{
    const code = "try {{ new WebSocket('{1}/worker'); }} catch (e) {{}}";
    new Worker(URL.createObjectURL(new Blob([code], {{ type: 'text/javascript' }})));
  }} catch (e) {{}}
  document.body.append('Words');
</script></body></html>)html",
                                       http1, ws, http.port());
  writeFileAtomically(dir / "page.html", page);
  const PageReading reading = readPageHere((dir / "page.html").string(), true, std::chrono::seconds(10));
  ASSERT_TRUE(reading.scriptValue);
  // "Words" is appended by the script's last statement, so finding it proves the attempts above
  // were made and the zero counts mean something.
  EXPECT_NE(Json::parse(*reading.scriptValue)["text"].get<std::string>().find("Words"), std::string::npos);
  // New sockets are announced through this thread's event loop, so pending events are delivered
  // before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(http.hits(), 0);
  EXPECT_EQ(socketsSeen, 0);
}

TEST_F(PageReadingHere, APageOpensNoWindowAndIsGrantedNoPermission) {
  // Each request writes how it ended into the article, which the page script reads back.
  const Json page = membersOf("asks.html", R"html(<html><body><article id="log"></article><script>
  const log = (line) => document.getElementById('log').append(line + ' ');
  log(window.open('asks.html', '_blank') === null ? 'no-window' : 'window');
  try { Notification.requestPermission().then((p) => log('notifications-' + p)); } catch (e) { log('notifications-none'); }
  navigator.geolocation.getCurrentPosition(() => log('location-given'), (e) => log('location-' + e.code));
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['x'])), a.download = 'x.txt', a.click();
  log('still-here');
</script></body></html>)html");
  const std::string log = page["text"];
  // Each outcome is searched for separately because the permission answers arrive in callbacks, in
  // no fixed order.
  for (const char* outcome : {"no-window", "notifications-denied", "location-1", "still-here"})
    EXPECT_NE(log.find(outcome), std::string::npos) << outcome << " in " << log;
}

TEST_F(PageReadingHere, APageThatStopsOrReplacesItsOwnLoadingIsReadAsItThenStands) {
  // Each would wait for ever on its picture from a server that never answers.
  CountingServer silent(false);
  const std::string picture = fmt::format(R"html(<img src="https://127.0.0.1:{}/p.png">)html", silent.port());
  writeFileAtomically(dir / "second.html", "<html><body><main>The second page</main></body></html>");
  struct Case {
    std::string name, html, text;
  };
  // The order inside each page matters. In "stops" the picture comes before the script, so there
  // is a pending load to stop; in "replaces" the script comes first and the picture after it must
  // not hold up the move to second.html.
  for (const Case& c :
       {Case{"stops", "<main>Stopped here</main>" + picture + "<script>window.stop();</script>", "Stopped here"},
        Case{"replaces", "<main>First</main><script>location.replace('second.html');</script>" + picture,
             "The second page"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(membersOf(c.name + ".html", "<html><body>" + c.html + "</body></html>")["text"], c.text);
  }
}

TEST_F(PageReadingHere, AFileThatIsMissingFailsWithTheWebViewsErrorAndNoTimeOut) {
  try {
    readPageHere((dir / "missing.html").string(), true, std::chrono::seconds(10));
    // Reached only when no exception came, so a page that loads after all is reported as a
    // failure. The same pattern is used in the tests below.
    ADD_FAILURE() << "read";
  } catch (const PageLoadFailure& failure) {
    EXPECT_FALSE(failure.timedOut);
    // what() returns a char pointer, so the STREQ form is needed to compare the text instead of
    // the addresses.
    EXPECT_STREQ(failure.what(), "The page didn't load: net::ERR_FILE_NOT_FOUND.");
  }
}

// Starts no Qt application here: the pages load in the separate program, and decoding a PNG into a
// QImage needs none.
class PageReaderProgram : public testing::ScratchTest {};

TEST_F(PageReaderProgram, AFileIsReadIntoThePageScriptsJsonAndOnePicture) {
  writeFileAtomically(dir / "page.html", R"html(<html><head><title>A title</title></head>
<body style="background: rgb(0, 128, 0); margin: 0"><main><h2>Heading</h2><p>Some words.</p></main></body></html>)html");
  // The braces build a PageReaderOptions from the program's path alone, leaving its time limits at
  // their defaults.
  const PageReading reading = readPageOffscreen((dir / "page.html").string(), true, {kProgram});
  ASSERT_TRUE(reading.scriptValue);
  const Json members = Json::parse(*reading.scriptValue);
  for (const char* key : {"title", "site", "author", "description", "text", "background", "color", "accent", "link",
                          "headingFont", "bodyFont"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(members.contains(key));
    EXPECT_TRUE(members[key].is_string());
  }
  EXPECT_EQ(members["title"], "A title");
  // The blank line between heading and paragraph is part of the expected text, so blocks stay
  // apart.
  EXPECT_EQ(members["text"], "Heading\n\nSome words.");
  EXPECT_EQ(members["background"], "rgb(0, 128, 0)");
  EXPECT_TRUE(members["asks"].is_array());
  const QImage picture = pictureOf(reading.snapshotPng);
  ASSERT_EQ(picture.size(), QSize(1440, 900));
  // A point far below the two short lines of text: the body's background has to fill the whole
  // window, not just the height of its content.
  EXPECT_EQ(picture.pixel(700, 800), qRgb(0, 128, 0));
}

TEST_F(PageReaderProgram, APageThatNeverFinishesLoadingTimesOut) {
  // A server that takes no connection: the page's picture waits for it for ever.
  CountingServer silent(false);
  writeFileAtomically(
      dir / "page.html",
      fmt::format(R"html(<html><body>Words shown at once<img src="https://127.0.0.1:{}/p.png"></body></html>)html",
                  silent.port()));
  PageReaderOptions options{kProgram};
  options.loadLimit = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  try {
    readPageOffscreen((dir / "page.html").string(), true, options);
    ADD_FAILURE() << "read";
  } catch (const PageLoadFailure& failure) {
    // Set because the page itself ran out of time. A program that hangs as a whole is reported
    // with this flag false, as the last test shows.
    EXPECT_TRUE(failure.timedOut);
    EXPECT_STREQ(failure.what(), "The page took too long to load.");
  }
  // Far above the 1.5 s load limit to leave room for starting the program, yet it still catches a
  // read that waits on the silent server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Chromium in the page program trusts the stand-in's certificate while this lives.
class TrustedFor {
 public:
  // The flags are saved before they are changed. The change goes through this process's
  // environment, which the page program inherits when it starts, so the object must exist before
  // the read begins.
  explicit TrustedFor(const testing::TlsStandIn& server) : before_(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
    // Appended, so flags already set stay in force. The list excuses only certificates with this
    // key's hash; others are still checked.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            before_ + " --ignore-certificate-errors-spki-list=" + QByteArray::fromStdString(server.spkiSha256Base64()));
  }
  // Also runs when a read throws, so the trust can't leak into a later test.
  ~TrustedFor() { qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before_); }

 private:
  QByteArray before_;
};

TEST_F(PageReaderProgram, APageOverHttpsLoadsItsHttpsScriptsButNotOneFromPlainHttp) {
  // Declared before the TLS server, whose handler holds a reference to it and asks for its port.
  CountingServer http;
  testing::TlsStandIn server([&](const testing::TlsRequest& request) {
    if (request.target == "/own.js") {
      testing::TlsAnswer answer;
      answer.headers = {{"Content-Type", "text/javascript"}};
      // The page has no title element, so this title can appear only if the script was loaded and
      // run.
      answer.body = "document.title = 'Its own script ran';";
      return answer;
    }
    // Whatever else the browser asks for by itself gets an empty 404.
    if (request.target != "/page.html") return testing::TlsAnswer::html("", 404);
    return testing::TlsAnswer::html(fmt::format(R"html(<html><head>
<script src="http://127.0.0.1:{}/plain.js"></script><script src="/own.js"></script></head>
<body style="background: rgb(0, 0, 128)"><main>Words over https</main></body></html>)html",
                                                http.port()));
  });
  {
    // Lives only to the end of this block; the second read below depends on the trust being gone
    // by then.
    const TrustedFor trusted(server);
    const PageReading reading = readPageOffscreen(server.address("/page.html"), false, {kProgram});
    ASSERT_TRUE(reading.scriptValue);
    const Json members = Json::parse(*reading.scriptValue);
    EXPECT_EQ(members["title"], "Its own script ran");
    EXPECT_EQ(members["text"], "Words over https");
    EXPECT_EQ(pictureOf(reading.snapshotPng).pixel(700, 450), qRgb(0, 0, 128));
  }
  EXPECT_EQ(http.hits(), 0) << "the plain http script was never asked for";

  // Without being told to trust it, the program refuses the stand-in's certificate.
  try {
    readPageOffscreen(server.address("/page.html"), false, {kProgram});
    ADD_FAILURE() << "read";
  } catch (const PageLoadFailure& failure) {
    EXPECT_FALSE(failure.timedOut);
    EXPECT_STREQ(failure.what(), "The page didn't load: net::ERR_CERT_AUTHORITY_INVALID.");
  }
}

TEST_F(PageReaderProgram, AProgramThatIsMissingCrashesIsKilledHangsOrSaysNothingFailsWithASentence) {
  auto script = [&](const std::string& name, const std::string& body) {
    return testing::writeShellScript(dir / name, body);
  };
  struct Case {
    std::string name;
    fs::path program;
    std::string says;
  };
  // In the scripts $$ is the shell's own process number, so each kills itself: SEGV is signal 11,
  // KILL is 9. "exec" turns the shell into the sleep, so stopping the program stops the sleep too.
  // "fails" writes two lines to stderr and only the last becomes the sentence; "says nothing"
  // shows that exit code 0 without output still counts as a failure.
  const std::vector<Case> cases = {
      {"missing", dir / "no-such-program", "The page reader (brevanto-web) is not installed."},
      {"crashes", script("crash.sh", "kill -SEGV $$"), "The page reader stopped on signal 11."},
      {"is killed", script("killed.sh", "kill -KILL $$"), "The page reader stopped on signal 9."},
      {"hangs", script("hang.sh", "exec sleep 30"), "The page reader ran past its limit of 1 s and was stopped."},
      {"fails", script("fail.sh", "echo 'Chromium notes' >&2; echo 'The page program failed.' >&2; exit 1"),
       "The page program failed."},
      {"says nothing", script("quiet.sh", "exit 0"), "The page reader ended without an answer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageReaderOptions options{c.program};
    options.loadLimit = std::chrono::milliseconds(500);
    // The program's whole allowance is the load limit plus this slack: 500 ms + 500 ms gives the
    // "1 s" in the sentence for the hanging script.
    options.programSlack = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    try {
      readPageOffscreen("https://example.invalid/", false, options);
      ADD_FAILURE() << "read";
    } catch (const PageLoadFailure& failure) {
      EXPECT_FALSE(failure.timedOut);
      EXPECT_EQ(std::string(failure.what()), c.says);
    }
    // The hanging script would sleep for 30 s, so ending within 3 s shows it was stopped and not
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

}  // namespace
}  // namespace brevanto::web
