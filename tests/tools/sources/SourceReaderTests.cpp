// Reading a source: the choice between files, posts and pages, text and PDF files,
// and posts on X through a stand-in for X's oEmbed endpoint.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>

#include "SourceTesting.h"
#include "foundation/Json.h"
#include "model/sources/SourceText.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "tools/sources/SourceReader.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakePages;
using testing::TlsAnswer;
using testing::TlsRequest;
using testing::TlsStandIn;

// The record, or the failure's sentence.
std::variant<SourceRead, std::string> readSource(std::optional<std::string> url, std::optional<fs::path> file,
                                                 const SourceReader::Environment& environment,
                                                 const fs::path& frames = "/nonexistent/frames") {
  // The optionals are moved into the task, and the call returns only with its outcome, so the
  // tests can stay plain synchronous code.
  return testing::runTask(SourceReader::read(std::move(url), std::move(file), frames, environment));
}

// Success is turned into text as well, with "read " in front, so a table can hold expected
// failures and expected reads in one string column.
std::string failureOf(const std::variant<SourceRead, std::string>& outcome) {
  if (const auto* sentence = std::get_if<std::string>(&outcome)) return *sentence;
  return "read " + std::get<SourceRead>(outcome).source;
}

// X's oEmbed answer for a post, in the form its documentation gives.
std::string oembedAnswer(const std::string& html, std::optional<std::string> author = "Ana Lima") {
  Json answer = {{"url", "https://twitter.com/ana/status/1"},
                 {"author_url", "https://twitter.com/ana"},
                 {"html", html},
                 {"width", 550},
                 {"height", nullptr},
                 {"type", "rich"},
                 {"cache_age", "3153600000"},
                 {"provider_name", "Twitter"},
                 {"provider_url", "https://twitter.com"},
                 {"version", "1.0"}};
  // Without a name the member is left out altogether, while an empty string is still sent as a
  // name. The reader treats the two differently, and a test below checks both.
  if (author) answer["author_name"] = *author;
  return answer.dump();
}

// The paragraph is inserted as it stands, so callers must write entities such as &amp; themselves.
// The signature and date after it are there to be left out: a reader that took the whole fragment
// would pick up "2024" from the date.
std::string tweetHtml(const std::string& paragraph) {
  return "<blockquote class=\"twitter-tweet\"><p lang=\"en\" dir=\"ltr\">" + paragraph +
         "</p>&mdash; Ana Lima (@ana) <a href=\"https://twitter.com/ana/status/1?ref_src=twsrc%5Etfw\">May 1, "
         "2024</a></blockquote>\n";
}

// The handler reads `answer` through `this` at each request, so a test can change it between reads
// and keep the same server. `answer` is declared first, so it exists before the server starts and
// outlives it. The object must stay where it is, because a copy's handler would still point at the
// original.
struct OEmbed {
  TlsAnswer answer = TlsAnswer::json(oembedAnswer(tweetHtml("Sales rose 40% in 2024.<br>Big news &amp; more")));
  TlsStandIn server{[this](const TlsRequest&) { return answer; }};

  SourceReader::Environment environment() const {
    SourceReader::Environment e;
    e.oembedURL = server.address("");
    e.extraCertificates = QSslCertificate::fromData(QByteArray::fromStdString(server.caCertificatePem()));
    return e;
  }
};

// GoogleTest makes a new fixture for each test, so each one gets its own scratch folder and file
// names can't collide.
class SourceReading : public ::testing::Test {
 protected:
  void SetUp() override { testing::sourceApplication(); }
  testing::ScratchFolder folder;
};

TEST_F(SourceReading, ChoosesHowToReadByExtensionSchemeAndHost) {
  FakePages pages;
  OEmbed oembed;
  SourceReader::Environment environment = oembed.environment();
  environment.readPage = pages.reader();
  // Extensions are written in mixed case on purpose. The contents of the refused files don't
  // matter, because the extension alone decides.
  testing::writeBytes(folder / "Notes.MD", "Plain notes.");
  testing::writeBytes(folder / "report.Docx", "x");
  testing::writeBytes(folder / "README", "x");
  testing::writeBytes(folder / "page.HTML", "<p>x</p>");

  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<fs::path> file;
    std::string expected;  // the source read, or the failure
    std::vector<FakePages::Call> pageCalls;
  };
  const std::string page = "A page";
  // The extension is compared without case but quoted as written, hence "Docx"; README has none,
  // which leaves two spaces in its message. Hosts match whole or after a dot, so m.youtube.com is
  // a video site and notvimeo.com is an ordinary page. A link's scheme is put in lower case in the
  // record, but the page reader gets the link as it was given.
  const std::vector<Case> cases = {
      {"MD in capitals is text", std::nullopt, folder / "Notes.MD", (folder / "Notes.MD").string(), {}},
      {"Docx is refused as written", std::nullopt, folder / "report.Docx", "Brevanto can't read Docx files.", {}},
      {"no extension", std::nullopt, folder / "README", "Brevanto can't read  files.", {}},
      {"the file wins over the link", "https://example.com/a", folder / "Notes.MD", (folder / "Notes.MD").string(), {}},
      {"HTML file is a page",
       std::nullopt,
       folder / "page.HTML",
       (folder / "page.HTML").string(),
       {{(folder / "page.HTML").string(), true}}},
      {"nothing given", std::nullopt, std::nullopt, "Only https links can be downloaded.", {}},
      {"plain http", "http://example.com/a", std::nullopt, "Only https links can be downloaded.", {}},
      {"no scheme", "example.com/a", std::nullopt, "Only https links can be downloaded.", {}},
      {"no host", "https:///a", std::nullopt, "Only https links can be downloaded.", {}},
      {"HTTPS in capitals",
       "HTTPS://example.com/a",
       std::nullopt,
       "https://example.com/a",
       {{"HTTPS://example.com/a", false}}},
      {"video subdomain",
       "https://M.YouTube.com/watch?v=1",
       std::nullopt,
       "Brevanto doesn't read video pages (m.youtube.com). Save the video to this computer and use "
       "analyze_reference, or paste its words.",
       {}},
      {"short video links",
       "https://youtu.be/abc",
       std::nullopt,
       "Brevanto doesn't read video pages (youtu.be). Save the video to this computer and use analyze_reference, or "
       "paste its words.",
       {}},
      {"a look-alike host is a page",
       "https://notvimeo.com/1",
       std::nullopt,
       "https://notvimeo.com/1",
       {{"https://notvimeo.com/1", false}}},
      {"an X profile is a page",
       "https://x.com/ana",
       std::nullopt,
       "https://x.com/ana",
       {{"https://x.com/ana", false}}},
      {"a post on X", "https://twitter.com/ana/status/1", std::nullopt, "https://twitter.com/ana/status/1", {}},
      {"a post on a subdomain of X",
       "https://mobile.x.com/ana/status/1",
       std::nullopt,
       "https://mobile.x.com/ana/status/1",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pages.calls.clear();
    const auto outcome = readSource(c.url, c.file, environment);
    if (const auto* read = std::get_if<SourceRead>(&outcome))
      EXPECT_EQ(read->source, c.expected);
    else
      EXPECT_EQ(std::get<std::string>(outcome), c.expected);
    // The sizes must agree before the loop indexes both lists; a mismatch ends the test here and
    // doesn't read past the end.
    ASSERT_EQ(pages.calls.size(), c.pageCalls.size());
    for (std::size_t i = 0; i < c.pageCalls.size(); ++i) {
      EXPECT_EQ(pages.calls[i].location, c.pageCalls[i].location);
      EXPECT_EQ(pages.calls[i].isFile, c.pageCalls[i].isFile);
    }
  }
  // Two cases are posts, on twitter.com and on mobile.x.com. A third request would mean that the
  // profile page, or some other link, had also been sent to oEmbed.
  EXPECT_EQ(oembed.server.requests().size(), 2u);
}

// Covers an empty file, Markdown, a text over the limit and bytes that aren't UTF-8.
TEST_F(SourceReading, TextFilesKeepTheirTextWholeUpToTwentyThousandCharacters) {
  testing::writeBytes(folder / "empty.txt", "");
  const auto empty = SourceReader::readTextFile(folder / "empty.txt");
  // An empty file is no failure, unlike an empty page or PDF: the record has its source and title,
  // and the rest stays at its defaults.
  SourceRead expected;
  expected.source = (folder / "empty.txt").string();
  expected.title = "empty";
  EXPECT_EQ(empty, expected);

  const std::string markdown = "# Launch notes\n\nThe shop opened in **2019** in Porto.\nIt now employs 40 people.";
  testing::writeBytes(folder / "launch.notes.markdown", markdown);
  const auto notes = SourceReader::readTextFile(folder / "launch.notes.markdown");
  // Only the last extension is removed from the name, so "launch.notes.markdown" keeps its first
  // dot.
  EXPECT_EQ(notes.title, "launch.notes");
  EXPECT_EQ(notes.text, markdown);
  // Facts are the sentences with a number in them, their Markdown marks kept. The heading has no
  // number and is also passed over for the hook, which is the first real sentence.
  EXPECT_EQ(notes.facts,
            (std::vector<std::string>{"The shop opened in **2019** in Porto.", "It now employs 40 people."}));
  EXPECT_EQ(notes.hook, "The shop opened in **2019** in Porto.");
  EXPECT_FALSE(notes.site || notes.author || notes.look);

  // 20001 characters of two bytes each: cut after the 20000th character, whole.
  std::string accents;
  for (int i = 0; i < 20001; ++i) accents += "\u00E9";
  testing::writeBytes(folder / "long.txt", accents);
  const auto long_ = SourceReader::readTextFile(folder / "long.txt");
  // 20000 characters of two bytes each make 40000 bytes. A limit counted in bytes would have cut
  // the text at half that length.
  EXPECT_EQ(long_.text, accents.substr(0, 40000));

  // The lone byte E9 is an accented e in Latin-1 but not valid UTF-8, so the file is refused and
  // its text isn't patched with replacement characters.
  testing::writeBytes(folder / "latin1.txt", "caf\xE9 au lait");
  EXPECT_THROW(SourceReader::readTextFile(folder / "latin1.txt"), FileError);
}

// Writes one page for each entry. Without text each page gets a filled rectangle, which makes a
// valid PDF with no text layer, as a scan would be. The painter is declared after the writer and
// so is destroyed first, which finishes the file before the function returns.
void writePdf(const fs::path& file, const std::vector<std::string>& pages, const QString& title, bool text = true) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setTitle(title);
  QPainter painter(&writer);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The writer already starts on a first page, so a new one is begun only from the second entry
    // on.
    if (i > 0) writer.newPage();
    if (text)
      painter.drawText(QRect(0, 0, 8000, 2000), Qt::TextWordWrap, QString::fromStdString(pages[i]));
    else
      painter.fillRect(QRect(100, 100, 3000, 2000), Qt::darkBlue);
  }
}

TEST_F(SourceReading, PdfsGiveTheirTextLayerAndTitle) {
  writePdf(folder / "report.pdf", {"Revenue grew 12 percent in 2023.", "The team moved to Lisbon."}, "Annual Report");
  const auto report = SourceReader::readPdf(folder / "report.pdf");
  EXPECT_EQ(report.title, "Annual Report");
  EXPECT_EQ(report.source, (folder / "report.pdf").string());
  // The sentences are searched for within the text, because the line breaks and spacing around
  // them depend on how the PDF is laid out and extracted.
  EXPECT_NE(report.text.find("Revenue grew 12 percent in 2023."), std::string::npos);
  EXPECT_NE(report.text.find("The team moved to Lisbon."), std::string::npos);
  // front() on an empty list is undefined, so the test stops here if no fact was found.
  ASSERT_FALSE(report.facts.empty());
  EXPECT_EQ(report.facts.front(), "Revenue grew 12 percent in 2023.");

  writePdf(folder / "untitled.pdf", {"Some words on a page of 2 lines."}, "");
  // An empty title in the PDF counts as none, and the file's name without its extension takes its
  // place.
  EXPECT_EQ(SourceReader::readPdf(folder / "untitled.pdf").title, "untitled");

  // A valid PDF with nothing to extract and a file that is no PDF at all end in the same sentence.
  writePdf(folder / "scan.pdf", {"", ""}, "Scan", false);
  testing::writeBytes(folder / "fake.pdf", "not a PDF at all");
  for (const char* name : {"scan.pdf", "fake.pdf"}) {
    SCOPED_TRACE(name);
    try {
      SourceReader::readPdf(folder / name);
      // Reached only when readPdf throws nothing, which would otherwise pass unnoticed. An
      // exception of another type isn't caught here and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const SourceReader::Failure& e) {
      EXPECT_STREQ(e.what(), "Nothing readable came back.");
    }
  }
}

// Checks the conversion by itself, with no server: the paragraph is picked, breaks become lines,
// tags go, entities are decoded and the ends are trimmed.
TEST(PostText, KeepsTheFirstParagraphAsPlainText) {
  struct Case {
    const char* name;
    std::string html;
    std::string expected;
  };
  // Tags are removed before entities are decoded, or the decoded "<tag>" would vanish with them.
  // &amp; is decoded ahead of &lt; and &gt;, so "&amp;lt;" becomes "&lt;" and then "<". A <br> is
  // recognised only in lower case: "b<BR/>c" loses the tag and gets no line break, giving "bc".
  const std::vector<Case> cases = {
      {"first paragraph, break as a line", tweetHtml("Line one<br/>Line <a href=\"#\">two</a>") + "<p>Second</p>",
       "Line one\nLine two"},
      {"no paragraph: the whole fragment", "<div> Hello <b>there</b> &mdash; Ana</div>\n", "Hello there \u2014 Ana"},
      {"entities in order", "<p>&quot;A&quot; &#39;b&#39; x&nbsp;y &amp;lt;tag&amp;gt; &lt;3</p>",
       "\"A\" 'b' x y <tag> <3"},
      {"breaks of each form; a capital BR is just a tag", "<p>a<br>b<BR/>c<br />d</p>", "a\nbc\nd"},
      {"trimmed", "<p>  \n spaced out \n </p>", "spaced out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceReader::postText(c.html), c.expected);
  }
}

TEST_F(SourceReading, PostsComeThroughOEmbed) {
  OEmbed oembed;
  // The query holds &, = and +, which would change the request's meaning if they went into it
  // unescaped.
  const auto outcome = readSource("https://x.com/ana/status/1?s=20&t=a+b", std::nullopt, oembed.environment());
  ASSERT_TRUE(std::holds_alternative<SourceRead>(outcome)) << failureOf(outcome);
  const auto& post = std::get<SourceRead>(outcome);
  SourceRead expected;
  expected.source = "https://x.com/ana/status/1?s=20&t=a+b";
  expected.title = "Post by Ana Lima";
  expected.site = "X";
  expected.author = "Ana Lima";
  expected.text = "Sales rose 40% in 2024.\nBig news & more";
  // The post is short enough to be its own hook, line break included. Only its first sentence has
  // a number, so that is the only fact.
  expected.hook = expected.text;
  expected.facts = {"Sales rose 40% in 2024."};
  EXPECT_EQ(post, expected);
  const auto requests = oembed.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The whole link travels as one parameter: its & becomes %26, so it can't start a new parameter,
  // and its + becomes %2B, so it can't be read as a space.
  EXPECT_EQ(requests[0].target,
            "/oembed?url=https%3A%2F%2Fx.com%2Fana%2Fstatus%2F1%3Fs%3D20%26t%3Da%2Bb&omit_script=true");

  // The server takes up the new answer at the next request. With no author_name the title is just
  // "Post" and the author stays unset.
  oembed.answer = TlsAnswer::json(oembedAnswer(tweetHtml("Short."), std::nullopt));
  const auto anonymous = readSource("https://x.com/ana/status/2", std::nullopt, oembed.environment());
  ASSERT_TRUE(std::holds_alternative<SourceRead>(anonymous)) << failureOf(anonymous);
  EXPECT_EQ(std::get<SourceRead>(anonymous).title, "Post");
  EXPECT_EQ(std::get<SourceRead>(anonymous).author, std::nullopt);

  // An empty name is still a name, so the title keeps its "by " with nothing after it.
  oembed.answer = TlsAnswer::json(oembedAnswer(tweetHtml("x"), ""));
  const auto unnamed = readSource("https://x.com/ana/status/3", std::nullopt, oembed.environment());
  ASSERT_TRUE(std::holds_alternative<SourceRead>(unnamed)) << failureOf(unnamed);
  EXPECT_EQ(std::get<SourceRead>(unnamed).title, "Post by ");
}

TEST_F(SourceReading, PostHooksAreTheWholePostUpTo280Characters) {
  OEmbed oembed;
  // Characters of two scalars each (e and a combining accent), and no sentence
  // mark, so that only the length decides.
  const auto words = [](std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += (i % 5 == 4) ? " " : "e\u0301";
    return text + "e\u0301";
  };
  // At 280 the text has 55 spaces and 225 accented letters, which is 505 scalars. It passes as a
  // hook only if characters are counted as a reader sees them. At 281 it is too long, and with no
  // sentence to fall back on there is no hook.
  for (const std::size_t length : {280u, 281u}) {
    SCOPED_TRACE(length);
    const std::string text = words(length - 1);
    oembed.answer = TlsAnswer::json(oembedAnswer(tweetHtml(text)));
    const auto outcome = readSource("https://x.com/ana/status/1", std::nullopt, oembed.environment());
    ASSERT_TRUE(std::holds_alternative<SourceRead>(outcome)) << failureOf(outcome);
    EXPECT_EQ(std::get<SourceRead>(outcome).hook, length == 280 ? std::optional(text) : std::nullopt);
  }
}

TEST_F(SourceReading, PostRefusals) {
  OEmbed oembed;
  TlsAnswer endless = TlsAnswer::json("{\"html\": \"");
  // The body opens as proper JSON and then goes on in pieces of 16 KiB without closing, so only a
  // limit on the size can end the read.
  endless.endless = std::string(16 * 1024, 'a');
  TlsAnswer justUnder = TlsAnswer::json(std::string());
  {
    // A body of 499999 bytes is taken; its html is the padding.
    const std::string head = "{\"author_name\":\"A\",\"html\":\"<p>Fine.</p>", tail = "\"}";
    // The padding fills exactly what head and tail leave of 499999 bytes. It is made of spaces
    // inside the html string but after the paragraph, so the JSON stays valid and the post is
    // still "Fine."
    justUnder.body = head + std::string(499999 - head.size() - tail.size(), ' ') + tail;
  }
  TlsAnswer atLimit = justUnder;
  // The extra space goes in before the closing quote and brace, the last two bytes. The answer is
  // still valid JSON, so its 500000 bytes are the only reason to refuse it.
  atLimit.body.insert(atLimit.body.size() - 2, " ");
  struct Case {
    const char* name;
    TlsAnswer answer;
    std::string expected;
  };
  // An answer that arrives but can't be used is reported by its status, which is why several cases
  // say 200. The empty post has an html member and passes that check, but nothing is left of it
  // after trimming.
  const std::vector<Case> cases = {
      {"404", TlsAnswer::json(R"({"error":"not found"})", 404), "The server answered 404."},
      {"no html", TlsAnswer::json(R"({"author_name":"Ana"})"), "The server answered 200."},
      {"html not a string", TlsAnswer::json(R"({"html":5})"), "The server answered 200."},
      {"not an object", TlsAnswer::json(R"(["html"])"), "The server answered 200."},
      {"an empty post", TlsAnswer::json(oembedAnswer("<p> <br> </p>")), "Nothing readable came back."},
      {"a body that never ends", endless, "The server answered 200."},
      {"500000 bytes", atLimit, "The server answered 200."},
      {"499999 bytes", justUnder, "read https://x.com/ana/status/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    oembed.answer = c.answer;
    EXPECT_EQ(failureOf(readSource("https://x.com/ana/status/1", std::nullopt, oembed.environment())), c.expected);
  }
  // Only the endless body is cut off by the reader, so one early close is expected. The server may
  // notice the closed connection after the read has returned, hence the wait.
  EXPECT_TRUE(oembed.server.waitFor([&] { return oembed.server.earlyCloses() == 1; }));

  // The status is 200 and the body isn't JSON, so the failure speaks of the JSON and not of the
  // server's answer.
  oembed.answer = TlsAnswer::json("<html>busy</html>");
  const std::string notJson = failureOf(readSource("https://x.com/ana/status/1", std::nullopt, oembed.environment()));
  EXPECT_NE(notJson.find("JSON"), std::string::npos) << notJson;

  // The stand-in's certificate is trusted only where it is handed over.
  SourceReader::Environment untrusted = oembed.environment();
  // The address and the answer are the same as in a good read, so the missing certificate alone
  // decides the outcome.
  untrusted.extraCertificates.clear();
  oembed.answer = TlsAnswer::json(oembedAnswer(tweetHtml("Trusted?")));
  EXPECT_EQ(failureOf(readSource("https://x.com/ana/status/1", std::nullopt, untrusted)),
            "Couldn't read the post: the server's certificate is not trusted.");
}

}  // namespace
}  // namespace brevanto
