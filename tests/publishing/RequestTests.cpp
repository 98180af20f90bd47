/*
 * Checks the layer that talks to the platforms and the relay: how answers and dropped connections
 * become errors a person can read, how files and pieces are sent, where tokens may go, and the
 * small readers for texts, files, videos, progress and dates. The tests that send something set a
 * handler with route, run a coroutine to its end, and get either the answer or the error's
 * sentence. The HTTPS server, scratch folder and settings come from the shared fixture, fresh for
 * each test. Two tests also need ffmpeg to make their media.
 */
#include <fstream>

#include "foundation/Json.h"
#include "platform/net/WebForm.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialRequest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// Adds a way to send one request and learn both outcomes of a failure: the sentence, which runTask
// returns, and the kind, which is kept in lastKind.
class Requests : public testing::PublishingTest {
 protected:
  // The same token is put in the address and in the header, so an error that quoted either would
  // show it. `isPublish` marks the request that creates the post, and `accepting` lists extra
  // statuses to return as answers.
  std::variant<SocialAnswer, std::string> send(bool isPublish, std::set<int> accepting = {}) {
    SocialRequest request;
    request.method = "POST";
    request.url = QUrl(QString::fromStdString(standIn.address("/thing?access_token=SECRET123")));
    request.bearer("SECRET123");
    // Cleared first, so a request that succeeds can't be credited with the kind of an earlier
    // failure.
    lastKind.reset();
    // The lambda captures nothing, since a coroutine does not keep its closure alive; values
    // passed as parameters are copied into its frame. `kind` is a reference, which is fine because
    // lastKind outlives the run.
    auto task = [](SocialRequest r, bool p, std::set<int> a,
                   std::optional<PublishError::Kind>& kind) -> QCoro::Task<SocialAnswer> {
      try {
        co_return co_await sendSocialRequest(r, std::nullopt, p, a);
      } catch (const PublishError& e) {
        kind = e.kind();
        // Thrown on, so that runTask still turns the error into its sentence.
        throw;
      }
    };
    return testing::runTask(task(request, isPublish, std::move(accepting), lastKind));
  }
  std::optional<PublishError::Kind> lastKind;
};

TEST_F(Requests, FailuresBecomeTheErrorOfTheirCase) {
  using K = PublishError::Kind;
  struct Case {
    const char* name;
    TlsAnswer answer;
    bool isPublish;
    K kind;
    std::string sentence;
  };
  TlsAnswer dropped;
  dropped.drop = true;
  // What matters is whether the post may exist. On the publishing request a 500, a 429 or a
  // dropped connection leaves that open, so the kind is unconfirmed and the sentence warns against
  // a blind retry; elsewhere the same failures are plain rejections. A 401 asks for a new sign-in.
  // The wording comes from the platform's message, with error_description before error, and from
  // the name of the status when the body has nothing to say, as with the blank 502 page.
  const Case cases[] = {
      {"401 on the post", TlsAnswer::json(R"({"error": {"message": "Token expired"}})", 401), true, K::reconnect,
       "Sign in again: Token expired"},
      {"500 elsewhere", TlsAnswer::json(R"({"message": "Backend down"})", 500), false, K::rejected, "Backend down"},
      {"500 on the post", TlsAnswer::json(R"({"message": "Backend down"})", 500), true, K::unconfirmed,
       "Backend down. It may have posted; check the account before retrying."},
      {"429 on the post", TlsAnswer::json("{}", 429), true, K::unconfirmed,
       "too many requests. It may have posted; check the account before retrying."},
      {"429 elsewhere", TlsAnswer::json("{}", 429), false, K::rejected, "too many requests"},
      {"error code only", TlsAnswer::json(R"({"error": {"code": 1}})", 403), false, K::rejected, "forbidden"},
      {"oauth error", TlsAnswer::json(R"({"error": "invalid_grant", "error_description": "Bad grant"})", 400), false,
       K::rejected, "Bad grant"},
      {"oauth error only", TlsAnswer::json(R"({"error": "invalid_grant"})", 400), false, K::rejected, "invalid_grant"},
      {"blank page", TlsAnswer::html("   \n  ", 502), false, K::rejected, "bad gateway"},
      {"dropped post", dropped, true, K::unconfirmed,
       "The connection dropped: the server closed the connection. It may have posted; check the account before "
       "retrying."},
      {"dropped request", dropped, false, K::rejected,
       "The connection dropped: the server closed the connection. Nothing was posted; it's safe to retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holding the case by reference works because send waits for the request to end before the
    // loop moves on.
    route([&c](const TlsRequest&) { return c.answer; });
    const auto got = send(c.isPublish);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), c.sentence);
    EXPECT_EQ(lastKind, c.kind);
    EXPECT_EQ(std::get<std::string>(got).find("SECRET123"), std::string::npos);
    EXPECT_EQ(std::get<std::string>(got).find("127.0.0.1"), std::string::npos) << "no address in a sentence";
  }
  route([](const TlsRequest&) { return TlsAnswer::json(R"({"message": "conflict"})", 409); });
  EXPECT_TRUE(std::holds_alternative<SocialAnswer>(send(false, {409}))) << "an accepted status passes";
}

TEST_F(Requests, TheRelaysAnswersBecomeItsSentences) {
  using K = RelayScheduler::SchedulerError::Kind;
  struct Case {
    const char* name;
    TlsAnswer answer;
    K kind;
    std::string sentence;
  };
  TlsAnswer dropped;
  dropped.drop = true;
  // 404 and 409 are told apart by status alone, as their bodies are empty objects. Other failures
  // use the relay's own message, or the number of the status if there is none.
  const Case cases[] = {
      {"an older relay", TlsAnswer::json("{}", 404), K::oldRelay,
       "Your relay is older than this Brevanto. Set it up again in Settings \u203a Agents to post while your "
       "computer sleeps."},
      {"already posting", TlsAnswer::json("{}", 409), K::started, "Your relay has already started posting this."},
      {"its own message", TlsAnswer::json(R"({"error": {"message": "Bucket full."}})", 500), K::failed, "Bucket full."},
      {"no message", TlsAnswer::json("", 500), K::failed, "The relay answered 500."},
      {"dropped", dropped, K::failed, "Couldn't reach your relay: the server closed the connection"},
  };
  const RelayScheduler::Endpoint relay{QUrl(QString::fromStdString(standIn.address(""))), "relay-key"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    route([&c](const TlsRequest&) { return c.answer; });
    // Declared inside the loop, so each case starts with no kind.
    std::optional<K> kind;
    auto task = [](RelayScheduler::Endpoint e, std::optional<K>& k) -> QCoro::Task<QByteArray> {
      try {
        co_return co_await RelayScheduler::request(e, "GET", "posts");
      } catch (const RelayScheduler::SchedulerError& error) {
        k = error.kind();
        throw;
      }
    };
    const auto got = testing::runTask(task(relay, kind));
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), c.sentence);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST_F(Requests, FileUploadsStreamTheFileAndNeverSayItMayHavePosted) {
  const auto file = scratch / "media.bin";
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the upload opens it.
  std::ofstream(file, std::ios::binary) << std::string(300'000, 'm');
  SocialRequest upload;
  upload.method = "POST";
  upload.url = QUrl(QString::fromStdString(standIn.address("/media")));
  upload.bearer("T");
  // The server answers with the number of bytes it got, which lets the test see that none were
  // lost.
  route([](const TlsRequest& r) {
    return TlsAnswer::json("{\"received\": " + std::to_string(r.body.size()) + "}", 202);
  });
  auto got = testing::runTask(sendSocialUpload(upload, file, {202}));
  ASSERT_TRUE(std::holds_alternative<SocialAnswer>(got)) << std::get<std::string>(got);
  EXPECT_EQ(answerObject(std::get<SocialAnswer>(got).body)["received"], 300'000) << "the whole file, streamed";
  // Sending a file does not publish anything, so even a 503 or a cut connection gets no warning
  // that it may have posted.
  for (const auto& [answer, sentence] : std::vector<std::pair<TlsAnswer, std::string>>{
           {TlsAnswer::json(R"({"error": "Server busy"})", 503), "Server busy"},
           {[] {
              TlsAnswer a;
              a.drop = true;
              return a;
            }(),
            "The upload dropped: the server closed the connection. Nothing was posted; it's safe to retry."}}) {
    // The answer is copied into the handler, which stays set after the loop and its list are gone.
    route([a = answer](const TlsRequest&) { return a; });
    EXPECT_EQ(std::get<std::string>(testing::runTask(sendSocialUpload(upload, file))), sentence);
  }
}

// A piece of a pieced upload (a form with one segment of a file) arrives as the form
// is, its length announced; one whose file is shorter now than the segment is never
// sent short, and nothing reaches the server's handler.
TEST_F(Requests, APieceArrivesWholeAndATornOneNotAtAll) {
  const auto file = scratch / "video.bin";
  std::string bytes(100'000, 'v');
  // Every seventh byte gets a letter that depends on its position. With one repeated letter, a
  // segment read from the wrong offset would look right.
  for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char('a' + i % 26);
  std::ofstream(file, std::ios::binary) << bytes;
  route([](const TlsRequest&) { return TlsAnswer::json("{}"); });
  // Returns the form along with the outcome, so the bytes that arrived can be compared with those
  // the form describes.
  const auto piece = [&](qint64 offset, qint64 length) {
    WebForm form("Piece");
    form.field("segment_index", "3");
    form.file("media", file, "chunk", "application/octet-stream", offset, length);
    SocialRequest append;
    append.method = "POST";
    append.url = QUrl(QString::fromStdString(standIn.address("/append")));
    append.bearer("T");
    append.multipart(form);
    return std::pair{form, testing::runTask(sendSocialRequest(append))};
  };

  // Bytes 1'000 to 61'000 of 100'000, well inside the file.
  const auto [form, sent] = piece(1'000, 60'000);
  ASSERT_TRUE(std::holds_alternative<SocialAnswer>(sent)) << std::get<std::string>(sent);
  const TlsRequest arrived = standIn.requests().back();
  const QByteArray expected = form.whole();
  EXPECT_EQ(arrived.body, expected.toStdString()) << "the form's bytes, the segment's among them";
  EXPECT_NE(arrived.body.find(bytes.substr(1'000, 60'000)), std::string::npos);
  // The length covers the entire form, with its field and boundaries, and not just the segment.
  EXPECT_EQ(arrived.header("content-length"), std::to_string(expected.size()));
  EXPECT_EQ(arrived.header("content-type"), "multipart/form-data; boundary=Piece");

  const std::size_t before = standIn.requests().size();
  // Only 10'000 bytes follow offset 90'000, so the 60'000 asked for can't be had. The count taken
  // before shows that the server's list of requests did not grow.
  const auto torn = piece(90'000, 60'000).second;
  ASSERT_TRUE(std::holds_alternative<std::string>(torn)) << "a segment past the file's end is not sent";
  EXPECT_EQ(standIn.requests().size(), before);
}

TEST_F(Requests, TokensGoOnlyToHttpsOrThisComputer) {
  // Plain http passes only for the loopback address and localhost, where the token stays on this
  // computer. https alone is not enough either: without a host the address is refused.
  for (const auto& [address, allowed] : std::vector<std::pair<const char*, bool>>{{"https://upload.example/x", true},
                                                                                  {"http://127.0.0.1:9/x", true},
                                                                                  {"http://localhost/x", true},
                                                                                  {"http://upload.example/x", false},
                                                                                  {"ftp://upload.example/x", false},
                                                                                  {"https:///nohost", false}}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(tokenMayGoTo(QUrl(address)), allowed);
  }
  // The rule holds inside sendSocialRequest as well, so a caller that forgets to ask tokenMayGoTo
  // still can't send the token.
  SocialRequest r;
  r.url = QUrl("http://upload.example/x");
  r.bearer("T");
  const auto got = testing::runTask(sendSocialRequest(r));
  EXPECT_EQ(std::get<std::string>(got), "Brevanto sends sign-in tokens only over https, and this address isn't.");
}

TEST_F(Requests, PlatformTextsAreReadLenientlyAndMadePrintable) {
  // Texts from a platform end up in front of a person, so they are cut to 300 characters, runs of
  // white space become one space, and a control character such as escape is replaced by U+FFFD
  // while the rest is kept.
  EXPECT_EQ(responseMessage(QByteArray(1000, 'a')), std::string(300, 'a'));
  EXPECT_EQ(responseMessage("  <html>\n</html>  "), "<html> </html>");
  EXPECT_EQ(responseMessage(R"({"developer_message": "dev"})"), "dev");
  // A JSON object without a known message gives nothing, and the raw JSON is not shown in its
  // place.
  EXPECT_EQ(responseMessage(R"({"other": 1})"), std::nullopt);
  EXPECT_EQ(responseMessage("{\"message\": \"a\\u001b[31mred\"}"), "a\uFFFD[31mred");
  EXPECT_EQ(formBody({}), "");
  // Holds each kind of character that could break a form: plus, space, ampersand, equals sign,
  // slash, hash and a letter outside ASCII. Decoding it again must give the same text.
  const auto form = formBody({{"k", "a+b c&d=e/\u00e9#"}});
  EXPECT_EQ(form.toStdString().find('+'), std::string::npos) << "a plus would read as a space";
  EXPECT_EQ(testing::formOf(form.toStdString()).at("k"), "a+b c&d=e/\u00e9#");
  // A JSON value of another type reads as an empty object, so callers can look up members without
  // checking first.
  EXPECT_TRUE(answerObject("[1, 2]").empty());
  EXPECT_EQ(textAt(answerObject(R"({"id": 42})"), "id"), std::nullopt) << "a mistyped member is missing";
}

TEST_F(Requests, ChunksAndTheVideoProbe) {
  const auto file = scratch / "bytes.bin";
  std::ofstream(file) << "0123456789";
  // Offset first, then length. A read that runs over the end is cut short, as 100 bytes from
  // offset 8 give two, and one that starts past the end is empty; only a file that can't be opened
  // throws.
  EXPECT_EQ(readChunk(file, 4, 3), "456");
  EXPECT_EQ(readChunk(file, 8, 100), "89");
  EXPECT_TRUE(readChunk(file, 50, 4).isEmpty());
  EXPECT_THROW(readChunk(scratch / "missing", 0, 4), FileError);

  // Pieces read one after another: one still held is never written over, and the
  // memory of those let go holds the next ones.
  FilePieces pieces(file);
  QByteArray first = pieces.read(0, 3), second = pieces.read(3, 3), third = pieces.read(6, 3);
  EXPECT_EQ(first, "012");
  EXPECT_EQ(second, "345");
  EXPECT_EQ(third, "678");
  // constData and not data, because data may detach a shared array and so change the address being
  // compared. The set keeps the addresses only to compare them later and never reads through them.
  const std::set<const char*> used{first.constData(), second.constData(), third.constData()};
  EXPECT_EQ(used.size(), 3u) << "each piece held has memory of its own";
  // Lets go of all three pieces, which frees their memory for the reads that follow.
  first = second = third = QByteArray();
  const QByteArray again = pieces.read(1, 3);
  const QByteArray more = pieces.read(7, 4);
  EXPECT_EQ(again, "123");
  EXPECT_EQ(more, "789");
  EXPECT_TRUE(used.contains(again.constData()) && used.contains(more.constData())) << "no fresh memory per piece";
  EXPECT_NE(again.constData(), more.constData());
  // Offset 10 is exactly the length of the file, so nothing is left to read.
  EXPECT_TRUE(pieces.read(10, 4).isEmpty());
  EXPECT_EQ(pieces.read(9, 3), "9");
  EXPECT_EQ(again, "123") << "held while the next were read";

  const auto portrait = scratch / "portrait.mp4", rotated = scratch / "rotated.mp4";
  testing::runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-c:v",
                    "libx264", "-pix_fmt", "yuv420p", portrait.string()});
  // Copies the stream without encoding it again, so the stored picture is still 160 by 90 and just
  // the rotation differs. A probe that reported the stored size would fail below.
  testing::runTool({"ffmpeg", "-v", "error", "-i", portrait.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                    rotated.string()});
  const VideoProbe flat = probeVideoFile(portrait);
  EXPECT_EQ(flat.width, 160);
  EXPECT_EQ(flat.height, 90);
  EXPECT_NEAR(flat.duration, 2.0, 0.15);
  EXPECT_EQ(flat.bytes, std::int64_t(std::filesystem::file_size(portrait)));
  const VideoProbe turned = probeVideoFile(rotated);
  EXPECT_EQ(turned.width, 90) << "the shown size, after the display matrix";
  EXPECT_EQ(turned.height, 160);

  const auto sound = scratch / "sound.m4a";
  testing::runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", sound.string()});
  // A file with sound but no picture is not an error for the probe: the width is zero and the
  // duration is still read.
  const VideoProbe audio = probeVideoFile(sound);
  EXPECT_EQ(audio.width, 0);
  EXPECT_GT(audio.duration, 0.5);

  std::ofstream(scratch / "empty.mp4");
  // An empty file and a missing one get the same sentence, so the caller has one case to handle.
  for (const auto& f : {scratch / "empty.mp4", scratch / "missing.mp4"}) {
    try {
      probeUploadFile(f);
      // Reached only if the probe did not throw, as the catch below would otherwise pass over a
      // missing error in silence.
      ADD_FAILURE() << "refused first";
    } catch (const PublishError& e) {
      EXPECT_EQ(e.sentence(), std::string(kEmptyVideoSentence));
    }
  }
}

TEST_F(Requests, ProgressStaysWithinZeroAndOneNeverDropping) {
  std::vector<double> seen;
  Progress p([&seen](double f) -> QCoro::Task<void> {
    seen.push_back(f);
    co_return;
  });
  // Every report reaches the callback, corrected where needed: 0.1 is below the 0.2 before it and
  // NaN is no number, so both repeat 0.2; 1.5 is cut to 1.0, and the late 0.3 can't bring it down
  // again.
  for (const double f : {0.2, 0.1, std::nan(""), 1.5, 0.3}) QCoro::waitFor(p.report(f));
  EXPECT_EQ(seen, (std::vector<double>{0.2, 0.2, 0.2, 1.0, 1.0}));
}

// An offset is applied when reading, so 02:00 at +02:00 is midnight UTC. Fractions of a second are
// not accepted, and like any other unreadable text here they give an empty result and no
// exception.
TEST(PublishingDates, IsoFormsReadAndWriteInUtc) {
  const auto t = std::chrono::system_clock::from_time_t(1'767'225'600);
  EXPECT_EQ(isoDateTime(t), "2026-01-01T00:00:00Z");
  EXPECT_EQ(isoDay(t), "2026-01-01");
  EXPECT_EQ(parseIsoDateTime("2026-01-01T00:00:00Z"), t);
  EXPECT_EQ(parseIsoDateTime("2026-01-01T02:00:00+02:00"), t);
  EXPECT_EQ(parseIsoDateTime("2026-01-01T00:00:00.5Z"), std::nullopt);
  EXPECT_EQ(parseIsoDateTime("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace brevanto
