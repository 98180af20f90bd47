/*
 * Runs the thumbnail tools against a local TLS server that plays the image services, the model
 * catalogue and the web pages references point to. SetUp starts the server, makes TLS accept its
 * certificate and then builds a registry whose thumbnail tools read keys, addresses, clock and
 * catalogue cache from the fixture's fields, so a test can change those fields between two calls.
 * Tests mostly call a tool, then look at its answer, at the requests the server recorded and at
 * the project's "thumbs" folder. Near the end, the download function and the public-address check
 * are called directly.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QSslConfiguration>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/ModelCatalog.h"
#include "generate/writing/ProjectMetadata.h"
#include "platform/net/WebDownload.h"
#include "posts/ThumbnailSheetModel.h"
#include "support/GenerationStandIns.h"
#include "support/TlsStandIn.h"
#include "tools/ThumbnailTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using Provider = ThumbnailMaker::Provider;

// Encodes a one-color picture in memory. Tests pick different widths so that they can tell
// afterwards which pictures were sent, and in which order.
std::string png(int width, int height, QColor color = Qt::darkCyan) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Type and bytes are given separately, so a test can also send bytes that contradict their
// declared type.
TlsAnswer picture(std::string mime, std::string bytes) {
  TlsAnswer a;
  a.headers = {{"Content-Type", std::move(mime)}};
  a.body = std::move(bytes);
  return a;
}

// Used to put chosen bytes into a service's answer, where pictures travel as base64.
std::string base64Of(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// Makes missing parent folders first. The stream is a temporary that closes at the end of its
// statement, so the bytes are in the file when this returns.
void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A real picture padded after its end to exactly `size` bytes (readers stop at its end).
std::string paddedPng(std::size_t size) {
  // The size has to be at least that of the encoded 32 by 32 picture; a smaller one would make
  // resize cut the picture instead of padding it.
  std::string bytes = png(32, 32);
  bytes.resize(size, '\0');
  return bytes;
}

// Holds the server together with the state its answers and the tools' environment are made from.
// The lambdas capture this and read the fields when they run, so a changed key or clock counts
// from the next call on.
class ThumbnailToolsTest : public ToolsTest {
 protected:
  // The order matters: the scratch folder must exist before TMPDIR names it, and the server must
  // be running before its certificate is read and its address handed out.
  void SetUp() override {
    ToolsTest::SetUp();
    temporary = dir / "tmp";
    fs::create_directories(temporary);
    server = std::make_unique<TlsStandIn>([this](const TlsRequest& r) { return answer(r); });
    // Sends temporary downloads into a folder of the test's own, where temporaryEmpty() can see
    // whether a call left one behind.
    setenv("TMPDIR", temporary.c_str(), 1);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's certificate comes from an authority the system doesn't know. Without adding
    // that one to Qt's default configuration, https requests that use the default would fail at
    // the handshake.
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server->caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);

    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Replaces this one family in the usual set, so that the thumbnail tools get the fixture's
    // environment while the other families stay as they are.
    e.families["thumbnailTools"] = [this](ToolRegistry&) {
      return thumbnailTools(host, [this] { return environment(); });
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    project = demo();
  }

  void TearDown() override { unsetenv("TMPDIR"); }

  // Gives the maker lambdas instead of fixed values, which lets one registry serve a test that
  // changes its keys or its time halfway.
  ThumbnailMaker::Environment environment() {
    ThumbnailMaker::Environment e;
    // A provider missing from the map has no key at all, which the tools report differently from a
    // key the service turns down.
    e.key = [this](Provider p) -> std::optional<std::string> {
      const auto it = keys.find(p);
      return it == keys.end() ? std::nullopt : std::optional(it->second);
    };
    // Each provider gets its own first path part, such as "/openai". That lets one server tell
    // them apart, and requestsTo() pick out one provider's requests.
    e.baseURL = [this](Provider p) { return server->address("/" + std::string(ThumbnailMaker::rawValue(p))); };
    e.catalogURL = [this] { return server->address("/catalog"); };
    e.storedCatalogue = [this] { return cached; };
    e.storedAt = [this] { return cachedAt; };
    // Document and time are stored together, as the age of the cached copy is judged by the time.
    // Both are empty when a test starts, so the first look at the models asks the service.
    e.storeCatalogue = [this](const QByteArray& document, std::int64_t at) {
      cached = document;
      cachedAt = at;
    };
    // The clock is a field, so a test can let a day pass without waiting.
    e.now = [this] { return now; };
    return e;
  }

  // The stand-in services, answering as each one's documentation describes.
  TlsAnswer answer(const TlsRequest& r) {
    // script() takes the same lock, so an answer can be put in while the server is in use.
    std::lock_guard lock(mutex);
    // Scripted answers come first and match the whole target, so they can replace the answer of a
    // service that would otherwise succeed.
    if (const auto it = scripted.find(r.target); it != scripted.end()) return it->second;
    if (r.target.starts_with("/ref/png")) return picture("image/png", png(40, 40));
    if (r.target == "/ref/jpeg") {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImage(20, 20, QImage::Format_RGB32).save(&buffer, "JPEG");
      // The type carries a parameter on purpose: whoever reads it has to cope with more than the
      // bare "image/jpeg".
      return picture("image/jpeg; charset=binary", bytes.toStdString());
    }
    if (r.target == "/ref/page") return TlsAnswer::html("<html><body>Not a picture</body></html>");
    // Claims to be a PNG but holds a page, so only a look at the bytes can turn it down.
    if (r.target == "/ref/lying") return picture("image/png", "<html>a page</html>");
    // environment() asks at "/catalog"; the program's own environment, given just this server as
    // host, asks at "/image-models".
    if (r.target == "/catalog" || r.target == "/image-models") {
      // Resetting the catalogue in a test makes the service fail with a 404 from then on.
      if (!catalogue) return TlsAnswer::json(R"({"error": "gone"})", 404);
      return TlsAnswer::json(*catalogue);
    }
    // The services below "/<provider>", each with the key the test gave it.
    ImageServices services{"", 1600, 900};
    // The slash after the name makes the whole first path part count, so only the key of the
    // provider being asked is looked for.
    for (const auto& [p, key] : keys)
      if (r.target.starts_with("/" + std::string(ThumbnailMaker::rawValue(p)) + "/")) services.key = key;
    // The 1600 and 900 given above are the size of the pictures the services make; the test of
    // each provider checks the saved files against it.
    return imageServiceAnswer(r, services, server->address());
  }

  // The target is the path as requested, and scripting the same one again replaces the earlier
  // answer.
  void script(const std::string& target, TlsAnswer a) {
    std::lock_guard lock(mutex);
    scripted[target] = std::move(a);
  }

  // The requests that reached a path beginning with the prefix (the downloads' size
  // probes left aside).
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const {
    // Collects copies in the order the server lists them, so front and back can be taken as the
    // first and the last match.
    std::vector<TlsRequest> out;
    for (const auto& r : server->requests())
      if (r.target.starts_with(prefix) && r.method != "HEAD") out.push_back(r);
    return out;
  }

  // The pictures the last generateContent request carried.
  std::vector<std::string> googlePictures() const {
    // Works on the last request only, so call it right after the make it is about.
    const auto sent = requestsTo("/google/");
    EXPECT_FALSE(sent.empty());
    std::vector<std::string> pictures;
    // EXPECT_FALSE above notes the failure but goes on, so this return is what keeps back() off an
    // empty list.
    if (sent.empty()) return pictures;
    // The prompt travels as a part too, without inline data, and is skipped. The pictures keep the
    // order they were sent in.
    const Json body = Json::parse(sent.back().body);
    for (const Json& part : body["contents"][0]["parts"])
      if (part.contains("inline_data"))
        pictures.push_back(
            QByteArray::fromBase64(QByteArray::fromStdString(part["inline_data"]["data"].get<std::string>()))
                .toStdString());
    return pictures;
  }

  // The extra arguments are merged in last, so a test that passes its own "project" would override
  // the one set here.
  Json args(Json extra = Json::object()) {
    Json a{{"project", project.string()}};
    a.update(extra);
    return a;
  }

  // One call as an agent from another computer, allowed in the approval panel when it asks.
  ToolResult remoteCall(const std::string& name, Json arguments) {
    // startCall puts the result here when the call finishes, so this has to stay alive while the
    // wait below runs.
    std::optional<ToolResult> out;
    startCall(*registry_, name, std::move(arguments), ToolCallContext::agent("far", true), out);
    // qWaitFor runs the event loop between its looks at the condition, which lets the call go on
    // while the test waits.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Approves whatever is queued at each look. A call that is refused before it asks never
          // queues anything, and then the wait simply ends with its result.
          if (!registry_->approvals().queue().empty())
            registry_->approvals().answer(registry_->approvals().queue().front().id, true);
          return out.has_value();
        },
        30000));
    // After a timeout the caller gets a failed result with its own text, so the test's checks fail
    // in place of reading an empty optional.
    return out.value_or(ToolResult::failure("no result"));
  }

  // Whether the call's temporary downloads are all gone (their names, when not).
  ::testing::AssertionResult temporaryEmpty() const {
    // Goes through the folder TMPDIR points to and gathers the leftover names for the failure
    // message.
    std::string left;
    for (const auto& entry : fs::directory_iterator(temporary)) left += entry.path().filename().string() + " ";
    if (left.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << left;
  }

  std::unique_ptr<TlsStandIn> server;
  // Held by answer() and script() around the scripted answers.
  std::mutex mutex;
  std::map<std::string, TlsAnswer> scripted;
  // Empty means that the catalogue service answers 404, which is how each test starts.
  std::optional<std::string> catalogue;
  // Only Google has a key at first, so a make that names no provider goes there. googlePictures()
  // and many of the checks for no request count on that.
  std::map<Provider, std::string> keys{{Provider::google, "google-secret"}};
  std::optional<QByteArray> cached;
  std::optional<std::int64_t> cachedAt;
  // Seconds, with an arbitrary start: only the distance a test moves it by matters.
  std::int64_t now = 1'800'000'000;
  fs::path temporary;
  fs::path project;
};

TEST_F(ThumbnailToolsTest, ModelsComeFromTheCatalogueOnceADayElseTheBuiltInLists) {
  // Lists one provider only, so the answer has to mix this entry with the built-in lists of the
  // other four.
  catalogue = R"({"imageModels": {"openai": [{"id": "gpt-image-9", "label": "GPT Image 9", "references": 3}]}})";
  // Asks the tool afresh each time, so the checks below see what the cache and the clock make of
  // it at that moment.
  const auto models = [&] {
    const ToolResult r = call("thumbnail_models", Json::object());
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json::array());
  };
  Json answer = models();
  ASSERT_EQ(answer.size(), 5u);
  std::vector<std::string> order;
  for (const Json& entry : answer) order.push_back(entry["provider"]);
  // The order is checked first because the lines below pick providers by index: 1 is openai, 2
  // xai, 3 google and 4 fal.
  EXPECT_EQ(order, (std::vector<std::string>{"openrouter", "openai", "xai", "google", "fal"}));
  EXPECT_EQ(answer[1]["models"], Json::parse(R"([{"id": "gpt-image-9", "name": "GPT Image 9", "references": 3}])"));
  EXPECT_EQ(answer[2]["models"][0]["id"], "grok-imagine-image-2.0") << "a provider the catalogue lacks";
  EXPECT_EQ(answer[4]["models"][0]["references"], 0);
  EXPECT_EQ(answer[3]["has_key"], true);
  EXPECT_EQ(answer[0]["has_key"], false);

  // Within the day the cached copy serves, even once the service is gone.
  catalogue.reset();
  // 23 hours are still inside the day, so the count of catalogue requests stays at 1.
  now += 23 * 3600;
  EXPECT_EQ(models()[1]["models"][0]["id"], "gpt-image-9");
  EXPECT_EQ(requestsTo("/catalog").size(), 1u);
  // After it, the service is asked again; failing, the cached copy still serves.
  now += 2 * 3600;
  // 25 hours have now passed since the fetch. The second request gets the 404, yet the model that
  // only the cached catalogue names is still there.
  EXPECT_EQ(models()[1]["models"][0]["id"], "gpt-image-9");
  EXPECT_EQ(requestsTo("/catalog").size(), 2u);

  // The grouped tool reaches the same list.
  const ToolResult grouped = call("thumbnail", {{"action", "models"}});
  EXPECT_TRUE(grouped.ok) << grouped.text;
}

// Sends the same call to every provider and checks both ends: the request each service received
// and the files, previews and thumbnail that came of it.
TEST_F(ThumbnailToolsTest, EachProviderMakesPicturesSavedInTheProjectWithPreviews) {
  struct Case {
    Provider provider;
    std::string path;       // where its request goes
    std::string keyHeader;  // the header that carries the key
    std::string keyValue;
    std::size_t files;
  };
  // Google's row expects one file where the others expect two. The key travels as "Bearer", as
  // "Key" for fal, or in a header of its own for Google.
  const std::vector<Case> cases{
      {Provider::openai, "/openai/v1/images/generations", "authorization", "Bearer k-openai", 2},
      {Provider::openrouter, "/openrouter/api/v1/images", "authorization", "Bearer k-openrouter", 2},
      {Provider::xai, "/xai/v1/images/generations", "authorization", "Bearer k-xai", 2},
      {Provider::google, "/google/v1beta/models/gemini-3.1-flash-image:generateContent", "x-goog-api-key", "k-google",
       1},
      {Provider::fal, "/fal/fal-ai/nano-banana", "authorization", "Key k-fal", 2},
  };
  for (const Case& c : cases) {
    const std::string name(ThumbnailMaker::rawValue(c.provider));
    SCOPED_TRACE(name);
    // Keys pile up from row to row, so the call names its provider; left to choose, the tool would
    // take the first one with a key.
    keys[c.provider] = "k-" + name;
    const ToolResult r =
        call("make_thumbnail", args({{"prompt", "A surprised face"}, {"provider", name}, {"choose", true}}));
    ASSERT_TRUE(r.ok) << r.text;
    const Json value = *r.structured;
    EXPECT_EQ(value["provider"], name);
    ASSERT_EQ(value["files"].size(), c.files);
    for (const Json& file : value["files"]) {
      const QImage saved(QString::fromStdString(file.get<std::string>()));
      // The files are decoded again and must have the service's full size; only the previews are
      // made smaller.
      EXPECT_EQ(saved.size(), QSize(1600, 900));
      EXPECT_EQ(fs::path(file.get<std::string>()).parent_path(), project / "thumbs");
    }
    // "choose" also sets a thumbnail in the same call, under a fixed name next to the made
    // pictures.
    EXPECT_EQ(value["thumbnail"], (project / "thumbs" / "thumbnail.png").string());
    ASSERT_EQ(r.images.size(), c.files);
    const QImage previewImage = QImage::fromData(QByteArray::fromStdString(r.images[0].data), "JPEG");
    // The preview of a 1600 pixel wide picture is scaled down to 768 and sent as JPEG, whatever
    // the saved file is.
    EXPECT_EQ(previewImage.width(), 768);
    EXPECT_EQ(r.images[0].mimeType, "image/jpeg");
    EXPECT_EQ(r.images[0].label, fs::path(value["files"][0].get<std::string>()).filename().string());

    const auto sent = requestsTo(c.path);
    // The path names this provider's endpoint, so a single match means that one request brought
    // all the pictures.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header(c.keyHeader), c.keyValue);
    EXPECT_NE(sent[0].body.find("A surprised face"), std::string::npos);
    EXPECT_NE(sent[0].body.find("Demo"), std::string::npos) << "the video's title goes along";
  }
  const Json openai = Json::parse(requestsTo("/openai/")[0].body);
  // Both OpenAI pictures come from one request that asks for two.
  EXPECT_EQ(openai["n"], 2);
  EXPECT_EQ(openai["size"], "1536x1024");
  EXPECT_TRUE(temporaryEmpty()) << "the pictures fal linked to were fetched and deleted";
}

TEST_F(ThumbnailToolsTest, ReferencesAreCheckedBeforeAnythingIsSent) {
  const std::string page = server->address("/ref/page");
  const std::string lying = server->address("/ref/lying");
  const fs::path fifo = dir / "pipe.png";
  // A pipe with no writer: opening it to read would normally block, so the kind of file has to be
  // looked at before it is opened.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string reference;
    bool remote;
    std::string error;
  };
  // The page is turned down for what it is, the lying link for its bytes. "/dev/zero" would never
  // come to an end if it were read whole. A remote caller has to use https, and even then the link
  // may not lead to this computer, where the test server runs.
  const std::vector<Case> cases{
      {"http://127.0.0.1:9/cat.png", false, "No picture at http://127.0.0.1:9/cat.png."},
      {"http://example.com/cat.png", true, "Remote callers pass references as https links."},
      {(dir / "missing.png").string(), false, "No picture at " + (dir / "missing.png").string() + "."},
      {page, false, page + " isn't a picture."},
      {lying, false, lying + " isn't a picture."},
      {fifo.string(), false, fifo.string() + " isn't a picture."},
      {"/dev/zero", false, "/dev/zero isn't a picture."},
      {server->address("/ref/png"), true,
       server->address("/ref/png") +
           " doesn't lead to a public address; remote callers pass links to pictures on the web."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    Json a = args({{"prompt", "x"}, {"references", {c.reference}}});
    // Remote rows go through the approval panel, which remoteCall answers; local ones run straight
    // away.
    const ToolResult r = c.remote ? remoteCall("make_thumbnail", a) : call("make_thumbnail", a);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
    EXPECT_TRUE(temporaryEmpty()) << "no download is left behind";
  }
  // Google is the only provider with a key, so no request there means that no picture was asked
  // for in any row.
  EXPECT_TRUE(requestsTo("/google/").empty());
  EXPECT_TRUE(requestsTo("/ref/png").empty()) << "a remote caller's link to this computer is never fetched";
}

TEST_F(ThumbnailToolsTest, TheCoverGoesFirstAndAtMostFourPicturesUnderTheLimitAreSent) {
  // The cover is 30 wide and the references are 10 to 14, so a list of widths tells exactly which
  // pictures went and in what order.
  writeFile(project / "cover.jpg", png(30, 30, Qt::red));
  std::vector<std::string> references;
  for (int i = 0; i < 5; ++i) {
    const fs::path file = dir / ("ref" + std::to_string(i) + ".png");
    writeFile(file, png(10 + i, 10));
    references.push_back(file.string());
  }
  const auto widths = [&] {
    std::vector<int> out;
    for (const auto& picture : googlePictures())
      out.push_back(QImage::fromData(QByteArray::fromStdString(picture)).width());
    return out;
  };
  ASSERT_TRUE(call("make_thumbnail", args({{"prompt", "x"}, {"references", references}})).ok);
  // The cover takes one of the four places, so the references 13 and 14 wide are dropped.
  EXPECT_EQ(widths(), (std::vector<int>{30, 10, 11, 12}));
  ASSERT_TRUE(call("make_thumbnail", args({{"prompt", "x"}, {"references", references}, {"use_cover", false}})).ok);
  // With the cover turned off its place goes to the fourth reference, and only the one 14 wide is
  // dropped.
  EXPECT_EQ(widths(), (std::vector<int>{10, 11, 12, 13}));

  // Spaces are no prompt: the cover alone is enough to make pictures from.
  const ToolResult fromCover = call("make_thumbnail", args({{"prompt", "   "}}));
  ASSERT_TRUE(fromCover.ok) << fromCover.text;
  EXPECT_EQ(widths(), (std::vector<int>{30}));
  fs::remove(project / "cover.jpg");
  // With the cover removed and a prompt of spaces there is nothing left to work from, so the same
  // call that succeeded above is refused.
  EXPECT_EQ(call("make_thumbnail", args({{"prompt", "   "}})).text,
            "Pass a `prompt`, `references`, or export with cover_at_ms first.");

  // A file of 8,000,000 bytes is left out without a word; one byte less goes.
  writeFile(dir / "big.png", paddedPng(8'000'000));
  writeFile(dir / "almost.png", paddedPng(7'999'999));
  ASSERT_TRUE(call("make_thumbnail", args({{"prompt", "x"}, {"references", {(dir / "big.png").string()}}})).ok);
  // The call still succeeds on its prompt alone; the request is there but holds no picture.
  EXPECT_TRUE(googlePictures().empty());
  ASSERT_TRUE(call("make_thumbnail", args({{"prompt", "x"}, {"references", {(dir / "almost.png").string()}}})).ok);
  EXPECT_EQ(googlePictures().size(), 1u);
  // A downloaded reference goes with the type its bytes are.
  ASSERT_TRUE(call("make_thumbnail", args({{"prompt", "x"}, {"references", {server->address("/ref/jpeg")}}})).ok);
  ASSERT_EQ(googlePictures().size(), 1u);
  // The server sent "image/jpeg; charset=binary" and the address has no suffix, yet the request
  // must name the JPEG type.
  EXPECT_NE(Json::parse(requestsTo("/google/").back().body).dump().find("image/jpeg"), std::string::npos);
  EXPECT_TRUE(temporaryEmpty());
}

// Puts the window's model on top of the real tool, so that what the sheet collects is checked in
// the request the service receives.
TEST_F(ThumbnailToolsTest, TheThumbnailSheetMakesThroughTheToolAndChoosesWhatItMade) {
  writeFile(project / "cover.jpg", png(30, 30, Qt::red));
  const fs::path added = dir / "me.png";
  writeFile(added, png(12, 12));
  ThumbnailSheetModel::Environment env;
  // The maker supplies what the sheet itself needs to know, while the pictures are made through
  // the registry, as for any other caller of the tool.
  env.maker = [this] { return ThumbnailMaker(environment()); };
  env.make = ThumbnailSheetModel::makeThrough(registry());
  ThumbnailSheetModel sheet(project, env);
  sheet.load();
  // The model list arrives after load() returns, so the test waits for a model before it looks at
  // the provider.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().empty(); }, 5000));
  EXPECT_EQ(sheet.provider(), Provider::google);  // the one with a key
  sheet.addPictures({added});
  sheet.setAspect("9:16");
  sheet.setPrompt("me pointing at the timeline");
  ASSERT_TRUE(sheet.canMake());
  sheet.make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.working(); }, 20000));
  ASSERT_FALSE(sheet.problem()) << *sheet.problem();
  ASSERT_FALSE(sheet.made().empty());
  // Kept for the end of the test, where a failed make must leave this number as it is.
  const std::size_t made = sheet.made().size();
  EXPECT_EQ(sheet.made().front().parent_path(), project / "thumbs");
  std::vector<int> widths;
  for (const auto& picture : googlePictures())
    widths.push_back(QImage::fromData(QByteArray::fromStdString(picture)).width());
  // 30 is the cover and 12 the added picture. A second 30 would mean that both the sheet and the
  // tool had put the cover in.
  EXPECT_EQ(widths, (std::vector<int>{30, 12}));  // the cover first, once
  EXPECT_NE(requestsTo("/google/").back().body.find("me pointing at the timeline"), std::string::npos);
  sheet.choose(sheet.made().front());
  EXPECT_EQ(sheet.chosen(), project / "thumbs" / "thumbnail.png");

  // A refused make shows the service's sentence and keeps the pictures made before.
  keys[Provider::google] = "wrong";
  // The target is built from the sheet's model, because a scripted answer has to match the whole
  // path the next make will ask for.
  script("/google/v1beta/models/" + sheet.model() + ":generateContent",
         TlsAnswer::json(R"({"error": {"message": "API key not valid"}})", 400));
  sheet.make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.working(); }, 20000));
  ASSERT_TRUE(sheet.problem());
  // The service's status has to be in the sentence the sheet shows, so that the person learns why
  // nothing was made.
  EXPECT_NE(sheet.problem()->find("400"), std::string::npos) << *sheet.problem();
  EXPECT_EQ(sheet.made().size(), made);
}

TEST_F(ThumbnailToolsTest, KeysAreLookedAtBeforeAnyReferenceIsFetched) {
  // With no key anywhere and no provider named, the sentence asks for a key for OpenRouter, the
  // first in the list.
  keys.clear();
  const ToolResult r = call("make_thumbnail", args({{"prompt", "x"}, {"references", {server->address("/ref/png")}}}));
  EXPECT_EQ(r.text,
            "Add a OpenRouter key (in the thumbnail window, or Settings \u203A AI) to make thumbnails with it.");
  EXPECT_TRUE(requestsTo("/ref/png").empty()) << "without a key no link is fetched";
  EXPECT_TRUE(temporaryEmpty());

  // Only xai has a key now. Naming fal is still refused, since a provider asked for by name is not
  // swapped for one that has a key.
  keys[Provider::xai] = "k-xai";
  EXPECT_EQ(call("make_thumbnail", args({{"prompt", "x"}, {"provider", "fal"}})).text,
            "Add a fal.ai key (in the thumbnail window, or Settings \u203A AI) to make thumbnails with it.");
  const ToolResult firstWithKey = call("make_thumbnail", args({{"prompt", "x"}}));
  ASSERT_TRUE(firstWithKey.ok) << firstWithKey.text;
  // Without a name the tool passes over openrouter and openai, which have no key, and takes xai.
  EXPECT_EQ((*firstWithKey.structured)["provider"], "xai");
  EXPECT_EQ((*firstWithKey.structured)["model"], "grok-imagine-image-2.0");
  EXPECT_FALSE(firstWithKey.structured->contains("thumbnail"));
  // The answer's text goes back to the caller, so the key must not turn up in it.
  EXPECT_EQ(firstWithKey.text.find("k-xai"), std::string::npos);
}

TEST_F(ThumbnailToolsTest, TheProgramsEnvironmentReadsFalsKeyFromTheStoreItIsGivenAndItsAddressesFromItsSettings) {
  const fs::path file = dir / "settings.ini";
  // Settings in the scratch folder and secrets in memory keep the test away from those of the
  // person running it.
  Settings settings(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
  // Points fal at the same path environment() would, so the server's answers work here too.
  settings.set(std::string(thumbnail_settings::baseURLPrefix) + "fal", QString::fromStdString(server->address("/fal")));
  settings.set(ModelCatalog::kHostKey, QString::fromStdString(server->address()));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), settings);
  catalogue = R"({"imageModels": {"fal": [{"id": "fal-ai/nano-banana", "label": "Nano Banana", "references": 4}]}})";
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  // Uses thumbnailEnvironment in place of the fixture's environment(). It holds settings and
  // secrets by reference, so calls through this registry belong inside this test body.
  e.families["thumbnailTools"] = [&](ToolRegistry&) {
    return thumbnailTools(host, [&] { return thumbnailEnvironment(settings, secrets); });
  };
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  // The store is still empty, so the refusal shows that the key is looked for there.
  EXPECT_EQ(call("make_thumbnail", args({{"prompt", "x"}, {"provider", "fal"}})).text,
            "Add a fal.ai key (in the thumbnail window, or Settings \u203A AI) to make thumbnails with it.");
  ASSERT_TRUE(secrets.set(std::string("fal-from-the-store"), secret_keys::thumbnailFalKey));
  // This only tells the server which key to accept; the tool gets its own from the store, and the
  // two have to agree.
  keys[Provider::fal] = "fal-from-the-store";  // the key the stand-in takes
  const ToolResult models = call("thumbnail_models", Json::object());
  ASSERT_TRUE(models.ok) << models.text;
  EXPECT_EQ((*models.structured)[4]["has_key"], true);
  const ToolResult made = call("make_thumbnail", args({{"prompt", "x"}, {"provider", "fal"}}));
  ASSERT_TRUE(made.ok) << made.text;
  const auto sent = requestsTo("/fal/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Key fal-from-the-store");
  // Both the list of models and the make need the catalogue, yet only the first of them asks the
  // service.
  EXPECT_EQ(requestsTo("/image-models").size(), 1u) << "fetched once, then kept in these settings";
  // Writes out pending values before the settings are opened again from the file.
  settings.sync();
  EXPECT_TRUE(settings.reopened()->contains(thumbnail_settings::imageModelsFetchedAt));
}

TEST_F(ThumbnailToolsTest, WhatTheServiceAnswersIsDecodedNotTrusted) {
  const std::string path = "/google/v1beta/models/gemini-3.1-flash-image:generateContent";
  struct Case {
    TlsAnswer answer;
    std::string error;
  };
  // An error status comes back with the service's body. Words in place of a picture are quoted. No
  // candidates at all and inline data that calls itself a PNG but decodes to "<html>" end in the
  // same sentence.
  const std::vector<Case> cases{
      {TlsAnswer::json(R"({"error": {"message": "quota"}})", 429),
       R"(The image service answered 429: {"error": {"message": "quota"}})"},
      {TlsAnswer::json(R"({"candidates": []})"), "The model didn't return a picture; try another model."},
      {TlsAnswer::json(R"({"candidates": [{"content": {"parts": [{"text": "I can't draw people."}]}}]})"),
       "No picture came back: I can't draw people."},
      {TlsAnswer::json(
           Json{{"candidates",
                 {{{"content",
                    {{"parts", {{{"inlineData", {{"mimeType", "image/png"}, {"data", base64Of("<html>")}}}}}}}}}}}}
               .dump()),
       "The model didn't return a picture; try another model."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Replaces the answer of the row before, as every row asks at the same path.
    script(path, c.answer);
    const ToolResult r = call("make_thumbnail", args({{"prompt", "x"}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  // Checked after all rows: none of the failed answers may have left a file among the made
  // pictures.
  EXPECT_TRUE(ThumbnailMaker::madeThumbnails(project).empty());
}

TEST_F(ThumbnailToolsTest, ChooseTakesOnlyTheTrueBooleanAndChooseThumbnailPicksAPicture) {
  ProjectMetadata metadata;
  // A written title takes the place of the project's own name in the prompt; the request is
  // checked for it below.
  metadata.title = "Ten Ways To Cut";
  metadata.write(project);
  // The text "true" is not refused: the pictures are made, but none is set as the thumbnail.
  const ToolResult made = call("make_thumbnail", args({{"prompt", "x"}, {"choose", "true"}}));
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_FALSE(made.structured->contains("thumbnail"));
  EXPECT_FALSE(fs::exists(project / "thumbs" / "thumbnail.png"));
  EXPECT_NE(requestsTo("/google/").back().body.find("Ten Ways To Cut"), std::string::npos);
  const fs::path first = (*made.structured)["files"][0].get<std::string>();

  // By its file name alone, from the made pictures.
  ToolResult r = call("choose_thumbnail", args({{"file", first.filename().string()}}));
  EXPECT_EQ(r.text, "Thumbnail set: " + (project / "thumbs" / "thumbnail.png").string());
  // A remote caller may give the full path too, as long as it is one of the project's made
  // pictures.
  r = remoteCall("choose_thumbnail", args({{"file", first.string()}}));
  EXPECT_TRUE(r.ok) << r.text;

  // A real JPEG that is not among the made pictures: refused for a remote caller, taken from a
  // local one further down.
  const fs::path outside = dir / "mine.jpg";
  {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&buffer, "JPEG");
    writeFile(outside, jpeg.toStdString());
  }
  writeFile(dir / "mine.gif", "GIF89a");
  // Agents know make_thumbnail as an action of the grouped tool, and read its name so.
  EXPECT_EQ(remoteCall("choose_thumbnail", args({{"file", outside.string()}})).text,
            "Remote callers choose one of this project's made pictures (thumbnail(action: make)'s files).");
  // An existing file of another kind and a missing file with the right suffix get the same
  // sentence.
  EXPECT_EQ(call("choose_thumbnail", args({{"file", (dir / "mine.gif").string()}})).text,
            "Pass a jpg or png that exists.");
  EXPECT_EQ(call("choose_thumbnail", args({{"file", (dir / "gone.jpg").string()}})).text,
            "Pass a jpg or png that exists.");
  r = call("choose_thumbnail", args({{"file", outside.string()}}));
  EXPECT_EQ(r.text, "Thumbnail set: " + (project / "thumbs" / "thumbnail.jpg").string());
  // The new thumbnail has another suffix, so it does not overwrite the old one; the PNG has to be
  // removed separately.
  EXPECT_FALSE(fs::exists(project / "thumbs" / "thumbnail.png")) << "one thumbnail at a time";

  // A made WebP is chosen by its name, and kept as a PNG thumbnail.
  const std::vector<fs::path> webp = ThumbnailMaker::save(project, {[] {
                                                            QByteArray bytes;
                                                            QBuffer buffer(&bytes);
                                                            buffer.open(QIODevice::WriteOnly);
                                                            QImage(12, 6, QImage::Format_RGB32).save(&buffer, "WEBP");
                                                            return bytes;
                                                          }()});
  ASSERT_EQ(webp.size(), 1u);
  // Only bytes are handed to save(), so the suffix must come from what they contain.
  EXPECT_EQ(webp[0].extension(), ".webp");
  r = call("choose_thumbnail", args({{"file", webp[0].filename().string()}}));
  EXPECT_EQ(r.text, "Thumbnail set: " + (project / "thumbs" / "thumbnail.png").string());
  EXPECT_FALSE(fs::exists(project / "thumbs" / "thumbnail.jpg"));
  // Puts the JPEG back, so that the failing choice below has an earlier thumbnail to keep.
  r = call("choose_thumbnail", args({{"file", outside.string()}}));
  EXPECT_EQ(r.text, "Thumbnail set: " + (project / "thumbs" / "thumbnail.jpg").string());

  // A choice that can't be put in place leaves the thumbnail chosen before.
  fs::create_directories(project / "thumbs" / "thumbnail.png" / "in-the-way");
  // The folder in the way is not empty, so a file can't simply be moved over it, and the choice
  // must fail.
  r = call("choose_thumbnail", args({{"file", first.filename().string()}}));
  EXPECT_FALSE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_regular_file(project / "thumbs" / "thumbnail.jpg"));
  // The working copy has to be gone after a failure as well, or it would stay behind among the
  // pictures.
  EXPECT_FALSE(fs::exists(project / "thumbs" / ".choosing-thumbnail.png"));
}

TEST_F(ThumbnailToolsTest, AnOutsideAgentsThumbnailWaitsForThePerson) {
  std::optional<ToolResult> out;
  // The false marks an agent on this computer. It has to wait for approval as well, and the call
  // is started without waiting so that the queue can be looked at.
  startCall(*registry_, "make_thumbnail", args({{"prompt", "x"}}), ToolCallContext::agent("near", false), out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registry_->approvals().queue().size() == 1; }, 10000));
  // Checked while the question is still open: nothing may reach the service before the answer.
  EXPECT_TRUE(requestsTo("/google/").empty());
  registry_->approvals().answer(registry_->approvals().queue().front().id, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
  EXPECT_FALSE(out->ok);
  // A refusal ends the call with a failure, and still no request has gone out.
  EXPECT_TRUE(requestsTo("/google/").empty());
}

// Downloads one redirecting link twice, with only the last argument changed. The target is a
// working picture, so the second attempt can fail only because the redirect is not followed.
TEST_F(ThumbnailToolsTest, ALinkWhoseAddressWasCheckedIsNotRedirected) {
  TlsAnswer moved;
  moved.status = 302;
  moved.headers = {{"Location", server->address("/ref/png")}};
  script("/ref/moved", moved);
  const QUrl link(QString::fromStdString(server->address("/ref/moved")));
  const DownloadedFile followed = awaitTask(safeDownloadFile(link, temporary / "a.png", 1000000));
  EXPECT_EQ(followed.mimeType, "image/png");
  try {
    // The false turns following off. An address check covers just the link it was made for, while
    // a redirect could lead to some other address.
    awaitTask(safeDownloadFile(link, temporary / "b.png", 1000000, {}, false));
    // Reached only when nothing was thrown, which would mean that the download went through.
    ADD_FAILURE() << "the redirect was followed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The server answered 302.");
  }
  // The refused download must not leave a file, not even an empty one.
  EXPECT_FALSE(fs::exists(temporary / "b.png"));
}

TEST(PublicAddressTest, OnlyAddressesOnTheOpenInternetArePublic) {
  const std::vector<std::pair<std::string, bool>> cases{{"8.8.8.8", true},
                                                        {"2001:4860:4860::8888", true},
                                                        {"127.0.0.1", false},
                                                        {"10.1.2.3", false},
                                                        {"172.16.0.1", false},
                                                        {"172.31.255.255", false},
                                                        {"172.32.0.1", true},
                                                        {"192.168.1.1", false},
                                                        {"169.254.169.254", false},
                                                        {"100.64.0.1", false},
                                                        {"0.0.0.0", false},
                                                        {"::1", false},
                                                        {"::", false},
                                                        {"fe80::1", false},
                                                        {"fd00::1", false},
                                                        {"::ffff:127.0.0.1", false},
                                                        {"::ffff:10.0.0.1", false},
                                                        {"64:ff9b::a00:1", false},
                                                        {"64:ff9b::808:808", true},
                                                        {"224.0.0.1", false},
                                                        {"255.255.255.255", false}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromStdString(text))), expected) << text;
}

}  // namespace
}  // namespace brevanto::testing
