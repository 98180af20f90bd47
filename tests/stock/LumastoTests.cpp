// The library's answers read into items, the addresses a search asks, the key in
// its header and refusals as sentences, and downloads into the cache.
#include <gtest/gtest.h>

#include <QTest>

#include "stock/Lumasto.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::VoiceAnswer;
using testing::VoiceStandIn;

// Runs the coroutine to its end and hands back either its result or the failure's message. The
// result is alternative 0, so the tests read it with std::get<0> and a refusal with
// std::get<std::string>.
template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

// Cuts the four characters "/v1/" off the end, since the library adds "/v1/" itself. What is left
// has no closing slash, so a path such as "/files/dawn.mp3" can be appended as it is.
std::string baseOf(const VoiceStandIn& standIn) {
  std::string url = standIn.elevenLabsURL();  // "http://127.0.0.1:PORT/v1/"
  return url.substr(0, url.size() - 4);
}

// The lambdas hold their own copies of the key and the base, so the environment may outlive the
// arguments. A key of nullopt makes a library without one.
LumastoLibrary::Environment environment(const std::string& base, std::optional<std::string> key,
                                        const std::filesystem::path& cache = {}) {
  LumastoLibrary::Environment e;
  e.key = [key] { return key; };
  e.baseURL = [base] { return base; };
  e.cacheFolder = cache;
  return e;
}

TEST(LibraryItems, AnswersReadIntoItemsByKind) {
  // The literal needs its json delimiter: the credit "Ola (CC BY)" contains a parenthesis followed
  // by a quote, which would end a plain raw string early. The entry m2 has no url, so m3 becomes
  // music[1].
  const auto music = LumastoLibrary::parseItems(R"json({"items": [
      {"id": "m1", "url": "https://x/a.mp3", "title": "Dawn", "artist": "Ola", "moods": ["calm", "dreamy"],
       "genre": "ambient", "energy": "low", "durationMs": 75000, "attribution": "Ola (CC BY)", "licence": "CC BY"},
      {"id": "m2", "title": "No address"},
      {"id": "m3", "url": "https://x/b.mp3", "artist": "Only Artist", "attribution": ""}]})json",
                                                LibraryItem::Kind::music);
  ASSERT_EQ(music.size(), 2u) << "an item without an address is skipped";
  EXPECT_EQ(music[0].title, "Dawn \u00B7 Ola");
  // Tags are gathered in a fixed order: the moods as listed, then genre, then energy.
  EXPECT_EQ(music[0].tags, (std::vector<std::string>{"calm", "dreamy", "ambient", "low"}));
  EXPECT_EQ(music[0].durationMs, 75000);
  EXPECT_EQ(music[0].credit, "Ola (CC BY)");
  EXPECT_EQ(music[1].title, "Only Artist");
  EXPECT_FALSE(music[1].credit) << "an empty attribution is no credit";

  const auto images = LumastoLibrary::parseItems(
      R"({"items": 3, "results": [{"id": "i1", "url": "https://x/c", "category": "city-skyline",
          "thumbUrl": "https://x/t.jpg", "durationMs": 5}]})",
      LibraryItem::Kind::image);
  ASSERT_EQ(images.size(), 1u) << "\"results\" is read when \"items\" is not a list";
  // With no title given, the category stands in: "city-skyline" is split at its hyphen and each
  // word capitalised.
  EXPECT_EQ(images[0].title, "City Skyline");
  EXPECT_EQ(images[0].thumbURL, "https://x/t.jpg");
  // The answer does carry a durationMs of 5, but an image takes no length from it.
  EXPECT_FALSE(images[0].durationMs);

  // The first text is valid JSON but not an object, the second does not parse. Both must end in
  // the same error case.
  for (const char* bad : {"[1, 2]", "not json"}) {
    SCOPED_TRACE(bad);
    try {
      LumastoLibrary::parseItems(bad, LibraryItem::Kind::music);
      ADD_FAILURE() << "read";
    } catch (const LibraryError& e) {
      EXPECT_EQ(e.which(), LibraryError::Case::badResponse);
    }
  }
  const LibraryItem round = music[0];
  EXPECT_EQ(LibraryItem::fromJson(round.toJson()), round);
}

TEST(LibrarySearch, AddressesCarryOnlyWhatIsGiven) {
  // The base ends in a slash here, and the addresses below must not double it.
  const LumastoLibrary library(environment("https://lib.example/", "k"));
  EXPECT_EQ(library.searchURL(LibraryItem::Kind::music, "", {}).toString(), "https://lib.example/v1/music");
  // The empty genre is left out altogether, rather than sent as "genre=".
  EXPECT_EQ(library.searchURL(LibraryItem::Kind::music, "piano", {{"mood", "dark"}, {"genre", ""}}).toString(),
            "https://lib.example/v1/music?q=piano&mood=dark");
  EXPECT_EQ(library.searchURL(LibraryItem::Kind::image, "", {}).toString(),
            "https://lib.example/v1/videos/search?provider=library&kind=image");
  // An empty base falls back to the built-in address.
  const LumastoLibrary builtIn(environment("", "k"));
  EXPECT_EQ(builtIn.baseURL(), lumasto_settings::kDefaultBaseURL);
}

TEST(LibrarySearch, AsksWithTheKeyAndTellsRefusalsInOneSentence) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.answer("v1/music", [](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"items": [{"id": "a", "url": "https://x/a.mp3", "title": "A"}]})"};
  });
  LumastoLibrary library(environment(baseOf(standIn), "secret-key"));
  const auto found = run(library.search(LibraryItem::Kind::music, "calm piano", {{"mood", "calm"}}));
  ASSERT_TRUE(std::holds_alternative<std::vector<LibraryItem>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).at(0).id, "a");
  const auto asked = standIn.requestsTo("v1/music");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("authorization"), "Bearer secret-key");
  EXPECT_EQ(asked[0].path, "/v1/music?q=calm%20piano&mood=calm");

  // The page is 6 + 400 + 7 = 413 characters long, so the message has to cut it at 200: the
  // opening tag and 194 of the x's.
  const std::string page = "<html>" + std::string(400, 'x') + "</html>";
  standIn.refuse("v1/music", 401, page);
  const auto refused = run(library.search(LibraryItem::Kind::music, "", {}));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "The lumasto library answered 401: " + page.substr(0, 200));

  LumastoLibrary keyless(environment(baseOf(standIn), std::nullopt));
  const std::size_t before = standIn.requests().size();
  const auto noKey = run(keyless.search(LibraryItem::Kind::music, "", {}));
  EXPECT_EQ(std::get<std::string>(noKey), LibraryError::noKey().what());
  EXPECT_EQ(standIn.requests().size(), before) << "nothing is asked without a key";
}

TEST(LibraryDownload, FetchesOnceIntoTheCacheAndOnlySafeAddresses) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  const std::string tone = VoiceStandIn::toneMp3(300);
  standIn.answer("files/dawn.mp3", [tone](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "audio/mpeg", tone};
  });
  testing::ScratchFolder scratch;
  LumastoLibrary library(environment(baseOf(standIn), "k", scratch.path()));
  LibraryItem item;
  // The slash in the id would otherwise name a folder, so it becomes a hyphen in the file name,
  // while the colon stays.
  item.id = "lumasto:x/y";
  item.url = baseOf(standIn) + "/files/dawn.mp3";
  const auto first = run(library.download(item));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(first)) << std::get<std::string>(first);
  const auto file = std::get<0>(first);
  EXPECT_EQ(file, scratch.path() / "music" / "lumasto:x-y.mp3");
  EXPECT_EQ(std::filesystem::file_size(file), tone.size());
  const auto again = run(library.download(item));
  EXPECT_EQ(std::get<0>(again), file);
  EXPECT_EQ(standIn.requestsTo("files/dawn.mp3").size(), 1u) << "a cached file is not fetched again";

  for (const std::string url : {"ftp://127.0.0.1/a.mp3", "http://example.com/a.mp3", "file:///etc/passwd", "::"}) {
    SCOPED_TRACE(url);
    LibraryItem unsafe = item;
    // A new id, so that the file already kept for the first item cannot answer for a refused
    // address.
    unsafe.id = "other";
    unsafe.url = url;
    const auto refused = run(library.download(unsafe));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), LibraryError::badAddress().what());
  }
  // Refused without a body, so the expected sentence ends right after its colon and space.
  standIn.refuse("files/gone.mp3", 404);
  LibraryItem gone = item;
  gone.id = "gone";
  gone.url = baseOf(standIn) + "/files/gone.mp3";
  EXPECT_EQ(std::get<std::string>(run(library.download(gone))), "The lumasto library answered 404: ");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "music" / "gone.mp3")) << "no partial file is left";
}

}  // namespace
}  // namespace brevanto
