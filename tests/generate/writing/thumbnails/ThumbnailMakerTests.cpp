#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSettings>
#include <QTest>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "config/SecretBackend.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/ModelCatalog.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"
#include "platform/net/Web.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchTest.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using Provider = ThumbnailMaker::Provider;
using Reference = ThumbnailMaker::Reference;

// Encodes in memory. The buffer writes into bytes through a pointer, so bytes is declared first
// and outlives it. WebP needs Qt's plugin for that format; without it save fails and the string
// stays empty.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

std::string picture(const char* format, int width = 16, int height = 9) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage's pixels are uninitialised, so they are filled before encoding.
  image.fill(Qt::darkYellow);
  return encoded(image, format);
}

// Copies by length, so zero bytes inside a picture don't cut it short.
QByteArray bytes(const std::string& text) { return QByteArray::fromStdString(text); }
std::string base64Of(const std::string& text) { return bytes(text).toBase64().toStdString(); }

ThumbnailMaker makerWith(std::map<Provider, std::string> keys, std::map<Provider, std::string> bases = {}) {
  ThumbnailMaker::Environment e;
  // The map is captured by copy, because the function is called after makerWith has returned and
  // its parameters are gone.
  e.key = [keys](Provider p) -> std::optional<std::string> {
    const auto it = keys.find(p);
    // A key that is present but empty is handed on as it is, so that the tests can see apiKey and
    // defaultProvider treat it as none.
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  };
  e.baseURL = [bases](Provider p) {
    const auto it = bases.find(p);
    // A provider without an entry gets an empty address, and its requests then go to the service's
    // public one, as the request tests below expect.
    return it == bases.end() ? std::string() : it->second;
  };
  return ThumbnailMaker(std::move(e));
}

// The task's value; a failure fails the test.
template <class T>
T finished(QCoro::Task<T> task) {
  // The outcome holds either the task's value or the message of its failure. Both are picked by
  // type, so a task that gives a std::string wouldn't compile here.
  auto outcome = runTask(std::move(task));
  // GoogleTest reports an exception that leaves a test's body as a failure, so callers can use the
  // value without checking it.
  if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
  return std::move(std::get<T>(outcome));
}

// A header that was never set reads as empty, so expecting "" means expecting it to be absent.
std::string header(const QNetworkRequest& request, const char* name) { return request.rawHeader(name).toStdString(); }

TEST(ThumbnailProviderTest, TheDefaultIsTheFirstWithAKeyAndEveryFailureSaysWhatToDo) {
  struct Case {
    std::map<Provider, std::string> keys;
    Provider expected;
  };
  // Without any key the answer is openrouter. With keys for xai and fal it is xai, so the order is
  // the maker's own and not that of finding a key last; an empty openrouter key is passed over for
  // google's.
  const std::vector<Case> cases{
      {{}, Provider::openrouter},
      {{{Provider::xai, "x"}, {Provider::fal, "f"}}, Provider::xai},
      {{{Provider::fal, "f"}}, Provider::fal},
      {{{Provider::openrouter, ""}, {Provider::google, "g"}}, Provider::google},
  };
  for (const Case& c : cases) EXPECT_EQ(makerWith(c.keys).defaultProvider(), c.expected);
  EXPECT_FALSE(makerWith({{Provider::openai, ""}}).apiKey(Provider::openai)) << "an empty key is no key";

  // Names match with exact case, so "Fal" is no provider.
  EXPECT_EQ(ThumbnailMaker::provider("fal"), Provider::fal);
  EXPECT_EQ(ThumbnailMaker::provider("Fal"), std::nullopt);
  EXPECT_EQ(std::string(ThumbnailMaker::Failure::noKey(Provider::openrouter).what()),
            "Add a OpenRouter key (in the thumbnail window, or Settings \u203A AI) to make thumbnails with it.");
  EXPECT_EQ(std::string(ThumbnailMaker::Failure::noImage("").what()),
            "The model didn't return a picture; try another model.");
  // Cut by characters as the person sees them, never inside one.
  std::string note;
  // Each é is one character but two bytes in UTF-8, so the note is 250 characters in 500 bytes.
  // The 400 bytes expected below are 200 whole characters; a limit counted in bytes would keep
  // only half as many.
  for (int i = 0; i < 250; ++i) note += "\u00e9";
  EXPECT_EQ(std::string(ThumbnailMaker::Failure::noImage(note).what()), "No picture came back: " + note.substr(0, 400));
  // The body of a failed answer is cut too, here from 1000 characters to 240.
  EXPECT_EQ(std::string(ThumbnailMaker::Failure::status(500, std::string(1000, 'b')).what()),
            "The image service answered 500: " + std::string(240, 'b'));
  // The type follows the file name's extension, whatever its case, and .gif falls back to
  // image/jpeg.
  EXPECT_EQ(ThumbnailMaker::referenceType("a.PNG"), "image/png");
  EXPECT_EQ(ThumbnailMaker::referenceType("a.webp"), "image/webp");
  EXPECT_EQ(ThumbnailMaker::referenceType("a.gif"), "image/jpeg");
}

class ThumbnailKeysTest : public ScratchTest {
 protected:
  // KeychainService holds one store for the whole process. The members below are already built
  // when this body runs, so the address it gets is that of a finished store.
  ThumbnailKeysTest() { KeychainService::useStore(&secrets); }
  // Runs before the members are destroyed, so KeychainService never holds the address of a store
  // that is gone.
  ~ThumbnailKeysTest() override { KeychainService::useStore(nullptr); }
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::IniFormat));
  // Built from *settings, so it has to stay declared after it. Its secrets live in memory and
  // don't reach the computer's real keychain.
  SecretStore secrets{std::make_unique<MemorySecretBackend>(), *settings};
};

TEST_F(ThumbnailKeysTest, FalsKeyIsItsOwnAndTheOthersAreTheAssistantsKeys) {
  const ThumbnailMaker maker(ThumbnailMaker::standard(settings, secrets));
  maker.setAPIKey(Provider::fal, "fal-key");
  // Fal's key goes to the secret store under a name of its own, while the keys below are found
  // through KeychainService under the assistant's accounts.
  EXPECT_EQ(secrets.string(secret_keys::thumbnailFalKey), "fal-key");
  const std::string openai = *LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount();
  KeychainService::save("assistant-key", openai);
  EXPECT_EQ(maker.apiKey(Provider::openai), "assistant-key");
  // Fal has had a key since the start of the test, but openai comes before it in the order.
  EXPECT_EQ(maker.defaultProvider(), Provider::openai);
  maker.setAPIKey(Provider::google, "g-key");
  // The google provider shares the account of the assistant's gemini preset, so a key entered for
  // thumbnails serves the assistant as well.
  EXPECT_EQ(KeychainService::read(*LLMProviderPreset(LLMProviderPreset::gemini).apiKeyAccount()), "g-key");
  // An empty key removes it, the assistant's too.
  maker.setAPIKey(Provider::openai, "");
  // Read from the account itself, to show that the assistant's entry is gone and not just hidden
  // by the maker.
  EXPECT_FALSE(KeychainService::read(openai));
  EXPECT_FALSE(maker.apiKey(Provider::openai));
  maker.setAPIKey(Provider::fal, std::nullopt);
  EXPECT_FALSE(maker.apiKey(Provider::fal));
  // No value removes a key just as an empty one does, which leaves google as the only provider
  // with a key.
  EXPECT_EQ(maker.defaultProvider(), Provider::google);
}

TEST(ThumbnailPromptTest, TheLinesFollowWhatIsGiven) {
  const std::string first =
      "Make a video thumbnail, 16:9, that reads at a glance on a phone: one clear subject, bold contrast, at most "
      "four big words of text, nothing small.";
  const std::string references =
      "Use the attached pictures as the reference: keep the person and the product as they look in them.";
  struct Case {
    std::string extra;
    std::optional<std::string> title;
    std::string aspect;
    bool withReferences;
    std::string expected;
  };
  // The lines come in a fixed order, joined by single line breaks: the request with its aspect,
  // the title, the references, then the extra text with its own spaces kept. A part that isn't
  // given leaves no blank line, and an empty title counts as not given.
  const std::vector<Case> cases{
      {"", std::nullopt, "16:9", false, first},
      {"", "", "16:9", false, first},
      {" a red mug ", "Ten Cuts", "16:9", true,
       first + "\nThe video is called: Ten Cuts\n" + references + "\n a red mug "},
      {"", std::nullopt, "9:16", false,
       "Make a video thumbnail, 9:16, that reads at a glance on a phone: one clear subject, bold contrast, at most "
       "four big words of text, nothing small."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThumbnailMaker::prompt(c.extra, c.title, c.aspect, c.withReferences), c.expected);
}

TEST(ThumbnailRequestTest, EachProviderGetsItsPathHeadersAndBody) {
  const ThumbnailMaker maker = makerWith({});
  const Reference png{bytes(picture("PNG")), "image/png"};
  const Reference webp{bytes(picture("WEBP")), "image/webp"};
  // Services that take references inside JSON get the picture as a data address, its type in front
  // of its base64 text.
  const std::string pngData = "data:image/png;base64," + png.data.toBase64().toStdString();
  struct Case {
    Provider provider;
    std::string model;
    std::vector<Reference> references;
    std::string aspect;
    // How many pictures are asked for. What is sent stays between 1 and 4: 0 and -3 become 1, and
    // 7 becomes 4.
    int count;
    std::string url;
    // Only the headers listed are checked, so an empty map says nothing about the headers of that
    // request.
    std::map<std::string, std::string> headers;
    Json body;  // null: a multipart form
  };
  // Some cases turn on one detail. "16:9 " with a space at its end isn't known as an aspect, so
  // OpenAI gets the square size. Of xAI's three references only the first is sent, and having one
  // changes the path from generations to edits. Google takes the model in its path, where the
  // space becomes %20, and its key in a header of its own, with no count in the body. Fal gets the
  // shape twice, as a ratio and as a named size.
  const std::vector<Case> cases{
      {Provider::openrouter,
       "openai/gpt-image-2",
       {png},
       "16:9",
       0,
       "https://openrouter.ai/api/v1/images",
       {{"Authorization", "Bearer k"}, {"HTTP-Referer", "https://brevanto.app"}, {"X-Title", "Brevanto"}},
       {{"model", "openai/gpt-image-2"},
        {"prompt", "p"},
        {"aspect_ratio", "16:9"},
        {"n", 1},
        {"input_references", {{{"type", "image_url"}, {"image_url", {{"url", pngData}}}}}}}},
      {Provider::openai,
       "gpt-image-2",
       {},
       "1:1",
       7,
       "https://api.openai.com/v1/images/generations",
       {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}},
       {{"model", "gpt-image-2"}, {"prompt", "p"}, {"n", 4}, {"size", "1024x1024"}}},
      {Provider::openai,
       "gpt-image-2",
       {},
       "16:9 ",
       2,
       "https://api.openai.com/v1/images/generations",
       {},
       {{"model", "gpt-image-2"}, {"prompt", "p"}, {"n", 2}, {"size", "1024x1024"}}},
      {Provider::xai,
       "grok-imagine-image-2.0",
       {png, webp, webp},
       "9:16",
       -3,
       "https://api.x.ai/v1/images/edits",
       {{"Authorization", "Bearer k"}},
       {{"model", "grok-imagine-image-2.0"},
        {"prompt", "p"},
        {"n", 1},
        {"response_format", "b64_json"},
        {"aspect_ratio", "9:16"},
        {"image", {{"url", pngData}, {"type", "image_url"}}}}},
      {Provider::xai,
       "grok-imagine-image-2.0",
       {},
       "1:1",
       2,
       "https://api.x.ai/v1/images/generations",
       {},
       {{"model", "grok-imagine-image-2.0"},
        {"prompt", "p"},
        {"n", 2},
        {"response_format", "b64_json"},
        {"aspect_ratio", "1:1"}}},
      {Provider::google,
       "gemini 3",
       {png},
       "1:1",
       2,
       "https://generativelanguage.googleapis.com/v1beta/models/gemini%203:generateContent",
       {{"x-goog-api-key", "k"}, {"Authorization", ""}},
       {{"contents",
         {{{"parts",
            {{{"text", "p"}},
             {{"inline_data", {{"mime_type", "image/png"}, {"data", png.data.toBase64().toStdString()}}}}}}}}},
        {"generationConfig", {{"responseModalities", {"IMAGE"}}, {"imageConfig", {{"aspectRatio", "1:1"}}}}}}},
      {Provider::fal,
       "fal-ai/nano-banana/edit",
       {png},
       "16:9",
       2,
       "https://fal.run/fal-ai/nano-banana/edit",
       {{"Authorization", "Key k"}},
       {{"prompt", "p"},
        {"num_images", 2},
        {"aspect_ratio", "16:9"},
        {"image_size", "landscape_16_9"},
        {"image_urls", {pngData}}}},
      {Provider::fal,
       "fal-ai/nano-banana",
       {},
       "9:16",
       2,
       "https://fal.run/fal-ai/nano-banana",
       {},
       {{"prompt", "p"}, {"num_images", 2}, {"aspect_ratio", "9:16"}, {"image_size", "portrait_16_9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.aspect);
    const auto made = maker.makeRequest(c.provider, "k", c.model, "p", c.references, c.aspect, c.count);
    // Fully encoded, because QUrl's default text form would show %20 as a plain space.
    EXPECT_EQ(made.request.url().toString(QUrl::FullyEncoded).toStdString(), c.url);
    // In milliseconds, so four minutes.
    EXPECT_EQ(made.request.transferTimeout(), 240'000);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(header(made.request, name.c_str()), value) << name;
    // Both sides are compared as JSON values, so the spacing of the body doesn't matter.
    EXPECT_EQ(Json::parse(made.body.toStdString()), c.body);
  }
}

TEST(ThumbnailRequestTest, OpenAIsEditsAreAMultipartFormWithAFreshBoundary) {
  const ThumbnailMaker maker = makerWith({});
  // These bytes are no real pictures; the form carries a reference's data as given, which keeps
  // the expected body readable.
  const Reference png{"PNGBYTES", "image/png"};
  const Reference webp{"WEBPBYTES", "image/webp"};
  const auto first = maker.makeRequest(Provider::openai, "k", "gpt-image-2", "a\r\nb", {png, webp}, "9:16", 2);
  const auto second = maker.makeRequest(Provider::openai, "k", "gpt-image-2", "p", {png}, "9:16", 2);
  EXPECT_EQ(first.request.url().path().toStdString(), "/v1/images/edits");
  const std::string type = header(first.request, "Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=brevanto-")) << type;
  const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
  // The part after the prefix has 36 characters, the length of a UUID written with its hyphens and
  // without braces.
  EXPECT_EQ(boundary.size(), std::string("brevanto-").size() + 36);
  // The prefix is 9 characters long. Making the rest upper case changes nothing, so it holds no
  // lower-case letters.
  EXPECT_EQ(boundary.substr(9), QString::fromStdString(boundary.substr(9)).toUpper().toStdString());
  EXPECT_NE(type, header(second.request, "Content-Type")) << "a new boundary for every request";
  // How each part opens: two hyphens and the boundary, a CRLF, then the header up to the field's
  // name. Only the closing line has two more hyphens after the boundary.
  const std::string d = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"";
  // The form is compared byte for byte, which fixes the order of its fields and its CRLF line
  // ends. The line break inside the prompt goes through unchanged, 9:16 becomes 1024x1536, and the
  // references are numbered from 1.
  EXPECT_EQ(first.body.toStdString(),
            d + "model\"\r\n\r\ngpt-image-2\r\n" + d + "n\"\r\n\r\n2\r\n" + d + "prompt\"\r\n\r\na\r\nb\r\n" + d +
                "size\"\r\n\r\n1024x1536\r\n" + d + "image[]\"; filename=\"reference-1.png\"\r\n" +
                "Content-Type: image/png\r\n\r\nPNGBYTES\r\n" + d + "image[]\"; filename=\"reference-2.jpg\"\r\n" +
                "Content-Type: image/webp\r\n\r\nWEBPBYTES\r\n--" + boundary + "--\r\n");
}

TEST(ThumbnailRequestTest, KeysGoOnlyEncryptedOrToThisComputerAndFalIdsStayPaths) {
  // Three kinds of address: plain http to another host, plain http to this computer, and https.
  // Only the first is refused, before there is a request that could carry the key.
  const ThumbnailMaker plain = makerWith({}, {{Provider::openai, "http://images.example"},
                                              {Provider::xai, "http://127.0.0.1:9/xai/"},
                                              {Provider::fal, "https://fal.example"}});
  EXPECT_THROW(plain.makeRequest(Provider::openai, "k", "m", "p", {}, "16:9", 2), Error);
  // The slash at the end of the base address isn't doubled when the path is added.
  EXPECT_EQ(plain.makeRequest(Provider::xai, "k", "m", "p", {}, "16:9", 2).request.url().toString().toStdString(),
            "http://127.0.0.1:9/xai/v1/images/generations");
  // A fal model's id becomes part of the address's path. Two dots could climb out of it, even
  // written as %2e%2e, and a question mark would start a query; "a..b" is refused as well, though
  // it climbs nowhere.
  for (const std::string id : {"../admin", "fal-ai/a..b", "fal-ai/x?y=1", "fal ai", "", "fal-ai/%2e%2e"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(plain.makeRequest(Provider::fal, "k", id, "p", {}, "16:9", 2), Error);
  }
  // Single dots, underscores, hyphens and further slashes are allowed.
  EXPECT_EQ(plain.makeRequest(Provider::fal, "k", "fal-ai/flux_2.1/dev", "p", {}, "16:9", 2)
                .request.url()
                .toString()
                .toStdString(),
            "https://fal.example/fal-ai/flux_2.1/dev");
}

TEST(ThumbnailAnswerTest, EveryServicesAnswerGivesItsPicturesAddressesAndNote) {
  const std::string a = base64Of("first"), b = base64Of("second");
  struct Case {
    std::string body;
    std::vector<std::string> pictures;
    // Only https addresses are kept: the http and ftp ones below are dropped without a note.
    std::vector<std::string> addresses;
    // The service's words about the answer. An error's message comes before the model's text, and
    // detail is used when the error is an object without a message.
    std::string note;
  };
  // Longer than the 300 characters that are kept of a body that isn't JSON.
  const std::string longText(1000, 't');
  // "abc" isn't whole base64, so that entry falls back to its url, while a line break inside good
  // base64 is skipped. Google's inline data is read in both spellings, and its text parts are
  // joined into one note even beside a picture. An array at the top isn't searched for pictures,
  // so its text becomes the note. Each byte that isn't UTF-8 turns into one replacement character,
  // U+FFFD.
  const std::vector<Case> cases{
      {R"({"data": [{"b64_json": ")" + a + R"("}]})", {"first"}, {}, ""},
      {R"({"data": [{"b64_json": "abc", "url": "https://cdn.example/x.png"}]})", {}, {"https://cdn.example/x.png"}, ""},
      {R"({"data": [{"url": "http://cdn.example/x.png"}, {"url": "ftp://x/y"}]})", {}, {}, ""},
      {R"({"data": [{"url": "data:image/png;base64,)" + b + R"("}, {"url": "data:nothing"}]})", {"second"}, {}, ""},
      {R"({"data": [{"b64_json": ")" + a.substr(0, 4) + "\\n" + a.substr(4) + R"("}]})", {"first"}, {}, ""},
      {R"({"candidates": [{"content": {"parts": [{"text": "Here "}, {"inlineData": {"data": ")" + a +
           R"("}}, {"text": "it is"}]}}]})",
       {"first"},
       {},
       "Here it is"},
      {R"({"candidates": [{"content": {"parts": [{"inline_data": {"data": ")" + b +
           R"("}}]}}, {"finishReason": "SAFETY"}]})",
       {"second"},
       {},
       ""},
      {R"({"candidates": [{"content": {"parts": [{"text": "I can't draw that."}]}}]})", {}, {}, "I can't draw that."},
      {R"({"error": {"message": "quota"}, "candidates": [{"content": {"parts": [{"text": "words"}]}}]})",
       {},
       {},
       "quota"},
      {R"({"error": {"code": 7}, "detail": "Not enough credit"})", {}, {}, "Not enough credit"},
      {R"({"error": "Bad key"})", {}, {}, "Bad key"},
      {R"({"images": [{"url": "https://fal.media/y.png"}, {"url": 3}], "data": [{"b64_json": ")" + a + R"("}]})",
       {"first"},
       {"https://fal.media/y.png"},
       ""},
      {"Bad gateway", {}, {}, "Bad gateway"},
      {longText, {}, {}, longText.substr(0, 300)},
      {R"([{"b64_json": ")" + a + R"("}])", {}, {}, R"([{"b64_json": ")" + a + R"("}])"},
      {"\xff\xfe bytes", {}, {}, "\xef\xbf\xbd\xef\xbf\xbd bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ThumbnailMaker::Decoded d = ThumbnailMaker::decodeImages(bytes(c.body));
    std::vector<std::string> pictures;
    for (const QByteArray& p : d.pictures) pictures.push_back(p.toStdString());
    // Comparing lists also fixes the order, which is that of the answer.
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(d.addresses, c.addresses);
    EXPECT_EQ(d.note, c.note);
  }
}

// Each service's request, as built, sent to the stand-in and its answer decoded.
class ThumbnailServicesTest : public ScratchTest {
 protected:
  // Qt's network classes and their event loop need an application object, so there is one before a
  // test's body sends anything.
  ThumbnailServicesTest() { ensureOffscreenApplication(); }
  ServiceStandIn service;
};

TEST_F(ThumbnailServicesTest, EachServiceAnswersWithPicturesTheDecoderFinds) {
  scriptImageServices(service, {"image-key", 64, 36});
  std::map<Provider, std::string> bases;
  for (const Provider p : ThumbnailMaker::kProviders)
    bases[p] = service.address("/" + std::string(ThumbnailMaker::rawValue(p)));
  const ThumbnailMaker maker = makerWith({}, bases);
  const Reference reference{bytes(picture("PNG")), "image/png"};
  for (const Provider p : ThumbnailMaker::kProviders)
    for (const bool withReference : {false, true}) {
      SCOPED_TRACE(std::string(ThumbnailMaker::rawValue(p)) + (withReference ? " with a reference" : ""));
      // The last built-in model is used here and the first for the refusal below, so each
      // provider's list needs at least one.
      auto request = maker.makeRequest(p, "image-key", ThumbnailMaker::builtInModels(p).back().id, "p",
                                       withReference ? std::vector{reference} : std::vector<Reference>{}, "16:9", 2);
      const WebAnswer answer = finished(sendToWeb(request.request, "POST", request.body));
      ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
      const auto decoded = ThumbnailMaker::decodeImages(answer.body);
      std::vector<QByteArray> pictures = decoded.pictures;
      // A service may answer with addresses instead of the pictures themselves, and those take a
      // second request each.
      for (const std::string& address : decoded.addresses) {
        const WebAnswer fetched = finished(getFromWeb(QNetworkRequest(QUrl(QString::fromStdString(address)))));
        pictures.push_back(fetched.body);
      }
      // Google's request has no field for a count, so asking for two still gives one.
      EXPECT_EQ(pictures.size(), p == Provider::google ? 1u : 2u);
      for (const QByteArray& bytes : pictures) {
        // The format is told from the bytes alone; no file name or content type is passed.
        EXPECT_EQ(ThumbnailMaker::pictureFormat(bytes), "png");
        EXPECT_EQ(QImage::fromData(bytes).size(), QSize(64, 36));
      }
      // A wrong key gets the service's own refusal.
      request = maker.makeRequest(p, "wrong", ThumbnailMaker::builtInModels(p).front().id, "p", {}, "16:9", 2);
      const WebAnswer refused = finished(sendToWeb(request.request, "POST", request.body));
      // An answer without any status counts as 0 and fails here, so a lost connection can't pass
      // for a refusal.
      EXPECT_GE(refused.status.value_or(0), 400);
      EXPECT_FALSE(ThumbnailMaker::decodeImages(refused.body).note.empty()) << refused.body.toStdString();
    }
}

class ThumbnailCatalogueTest : public ThumbnailServicesTest {
 protected:
  // Each call makes a new maker over the same stored document, date and clock. What one load
  // leaves for the next therefore goes through the store functions and not through the maker. The
  // functions hold this fixture's address, so a maker mustn't outlive it.
  ThumbnailMaker maker() {
    ThumbnailMaker::Environment e;
    e.catalogURL = [this] { return service.address("/image-models"); };
    e.storedCatalogue = [this] { return stored; };
    e.storedAt = [this] { return storedAt; };
    // The document and its date arrive in one call, so neither is changed without the other.
    e.storeCatalogue = [this](const QByteArray& document, std::int64_t at) {
      stored = document;
      storedAt = at;
    };
    e.now = [this] { return now; };
    return ThumbnailMaker(std::move(e));
  }
  std::size_t fetches() const { return service.requestsTo("/image-models").size(); }
  std::optional<QByteArray> stored;
  std::optional<std::int64_t> storedAt;
  // The clock, in seconds. Tests move it by hand, so a day passes without waiting.
  std::int64_t now = 1'800'000'000;
};

TEST(ThumbnailCatalogueReadingTest, ADocumentReadsWholeOrNotAtAll) {
  using Models = std::vector<ThumbnailMaker::Model>;
  struct Case {
    std::string document;
    std::map<Provider, Models> expected;
  };
  // One bad entry rejects the whole document: an openai model without an id also drops the fal
  // list beside it, and so does a wrong type for an id or for references. Unknown providers and
  // empty lists are merely left out. A model without a label shows its id, and references default
  // to 0.
  const std::vector<Case> cases{
      {R"({"imageModels": {"openai": []}})", {}},
      {R"({"imageModels": {"openai": [{"id": "gpt-9"}], "xai": []}})", {{Provider::openai, {{"gpt-9", "gpt-9", 0}}}}},
      {R"({"imageModels": {"midjourney": [{"id": "m"}]}})", {}},
      {R"({"imageModels": {"fal": [{"id": "fal-ai/a", "label": "A", "references": 2}, {"id": "fal-ai/b"}]}})",
       {{Provider::fal, {{"fal-ai/a", "A", 2}, {"fal-ai/b", "fal-ai/b", 0}}}}},
      {R"({"imageModels": {"fal": [{"id": "fal-ai/a"}], "openai": [{"label": "no id"}]}})", {}},
      {R"({"imageModels": {"fal": [{"id": "fal-ai/a", "references": "two"}]}})", {}},
      {R"({"imageModels": {"fal": [{"id": 7}]}})", {}},
      {R"({"openai": [{"id": "gpt-9"}]})", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const ThumbnailMaker::Catalogue read = ThumbnailMaker::readCatalogue(bytes(c.document));
    EXPECT_EQ(read, (ThumbnailMaker::Catalogue(c.expected.begin(), c.expected.end())));
  }
}

TEST_F(ThumbnailCatalogueTest, TheCatalogueIsFetchedOnlyWhenOverADayOldAndKeptOnlyWhenItReads) {
  // With nothing stored, the built-in lists.
  ThumbnailMaker::Catalogue models = maker().models();
  // Every provider has an entry, even before anything was fetched.
  ASSERT_EQ(models.size(), 5u);
  EXPECT_EQ(models[Provider::openai].front().id, "gpt-image-2");

  service.json("/image-models", R"({"imageModels": {"openai": [{"id": "gpt-image-9", "label": "GPT Image 9"}]}})");
  models = finished(maker().loadModels());
  EXPECT_EQ(models[Provider::openai], (std::vector<ThumbnailMaker::Model>{{"gpt-image-9", "GPT Image 9", 0}}));
  // The fetched document names only openai; the providers it leaves out keep their built-in lists.
  EXPECT_EQ(models[Provider::xai], ThumbnailMaker::builtInModels(Provider::xai));
  EXPECT_EQ(storedAt, now);
  EXPECT_EQ(fetches(), 1u);

  // 23 hours, exactly a day: no request; 25 hours: one.
  for (const std::int64_t later : {23 * 3600, 24 * 3600}) {
    // Counted from the stored date, which stays put as long as nothing new is accepted. At exactly
    // 24 hours the document isn't yet over a day old.
    now = *storedAt + later;
    finished(maker().loadModels());
  }
  EXPECT_EQ(fetches(), 1u);
  const QByteArray good = *stored;
  // Refreshes that fail or don't read keep the last good document and its date.
  const std::int64_t acceptedAt = *storedAt;
  // Three ways to bring nothing new: unchanged without a body, a server's failure, and an answer
  // that arrives well but has a model without an id.
  for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
           {304, ""}, {500, R"({"error": "down"})"}, {200, R"({"imageModels": {"fal": [{"label": "x"}]}})"}}) {
    service.json("/image-models", body, status);
    // The same moment in each round. Had a failed refresh moved the stored date, the next round
    // would find the document fresh and send no request.
    now = acceptedAt + 25 * 3600;
    models = finished(maker().loadModels());
    EXPECT_EQ(models[Provider::openai].front().id, "gpt-image-9");
    EXPECT_EQ(stored, good);
    EXPECT_EQ(storedAt, acceptedAt);
  }
  // One request from the first load and one from each of the three rounds.
  EXPECT_EQ(fetches(), 4u) << "every call tries again while the refresh fails";

  // A stored document that no longer reads gives every provider its built-in list.
  stored = bytes(R"({"imageModels": {"openai": [{"label": "no id"}]}})");
  EXPECT_EQ(maker().models()[Provider::openai], ThumbnailMaker::builtInModels(Provider::openai));

  // A date ahead of the clock: nothing until a day after it.
  storedAt = now + 3600;
  finished(maker().loadModels());
  // The age comes out at minus 3600 seconds, which isn't over a day. That the document stored
  // above doesn't read doesn't bring on a request either.
  EXPECT_EQ(fetches(), 4u);
}

TEST_F(ThumbnailCatalogueTest, TheProgramsCatalogueLivesOnTheCatalogueServiceAndInTheSettings) {
  auto settings = std::make_shared<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::IniFormat));
  // The host is set with a slash at its end, and the catalogue is still asked for at
  // /image-models.
  settings->set(ModelCatalog::kHostKey, QString::fromStdString(service.address() + "/"));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), *settings);
  const std::string document = R"({"imageModels": {"fal": [{"id": "fal-ai/check", "references": 1}]}})";
  service.json("/image-models", document);
  const ThumbnailMaker maker(ThumbnailMaker::standard(settings, secrets));
  EXPECT_EQ(finished(maker.loadModels())[Provider::fal].front().id, "fal-ai/check");
  // Kept as the text that came, not written anew from the models read out of it.
  EXPECT_EQ(settings->value(thumbnail_settings::imageModels).toByteArray().toStdString(), document);
  // The Environment counts the date in seconds, but the settings hold it as a QDateTime.
  EXPECT_EQ(settings->value(thumbnail_settings::imageModelsFetchedAt).typeId(), QMetaType::QDateTime);
  finished(maker.loadModels());
  // The second load finds the date the first one stored and sends nothing.
  EXPECT_EQ(fetches(), 1u);
}

class ThumbnailFilesTest : public ScratchTest {
 protected:
  fs::path thumbs = dir / "thumbs";
  // Binary mode and a stream buffer iterator give the file's exact bytes; reading with >> would
  // skip white space.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(ThumbnailFilesTest, PicturesAreKeptUnchangedNamedByWhatTheyAreAndNeverOverwritten) {
  const std::string png = picture("PNG"), jpeg = picture("JPEG"), webp = picture("WEBP");
  // The piece that isn't a picture is left out, and the ones around it are still saved, in their
  // order.
  const auto first = ThumbnailMaker::save(dir, {bytes(png), bytes("<html>not a picture</html>"), bytes(jpeg)});
  const auto second = ThumbnailMaker::save(dir, {bytes(webp)});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].extension(), ".png");
  EXPECT_EQ(first[1].extension(), ".jpg");
  EXPECT_EQ(second[0].extension(), ".webp");
  EXPECT_EQ(read(first[0]), png);
  EXPECT_EQ(read(first[1]), jpeg);
  EXPECT_EQ(read(second[0]), webp);
  for (const auto& file : {first[0], first[1], second[0]}) {
    EXPECT_EQ(file.parent_path(), thumbs);
    EXPECT_TRUE(file.filename().string().starts_with("made-"));
  }
  // Numbered on from the pictures already there, the same second or not.
  std::set<fs::path> names{first[0], first[1], second[0]};
  // A set drops equal paths, so three names mean that none was used twice.
  EXPECT_EQ(names.size(), 3u);

  // Newest first, by number: index 10 comes before 9.
  fs::remove_all(thumbs);
  fs::create_directories(thumbs);
  // Sorted as text, 9 would come before 10 and 99 before 101. The name with a date has another
  // form and goes last, although its first number is the largest. The thumbnail and the cover
  // aren't made pictures and are left out.
  for (const char* name : {"made-100-9.png", "made-100-10.jpg", "made-99-1.png", "made-101-1.webp",
                           "made-20260101-120000-000.png", "thumbnail.png", "cover.png"})
    std::ofstream(thumbs / name) << "x";
  std::vector<std::string> order;
  for (const auto& file : ThumbnailMaker::madeThumbnails(dir)) order.push_back(file.filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"made-101-1.webp", "made-100-10.jpg", "made-100-9.png", "made-99-1.png",
                                             "made-20260101-120000-000.png"}));
  // A project without the folder has no pictures, which is no error.
  EXPECT_TRUE(ThumbnailMaker::madeThumbnails(dir / "nowhere").empty());
}

TEST_F(ThumbnailFilesTest, ChoosingKeepsOneThumbnailAndNeverLosesIt) {
  const std::string png = picture("PNG"), jpeg = picture("JPEG");
  EXPECT_EQ(ThumbnailMaker::existingThumbnail(dir), std::nullopt);
  // The unnamed stream closes at the end of the statement, so the file is complete before the next
  // line looks for it.
  std::ofstream(dir / "cover.jpg") << jpeg;
  EXPECT_EQ(ThumbnailMaker::existingThumbnail(dir), dir / "cover.jpg");

  const auto made = ThumbnailMaker::save(dir, {bytes(png), bytes(jpeg)});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(ThumbnailMaker::choose(dir, made[0]), thumbs / "thumbnail.png");
  // The cover is still there, but a chosen thumbnail comes before it.
  EXPECT_EQ(ThumbnailMaker::existingThumbnail(dir), thumbs / "thumbnail.png");
  // The thumbnail itself chosen again stays.
  EXPECT_EQ(ThumbnailMaker::choose(dir, thumbs / "thumbnail.png"), thumbs / "thumbnail.png");
  // Here the source and the target are the same file, so clearing the old thumbnail before copying
  // would have lost the picture.
  EXPECT_EQ(read(thumbs / "thumbnail.png"), png);
  // A JPEG named .png is a thumbnail.jpg, and the png goes.
  fs::copy_file(made[1], dir / "mislabelled.png");
  // The bytes decide the name, not the extension the file came with.
  EXPECT_EQ(ThumbnailMaker::choose(dir, dir / "mislabelled.png"), thumbs / "thumbnail.jpg");
  // The old thumbnail has another extension, so the new one doesn't overwrite it and it has to be
  // removed separately.
  EXPECT_FALSE(fs::exists(thumbs / "thumbnail.png"));
  EXPECT_EQ(read(thumbs / "thumbnail.jpg"), jpeg);
  // A WebP is kept as a PNG.
  std::ofstream(dir / "pic.webp") << picture("WEBP", 20, 10);
  EXPECT_EQ(ThumbnailMaker::choose(dir, dir / "pic.webp"), thumbs / "thumbnail.png");
  // The size of 20 by 10 differs from the 16 by 9 of the earlier pictures, so this can only be the
  // WebP converted.
  EXPECT_EQ(QImage(QString::fromStdString((thumbs / "thumbnail.png").string()), "PNG").size(), QSize(20, 10));
  EXPECT_FALSE(fs::exists(thumbs / "thumbnail.jpg"));

  // What isn't a picture, or can't be put in place, leaves the thumbnail as it was.
  std::ofstream(dir / "page.png") << "<html>";
  EXPECT_THROW(ThumbnailMaker::choose(dir, dir / "page.png"), Error);
  EXPECT_THROW(ThumbnailMaker::choose(dir, dir / "missing.png"), Error);
  // The second made picture is a JPEG, so it would become thumbnail.jpg. A folder with something
  // in it has that name, and a file can't be moved over it.
  fs::create_directories(thumbs / "thumbnail.jpg" / "in-the-way");
  EXPECT_THROW(ThumbnailMaker::choose(dir, made[1]), Error);
  // The PNG may go only once its successor is in place; removed any earlier, this failure would
  // leave no thumbnail.
  EXPECT_TRUE(fs::is_regular_file(thumbs / "thumbnail.png"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(thumbs)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), 4u) << "the two made, the thumbnail and what was in the way; no partial file";
}

}  // namespace
}  // namespace brevanto::testing
