#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/vimeo/VimeoProvider.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

class VimeoTest : public testing::PublishingTest {
 protected:
  VimeoProvider provider() { return VimeoProvider(context()); }
  SocialCredential credential() {
    SocialCredential c;
    c.accessToken = "vimeo-token";
    return c;
  }
  // The Vimeo API and its tus upload link, as Vimeo documents them. `offsets`
  // scripts the Upload-Offset of each PATCH answer ("" leaves it out; unset: the
  // offset plus the bytes received).
  TlsAnswer api(const TlsRequest& r) {
    if (r.target == "/me/videos")
      return TlsAnswer::json(
          R"({"uri": "/videos/76979871", "link": "https://vimeo.com/76979871", "upload": {"approach": "tus", "upload_link": ")" +
              standIn.address("/upload/tus/76979871") + R"("}})",
          201);
    if (r.target == "/upload/tus/76979871" && r.method == "PATCH") {
      // Counted before the failure check, so `patches` ends as the number of PATCH requests tried,
      // a failed one included: failAt 2 leaves it at 3.
      const int n = int(patches++);
      if (failAt && n == *failAt) return TlsAnswer::json(R"({"error": "Service Unavailable"})", 503);
      TlsAnswer a;
      a.status = 204;
      const std::int64_t offset = std::stoll(r.header("upload-offset").value_or("0"));
      std::string next = std::to_string(offset + std::int64_t(r.bodyBytes));
      // Script entries go by PATCH number; past the end of the list the computed sum stands.
      if (std::size_t(n) < offsets.size()) next = offsets[std::size_t(n)];
      a.headers = {{"Tus-Resumable", "1.0.0"}};
      if (!next.empty()) a.headers.emplace_back("Upload-Offset", next);
      return a;
    }
    return TlsAnswer::json(R"({"error": "The requested page couldn't be found."})", 404);
  }
  SocialPost post(std::int64_t bytes) {
    SocialPost p;
    p.platform = SocialPlatform::vimeo;
    p.mediaPath = video("160x90", 1, bytes, "v.mp4").string();
    p.title = "Talk";
    return p;
  }
  std::size_t patches = 0;
  std::optional<int> failAt;
  std::vector<std::string> offsets;
};

// An optional sign and digits alone make a number; an empty text, a lone sign, a trailing space, a
// hex prefix or a value beyond 64 bits gives nullopt. A negative offset still parses here; the
// upload refuses it, as the "-1" case further down shows.
TEST(VimeoOffsets, TheHeaderReadsAsASignedDecimal) {
  for (const auto& [text, value] : std::vector<std::pair<std::optional<QByteArray>, std::optional<std::int64_t>>>{
           {QByteArray("100"), 100},
           {QByteArray("+100"), 100},
           {QByteArray("-5"), -5},
           {QByteArray(""), std::nullopt},
           {QByteArray("+"), std::nullopt},
           {QByteArray("10 "), std::nullopt},
           {QByteArray("0x10"), std::nullopt},
           {QByteArray("99999999999999999999"), std::nullopt},
           {std::nullopt, std::nullopt}})
    EXPECT_EQ(VimeoProvider::uploadOffset(text), value) << (text ? text->toStdString() : "none");
}

TEST_F(VimeoTest, ConnectTrimsTheTokenAndReadsTheProfile) {
  struct Case {
    std::string profile;
    std::string handle, name;
    std::optional<std::string> remote, avatar;
  };
  // The handle comes from the link's last path part, without the closing slash, and the avatar
  // from the second of the two listed sizes. An empty object and a body that isn't JSON both still
  // connect, under the name Vimeo.
  for (
      const auto& c : std::vector<Case>{
          {R"({"uri": "/users/12", "name": "Sam", "link": "https://vimeo.com/samsays/", "pictures": {"sizes": [{"link": "https://i.vimeocdn.com/a_30"}, {"link": "https://i.vimeocdn.com/a_300"}]}})",
           "@samsays", "Sam", "/users/12", "https://i.vimeocdn.com/a_300"},
          {"{}", "Vimeo", "Vimeo", std::nullopt, std::nullopt},
          {"not json", "Vimeo", "Vimeo", std::nullopt, std::nullopt}}) {
    // The route holds its own copy of the profile because it stays installed after this
    // iteration's case is gone.
    route([p = c.profile](const TlsRequest& r) {
      if (r.target == "/me") return TlsAnswer::json(p);
      return TlsAnswer::json("{}", 404);
    });
    auto got = testing::runTask(provider().connect(" vimeo-token\n"));
    // The message after << is evaluated only when the check fails, so std::get<std::string>
    // doesn't throw on a good result.
    ASSERT_TRUE(std::holds_alternative<ConnectResult>(got)) << std::get<std::string>(got);
    const auto& [account, cred] = std::get<ConnectResult>(got);
    EXPECT_EQ(account.handle, c.handle);
    EXPECT_EQ(account.name, c.name);
    EXPECT_EQ(account.remoteID, c.remote);
    EXPECT_EQ(account.avatarURL, c.avatar);
    EXPECT_EQ(cred.accessToken, "vimeo-token");
    EXPECT_FALSE(cred.expiresAt);
  }
  const auto me = requestsTo("/me").back();
  EXPECT_EQ(me.header("authorization"), "Bearer vimeo-token");
  EXPECT_EQ(me.header("accept"), "application/vnd.vimeo.*+json;version=3.4");
  route([](const TlsRequest&) { return TlsAnswer::json(R"({"error": "Unauthorized"})", 401); });
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect("bad"))),
            "Vimeo didn't accept that token. Create one at https://developer.vimeo.com/apps with the public, private, "
            "upload and edit scopes.");
}

TEST_F(VimeoTest, TheFileGoesUpInChunksAtTheServersOffsets) {
  struct Case {
    std::int64_t bytes;
    std::vector<std::string> offsets;
    std::vector<std::int64_t> sentOffsets, sentSizes;
  };
  const std::int64_t chunk = VimeoProvider::kChunkBytes;
  // A file of exactly one chunk needs one PATCH, with no empty one after it. A missing
  // Upload-Offset makes the client count its own bytes. With +100 the server kept only 100 bytes
  // of the chunk, so the next PATCH starts at 100 and carries the rest: chunk + 1 - 100 = chunk -
  // 99.
  for (const auto& c : std::vector<Case>{{chunk, {}, {0}, {chunk}},
                                         {chunk + 1, {}, {0, chunk}, {chunk, 1}},
                                         {chunk + 1, {""}, {0, chunk}, {chunk, 1}},
                                         {chunk + 1, {"+100"}, {0, 100}, {chunk, chunk - 99}}}) {
    patches = 0;
    offsets = c.offsets;
    route([this](const TlsRequest& r) { return api(r); });
    SocialPost p = post(c.bytes);
    p.text = "Hello";
    p.hashtags = {"talk"};
    // Earlier cases' PATCH requests stay on record, so this case's begin at this index.
    const auto before = requestsTo("/upload/tus").size();
    std::vector<double> seen;
    auto got = published(provider(), p, credential(), &seen);
    ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
    EXPECT_EQ(std::get<PublishResult>(got).url, "https://vimeo.com/76979871");
    EXPECT_EQ(std::get<PublishResult>(got).remoteID, "/videos/76979871");
    const auto sent = requestsTo("/upload/tus");
    std::vector<std::int64_t> at, sizes;
    for (std::size_t i = before; i < sent.size(); ++i) {
      at.push_back(std::stoll(sent[i].header("upload-offset").value_or("-1")));
      sizes.push_back(std::int64_t(sent[i].bodyBytes));
      EXPECT_EQ(sent[i].header("tus-resumable"), "1.0.0");
      EXPECT_EQ(sent[i].header("content-type"), "application/offset+octet-stream");
      EXPECT_FALSE(sent[i].header("authorization")) << "the upload link carries no token";
    }
    EXPECT_EQ(at, c.sentOffsets) << c.bytes;
    EXPECT_EQ(sizes, c.sentSizes) << c.bytes;
    EXPECT_EQ(seen.back(), 1.0);
    for (double f : seen) EXPECT_TRUE(f >= 0 && f <= 1);
    const Json made = Json::parse(requestsTo("/me/videos").back().body);
    // The size goes out as a decimal string, not a JSON number.
    EXPECT_EQ(made["upload"], (Json{{"approach", "tus"}, {"size", std::to_string(c.bytes)}}));
    EXPECT_EQ(made["description"], "Hello\n\n#talk");
    EXPECT_EQ(made["privacy"]["view"], "anybody");
  }
}

TEST_F(VimeoTest, AnUploadThatStopsOrStandsStillSaysWhereTheIncompleteVideoIs) {
  const std::int64_t chunk = VimeoProvider::kChunkBytes;
  // Takes four PATCH requests if all goes well, three full chunks and one of 10 bytes, so a
  // failure at PATCH 2 falls mid-file.
  const SocialPost p = post(3 * chunk + 10);
  const std::string at = "); Vimeo has an incomplete video at https://vimeo.com/76979871. Delete it there, then retry.";
  struct Case {
    std::optional<int> failAt;
    std::vector<std::string> offsets;
    std::string sentence;
    std::size_t patches;
  };
  // One answer without progress is tried again; a second in a row ends the upload, hence two PATCH
  // requests for 0, 0 and -1, -1. Progress is measured from the furthest offset reached: after
  // chunk and 5, the answer 6 is above 5 yet still counts as standing still. An offset of 4 *
  // chunk lies past the end of the 3 * chunk + 10 bytes and is taken neither as finished nor as
  // progress.
  for (const auto& c : std::vector<Case>{
           {2, {}, "The upload stopped part-way (Service Unavailable" + at, 3},
           {std::nullopt, {"0", "0"}, "The upload stopped part-way (Vimeo's upload didn't move forward" + at, 2},
           {std::nullopt, {"-1", "-1"}, "The upload stopped part-way (Vimeo's upload didn't move forward" + at, 2},
           {std::nullopt,
            {std::to_string(chunk), "5", "6"},
            "The upload stopped part-way (Vimeo's upload didn't move forward" + at,
            3},
           {std::nullopt,
            {std::to_string(4 * chunk), std::to_string(4 * chunk)},
            "The upload stopped part-way (Vimeo's upload didn't move forward" + at,
            2}}) {
    patches = 0;
    failAt = c.failAt;
    offsets = c.offsets;
    route([this](const TlsRequest& r) { return api(r); });
    std::vector<double> seen;
    EXPECT_EQ(std::get<std::string>(published(provider(), p, credential(), &seen)), c.sentence);
    EXPECT_EQ(patches, c.patches) << c.sentence;
    for (double f : seen) EXPECT_TRUE(f >= 0 && f <= 1) << f;
  }
  failAt.reset();
  offsets.clear();
  // The video is created through api() and the connection then drops on the PATCH, so the
  // transport's own sentence lands inside the parentheses and the incomplete video is still named.
  route([this](const TlsRequest& r) {
    if (r.method == "PATCH") return testing::droppedAnswer();
    return api(r);
  });
  EXPECT_EQ(std::get<std::string>(published(provider(), p, credential(), nullptr)),
            "The upload stopped part-way (The connection dropped: the server closed the connection. Nothing was "
            "posted; it's safe to retry." +
                at);
  // An answer with a uri but no upload link leaves nowhere to send a PATCH, and the sentence names
  // no incomplete video.
  route([](const TlsRequest& r) {
    if (r.target == "/me/videos") return TlsAnswer::json(R"({"uri": "/videos/1"})");
    return TlsAnswer::json("{}", 404);
  });
  EXPECT_EQ(std::get<std::string>(published(provider(), p, credential(), nullptr)), "Vimeo didn't open an upload.");
  std::ofstream(scratch / "empty.mp4").close();
  SocialPost empty = p;
  empty.mediaPath = (scratch / "empty.mp4").string();
  // The count must stay the same because the size check comes before the video is created; the
  // other order would leave an empty entry to delete.
  const auto made = requestsTo("/me/videos").size();
  EXPECT_EQ(std::get<std::string>(published(provider(), empty, credential(), nullptr)), kEmptyVideoSentence);
  EXPECT_EQ(requestsTo("/me/videos").size(), made) << "no empty video is made on Vimeo";
}

}  // namespace
}  // namespace brevanto
