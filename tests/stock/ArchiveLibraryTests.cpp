// The Internet Archive's search answers read into hits with their rights decided,
// the address a search asks, the credit line, and the file an item offers to play.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/Files.h"

#include "stock/ArchiveLibrary.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace ArchiveLibrary;
using testing::VoiceAnswer;
using testing::VoiceStandIn;

// The current year is an argument, fixed at 2026 here, so the expected rights do not change as
// time passes.
TEST(ArchiveRecords, RightsFollowTheKindYearAndLicence) {
  struct Case {
    Kind kind;
    std::string collection;
    std::optional<std::string> licence;
    std::optional<int> year;
    Rights rights;
  };
  // The music rows turn on the release year: in 2026, 1925 is cleared and 1926 is not. The film
  // rows turn on the licence and the collection. "PublicDomain" and "by-NC" show that licence
  // addresses are matched without regard to case, and an empty licence counts as none.
  for (const auto& c : std::vector<Case>{
           {Kind::music, "georgeblood", std::nullopt, 1925, {true, "US public domain sound recording (released 1925)"}},
           {Kind::music, "georgeblood", std::nullopt, 1926, {false, "released 1926: still under US copyright"}},
           {Kind::music, "georgeblood", std::nullopt, std::nullopt, {false, "release year unknown"}},
           {Kind::film,
            "prelinger",
            "http://creativecommons.org/PublicDomain/mark/1.0/",
            1950,
            {true, "Public domain"}},
           {Kind::film,
            "prelinger",
            "https://creativecommons.org/licenses/by/4.0/",
            1950,
            {true, "CC BY: keep this credit"}},
           {Kind::film, "FedFlix", std::nullopt, 1970, {true, "US federal government work (17 U.S.C. \u00A7105)"}},
           {Kind::film,
            "prelinger",
            "",
            1950,
            {false, "no licence tag: believed public domain by the archive, unverified"}},
           {Kind::film,
            "prelinger",
            "https://creativecommons.org/licenses/by-NC/4.0/",
            1950,
            {false, "licence https://creativecommons.org/licenses/by-NC/4.0/ limits reuse"}},
       }) {
    // The basis differs in each row, so it is enough to identify a failing one.
    SCOPED_TRACE(c.rights.basis);
    EXPECT_EQ(rights(c.kind, c.collection, c.licence, c.year, 2026), c.rights);
  }
}

TEST(ArchiveRecords, AnswersReadIntoHitsWithTheirCreditedCollection) {
  // The records cover the shapes a field can take: a list or a plain string, a year as a number,
  // as a date or as text that does not start with digits. The fourth has no identifier and is
  // dropped, which leaves three hits.
  const auto hits = parseSearch(R"({"response": {"docs": [
      {"identifier": "a1", "title": ["First", "Other"], "year": "1921-04-02", "creator": "Band",
       "collection": ["other", "georgeblood"]},
      {"identifier": "a2", "year": "c1920", "collection": "solo"},
      {"identifier": "a3", "year": 1924},
      {"title": "no identifier"}]}})",
                                Kind::music, 2026);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].title, "First");
  EXPECT_EQ(hits[0].year, 1921);
  EXPECT_EQ(hits[0].collection, "georgeblood") << "a preferred collection is credited whatever the order";
  // Cleared by the parsed year, 1921, which is taken from the start of "1921-04-02".
  EXPECT_TRUE(hits[0].rights.cleared);
  EXPECT_EQ(hits[1].title, "a2") << "without a title the identifier stands in";
  EXPECT_FALSE(hits[1].year);
  EXPECT_EQ(hits[1].collection, "solo");
  EXPECT_EQ(hits[2].collection, "");
  const Client client([] { return std::string("https://ia.example"); });
  EXPECT_EQ(client.credit(hits[0]),
            "First, Band, 1921. Internet Archive (georgeblood): https://ia.example/details/a1. US public domain sound "
            "recording (released 1921).");
  // Without a creator the credit goes straight from title to year, while an empty collection still
  // leaves its parentheses.
  EXPECT_TRUE(client.credit(hits[2]).starts_with("a3, 1924. Internet Archive (): ")) << client.credit(hits[2]);
  // Broken JSON, a response of the wrong type and a record that is not an object all give an empty
  // list instead of an exception.
  for (const char* body : {"nope", R"({"response": []})", R"({"response": {"docs": [1]}})"})
    EXPECT_TRUE(parseSearch(body, Kind::music, 2026).empty()) << body;

  // The search text is trimmed and put in parentheses. The last year, 1925, is the one the rights
  // rule clears in 2026. Twelve wanted hits ask for 48 rows, four times as many, which leaves
  // spares for when uncleared ones are removed.
  const std::string q = client.searchURL(Kind::music, "  jazz ", 12, 2026).query(QUrl::FullyDecoded).toStdString();
  EXPECT_EQ(q,
            "q=collection:georgeblood AND year:[1890 TO 1925] AND (jazz)&fl[]=identifier&fl[]=title&fl[]=year&"
            "fl[]=creator&fl[]=collection&fl[]=licenseurl&rows=48&output=json");
  // A blank search adds no clause of its own. The "&" directly after "movies" checks that nothing
  // follows the media type.
  EXPECT_NE(client.searchURL(Kind::film, "   ", 60, 2026)
                .query(QUrl::FullyDecoded)
                .toStdString()
                .find("q=(collection:prelinger OR collection:FedFlix) AND mediatype:movies&"),
            std::string::npos);
  EXPECT_NE(client.searchURL(Kind::film, "", 50, 2026).query().toStdString().find("rows=200"), std::string::npos);
}

TEST(ArchiveRecords, TheFileWorthPlayingIsChosenByKind) {
  // "a.MP3" wins on its VBR format although it is nine times the size of "b.mp3", and its
  // upper-case extension still counts as mp3. The one-byte ogg is no candidate.
  const std::vector<File> music{{"b.mp3", "128Kbps MP3", 100, 0}, {"a.MP3", "VBR MP3", 900, 0}, {"c.ogg", "", 1, 0}};
  EXPECT_EQ(bestFile(music, Kind::music)->name, "a.MP3") << "VBR wins over a smaller file";
  // Without a VBR file the smallest wins, and between the equal "y.mp3" and "z.mp3" the first
  // listed.
  EXPECT_EQ(bestFile({{"x.mp3", "", 5, 0}, {"y.mp3", "", 3, 0}, {"z.mp3", "", 3, 0}}, Kind::music)->name, "y.mp3");
  // For films the picture height counts before the size: 720 lines at 50 bytes beat 360 at 10.
  EXPECT_EQ(bestFile({{"s.mp4", "", 10, 360}, {"h.mp4", "", 50, 720}}, Kind::film)->name, "h.mp4");
  EXPECT_EQ(bestFile({{"s.mp4", "", 10, 240}, {"m.mp4", "", 30, 360}}, Kind::film)->name, "m.mp4");
  EXPECT_FALSE(bestFile(music, Kind::film));
  const auto files = parseFiles(R"({"files": [{"name": "a.mp3", "size": "12"}, {"name": "b.mp3", "size": 12},
      {"name": "c.mp4", "size": "40", "height": "720", "format": "h.264"}, {"size": "3"}]})");
  // Four entries give two files: "b.mp3" has its size as a number and the last entry has no name.
  ASSERT_EQ(files.size(), 2u) << "a size must be a decimal text";
  EXPECT_EQ(files[1], (File{"c.mp4", "h.264", 40, 720}));
}

TEST(ArchiveRecords, SearchesKeepClearedHitsAndFilesResolveToTheirAddress) {
  // Comes before the first task is run, as Qt's event loop needs an application object.
  testing::ensureOffscreenApplication();
  testing::ServiceStandIn standIn;
  // The uncleared item is listed first on purpose: applying the limit of one before the rights
  // filter would leave nothing.
  standIn.json("/advancedsearch.php", R"({"response": {"docs": [
        {"identifier": "new", "year": "1950"}, {"identifier": "old", "year": "1910"},
        {"identifier": "older", "year": "1905"}]}})");
  standIn.json("/metadata/old", R"({"files": [{"name": "Side A.mp3", "size": "900"}]})");
  Client client([base = standIn.address()] { return base; });
  const auto found = testing::runTask(client.search(Kind::music, "", false, 1, 2026));
  // The result holds either the hits or an error text. The streamed std::get is evaluated only
  // when the assertion fails, so it does not throw on success.
  ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found)) << std::get<std::string>(found);
  ASSERT_EQ(std::get<0>(found).size(), 1u);
  EXPECT_EQ(std::get<0>(found)[0].identifier, "old") << "uncleared hits are left out, then the limit applies";

  const auto resolved = testing::runTask(client.resolveFile("old", Kind::music));
  ASSERT_TRUE(std::holds_alternative<Client::Resolved>(resolved)) << std::get<std::string>(resolved);
  // The space in the file's name has to be percent-encoded in the address.
  EXPECT_EQ(std::get<0>(resolved).url.toString(QUrl::FullyEncoded).toStdString(),
            standIn.address("/download/old/Side%20A.mp3"));
  EXPECT_EQ(std::get<0>(resolved).size, 900);

  standIn.json("/metadata/gone", "{}", 503);
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.resolveFile("gone", Kind::music))),
            "The Internet Archive answered 503.");
  const std::size_t before = standIn.requests().size();
  // A slash, a space and an empty identifier are refused with the same text as an item without a
  // usable file, and the request count below shows that this happens locally.
  for (const std::string bad : {"a/b", "a b", ""})
    EXPECT_EQ(std::get<std::string>(testing::runTask(client.resolveFile(bad, Kind::music))),
              bad + " has no MP4/MP3 file to use.");
  EXPECT_EQ(standIn.requests().size(), before) << "a bad identifier sends nothing";

  // Downloads: once into the folder; a file over the limit is refused before it is fetched.
  EXPECT_EQ(Client::localName("a b%c.d", Kind::music), "a-b-c.d.mp3");
  testing::ScratchFolder scratch;
  testing::TlsAnswer mp3;
  mp3.headers = {{"Content-Type", "audio/mpeg"}};
  mp3.body = "mp3 bytes";
  standIn.answer("/download/old/Side%20A.mp3", mp3);
  const auto fetched = testing::runTask(client.download("old", Kind::music, scratch.path()));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(fetched)) << std::get<std::string>(fetched);
  // The local name is built from the identifier, not from the archive's own "Side A.mp3".
  EXPECT_EQ(std::get<0>(fetched), scratch.path() / "old.mp3");
  const std::size_t afterFirst = standIn.requests().size();
  EXPECT_EQ(std::get<0>(testing::runTask(client.download("old", Kind::music, scratch.path()))), std::get<0>(fetched));
  EXPECT_EQ(standIn.requests().size(), afterFirst) << "a kept file is not fetched again";
  // An identifier that is not one reaches no kept file, though its file-safe name is there.
  writeFileAtomically(scratch.path() / "a-b.mp3", "kept for the item a-b");
  // These two names are what "a/b", "a b" and "../old" turn into. If the folder were searched
  // before the identifier is checked, a bad identifier would be answered with another item's file.
  writeFileAtomically(scratch.path() / "..-old.mp3", "planted");
  for (const std::string bad : {"a/b", "../old", "a b"}) {
    const auto refused = testing::runTask(client.download(bad, Kind::music, scratch.path()));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << bad;
    EXPECT_EQ(std::get<std::string>(refused), bad + " has no MP4/MP3 file to use.");
  }
  EXPECT_EQ(standIn.requests().size(), afterFirst);
  // The size in the listing is enough to refuse the film: 1,500,000,000 bytes are shown as 1500
  // MB, counted in millions.
  standIn.json("/metadata/huge", R"({"files": [{"name": "big.mp4", "size": "1500000000"}]})");
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.download("huge", Kind::film, scratch.path()))),
            "huge is 1500 MB; pick a shorter film.");
  EXPECT_TRUE(standIn.requestsTo("/download/huge").empty());
}

// An archive whose authority only SSL_CERT_FILE names (a company's own, or a test's
// server that a program is pointed at) is searched and downloaded from as curl would.
TEST(ArchiveRecords, TheAuthoritiesOfSslCertFileAreTrusted) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  // Answers are chosen by the start of the target, and whatever is neither a search nor a listing
  // gets the mp3 bytes, the download included.
  testing::TlsStandIn server([](const testing::TlsRequest& r) {
    if (r.target.starts_with("/advancedsearch.php"))
      return testing::TlsAnswer::json(R"({"response": {"docs": [{"identifier": "old", "year": "1910"}]}})");
    if (r.target.starts_with("/metadata/old"))
      return testing::TlsAnswer::json(R"({"files": [{"name": "a.mp3", "size": "9"}]})");
    testing::TlsAnswer mp3;
    mp3.headers = {{"Content-Type", "audio/mpeg"}};
    mp3.body = "mp3 bytes";
    return mp3;
  });
  const auto authority = scratch.path() / "authority.pem";
  // The temporary stream is closed at the end of this statement, so the certificate is completely
  // written before the variable points to it.
  std::ofstream(authority) << server.caCertificatePem();
  ::setenv("SSL_CERT_FILE", authority.c_str(), 1);
  Client client([base = server.address("")] { return base; });
  const auto found = testing::runTask(client.search(Kind::music, "", false, 1, 2026));
  // The "media" folder does not exist yet, so the download has to create it.
  const auto fetched = testing::runTask(client.download("old", Kind::music, scratch.path() / "media"));
  ::unsetenv("SSL_CERT_FILE");
  // The assertions wait until the variable is unset: a failing ASSERT leaves the test at once and
  // would otherwise leave SSL_CERT_FILE set for the tests after it.
  ASSERT_TRUE(std::holds_alternative<std::vector<Found>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).size(), 1u);
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(fetched)) << std::get<std::string>(fetched);
  EXPECT_EQ(readFile(std::get<0>(fetched)), "mp3 bytes");
}

// A file whose address is plain http (an archive set to an http host) is never
// fetched: its listing is read, its download refused.
TEST(ArchiveRecords, FilesComeOverHttpsOnly) {
  testing::ensureOffscreenApplication();
  VoiceStandIn plain;
  plain.answer("metadata/old", [](const testing::VoiceRequest&) {
    return VoiceAnswer{200, "application/json", R"({"files": [{"name": "a.mp3", "size": "9"}]})"};
  });
  // The file is on offer here, so the refusal below can only come from the address and not from a
  // missing answer.
  plain.answer("download/old/a.mp3", [](const testing::VoiceRequest&) { return VoiceAnswer{200, "audio/mpeg", "x"}; });
  Client client([base = plain.baseURL()] { return base; });
  testing::ScratchFolder scratch;
  EXPECT_EQ(std::get<std::string>(testing::runTask(client.download("old", Kind::music, scratch.path()))),
            "Only https links can be downloaded.");
  // The refusal comes before any request for the file, and nothing is left in the folder.
  EXPECT_TRUE(plain.requestsTo("download/old").empty());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "old.mp3"));
}

}  // namespace
}  // namespace brevanto
